// HEIF files built box by box for the tests: ftyp, meta (hdlr, pitm, iinf,
// iloc, iref, idat, iprp) and mdat holding a picture item, an Exif item and
// an XMP item, in the layout a THEIFShape names.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"

namespace Tavo::Test::HEIFFixtures {

// Value as Size big-endian bytes.
inline Bytes N(std::uint64_t Value, int Size) {
    Bytes Result;
    for (int I = Size - 1; I >= 0; --I)
        Result.push_back(static_cast<std::uint8_t>(Value >> (8 * I)));
    return Result;
}

inline Bytes Box(std::string_view Type, const Bytes& Payload) {
    return Concat({N(Payload.size() + 8, 4), B(Type), Payload});
}

inline Bytes FullBox(std::string_view Type, int Version, int Flags, const Bytes& Payload) {
    return Box(Type, Concat({N(Version, 1), N(Flags, 3), Payload}));
}

// A big-endian TIFF block whose IFD0 holds Artist "Ann".
inline const Bytes TiffBlock =
    Concat({B("MM"), N(42, 2), N(8, 4), N(1, 2), N(0x013B, 2), N(2, 2), N(4, 4), B("Ann"), B({0}), N(0, 4)});
// A big-endian TIFF block whose IFD0 holds Artist (more than 3 letters).
inline Bytes TiffWithArtist(const std::string& Artist) {
    const Bytes Value = Concat({B(Artist), B({0})});
    return Concat({B("MM"), N(42, 2), N(8, 4), N(1, 2), N(0x013B, 2), N(2, 2), N(Value.size(), 4), N(26, 4),
                   N(0, 4), Value});
}
inline const std::string XMPText =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/">)"
    R"(<xmp:CreatorTool>Tavo</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta>)";
inline const Bytes Picture = B({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22});
inline const Bytes ICCProfile = Bytes(40, 0x5A);
// A grid's descriptor: version, flags, rows and columns less one, size.
inline const Bytes GridData = B({0, 0, 1, 1, 0, 0x80, 0, 0x60});

// How the fixture is laid out.
struct THEIFShape {
    const char* Name = "iloc 1, 4-byte fields";
    int IlocVersion = 1;
    int OffsetSize = 4;
    int LengthSize = 4;
    int BaseOffsetSize = 0;
    int IndexSize = 0;
    int InfeVersion = 2;
    bool ExifInItemData = false; // construction method 1
    bool GridAfterExif = false;  // a grid item's data after the Exif item in idat
    bool WithExifHeader = true;  // "Exif\0\0" before the TIFF header
    bool SplitExif = false;      // the Exif item in two extents
    bool LargeSizeMdat = false;  // mdat with a 64-bit size
    bool MdatToEnd = false;      // mdat of size 0
    bool MetaFirst = true;       // iloc before iinf
    bool MdatFirst = false;      // mdat before meta
    bool WithMetadata = true;    // the Exif and XMP items and their references
    bool WithICC = true;         // a colr property with an ICC profile
    int PictureMethod = 0;       // the picture item's construction method
    int PictureDataReference = 0;
};

inline Bytes ExifItemData(const THEIFShape& Shape) {
    return Shape.WithExifHeader ? Concat({N(6, 4), B(Exif::ExifHeader), TiffBlock})
                               : Concat({N(0, 4), TiffBlock});
}

inline Bytes ItemInfo(const THEIFShape& Shape, int ID, std::string_view Type,
                      std::string_view ContentType = {}) {
    Bytes Payload = Concat({N(ID, Shape.InfeVersion == 3 ? 4 : 2), N(0, 2), B(Type), B({0})});
    if (!ContentType.empty())
        Payload = Concat({Payload, B(ContentType), B({0})});
    return FullBox("infe", Shape.InfeVersion, 0, Payload);
}

struct TExtent {
    std::uint64_t Offset;
    std::uint64_t Length;
};

inline Bytes LocationEntry(const THEIFShape& Shape, int ID, int Method, std::uint64_t Base,
                           const std::vector<TExtent>& Extents, int DataReference = 0) {
    Bytes Entry = N(ID, Shape.IlocVersion == 2 ? 4 : 2);
    if (Shape.IlocVersion > 0)
        Entry = Concat({Entry, N(Method, 2)});
    Entry = Concat({Entry, N(DataReference, 2), N(Base, Shape.BaseOffsetSize), N(Extents.size(), 2)});
    for (const TExtent& Extent : Extents)
        Entry = Concat({Entry, N(1, Shape.IlocVersion > 0 ? Shape.IndexSize : 0),
                        N(Extent.Offset, Shape.OffsetSize), N(Extent.Length, Shape.LengthSize)});
    return Entry;
}

inline Bytes Properties(bool WithICC = true) {
    const Bytes Container =
        Box("ipco", Concat({FullBox("ispe", 0, 0, Concat({N(640, 4), N(480, 4)})), Box("irot", B({1})),
                            Box("imir", B({1})),
                            WithICC ? Box("colr", Concat({B("prof"), ICCProfile})) : Box("colr", B("nclx"))}));
    // Item 1 has the four properties, the second essential.
    const Bytes Associations =
        FullBox("ipma", 0, 0, Concat({N(1, 4), N(1, 2), N(4, 1), B({0x01, 0x82, 0x03, 0x04})}));
    return Box("iprp", Concat({Container, Associations}));
}

// ftyp, meta (hdlr, pitm, iinf, iloc, iref, idat, iprp) and mdat holding the
// picture item 1, the Exif item 2 and the XMP item 3.
inline Bytes HEIFFile(const THEIFShape& Shape = {}) {
    const Bytes FileType = Box("ftyp", Concat({B("heic"), N(0, 4), B("mif1"), B("heic")}));
    const Bytes Exif = ExifItemData(Shape);
    const Bytes XMP = B(XMPText);
    const Bytes MdatData = !Shape.WithMetadata     ? Picture
                           : Shape.ExifInItemData ? Concat({Picture, XMP})
                                                  : Concat({Picture, Exif, XMP});
    const std::int64_t MdatHeader = Shape.LargeSizeMdat ? 16 : 8;
    const auto Meta = [&](std::uint64_t MdatStart) {
        const std::uint64_t Base = Shape.BaseOffsetSize > 0 ? MdatStart : 0;
        const std::uint64_t Start = MdatStart - Base;
        std::vector<TExtent> ExifExtents;
        if (Shape.ExifInItemData)
            ExifExtents = {{0, Exif.size()}};
        else if (Shape.SplitExif)
            ExifExtents = {{Start + Picture.size(), 5}, {Start + Picture.size() + 5, Exif.size() - 5}};
        else
            ExifExtents = {{Start + Picture.size(), Exif.size()}};
        const std::uint64_t XMPStart = Start + Picture.size() + (Shape.ExifInItemData ? 0 : Exif.size());
        const Bytes PictureEntry = LocationEntry(Shape, 1, Shape.PictureMethod, Base, {{Start, Picture.size()}},
                                                 Shape.PictureDataReference);
        const Bytes Locations = FullBox(
            "iloc", Shape.IlocVersion, 0,
            Concat({N((Shape.OffsetSize << 4) | Shape.LengthSize, 1),
                    N((Shape.BaseOffsetSize << 4) | Shape.IndexSize, 1),
                    N((Shape.WithMetadata ? 3 : 1) + (Shape.GridAfterExif ? 1 : 0), Shape.IlocVersion == 2 ? 4 : 2),
                    PictureEntry,
                    Shape.WithMetadata
                        ? Concat({LocationEntry(Shape, 2, Shape.ExifInItemData ? 1 : 0,
                                                Shape.ExifInItemData ? 0 : Base, ExifExtents),
                                  LocationEntry(Shape, 3, 0, Base, {{XMPStart, XMP.size()}})})
                        : Bytes(),
                    Shape.GridAfterExif ? LocationEntry(Shape, 4, 1, 0, {{Exif.size(), GridData.size()}}) : Bytes()}));
        const Bytes Info =
            Shape.WithMetadata
                ? FullBox("iinf", 0, 0,
                          Concat({N(Shape.GridAfterExif ? 4 : 3, 2), ItemInfo(Shape, 1, "hvc1"),
                                  ItemInfo(Shape, 2, "Exif"), ItemInfo(Shape, 3, "mime", "application/rdf+xml"),
                                  Shape.GridAfterExif ? ItemInfo(Shape, 4, "grid") : Bytes()}))
                : FullBox("iinf", 0, 0, Concat({N(1, 2), ItemInfo(Shape, 1, "hvc1")}));
        const Bytes References = Shape.WithMetadata
                                     ? FullBox("iref", 0, 0,
                                               Concat({Box("cdsc", Concat({N(2, 2), N(1, 2), N(1, 2)})),
                                                       Box("cdsc", Concat({N(3, 2), N(1, 2), N(1, 2)}))}))
                                     : Bytes();
        const Bytes Handler = FullBox("hdlr", 0, 0, Concat({N(0, 4), B("pict"), Bytes(13, 0)}));
        const Bytes Primary = FullBox("pitm", 0, 0, N(1, 2));
        const Bytes ItemData = Shape.ExifInItemData && Shape.WithMetadata
                                   ? Box("idat", Shape.GridAfterExif ? Concat({Exif, GridData}) : Exif)
                                   : Bytes();
        const Bytes Props = Properties(Shape.WithICC);
        return FullBox("meta", 0, 0,
                       Shape.MetaFirst
                           ? Concat({Handler, Primary, Locations, Info, References, ItemData, Props})
                           : Concat({Handler, Props, ItemData, References, Info, Locations, Primary}));
    };
    const std::size_t MetaSize = Meta(0).size();
    const std::uint64_t MdatStart = FileType.size() + (Shape.MdatFirst ? 0 : MetaSize) + MdatHeader;
    Bytes Mdat;
    if (Shape.LargeSizeMdat)
        Mdat = Concat({N(1, 4), B("mdat"), N(MdatData.size() + 16, 8), MdatData});
    else if (Shape.MdatToEnd)
        Mdat = Concat({N(0, 4), B("mdat"), MdatData});
    else
        Mdat = Box("mdat", MdatData);
    if (Shape.MdatFirst)
        return Concat({FileType, Mdat, Meta(MdatStart)});
    return Concat({FileType, Meta(MdatStart), Mdat});
}

// The bytes of the blocks of Kind, joined.
inline Bytes Joined(const Bytes& File, const std::vector<Exif::TContainerBlock>& Blocks,
                    Exif::TMetadataBlockKind Kind) {
    Bytes Result;
    for (const Exif::TContainerBlock& Block : Blocks)
        if (Block.Kind == Kind)
            Result.insert(Result.end(), File.begin() + Block.Bytes.Offset,
                          File.begin() + Block.Bytes.Offset + Block.Bytes.Size);
    return Result;
}

// Where Part first occurs in Whole.
inline std::int64_t OffsetOf(const Bytes& Whole, const Bytes& Part) {
    return std::search(Whole.begin(), Whole.end(), Part.begin(), Part.end()) - Whole.begin();
}

// Replaces the first occurrence of From in Data by To (of the same size).
inline Bytes Patched(Bytes Data, const Bytes& From, const Bytes& To) {
    const std::int64_t At = OffsetOf(Data, From);
    EXPECT_LT(At, static_cast<std::int64_t>(Data.size()));
    std::copy(To.begin(), To.end(), Data.begin() + At);
    return Data;
}

} // namespace Tavo::Test::HEIFFixtures
