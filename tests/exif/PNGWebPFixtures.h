// PNG and WebP files built byte by byte: chunks with their CRCs (zlib's
// crc32), RIFF chunks with their pad bytes, and a small Exif block.
#pragma once

#include <zlib.h>

#include <string>

#include "TestSupport.h"

namespace Tavo::Test {

inline Bytes LittleEndian32(std::size_t Value) {
    return B({static_cast<int>(Value) & 0xFF, static_cast<int>(Value >> 8) & 0xFF,
              static_cast<int>(Value >> 16) & 0xFF, static_cast<int>(Value >> 24) & 0xFF});
}

inline Bytes PNGChunk(const std::string& Type, const Bytes& Data) {
    const Bytes Covered = Concat({B(Type), Data});
    return Concat({BigEndian32(Data.size()), Covered,
                   BigEndian32(crc32(0, Covered.data(), static_cast<uInt>(Covered.size())))});
}

inline Bytes Deflated(const Bytes& Data) {
    uLongf Size = compressBound(static_cast<uLong>(Data.size()));
    Bytes Out(Size);
    compress(Out.data(), &Size, Data.data(), static_cast<uLong>(Data.size()));
    Out.resize(Size);
    return Out;
}

inline const Bytes PNGSignatureBytes = B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});

// IHDR of a Width x Height 8-bit RGB picture.
inline Bytes PNGHeader(int Width, int Height) {
    return PNGChunk("IHDR", Concat({BigEndian32(Width), BigEndian32(Height), B({8, 2, 0, 0, 0})}));
}

inline const Bytes PNGPicture = PNGChunk("IDAT", Deflated(B({0, 1, 2, 3, 0, 4, 5, 6})));
inline const Bytes PNGEnd = PNGChunk("IEND", {});

inline Bytes PNGFile(std::initializer_list<Bytes> Chunks) {
    Bytes File = Concat({PNGSignatureBytes, PNGHeader(1, 2)});
    for (const Bytes& Chunk : Chunks)
        File = Concat({File, Chunk});
    return Concat({File, PNGPicture, PNGEnd});
}

// A big-endian Exif block whose first directory holds Artist = Value.
inline Bytes ExifBlockWithArtist(const std::string& Value) {
    const Bytes Text = Concat({B(Value), B({0})});
    return Concat({B({'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1, 0x01, 0x3B, 0, 2}), BigEndian32(Text.size()),
                   BigEndian32(26), B({0, 0, 0, 0}), Text});
}

inline std::string XMPPacketWithCreator(const std::string& Creator) {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq>"
           "<rdf:li>" +
           Creator + "</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// iTXt "XML:com.adobe.xmp", compressed or not.
inline Bytes PNGXMPChunk(const std::string& Packet, bool Compressed) {
    const Bytes Text = Compressed ? Deflated(B(Packet)) : B(Packet);
    return PNGChunk("iTXt", Concat({B("XML:com.adobe.xmp"), B({0, Compressed ? 1 : 0, 0, 0, 0}), Text}));
}

// ImageMagick's raw profile text of Data.
inline std::string RawProfileText(const std::string& Name, const Bytes& Data) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Text = "\n" + Name + "\n" + std::to_string(Data.size()) + "\n";
    for (std::size_t I = 0; I < Data.size(); ++I) {
        Text += Hex[Data[I] >> 4];
        Text += Hex[Data[I] & 15];
        if (I % 36 == 35)
            Text += '\n';
    }
    return Text + "\n";
}

inline Bytes RIFFChunk(const std::string& Type, const Bytes& Data) {
    Bytes Chunk = Concat({B(Type), LittleEndian32(Data.size()), Data});
    if (Data.size() % 2 != 0)
        Chunk.push_back(0);
    return Chunk;
}

inline Bytes WebPFile(std::initializer_list<Bytes> Chunks) {
    Bytes Body = B("WEBP");
    for (const Bytes& Chunk : Chunks)
        Body = Concat({Body, Chunk});
    return Concat({B("RIFF"), LittleEndian32(Body.size()), Body});
}

// VP8X with Flags and a Width x Height canvas.
inline Bytes VP8XChunk(int Flags, int Width, int Height) {
    const auto Three = [](int Value) { return B({Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF}); };
    return RIFFChunk("VP8X", Concat({B({Flags, 0, 0, 0}), Three(Width - 1), Three(Height - 1)}));
}

// A VP8L header for Width x Height, with a few bytes of (undecoded) data.
inline Bytes VP8LChunk(int Width, int Height) {
    const std::uint32_t Bits = static_cast<std::uint32_t>(Width - 1) | (static_cast<std::uint32_t>(Height - 1) << 14);
    return RIFFChunk("VP8L", Concat({B({0x2F}), LittleEndian32(Bits), B({1, 2, 3})}));
}

} // namespace Tavo::Test
