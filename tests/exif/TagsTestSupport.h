// Fixtures for the Exif tag and section tests: a recording section owner and
// a builder of small TIFF structures.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {

// Owns one extendable section per kind and records what the sections report,
// holding notifications back inside an update bracket as the data object does.
class TRecordingOwner : public Exif::TExifSectionOwner {
public:
    TRecordingOwner() {
        for (int Kind = Exif::FirstExifSectionKind; Kind <= Exif::LastExifSectionKind; ++Kind)
            FSections[static_cast<std::size_t>(Kind)] = std::make_unique<Exif::TExtendableExifSection>(
                this, static_cast<Exif::TExifSectionKind>(Kind));
    }

    void Changed(Exif::TExifSection* Section) override {
        ChangedSections.push_back(Section);
        if (UpdateCount > 0)
            ChangedWhileUpdating = true;
        else
            ++ChangeEvents;
    }
    void BeginUpdate() override { ++UpdateCount; }
    void EndUpdate() override {
        if (--UpdateCount == 0 && ChangedWhileUpdating) {
            ChangedWhileUpdating = false;
            ++ChangeEvents;
        }
    }
    bool EnforceASCII() const override { return Enforce; }
    void ResetMakerNote() override { ++MakerNoteResets; }
    Exif::TExifSection* Sections(Exif::TExifSectionKind Kind) override {
        return FSections[static_cast<std::size_t>(Kind)].get();
    }
    Exif::TExifSection& operator[](Exif::TExifSectionKind Kind) { return *Sections(Kind); }

    bool Enforce = true;
    int UpdateCount = 0;
    bool ChangedWhileUpdating = false;
    int ChangeEvents = 0;
    int MakerNoteResets = 0;
    std::vector<Exif::TExifSection*> ChangedSections;

private:
    std::array<std::unique_ptr<Exif::TExifSection>, 6> FSections;
};

// One directory entry of a fixture; Value holds the data bytes in file order.
struct TFixtureEntry {
    std::uint16_t ID;
    std::uint16_t DataType;
    std::uint32_t Count;
    Bytes Value;
};

// A little-endian TIFF structure with one directory at offset 8 and the data
// of larger values after it.
inline Bytes LittleEndianTiff(const std::vector<TFixtureEntry>& Entries) {
    auto Put16 = [](Bytes& Out, std::uint32_t V) {
        Out.push_back(static_cast<std::uint8_t>(V));
        Out.push_back(static_cast<std::uint8_t>(V >> 8));
    };
    auto Put32 = [&Put16](Bytes& Out, std::uint32_t V) {
        Put16(Out, V & 0xFFFF);
        Put16(Out, V >> 16);
    };
    Bytes Result = B({'I', 'I', 0x2A, 0x00, 8, 0, 0, 0});
    Bytes Data;
    const auto DataStart = static_cast<std::uint32_t>(8 + 2 + 12 * Entries.size() + 4);
    Put16(Result, static_cast<std::uint32_t>(Entries.size()));
    for (const auto& Entry : Entries) {
        Put16(Result, Entry.ID);
        Put16(Result, Entry.DataType);
        Put32(Result, Entry.Count);
        if (Entry.Value.size() <= 4) {
            Bytes Field = Entry.Value;
            Field.resize(4, 0);
            Result.insert(Result.end(), Field.begin(), Field.end());
        } else {
            Put32(Result, DataStart + static_cast<std::uint32_t>(Data.size()));
            Data.insert(Data.end(), Entry.Value.begin(), Entry.Value.end());
        }
    }
    Put32(Result, 0);
    Result.insert(Result.end(), Data.begin(), Data.end());
    return Result;
}

// Parses a fixture and keeps its stream and parser alive with the first directory.
class TParsedTiff {
public:
    explicit TParsedTiff(const Bytes& Tiff) : FStream(StreamOf(Tiff)), FParser(Exif::ParseTiff(*FStream)) {
        auto Directories = FParser->GetEnumerator();
        if (Directories.MoveNext())
            FFirst = Directories.Current();
    }
    Exif::IFoundTiffDirectory& First() { return *FFirst; }

private:
    std::unique_ptr<Platform::TMemoryStream> FStream;
    Exif::ITiffParserPtr FParser;
    Exif::IFoundTiffDirectoryPtr FFirst;
};

} // namespace Tavo::Test
