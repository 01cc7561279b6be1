#include "app/cli/Commands.h"

#include <algorithm>
#include <sstream>

#include "app/cli/Dump.h"
#include "app/core/PhotoWorkflow.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.h"
#include "platform/Streams.h"

namespace Tavo::App {

void Resave(const TResaveOptions& Options) {
    TPhotoWorkflow Workflow;
    Workflow.Open(Options.Input);
    Workflow.ProcessBitmap();
    Workflow.SaveAs(Options.Output);
}

void Dump(const TDumpOptions& Options, std::ostream& Out) {
    Platform::TFileStream Stream(Options.File, Platform::fmOpenRead);
    DumpMetadata(Stream, Out);
}

void ExtractThumbnail(const TThumbnailOptions& Options) {
    Exif::TExifData Data;
    Platform::TFileStream Stream(Options.File, Platform::fmOpenRead);
    if (!Data.LoadFromGraphic(Stream))
        throw ECommandError(std::string(SNotAGraphicFile));
    if (!Data.HasThumbnail())
        throw ECommandError(std::string(SNoExifThumbnail));
    // Written through a temporary file, so a failure leaves no partial file.
    Data.Thumbnail().SaveToFile(Options.Output);
}

void WriteSample(const TSampleOptions& Options) {
    WriteSamplePhoto(Options.Output, Options.Width, Options.Height);
}

namespace {

std::size_t LineCount(const std::string& Text) {
    return static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

std::string DimensionText(const Exif::TWordOrLongValue& Value) {
    return Value.Missing ? std::string("-") : std::to_string(Value.Value);
}

} // namespace

void Info(const TInfoOptions& Options, std::ostream& Out) {
    Exif::TJPEGImageEx Image;
    Image.LoadFromFile(Options.File);
    Exif::TExifData& Data = Image.ExifData();

    std::ostringstream Tags;
    DumpExifTags(Data, Tags);
    std::ostringstream XMP;
    DumpXMP(Data.XMPPacket(), XMP);
    std::ostringstream IPTC;
    DumpIPTC(Image.IPTCData(), IPTC);

    Out << "picture " << Image.Width() << 'x' << Image.Height() << '\n';
    if (Data.HasThumbnail())
        Out << "thumbnail " << Data.Thumbnail().Width() << 'x' << Data.Thumbnail().Height() << '\n';
    else
        Out << "thumbnail none\n";
    Out << "orientation " << static_cast<int>(Data.Orientation()) << '\n';
    Out << "thumbnail orientation " << static_cast<int>(Data.ThumbnailOrientation()) << '\n';
    Out << "pixel dimensions " << DimensionText(Data.PixelXDimension()) << 'x'
        << DimensionText(Data.PixelYDimension()) << '\n';
    Out << "exif tags " << LineCount(Tags.str()) << '\n';
    Out << "xmp properties " << LineCount(XMP.str()) << '\n';
    Out << "iptc datasets " << LineCount(IPTC.str()) << '\n';
}

} // namespace Tavo::App
