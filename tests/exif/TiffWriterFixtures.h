// TIFF files built piece by piece for the writer's tests: pages of strips
// or tiles in either byte order, and a DNG-like file with sub-IFDs, DNG
// tags, private data and a maker note whose offsets count from the file's
// start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"
#include "TiffFixtures.h"

namespace Tavo::Test {

using Exif::TTiffByteOrder;
using Exif::boBigEndian;
using Exif::boLittleEndian;
using Exif::ttAscii;
using Exif::ttByte;
using Exif::ttLong;
using Exif::ttRational;
using Exif::ttShort;
using Exif::ttSRational;
using Exif::ttUndefined;

// ---------------------------------------------------------------- building TIFF files

struct TEntry {
    std::uint16_t ID;
    std::uint16_t Type;
    std::uint32_t Count;
    Bytes Data; // in the file's order; more than 4 bytes go out of line
};

// A TIFF file laid out piece by piece: data first, directories after it,
// each at an even offset, so that fixtures can point anywhere.
class TTiffBuilder {
public:
    explicit TTiffBuilder(TTiffByteOrder Order) : FOrder(Order), FFile(Header(Order, 0)) {}

    TTiffByteOrder Order() const { return FOrder; }

    std::uint32_t Add(const Bytes& Data) {
        if (FFile.size() % 2 != 0)
            FFile.push_back(0);
        const std::uint32_t At = SizeOf(FFile);
        FFile.insert(FFile.end(), Data.begin(), Data.end());
        return At;
    }

    std::uint32_t AddDirectory(const std::vector<TEntry>& Entries, std::uint32_t Next = 0) {
        // Values first, then the entries that point at them.
        std::vector<Bytes> Fields;
        for (const TEntry& Entry : Entries) {
            if (Entry.Data.size() > 4) {
                Bytes Field;
                Put32(Field, FOrder, Add(Entry.Data));
                Fields.push_back(Field);
            } else {
                Bytes Field = Entry.Data;
                Field.resize(4, 0);
                Fields.push_back(Field);
            }
        }
        Bytes Directory;
        Put16(Directory, FOrder, static_cast<std::uint16_t>(Entries.size()));
        for (std::size_t I = 0; I < Entries.size(); ++I) {
            Put16(Directory, FOrder, Entries[I].ID);
            Put16(Directory, FOrder, Entries[I].Type);
            Put32(Directory, FOrder, Entries[I].Count);
            Directory.insert(Directory.end(), Fields[I].begin(), Fields[I].end());
        }
        Put32(Directory, FOrder, Next);
        return Add(Directory);
    }

    // Sets the next-directory offset of the directory at Directory.
    void SetNext(std::uint32_t Directory, std::uint32_t Next) {
        const std::uint32_t Count = FOrder == boBigEndian ? (FFile[Directory] << 8 | FFile[Directory + 1])
                                                          : (FFile[Directory + 1] << 8 | FFile[Directory]);
        Bytes Field;
        Put32(Field, FOrder, Next);
        std::copy(Field.begin(), Field.end(), FFile.begin() + Directory + 2 + 12 * Count);
    }

    Bytes Finish(std::uint32_t FirstDirectory) {
        Bytes File = FFile;
        Bytes Offset;
        Put32(Offset, FOrder, FirstDirectory);
        std::copy(Offset.begin(), Offset.end(), File.begin() + 4);
        return File;
    }

