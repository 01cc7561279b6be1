// A photo-like JPEG with a rich metadata set, made with the project's own
// library: the sample that scripts/run resaves when given no file, the input
// of the resave benchmark, and a fixture of the tests.
#pragma once

#include <string>

#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace Tavo::App {

inline constexpr int SamplePhotoWidth = 4000;
inline constexpr int SamplePhotoHeight = 3000;

// A landscape: a sky gradient with soft clouds, a sun, hills with grass-like
// texture and a few houses with windows. Smooth areas plus fine detail, so
// that the codec has about as much to do as with a real photograph; the
// picture is the same on every run.
void PaintSamplePhoto(Platform::TBitmap& Bitmap, int Width = SamplePhotoWidth,
                      int Height = SamplePhotoHeight);

// The picture compressed at quality 90 with camera make and model (Canon),
// orientation 6, a GPS position, a Canon maker note, a 160 x 120 thumbnail
// (drawn upright, so it no longer matches a picture that is to be rotated),
// the XMP properties those tags mirror and IPTC keywords.
void WriteSamplePhoto(Platform::TStream& Stream, int Width = SamplePhotoWidth,
                      int Height = SamplePhotoHeight);
void WriteSamplePhoto(const std::string& FileName, int Width = SamplePhotoWidth,
                      int Height = SamplePhotoHeight);

} // namespace Tavo::App
