// JPEG files with extended XMP, built as bytes: a main packet that names the
// extension by xmpNote:HasExtendedXMP, and extension segments cut from the
// extension's text as a test asks (in order, out of order, damaged).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HeadFixtures.h"
#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.XMPExtension.h"
#include "platform/Digest.h"

namespace Tavo::Test {

inline constexpr std::string_view GImageURI = "http://ns.google.com/photos/1.0/image/";

// The extension as Google's cameras write it: the original picture's type
// and (here DataSize letters standing for its base64) data, and a Dublin
// Core property for good measure.
// Extra, when given, is more property elements of the description.
inline std::string ExtensionText(std::size_t DataSize, std::string_view Mime = "image/jpeg",
                                 std::string_view Extra = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"><GImage:Mime>" +
           std::string(Mime) + "</GImage:Mime><GImage:Data>" + std::string(DataSize, 'Q') +
           "</GImage:Data><dc:source>Pixel</dc:source>" + std::string(Extra) +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// The main packet, naming GUID (none when empty), with one property of its own.
inline std::string MainPacketText(const std::string& GUID) {
    std::string Note;
    if (!GUID.empty())
        Note = "<xmpNote:HasExtendedXMP>" + GUID + "</xmpNote:HasExtendedXMP>";
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" "
           "xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">" +
           Note + "<xmp:Label>Main</xmp:Label></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// One extension APP1 segment: signature, GUID, full length, offset, chunk.
inline Bytes ExtensionSegment(const std::string& GUID, std::uint32_t FullLength, std::uint32_t Offset,
                              std::string_view Chunk) {
    return Segment(Exif::jmApp1, Concat({B(Exif::XMPExtensionSignature), B(GUID), BigEndian32(FullLength),
                                         BigEndian32(Offset), B(Chunk)}));
}

// Text cut at Cuts into chunks, each in a segment under GUID.
inline std::vector<Bytes> ExtensionSegments(const std::string& Text, const std::string& GUID,
                                            const std::vector<std::size_t>& Cuts) {
    std::vector<Bytes> Segments;
    std::size_t Start = 0;
    std::vector<std::size_t> Ends = Cuts;
    Ends.push_back(Text.size());
    for (const std::size_t End : Ends) {
        Segments.push_back(ExtensionSegment(GUID, static_cast<std::uint32_t>(Text.size()),
                                            static_cast<std::uint32_t>(Start),
                                            std::string_view(Text).substr(Start, End - Start)));
        Start = End;
    }
    return Segments;
}

inline Bytes MainXMPSegment(const std::string& GUID) {
    return Segment(Exif::jmApp1, Concat({B(Exif::XMPSignature), B(MainPacketText(GUID))}));
}

// A small picture with the main packet naming GUID, then Extension.
inline Bytes ExtendedPhoto(const std::string& GUID, const std::vector<Bytes>& Extension) {
    std::vector<Bytes> Head{MainXMPSegment(GUID)};
    Head.insert(Head.end(), Extension.begin(), Extension.end());
    return WithHead(PlainJPEGFile(16, 16, 40, 80, 120), Head);
}

// The usual case: Text in three chunks in order, named by its MD5.
inline Bytes ThreeChunkPhoto(const std::string& Text) {
    const std::string GUID = Platform::MD5UpperHex(Text);
    return ExtendedPhoto(GUID, ExtensionSegments(Text, GUID, {Text.size() / 3, 2 * Text.size() / 3}));
}

inline constexpr std::string_view PhotoshopURI = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view CameraRawURI = "http://ns.adobe.com/camera-raw-settings/1.0/";
inline constexpr std::string_view BigURI = "http://example.com/big/";

// A property element (prefix:Name) whose value is Size letters Fill.
inline std::string FilledElement(const std::string& Name, std::size_t Size, char Fill) {
    return "<" + Name + ">" + std::string(Size, Fill) + "</" + Name + ">";
}

// A main packet without extension: Properties (elements of the xmp, dc,
// photoshop, crs and big namespaces) in one description, Padding spaces.
inline std::string StandalonePacketText(const std::string& Properties, std::size_t Padding) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
           "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
           "xmlns:big=\"http://example.com/big/\">" +
           Properties + "</rdf:Description></rdf:RDF></x:xmpmeta>" + std::string(Padding, ' ') +
           "<?xpacket end=\"w\"?>";
}

inline Bytes PacketPhoto(const std::string& Packet) {
    return WithHead(PlainJPEGFile(16, 16, 40, 80, 120),
                    {Segment(Exif::jmApp1, Concat({B(Exif::XMPSignature), B(Packet)}))});
}

// The data of the extension segments of File, in file order.
inline std::vector<Bytes> ExtensionSegmentData(const Bytes& File) {
    std::vector<Bytes> Result;
    for (TFoundSegment& Found : SegmentsStartingWith(File, Exif::jmApp1, Exif::XMPExtensionSignature))
        Result.push_back(std::move(Found.Data));
    return Result;
}

} // namespace Tavo::Test