    TEntry Short(std::uint16_t ID, std::initializer_list<std::uint16_t> Values) const {
        return {ID, ttShort, static_cast<std::uint32_t>(Values.size()), Shorts(FOrder, Values)};
    }
    TEntry Long(std::uint16_t ID, std::initializer_list<std::uint32_t> Values) const {
        return {ID, ttLong, static_cast<std::uint32_t>(Values.size()), Tavo::Test::Longs(FOrder, Values)};
    }
    TEntry Longs(std::uint16_t ID, const std::vector<std::uint32_t>& Values) const {
        Bytes Data;
        for (std::uint32_t V : Values)
            Put32(Data, FOrder, V);
        return {ID, ttLong, static_cast<std::uint32_t>(Values.size()), Data};
    }
    TEntry Rational(std::uint16_t ID, std::uint32_t Numerator, std::uint32_t Denominator) const {
        return {ID, ttRational, 1, Tavo::Test::Longs(FOrder, {Numerator, Denominator})};
    }
    static TEntry Ascii(std::uint16_t ID, std::string_view Text) {
        Bytes Data = B(Text);
        Data.push_back(0);
        return {ID, ttAscii, SizeOf(Data), Data};
    }
    static TEntry Raw(std::uint16_t ID, std::uint16_t Type, const Bytes& Data) {
        return {ID, Type, SizeOf(Data), Data};
    }

private:
    TTiffByteOrder FOrder;
    Bytes FFile;
};

inline Bytes Pattern(std::size_t Size, std::uint8_t Seed) {
    Bytes Data(Size);
    for (std::size_t I = 0; I < Size; ++I)
        Data[I] = static_cast<std::uint8_t>(Seed + I * 7);
    return Data;
}

// The entries of a grey 8-bit image of Width x Rows stored as Data pieces
// (strips, or tiles of TileSide), without resolution tags.
inline std::vector<TEntry> ImageEntries(TTiffBuilder& Tiff, std::uint32_t Width, std::uint32_t Rows,
                                 const std::vector<Bytes>& Pieces, std::uint32_t TileSide = 0) {
    std::vector<std::uint32_t> Offsets;
    std::vector<std::uint32_t> Counts;
    for (const Bytes& Piece : Pieces) {
        Offsets.push_back(Tiff.Add(Piece));
        Counts.push_back(SizeOf(Piece));
    }
    std::vector<TEntry> Entries{Tiff.Long(256, {Width}), Tiff.Long(257, {Rows}), Tiff.Short(258, {8}),
                                Tiff.Short(259, {1}), Tiff.Short(262, {1})};
    if (TileSide == 0) {
        Entries.push_back(Tiff.Longs(273, Offsets));
        Entries.push_back(Tiff.Short(277, {1}));
        Entries.push_back(Tiff.Long(278, {Rows / static_cast<std::uint32_t>(Pieces.size())}));
        Entries.push_back(Tiff.Longs(279, Counts));
    } else {
        Entries.push_back(Tiff.Short(277, {1}));
        Entries.push_back(Tiff.Long(322, {TileSide}));
        Entries.push_back(Tiff.Long(323, {TileSide}));
        Entries.push_back(Tiff.Longs(324, Offsets));
        Entries.push_back(Tiff.Longs(325, Counts));
    }
    return Entries;
}

inline std::vector<TEntry> WithResolution(TTiffBuilder& Tiff, std::vector<TEntry> Entries) {
    Entries.push_back(Tiff.Rational(282, 72, 1));
    Entries.push_back(Tiff.Rational(283, 72, 1));
    Entries.push_back(Tiff.Short(296, {2}));
    return Entries;
}

inline void SortByID(std::vector<TEntry>& Entries) {
    std::stable_sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) { return A.ID < B.ID; });
}

// An Exif directory with Entries and the tags it requires.
inline std::vector<TEntry> ExifEntries(TTiffBuilder& Tiff, std::vector<TEntry> Entries) {
    Entries.push_back(TTiffBuilder::Raw(0x9000, ttUndefined, B("0232")));
    Entries.push_back(TTiffBuilder::Raw(0xA000, ttUndefined, B("0100")));
    Entries.push_back(Tiff.Short(0xA001, {1}));
    SortByID(Entries);
    return Entries;
}

// Two pages of strips, the first with an Exif directory and an XMP packet.
inline Bytes TwoPageStripTiff(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> Second = WithResolution(Tiff, ImageEntries(Tiff, 8, 4, {Pattern(16, 50), Pattern(16, 60)}));
    Second.push_back(TTiffBuilder::Ascii(305, "Second page"));
    SortByID(Second);
    const std::uint32_t Page2 = Tiff.AddDirectory(Second);
    const std::uint32_t ExifIFD = Tiff.AddDirectory(
        ExifEntries(Tiff, {Tiff.Short(0x8827, {200}), TTiffBuilder::Ascii(0x9003, "2024:01:02 03:04:05")}));
    const std::string Packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
                               "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                               "22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/"
                               "xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    std::vector<TEntry> First =
        WithResolution(Tiff, ImageEntries(Tiff, 8, 6, {Pattern(16, 1), Pattern(16, 2), Pattern(16, 3)}));
    First.push_back(TTiffBuilder::Ascii(271, "Maker"));
    First.push_back(TTiffBuilder::Ascii(305, "Old software"));
    First.push_back(TTiffBuilder::Raw(700, ttByte, B(Packet)));
    First.push_back(Tiff.Long(34665, {ExifIFD}));
    SortByID(First);
    return Tiff.Finish(Tiff.AddDirectory(First, Page2));
}

