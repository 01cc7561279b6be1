// The JPEG decoder on any bytes: loaded, decoded under a pixel limit that
// keeps every run small, its warnings read and every decoded pixel touched.
// Damaged data must decode (with warnings) or raise the codec's error;
// nothing may read or write outside the bitmap.
#include "FuzzSupport.h"
#include "platform/Jpeg.h"

using namespace Tavo::Fuzz;
using Tavo::Platform::TBitmap;
using Tavo::Platform::TJPEGImage;
using Tavo::Platform::TJPEGWarning;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    Guarded([&] {
        TPlainInputStream Input(Data, Size);
        TJPEGImage Image;
        Image.LoadFromStream(Input);
        Image.SetMaxPixels(std::int64_t{1} << 21);
        const TBitmap& Decoded = Image.Bitmap();
        Require(Decoded.Width() == Image.Width() && Decoded.Height() == Image.Height(),
                "the decoded picture differs in size from its header");
        for (int Y = 0; Y < Decoded.Height(); ++Y)
            Touch(Decoded.ScanLine(Y), static_cast<std::int64_t>(Decoded.RowSize()));
        for (const TJPEGWarning& Warning : Image.DecodeWarnings())
            Require(!Warning.Message.empty(), "a decoder warning without a text");
    });
    return 0;
}
