// The XMP packet: read from raw bytes (or from the XMP APP1 segment of a
// JPEG file, so that camera files seed the run), every schema and property
// read, then written and read back: the second write must repeat the first.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.XMPUtils.h"

using namespace Tavo::Exif;
using namespace Tavo::Fuzz;
using Tavo::Platform::TMemoryStream;

namespace {

constexpr int MaxDepth = 64;

void TouchProperty(TXMPProperty& Property, int Depth) {
    Property.Kind();
    Property.Name();
    Property.NamespaceInfo();
    const std::string Value = Property.ReadValue();
    Touch(Value.data(), static_cast<std::int64_t>(Value.size()));
    if (Depth >= MaxDepth)
        return;
    for (TXMPProperty& Sub : Property)
        TouchProperty(Sub, Depth + 1);
}

void TouchPacket(TXMPPacket& Packet) {
    for (int I = 0; I < Packet.SchemaCount(); ++I) {
        TXMPSchema* Schema = Packet.Schemas(I);
        for (TXMPProperty& Property : *Schema)
            TouchProperty(Property, 0);
    }
}

std::string Saved(TXMPPacket& Packet) {
    TMemoryStream Out;
    Packet.SaveToStream(Out);
    return std::string(reinterpret_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size()));
}

void RoundTrip(TStream& Source) {
    TXMPPacket Packet;
    if (!Packet.TryLoadFromStream(Source))
        return;
    TouchPacket(Packet);
    Packet.Changed(); // drop the text as read, so that the writer runs
    const std::string First = Saved(Packet);

    TUserMemoryStream Again(First.data(), static_cast<std::int64_t>(First.size()));
    TXMPPacket Reloaded;
    Require(First.empty() || Reloaded.TryLoadFromStream(Again), "a written packet reads back");
    Reloaded.Changed();
    Require(Saved(Reloaded) == First, "a written packet reads back unchanged");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TUserMemoryStream Input(Data, static_cast<std::int64_t>(Size));
    if (!HasJPEGHeader(Input)) {
        Guarded([&] { RoundTrip(Input); });
        return 0;
    }
    Guarded([&] {
        for (const IFoundJPEGSegmentPtr& Segment : ParseJPEGHeader(Input, TJPEGMarkers{jmApp1})) {
            if (!Segment->IsXMPBlock())
                continue;
            Guarded([&] {
                TCustomMemoryStream& XMP = Segment->GetData();
                XMP.SetPosition(0);
                RoundTrip(XMP);
            });
            // The same segment handed over to be parsed on first use.
            Guarded([&] {
                TXMPPacket Packet;
                Packet.SetDataToLazyLoad(Segment);
                TouchPacket(Packet);
                Saved(Packet);
            });
        }
    });
    return 0;
}