inline Bytes TiledTiff(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> First =
        WithResolution(Tiff, ImageEntries(Tiff, 32, 16, {Pattern(256, 9), Pattern(256, 99)}, 16));
    First.push_back(TTiffBuilder::Ascii(270, "Tiles"));
    SortByID(First);
    return Tiff.Finish(Tiff.AddDirectory(First));
}

// A DNG-like file: IFD0 a small preview with the DNG tags, two sub-IFDs
// (the raw image in strips, a second preview in tiles), an Exif directory
// whose maker note points with an offset from the file's start at a value
// after it, and DNGPrivateData that holds an offset from the file's start.
struct TDngLike {
    Bytes File;
    std::uint32_t NoteTarget;
};

inline TDngLike DngLike(TTiffByteOrder Order) {
    TTiffBuilder Tiff(Order);
    std::vector<TEntry> Raw = ImageEntries(Tiff, 16, 4, {Pattern(32, 70), Pattern(32, 80)});
    Raw.push_back(Tiff.Long(254, {0}));
    SortByID(Raw);
    const std::uint32_t RawIFD = Tiff.AddDirectory(Raw);
    std::vector<TEntry> Preview = ImageEntries(Tiff, 16, 16, {Pattern(256, 5)}, 16);
    Preview.push_back(Tiff.Long(254, {1}));
    SortByID(Preview);
    const std::uint32_t PreviewIFD = Tiff.AddDirectory(Preview);
    // The maker note: a directory of one entry whose value lies outside the
    // note, found by an offset from the file's start.
    const std::uint32_t NoteTarget = Tiff.Add(B("outside the note"));
    Bytes Note = B("Nikon\0\2\0\0\0");
    Put16(Note, Order, 1);
    Put16(Note, Order, 0x0011);
    Put16(Note, Order, ttUndefined);
    Put32(Note, Order, 16);
    Put32(Note, Order, NoteTarget);
    Put32(Note, Order, 0);
    const std::uint32_t InteropIFD =
        Tiff.AddDirectory({TTiffBuilder::Ascii(1, "R98"), TTiffBuilder::Raw(2, ttUndefined, B("0100"))});
    const std::uint32_t ExifIFD = Tiff.AddDirectory(
        ExifEntries(Tiff, {Tiff.Short(0x8827, {400}), TTiffBuilder::Ascii(0x9003, "2025:06:07 08:09:10"),
                           TTiffBuilder::Raw(0x927C, ttUndefined, Note), Tiff.Long(0xA005, {InteropIFD})}));
    Bytes Private = B("Adobe");
    Private.push_back(0);
    Private.insert(Private.end(), {'M', 'a', 'k', 'N'});
    Put32(Private, boBigEndian, 4);
    Put32(Private, boBigEndian, NoteTarget);
    Bytes ColorMatrix;
    for (int I = 0; I < 9; ++I) {
        Put32(ColorMatrix, Order, static_cast<std::uint32_t>(I % 3 == 0 ? 10000 : -1000));
        Put32(ColorMatrix, Order, 10000);
    }
    std::vector<TEntry> First = WithResolution(Tiff, ImageEntries(Tiff, 4, 4, {Pattern(16, 33)}));
    First.push_back(Tiff.Long(254, {1}));
    First.push_back(TTiffBuilder::Ascii(271, "Camera"));
    First.push_back(Tiff.Longs(330, {RawIFD, PreviewIFD}));
    First.push_back(TTiffBuilder::Raw(0xC612, ttByte, B({1, 4, 0, 0})));
    First.push_back(TTiffBuilder::Ascii(0xC614, "Camera Model X"));
    First.push_back({0xC621, ttSRational, 9, ColorMatrix});
    First.push_back(Tiff.Short(0xC65A, {21}));
    First.push_back(TTiffBuilder::Raw(0xC634, ttByte, Private));
    First.push_back(Tiff.Long(34665, {ExifIFD}));
    SortByID(First);
    return {Tiff.Finish(Tiff.AddDirectory(First)), NoteTarget};
}

// Bytes written to a fresh file under the temporary folder (named for the
// test, since the tests run in parallel); the caller removes it.
inline std::string TemporaryFile(const Bytes& File, const std::string& Name) {
    std::string Test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(Test.begin(), Test.end(), '/', '-');
    const std::string Path =
        (std::filesystem::temp_directory_path() / (std::to_string(std::random_device{}()) + "-" + Test + "-" + Name))
            .string();
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
    return Path;
}

} // namespace Tavo::Test
