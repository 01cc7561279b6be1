// The IPTC data object: datasets read from raw IIM bytes, from the IPTC
// resource blocks of a JPEG file's APP13 segments (so that camera files seed
// the run) and from whole files; every dataset and typed property read, then
// written, read back and written again: the second write must repeat the
// first byte for byte.
#include <vector>

#include "FuzzSupport.h"
#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.IPTC.h"

using namespace Tavo::Exif;
using namespace Tavo::Fuzz;
using Tavo::Platform::TMemoryStream;
using Tavo::Platform::TStringList;

namespace {

void TouchDatasets(TIPTCData& IPTC) {
    for (int Record = 1; Record <= IPTC::MaxRecord; ++Record) {
        for (TIPTCTag* Tag : IPTC.Sections(Record)) {
            Touch(Tag->Data(), Tag->DataSize());
            Tag->AsString();
        }
    }
    IPTC.UTF8Encoded();
    IPTC.EnvelopePriority();
    IPTC.Urgency();
    IPTC.ActionAdvised();
    IPTC.Keywords();
    IPTC.CaptionOrAbstract();
    IPTC.ObjectName();
    TStringList Lines;
    IPTC.GetBylineValues(Lines);
    IPTC.GetContentLocationValues(Lines);
}

std::vector<std::uint8_t> Saved(TIPTCData& IPTC) {
    TMemoryStream Out;
    IPTC.SaveToStream(Out);
    return std::vector<std::uint8_t>(Out.Memory(), Out.Memory() + Out.Size());
}

void RoundTrip(TStream& Source, std::int64_t SourceSize) {
    TIPTCData IPTC;
    IPTC.LoadFromStream(Source);
    TouchDatasets(IPTC);
    const std::vector<std::uint8_t> First = Saved(IPTC);
    // Each dataset costs at most 9 header bytes over its data; the marker of
    // UTF-8 text adds one dataset.
    Require(static_cast<std::int64_t>(First.size()) <= 2 * SourceSize + 16, "saved IPTC stays small");

    TUserMemoryStream Again(First.data(), static_cast<std::int64_t>(First.size()));
    TIPTCData Reloaded;
    Reloaded.LoadFromStream(Again);
    Require(Saved(Reloaded) == First, "saved IPTC reads back unchanged");

    // Switching the text encoding and back must neither crash nor grow wildly.
    Reloaded.SetUTF8Encoded(!Reloaded.UTF8Encoded());
    TouchDatasets(Reloaded);
    Saved(Reloaded);
}

// The same data handed over as a block that is parsed on first use.
void LazyLoad(IMetadataBlock& Block) {
    auto Pending = std::make_shared<TAdobeBlock>();
    Pending->Data().CopyFrom(Block.GetData(), 0);
    TIPTCData IPTC;
    IPTC.SetDataToLazyLoad(Pending);
    const std::vector<std::uint8_t> Unparsed = Saved(IPTC);
    Require(static_cast<std::int64_t>(Unparsed.size()) == Pending->Data().Size(),
            "an unparsed block is written back as it was");
    TouchDatasets(IPTC);
}

} // namespace

// The IPTC block of a whole JPEG, Photoshop or TIFF file, and for a JPEG the
// datasets written back into a copy of it.
void FromGraphic(const std::uint8_t* Data, std::size_t Size) {
    TUserMemoryStream Input(Data, static_cast<std::int64_t>(Size));
    TIPTCData IPTC;
    if (!IPTC.LoadFromGraphic(Input))
        return;
    TouchDatasets(IPTC);
    Input.SetPosition(0);
    if (!HasJPEGHeader(Input))
        return;
    TMemoryStream Out;
    IPTC.SaveToJPEG(Input, Out);
    Out.SetPosition(0);
    TIPTCData Reloaded;
    Require(Reloaded.LoadFromGraphic(Out), "a JPEG written with IPTC is a graphic");
    TouchDatasets(Reloaded);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    Guarded([&] { FromGraphic(Data, Size); });
    TUserMemoryStream Input(Data, static_cast<std::int64_t>(Size));
    if (!HasJPEGHeader(Input)) {
        Guarded([&] { RoundTrip(Input, Input.Size()); });
        Guarded([&] {
            TPlainInputStream Plain(Data, Size);
            RoundTrip(Plain, Input.Size());
        });
        return 0;
    }
    Guarded([&] {
        for (const IFoundJPEGSegmentPtr& Segment : ParseJPEGHeader(Input, TJPEGMarkers{jmApp13})) {
            if (!Segment->IsAdobeApp13())
                continue;
            for (const IAdobeResBlockPtr& Block : Segment->GetEnumerator()) {
                if (!Block->HasIPTCData())
                    continue;
                TCustomMemoryStream& BlockData = Block->GetData();
                Guarded([&] {
                    BlockData.SetPosition(0);
                    RoundTrip(BlockData, BlockData.Size());
                });
                Guarded([&] { LazyLoad(*Block); });
            }
        }
    });
    return 0;
}
