// A HEIC file shaped as phones write them, built box by box around a picture
// libheif codes: a grid primary item of two tiles turned by `irot`, a
// thumbnail, an HDR gain map (an auxiliary image with an XMP packet of its
// own) and a depth map, the photo's Exif in `mdat` after an offset of 6 over
// "Exif\0\0", and an `altr` entity group.
#pragma once

#include <libheif/heif.h>

#include <string>

#include "HEIFFixtures.h"
#include "LibheifFixtures.h"

namespace Tavo::Test::HEIFPhoneFixture {

using namespace HEIFFixtures;
using namespace LibheifFixtures;

inline const std::string GainMapXMP =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/">)"
    R"(<HDRGainMap:HDRGainMapVersion>65536</HDRGainMap:HDRGainMapVersion>)"
    R"(</rdf:Description></rdf:RDF></x:xmpmeta>)";
inline constexpr const char* GainMapType = "urn:com:apple:photo:2020:aux:hdrgainmap";
inline constexpr const char* DepthType = "urn:mpeg:hevc:2015:auxid:2";

// The items: 1 the grid (primary), 2 and 3 its tiles, 4 the thumbnail, 5 the
// gain map, 6 the gain map's XMP, 7 the depth map, 8 the Exif; 20 the group.
enum : int { GridItem = 1, Tile1, Tile2, ThumbnailItem, GainMapItem, GainMapXMPItem, DepthItem, ExifItem };

struct TCodedPicture {
    Bytes Config; // the whole hvcC box
    Bytes Data;   // the coded picture, as libheif stored it in mdat
};

// A 64x64 picture coded by libheif's HEVC encoder; empty without one.
inline TCodedPicture CodedTile() {
    TCodedPicture Result;
    THeifPtr<heif_context> Context(heif_context_alloc());
    heif_encoder* RawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(Context.get(), heif_compression_HEVC, &RawEncoder).code != heif_error_Ok)
        return Result;
    THeifPtr<heif_encoder> Encoder(RawEncoder);
    heif_image* RawImage = nullptr;
    heif_image_create(64, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &RawImage);
    THeifPtr<heif_image> Image(RawImage);
    heif_image_add_plane(Image.get(), heif_channel_interleaved, 64, 64, 8);
    int Stride = 0;
    std::uint8_t* Plane = heif_image_get_plane(Image.get(), heif_channel_interleaved, &Stride);
    for (int Y = 0; Y < 64; ++Y)
        for (int X = 0; X < 64 * 3; ++X)
            Plane[Y * Stride + X] = static_cast<std::uint8_t>(X * 3 + Y * 2);
    heif_image_handle* RawHandle = nullptr;
    if (heif_context_encode_image(Context.get(), Image.get(), Encoder.get(), nullptr, &RawHandle).code !=
        heif_error_Ok)
        return Result;
    THeifPtr<heif_image_handle> Handle(RawHandle);
    Bytes File;
    heif_writer Writer{1, AppendToBytes};
    if (heif_context_write(Context.get(), &Writer, &File).code != heif_error_Ok)
        return Result;
    // libheif writes one item: its configuration box in `ipco`, its data the
    // whole of `mdat`.
    const std::int64_t Config = OffsetOf(File, B("hvcC")) - 4;
    const std::int64_t Mdat = OffsetOf(File, B("mdat")) - 4;
    if (Config < 0 || Mdat < 0 || Mdat >= static_cast<std::int64_t>(File.size()))
        return Result;
    const auto SizeAt = [&](std::int64_t At) {
        return (std::int64_t{File[At]} << 24) | (File[At + 1] << 16) | (File[At + 2] << 8) | File[At + 3];
    };
    Result.Config.assign(File.begin() + Config, File.begin() + Config + SizeAt(Config));
    Result.Data.assign(File.begin() + Mdat + 8, File.begin() + Mdat + SizeAt(Mdat));
    return Result;
}

inline Bytes Infe(int ID, std::string_view Type, bool Hidden, std::string_view ContentType = {}) {
    Bytes Payload = Concat({N(ID, 2), N(0, 2), B(Type), B({0})});
    if (!ContentType.empty())
        Payload = Concat({Payload, B(ContentType), B({0})});
    return FullBox("infe", 2, Hidden ? 1 : 0, Payload);
}

inline Bytes Reference(std::string_view Type, int From, const std::vector<int>& To) {
    Bytes Payload = Concat({N(From, 2), N(To.size(), 2)});
    for (const int ID : To)
        Payload = Concat({Payload, N(ID, 2)});
    return Box(Type, Payload);
}

