// Real camera files: every tag of every Exif directory, loaded into a section,
// writes back to the very bytes it was read from.
#include <optional>

#include "TagsTestSupport.h"
#include "exif/Tavo.Exif.h"

using namespace Tavo::Exif;
using namespace Tavo::Exif::TagIDs;
using namespace Tavo::Test;
using Tavo::Platform::TMemoryStream;

namespace {

// The TIFF block of the first APP1 "Exif" segment, found by walking the
// markers up to the start of scan.
std::optional<Bytes> ExifTiffBlock(const Bytes& Jpeg) {
    if (Jpeg.size() < 4 || Jpeg[0] != 0xFF || Jpeg[1] != 0xD8)
        return std::nullopt;
    std::size_t Pos = 2;
    while (Pos + 4 <= Jpeg.size() && Jpeg[Pos] == 0xFF) {
        const std::uint8_t Marker = Jpeg[Pos + 1];
        if (Marker == 0xDA || Marker == 0xD9)
            break;
        const std::size_t Length = (std::size_t{Jpeg[Pos + 2]} << 8) | Jpeg[Pos + 3];
        if (Length < 2 || Pos + 2 + Length > Jpeg.size())
            break;
        const auto Payload = Jpeg.begin() + static_cast<std::ptrdiff_t>(Pos + 4);
        const std::size_t PayloadSize = Length - 2;
        if (Marker == 0xE1 && PayloadSize > ExifHeader.size() &&
            std::equal(ExifHeader.begin(), ExifHeader.end(), Payload))
            return Bytes(Payload + static_cast<std::ptrdiff_t>(ExifHeader.size()),
                         Payload + static_cast<std::ptrdiff_t>(PayloadSize));
        Pos += 2 + Length;
    }
    return std::nullopt;
}

struct TDirectoryOfKind {
    TExifSectionKind Kind;
    IFoundTiffDirectoryPtr Directory;
};

// IFD0, IFD1 and the Exif, GPS and interoperability sub-directories.
std::vector<TDirectoryOfKind> ExifDirectories(ITiffParser& Parser) {
    std::vector<TDirectoryOfKind> Result;
    auto AddSubDirectory = [&](const IFoundTiffDirectoryPtr& Parent, std::uint16_t PointerID,
                               TExifSectionKind Kind) -> IFoundTiffDirectoryPtr {
        for (const TTiffTagInfo& Entry : Parent->TagInfo()) {
            IFoundTiffDirectoryPtr Sub;
            if (Entry.ID == PointerID && Parser.ParseSubDirectory(Parent, Entry, Sub)) {
                Result.push_back({Kind, Sub});
                return Sub;
            }
        }
        return nullptr;
    };
    auto Chain = Parser.GetEnumerator();
    for (int Index = 0; Index < 2 && Chain.MoveNext(); ++Index) {
        IFoundTiffDirectoryPtr Directory = Chain.Current();
        Result.push_back({Index == 0 ? skMain : skThumbnail, Directory});
        if (Index == 0) {
            AddSubDirectory(Directory, ttGPSOffset, skGPS);
            if (IFoundTiffDirectoryPtr Exif = AddSubDirectory(Directory, ttExifOffset, skExif))
                AddSubDirectory(Exif, ttInteropOffset, skInterop);
        }
    }
    return Result;
}

const TTiffTagInfo* EntryOf(const std::vector<TTiffTagInfo>& Entries, TExifTag& Tag) {
    for (const TTiffTagInfo& Entry : Entries)
        if (Entry.ID == Tag.ID() && Entry.DataOffset == Tag.LoadedDataOffset())
            return &Entry;
    return nullptr;
}

Bytes Slice(const Bytes& Block, std::size_t Offset, std::size_t Size) {
    return Bytes(Block.begin() + static_cast<std::ptrdiff_t>(Offset),
                 Block.begin() + static_cast<std::ptrdiff_t>(Offset + Size));
}

} // namespace

TEST(ExifSectionCorpus, EveryTagWritesBackTheBytesItWasReadFrom) {
    TAVO_REQUIRE_CORPUS();
    int FilesWithExif = 0;
    int TagsChecked = 0;
    int OffsettedTagsChecked = 0;
    for (const auto& Path : CorpusFiles()) {
        SCOPED_TRACE(Path.filename().string());
        const std::optional<Bytes> Block = ExifTiffBlock(ReadFile(Path));
        if (!Block)
            continue;
        ++FilesWithExif;
        auto Stream = StreamOf(*Block);
        ITiffParserPtr Parser = ParseTiff(*Stream);
        for (const auto& [Kind, Directory] : ExifDirectories(*Parser)) {
            TExtendableExifSection Section(nullptr, Kind);
            Section.Load(*Directory, false);
            EXPECT_EQ(Section.Count(), Directory->TagCount());
            EXPECT_EQ(Section.LoadErrors(), Directory->LoadErrors());
            for (TExifTag* Tag : Section) {
                const TTiffTagInfo* Entry = EntryOf(Directory->TagInfo(), *Tag);
                ASSERT_NE(Entry, nullptr) << "tag " << Tag->ID();
                if (!Entry->IsWellFormed())
                    continue;
                SCOPED_TRACE("section " + std::to_string(Kind) + ", tag " + std::to_string(Tag->ID()));
                TMemoryStream Written;
                Tag->WriteEntry(Written, Parser->ByteOrder(), Entry->DataOffset);
                const Bytes EntryBytes = BytesOf(Written);
                ASSERT_EQ(EntryBytes.size(), 12u);
                if (Tag->DataSize() > 4) {
                    EXPECT_EQ(EntryBytes, Slice(*Block, Entry->HeaderOffset, 12));
                } else {
                    // The unused end of an in-entry value is free for writers
                    // to fill; we write zeros there.
                    const std::size_t Used = 8 + static_cast<std::size_t>(Tag->DataSize());
                    EXPECT_EQ(Slice(EntryBytes, 0, Used), Slice(*Block, Entry->HeaderOffset, Used));
                    EXPECT_EQ(Slice(EntryBytes, Used, 12 - Used), Bytes(12 - Used, 0));
                }
                TMemoryStream Data;
                Tag->WriteOffsettedData(Data, Parser->ByteOrder());
                if (Tag->DataSize() > 4) {
                    EXPECT_EQ(BytesOf(Data),
                              Slice(*Block, Entry->DataOffset, static_cast<std::size_t>(Tag->DataSize())));
                    ++OffsettedTagsChecked;
                } else {
                    EXPECT_EQ(Data.Size(), 0);
                }
                ++TagsChecked;
            }
        }
    }
    RecordProperty("FilesWithExif", FilesWithExif);
    RecordProperty("TagsChecked", TagsChecked);
    EXPECT_GT(FilesWithExif, 10);
    EXPECT_GT(OffsettedTagsChecked, 100);
    EXPECT_GT(TagsChecked, 500);
}