// The phone-shaped file, or empty when libheif cannot code its picture.
inline Bytes PhoneHEIC(const Bytes& Tiff) {
    const TCodedPicture Tile = CodedTile();
    if (Tile.Data.empty())
        return {};
    const Bytes FileType = Box("ftyp", Concat({B("heic"), N(0, 4), B("mif1"), B("MiHE"), B("miaf"), B("MiHB"),
                                               B("heic")}));
    const Bytes Exif = Concat({N(6, 4), B(Exif::ExifHeader), Tiff});
    const Bytes XMP = B(GainMapXMP);
    // In mdat: the tiles, the thumbnail, the gain map, its XMP, the depth
    // map, the Exif.
    const std::vector<Bytes> InMdat = {Tile.Data, Tile.Data, Tile.Data, Tile.Data, XMP, Tile.Data, Exif};
    const std::vector<int> MdatItems = {Tile1, Tile2, ThumbnailItem, GainMapItem, GainMapXMPItem, DepthItem, ExifItem};
    const Bytes Grid = B({0, 0, 0, 1, 0, 128, 0, 64});
    const auto Meta = [&](std::uint64_t MdatStart) {
        Bytes Entries = Concat({N(GridItem, 2), N(1, 2), N(0, 2), N(1, 2), N(0, 4), N(Grid.size(), 4)});
        std::uint64_t At = MdatStart;
        for (std::size_t I = 0; I < InMdat.size(); ++I) {
            Entries = Concat({Entries, N(MdatItems[I], 2), N(0, 2), N(0, 2), N(1, 2), N(At, 4), N(InMdat[I].size(), 4)});
            At += InMdat[I].size();
        }
        const Bytes Locations = FullBox("iloc", 1, 0, Concat({N(0x44, 1), N(0, 1), N(1 + InMdat.size(), 2), Entries}));
        const Bytes Info = FullBox(
            "iinf", 0, 0,
            Concat({N(8, 2), Infe(GridItem, "grid", false), Infe(Tile1, "hvc1", true), Infe(Tile2, "hvc1", true),
                    Infe(ThumbnailItem, "hvc1", false), Infe(GainMapItem, "hvc1", true),
                    Infe(GainMapXMPItem, "mime", true, "application/rdf+xml"), Infe(DepthItem, "hvc1", true),
                    Infe(ExifItem, "Exif", true)}));
        const Bytes References =
            FullBox("iref", 0, 0,
                    Concat({Reference("dimg", GridItem, {Tile1, Tile2}), Reference("thmb", ThumbnailItem, {GridItem}),
                            Reference("auxl", GainMapItem, {GridItem}), Reference("cdsc", GainMapXMPItem, {GainMapItem}),
                            Reference("auxl", DepthItem, {GridItem}), Reference("cdsc", ExifItem, {GridItem})}));
        const Bytes AuxGain = FullBox("auxC", 0, 0, Concat({B(GainMapType), B({0})}));
        const Bytes AuxDepth = FullBox("auxC", 0, 0, Concat({B(DepthType), B({0})}));
        // Properties: 1 hvcC, 2 ispe of a tile, 3 ispe of the grid, 4 irot,
        // 5 and 6 the auxiliary types.
        const Bytes Container =
            Box("ipco", Concat({Tile.Config, FullBox("ispe", 0, 0, Concat({N(64, 4), N(64, 4)})),
                                FullBox("ispe", 0, 0, Concat({N(128, 4), N(64, 4)})), Box("irot", B({1})), AuxGain,
                                AuxDepth}));
        const auto Associated = [](int ID, const Bytes& Indexes) {
            return Concat({N(ID, 2), N(Indexes.size(), 1), Indexes});
        };
        const Bytes Coded = B({0x81, 0x02});
        const Bytes Associations = FullBox(
            "ipma", 0, 0,
            Concat({N(6, 4), Associated(GridItem, B({0x03, 0x84})), Associated(Tile1, Coded),
                    Associated(Tile2, Coded), Associated(ThumbnailItem, Coded),
                    Associated(GainMapItem, Concat({Coded, B({0x85})})),
                    Associated(DepthItem, Concat({Coded, B({0x86})}))}));
        const Bytes Groups = Box("grpl", FullBox("altr", 0, 0, Concat({N(20, 4), N(2, 4), N(GridItem, 4),
                                                                        N(ThumbnailItem, 4)})));
        return FullBox("meta", 0, 0,
                       Concat({FullBox("hdlr", 0, 0, Concat({N(0, 4), B("pict"), Bytes(13, 0)})),
                               FullBox("pitm", 0, 0, N(GridItem, 2)), Locations, Info, References,
                               Box("idat", Grid), Box("iprp", Concat({Container, Associations})), Groups}));
    };
    const std::uint64_t MdatStart = FileType.size() + Meta(0).size() + 8;
    Bytes Data;
    for (const Bytes& Part : InMdat)
        Data = Concat({Data, Part});
    return Concat({FileType, Meta(MdatStart), Box("mdat", Data)});
}

} // namespace Tavo::Test::HEIFPhoneFixture
