/*
 * Compares a resaved JPEG with the file it came from, part by part, by parsing both again from
 * their bytes. VerifyResave drives the work: it proves the saved file's segment structure, follows
 * the data behind the picture to its new places, and hands that list of moves to the checks of
 * whatever stores offsets or lengths. Some checks first take segments that may legitimately change
 * out of the carried lists, so they must run before those lists are compared. A mismatch throws
 * EResaveCheckFailed at once through Fail, and what was proved is gathered as lines in a
 * TResaveProof. The functions in the later sections are the pieces other checks can call as well,
 * and they share the same readers and message style.
 */
#include "app/core/ResaveVerification.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "app/core/Orientation.h"
#include "app/core/PictureCoding.h"
#include "app/core/ResaveSummary.h"
#include "app/core/VerificationChecks.h"
#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.XMPExtension.h"
#include "platform/Graphics.h"
#include "platform/Jpeg.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

using namespace Exif::TagIDs;
using Exif::IFoundJPEGSegmentPtr;
using Exif::TExifData;
using Exif::TExifSection;
using Exif::TExifSectionKind;
using Exif::TExifTag;
using Exif::TUserMemoryStream;
using Platform::Format;

// The check's name is worked into the message and also kept by itself in FCheck, so a handler can
// tell which check failed without picking the text apart.
EResaveCheckFailed::EResaveCheckFailed(std::string_view Check, const std::string& Finding)
    : Exif::ETavoExifException(Format(SResaveCheckFailed, {std::string(Check), Finding})), FCheck(Check) {}

namespace {

// Being noreturn matters to the callers: FrameSize can end in a Fail call without a return value,
// and code after a test such as New == nullptr may use New freely.
[[noreturn]] void Fail(std::string_view Check, const std::string& Finding) {
    throw EResaveCheckFailed(Check, Finding);
}

// Signed 64-bit sizes keep offset arithmetic free of unsigned wraparound and are the integer type
// the Format argument lists here are written with.
std::int64_t Size(TByteSpan Data) {
    return static_cast<std::int64_t>(Data.size());
}

// ---------------------------------------------------------------- segments

// One JPEG file opened for reading by the library's readers, in place.
struct TReadFile {
    explicit TReadFile(TByteSpan Data) : Stream(Data.data(), Size(Data)) {}
    // The stream has one read position that all readers of the file share. AppSegments, FrameSize,
    // IPTCBlock, XMPSegmentOf and LoadExif therefore set it back to 0 before they parse, and a new
    // reader must do the same.
    TUserMemoryStream Stream;
};

// The APP1 to APP15 segments in file order, and the first Exif and the first
// XMP segment apart: those two are written anew, all others are carried.
struct TAppSegments {
    // Order matters, because CheckCarriedSegments pairs the two files' lists by index.
    // CheckColourSegments and SetRebuiltExtensionApart erase from these lists beforehand so that
    // the remaining segments line up.
    std::vector<IFoundJPEGSegmentPtr> Carried;
    // Null when the file has no Exif segment. LoadSavedExif fails on a null one, which is what
    // lets VerifyResave pass it to TiffBlockOf without a test.
    IFoundJPEGSegmentPtr Exif;
};

// App1 remembers which roles are already taken, so a further Exif or XMP segment gets arNone and
// is carried like any other. The role arXMP matches neither branch: the first XMP segment lands in
// neither member, since its content is compared by property, or through XMPSegmentOf when it does
// not parse.
TAppSegments AppSegments(TReadFile& File) {
    TAppSegments Result;
    Exif::TFirstApp1Blocks App1;
    File.Stream.SetPosition(0);
    // APP0 is left out of the marker filter because CheckApp0AndComments, CheckJFIF and CheckJFXX
    // look after those segments from the walker's list.
    for (const IFoundJPEGSegmentPtr& Segment :
         Exif::ParseJPEGHeader(File.Stream, Exif::AnyAppMarkerButApp0)) {
        const Exif::TFirstApp1Blocks::TRole Role = App1.Take(*Segment);
        if (Role == Exif::TFirstApp1Blocks::arExif)
            Result.Exif = Segment;
        else if (Role == Exif::TFirstApp1Blocks::arNone)
            Result.Carried.push_back(Segment);
    }
    return Result;
}

// The span borrows the block's memory, so the block has to stay alive for as long as the span is
// used.
TByteSpan DataOf(Exif::IMetadataBlock& Block) {
    auto& Data = Block.GetData();
    return TByteSpan(Data.Memory(), static_cast<std::size_t>(Data.Size()));
}

// The four-iterator form stops at the end of the shorter span. For bytes 1 2 3 against 1 2 the
// result is 2, the shorter length, so the result may be used as an index only when the spans have
// equal sizes and are known to differ.
std::int64_t FirstDifference(TByteSpan A, TByteSpan B) {
    const auto Mismatch = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
    return Mismatch.first - A.begin();
}

// Spans of different lengths compare unequal here instead of one being read past its end, so
// callers need no size test of their own.
bool SameBytes(TByteSpan A, TByteSpan B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
}

// The MPF segment's entries get new sizes and offsets, which CheckMPIndex
// checks; its other bytes are carried as they are.
std::vector<std::uint8_t> WithoutMPEntryPlaces(TByteSpan Data, const Exif::TMPIndex& Index) {
    std::vector<std::uint8_t> Result(Data.begin(), Data.end());
    // FieldOffset counts from the start of the file, and taking away the segment's DataOffset
    // makes it a position in Data. An entry 70 bytes into the segment data gets its bytes 74 to 81
    // zeroed, while 70 to 73, the attributes, stay and are compared.
    for (const Exif::TMPEntry& Entry : Index.Entries) {
        // Size and offset: the 8 bytes after the entry's attributes.
        const std::int64_t Field = Entry.FieldOffset - Index.Segment.DataOffset + 4;
        // The positions come from the opened file's index but are applied to the saved segment
        // too, which may be shorter. The range test keeps the fill inside Data, and a difference
        // in length then shows up in the comparison.
        if (Exif::RangeFits(Field, 8, 1, Size(Data)))
            std::fill_n(Result.begin() + Field, 8, 0);
    }
    return Result;
}

// An Adobe APP13 segment is laid out anew by the IPTC writer, so its other
// resource blocks are compared one by one; every other segment byte for byte.
void CheckCarriedSegment(std::int64_t Index, const IFoundJPEGSegmentPtr& Source,
                         const IFoundJPEGSegmentPtr& Saved, const Exif::TMPIndex& SourceMPF) {
    // Both sides must be Adobe APP13 segments to be compared by resource block. When just one of
    // them is, the code falls through to the byte comparison, which reports the mismatch.
    if (Source->GetMarkerNum() == Exif::jmApp13 && Saved->GetMarkerNum() == Exif::jmApp13 &&
        Source->IsAdobeApp13() && Saved->IsAdobeApp13()) {
        const auto SourceBlocks = NonIPTCResourceBlocks(Source);
        const auto SavedBlocks = NonIPTCResourceBlocks(Saved);
        // The blocks both sides have are compared before the counts, so a changed block is named
        // by its own index. When three blocks became two and the first two agree, the report gives
        // index 2, the first block without a partner.
        const std::size_t Common = std::min(SourceBlocks.size(), SavedBlocks.size());
        for (std::size_t I = 0; I < Common; ++I) {
            const std::string Difference = DescribeResourceBlockDifference(*SourceBlocks[I], *SavedBlocks[I]);
            if (!Difference.empty())
                Fail(SCheckCarriedSegments,
                     Format(SResourceBlocksDiffer, {static_cast<std::int64_t>(I), Index, Difference}));
        }
        if (SourceBlocks.size() != SavedBlocks.size())
            Fail(SCheckCarriedSegments,
                 Format(SResourceBlocksDiffer,
                        {static_cast<std::int64_t>(Common), Index,
                         Format("%d blocks became %d", {static_cast<std::int64_t>(SourceBlocks.size()),
                                                        static_cast<std::int64_t>(SavedBlocks.size())})}));
        return;
    }
    TByteSpan A = DataOf(*Source);
    TByteSpan B = DataOf(*Saved);
    // Declared outside the if because A and B are pointed at these buffers inside it and are read
    // after it; inside the braces the spans would dangle.
    std::vector<std::uint8_t> MaskedA;
    std::vector<std::uint8_t> MaskedB;
    // The segment is recognised by its file offset and not by its marker, since APP2 also carries
    // ICC profiles. Both sides are masked at the opened file's entry positions, so a saved index
    // whose entries lie elsewhere still fails the byte comparison.
    if (SourceMPF.Readable && Source->GetOffset() == SourceMPF.Segment.Offset) {
        MaskedA = WithoutMPEntryPlaces(A, SourceMPF);
        MaskedB = WithoutMPEntryPlaces(B, SourceMPF);
        A = MaskedA;
        B = MaskedB;
    }
    // The marker is compared along with the data because two segments may hold equal bytes under
    // different markers. Subtracting jmApp0 turns the marker into the APP number for the message,
    // 13 for APP13, and differing markers are reported with a first difference of 0.
    if (Source->GetMarkerNum() != Saved->GetMarkerNum() || !SameBytes(A, B))
        Fail(SCheckCarriedSegments,
             Format(SSegmentDiffers,
                    {Index, std::int64_t{Saved->GetMarkerNum() - Exif::jmApp0}, Size(B),
                     std::int64_t{Source->GetMarkerNum() - Exif::jmApp0}, Size(A),
                     Source->GetMarkerNum() != Saved->GetMarkerNum() ? 0 : FirstDifference(A, B)}));
}

void CheckCarriedSegments(const TAppSegments& Source, const TAppSegments& Saved, const Exif::TMPIndex& SourceMPF) {
    // The counts must agree before the loop, which indexes Saved.Carried by the size of
    // Source.Carried.
    if (Source.Carried.size() != Saved.Carried.size())
        Fail(SCheckCarriedSegments,
             Format(SSegmentCountDiffers, {static_cast<std::int64_t>(Saved.Carried.size()),
                                           static_cast<std::int64_t>(Source.Carried.size())}));
    for (std::size_t I = 0; I < Source.Carried.size(); ++I)
        CheckCarriedSegment(static_cast<std::int64_t>(I), Source.Carried[I], Saved.Carried[I], SourceMPF);
}

// ---------------------------------------------------------------- Exif tags

constexpr TExifSectionKind WrittenKinds[] = {Exif::skMain, Exif::skExif, Exif::skInterop, Exif::skGPS,
                                             Exif::skThumbnail};

// Tags a resave sets on purpose; each is checked on its own below. Pointer
// tags get new offsets; the maker note is checked through its bytes.
bool SetByResave(TExifSectionKind Kind, std::uint16_t ID) {
    return Exif::ExifTagHas(Kind, ID, Exif::tfSetByResave);
}

// Finding must be a format that takes the directory's name and then the tag ID twice, as the
// arguments are passed in that order.
[[noreturn]] void FailTag(std::string_view Finding, TExifSectionKind Kind, std::uint16_t ID) {
    Fail(SCheckExifTags, Format(Finding, {std::string(Exif::ExifSectionDirectoryName(Kind)), std::int64_t{ID},
                                          std::int64_t{ID}}));
}

// Saving drops the first padding tag of each section (Microsoft's 59932),
// which only reserved room for later edits.
const TExifTag* RemovablePadding(const TExifSection& Section) {
    // Returns just the first padding tag, by address. CheckExifSection compares addresses with it,
    // so a second padding tag in the same section that goes missing is still reported.
    for (std::int32_t I = 0; I < Section.Count(); ++I)
        if (Section.Tags(I)->IsPadding())
            return Section.Tags(I);
    return nullptr;
}

// A JPEG thumbnail written in place of a strip thumbnail takes the strip
// tags out of IFD1 (CheckStripTagsGone); other tags are left out as the
// resave sets them.
TTagFilter ResaveExemptions(const TExifSection& Source) {
    // Worked out once and captured by value, so the filter keeps no reference to Source and does
    // not search for a strip thumbnail for each tag. The exemption comes into play when a JPEG
    // thumbnail is expected, because VerifyResave otherwise leaves the thumbnail directory out of
    // the tag comparison.
    const bool StripTagsGo = Source.Kind() == Exif::skThumbnail && Exif::HasStripThumbnail(Source);
    return [StripTagsGo](TExifSectionKind Kind, std::uint16_t ID) {
        return SetByResave(Kind, ID) ||
               (StripTagsGo && std::find(Exif::StripThumbnailTags.begin(), Exif::StripThumbnailTags.end(), ID) !=
                                   Exif::StripThumbnailTags.end());
    };
}

// ---------------------------------------------------------------- maker note

// Where the writer keeps a loaded maker note: at its old offset, less the
// shift an earlier writer recorded in the offset schema (which then becomes
// 0). Makers store offsets into the note that count from the TIFF header.
struct TMakerNotePlace {
    // While this is false the note's offset is not compared at all, and CheckOffsetSchema is asked
    // for an unchanged schema whatever SchemaCleared says.
    bool StaysInPlace = false;
    std::int64_t Offset = 0;
    bool SchemaCleared = false;
};

// A note of at most 4 bytes sits inside its directory entry, so it has no offset that could be
// kept; such a note, and one with a loaded offset of 0, returns the default place, which asks for
// nothing.
TMakerNotePlace ExpectedMakerNotePlace(const TExifSection& Exif, const TExifTag& Note) {
    TMakerNotePlace Place;
    if (Note.LoadedDataOffset() == 0 || Note.DataSize() <= 4)
        return Place;
    const Tavo::Exif::TMakerNoteHome Home = Tavo::Exif::MakerNoteHome(Exif, Note);
    Place.Offset = Home.Offset;
    Place.SchemaCleared = Home.ShiftApplied;
    // A home that falls inside the TIFF header cannot hold a note. With the 8-byte header a
    // recorded shift that leads to offset 2 gives false here, and the writer is then not held to
    // an offset.
    Place.StaysInPlace = Place.Offset >= Exif::TiffHeaderSize;
    return Place;
}

std::string SchemaText(const TExifTag* Schema) {
    return Schema == nullptr ? std::string("missing") : ShortenedValue(Schema->AsString());
}

// With Cleared the saved tag must exist and be a single signed long of value 0. Without it the tag
// must be absent from both files or equal in both. Expected is text for the message only; the
// comparison itself uses the tags.
void CheckOffsetSchema(const TExifSection& Source, const TExifSection& Saved, bool Cleared) {
    const TExifTag* Old = Source.Find(ttOffsetSchema);
    const TExifTag* New = Saved.Find(ttOffsetSchema);
    bool AsExpected = false;
    std::string Expected = SchemaText(Old);
    if (Cleared) {
        // The type and the count are tested before the value is read, so LongInt(0) has its four
        // bytes. The view is given the machine's byte order because tag data is held in that order
        // once loaded.
        AsExpected = New != nullptr && New->DataType() == Exif::ttSLong && New->ElementCount() == 1 &&
                     Exif::TByteView(New->Data(), New->DataSize(), Exif::MachineByteOrder).LongInt(0) == 0;
        Expected = "0";
    } else {
        // The first part makes sure both tags are present or both are absent, so New is known to
        // be non-null by the time it is dereferenced beside Old.
        AsExpected = (Old == nullptr) == (New == nullptr) && (Old == nullptr || SameExifTag(*Old, *New));
    }
    if (!AsExpected)
        Fail(SCheckMakerNote, Format(SOffsetSchemaDiffers, {SchemaText(New), Expected}));
}

// ---------------------------------------------------------------- thumbnail

std::uint32_t LongValue(const TExifSection& Section, std::uint16_t ID, std::uint32_t Default = 0) {
    // A tag that is missing or cannot be read as a number gives Default. The callers rely on the
    // plain 0 to mean absent: ThumbnailBytes refuses an offset or length of 0, CheckThumbnail a
    // compression of 0 and CheckTopLeft an orientation of 0.
    std::uint32_t Value = Default;
    return Section.TryGetLongWordValue(ID, 0, Value) ? Value : Default;
}

// The thumbnail bytes as tags 513 and 514 describe them; other readers
// trust the length tag, so it must be exact.
TByteSpan ThumbnailBytes(TExifSection& IFD1, TByteSpan TiffBlock) {
    // Both values are widened to signed 64 bits, so a stored number above 2^31 stays positive and
    // fails the Contains test instead of turning negative. The offset counts from the TIFF header,
    // which is why TiffBlock must start there and not at the segment's data.
    const std::int64_t Offset = LongValue(IFD1, ttJPEGInterchangeFormat);
    const std::int64_t Length = LongValue(IFD1, ttJPEGInterchangeFormatLength);
    const Exif::TByteView Block(TiffBlock);
    if (Offset <= 0 || Length <= 0 || !Block.Contains(Offset, Length))
        Fail(SCheckThumbnail, Format(SThumbnailOutOfBlock, {Length, Offset, Block.Size()}));
    return Block.Sub(Offset, Length).Bytes();
}

// A JPEG image decoded to check it: its size, or what went wrong.
struct TDecoded {
    int Width = 0;
    int Height = 0;
    std::string Error;  // it does not decode
    std::string Damage; // a scan cut short or corrupt: parts were made up
};

// Decodes the whole image, as damage in a scan shows only then. A Platform::Exception becomes
// Error text and leaves the choice of message to the caller; an exception of another type passes
// through.
TDecoded Decode(TByteSpan Bytes) {
    TDecoded Result;
    try {
        TUserMemoryStream Stream(Bytes.data(), Size(Bytes));
        Platform::TJPEGImage Image;
        Image.LoadFromStream(Stream);
        const Platform::TBitmap& Decoded = Image.Bitmap();
        Result.Width = Decoded.Width();
        Result.Height = Decoded.Height();
        // Warnings that do not touch the picture data are ignored, and the first damaging one is
        // kept, as later ones are often its consequences.
        for (const Platform::TJPEGWarning& Warning : Image.DecodeWarnings())
            if (Warning.DataDamaged && Result.Damage.empty())
                Result.Damage = Warning.Message;
    } catch (const Platform::Exception& E) {
        Result.Error = E.Message();
    }
    return Result;
}

struct TDecodedThumbnail {
    int Width = 0;
    int Height = 0;
    // Why it does not decode cleanly; empty when it does.
    std::string Problem;
};

// A thumbnail's JPEG bytes must be whole and decode without damage warnings.
TDecodedThumbnail DecodeThumbnail(TByteSpan Bytes) {
    // The structure is tested before the decoder runs, because a decoder can fill in for missing
    // parts and still deliver a picture. A size is returned only when structure, decoding and
    // warnings are all in order; otherwise it is 0 by 0 and Problem says why.
    const std::string Problem = Exif::JPEGStructureProblem(Bytes);
    if (!Problem.empty())
        return {0, 0, Format(SThumbnailDamaged, {Problem})};
    const TDecoded Decoded = Decode(Bytes);
    if (!Decoded.Error.empty())
        return {0, 0, Format(SThumbnailDoesNotDecode, {Decoded.Error})};
    if (!Decoded.Damage.empty())
        return {0, 0, Format(SThumbnailDamaged, {Decoded.Damage})};
    return {Decoded.Width, Decoded.Height, {}};
}

// An expected width or height of 0 or less means that the saved file must have no thumbnail.
// Otherwise presence, compression tag, bytes, decoding and size are tested in that order, each
// step needing what the one before it established.
void CheckThumbnail(TExifData& Saved, TByteSpan TiffBlock, const TResaveExpectation& Expected) {
    TExifSection& IFD1 = Saved[Exif::skThumbnail];
    // Either trace counts as stored. An offset tag left behind without a loadable thumbnail is
    // thus reported when none is expected, and goes on to ThumbnailBytes, which examines the
    // offset and length, when one is.
    const bool Stored = IFD1.Find(ttJPEGInterchangeFormat) != nullptr || Saved.HasThumbnail();
    if (Expected.ThumbnailWidth <= 0 || Expected.ThumbnailHeight <= 0) {
        if (Stored)
            Fail(SCheckThumbnail, std::string(SThumbnailUnexpected));
        return;
    }
    if (!Stored)
        Fail(SCheckThumbnail, Format(SThumbnailMissing, {std::int64_t{Expected.ThumbnailWidth},
                                                         std::int64_t{Expected.ThumbnailHeight}}));
    // TIFF compression 6 marks JPEG data, as Exif requires for a JPEG thumbnail. A missing tag
    // reads as 0 and fails the same way.
    const std::uint32_t Compression = LongValue(IFD1, ttCompression);
    if (Compression != 6)
        Fail(SCheckThumbnail, Format(SThumbnailCompression, {std::int64_t{Compression}}));
    const TDecodedThumbnail Decoded = DecodeThumbnail(ThumbnailBytes(IFD1, TiffBlock));
    if (!Decoded.Problem.empty())
        Fail(SCheckThumbnail, Decoded.Problem);
    const int Width = Decoded.Width;
    const int Height = Decoded.Height;
    const int LongSide = std::max(Width, Height);
    // A ThumbnailLongSide of 0 or less switches this test off. It does not replace the exact test
    // below: with 160 by 120 expected, a thumbnail of 120 by 160 has the right long side and is
    // caught only by its width and height.
    if (Expected.ThumbnailLongSide > 0 && LongSide != Expected.ThumbnailLongSide)
        Fail(SCheckThumbnail,
             Format(SThumbnailLongSide, {std::int64_t{LongSide}, std::int64_t{Expected.ThumbnailLongSide}}));
    if (Width != Expected.ThumbnailWidth || Height != Expected.ThumbnailHeight)
        Fail(SCheckThumbnail, Format(SThumbnailSize, {std::int64_t{Width}, std::int64_t{Height},
                                                      std::int64_t{Expected.ThumbnailWidth},
                                                      std::int64_t{Expected.ThumbnailHeight}}));
}

// ---------------------------------------------------------------- picture size, coding and orientation

// The first frame header of Image; Missing fails Check without one.
Exif::TJPEGFrame FrameOf(Exif::TByteView Image, std::string_view Check, std::string_view Missing) {
    // The caller supplies both the check's name and the message, because the same search serves
    // the opened picture, the saved picture and turned images behind it.
    TUserMemoryStream Stream(Image.Data(), Image.Size());
    Exif::TJPEGFrame Frame;
    if (!Exif::FindJPEGFrame(Stream, Frame))
        Fail(Check, std::string(Missing));
    return Frame;
}

// An encoded picture has the components and the chroma sampling of the
// opened file's, turned with it, as far as the encoder can write them.
void CheckPictureCoding(TByteSpan Source, TByteSpan Output, const TResaveExpectation& Expected,
                        TResaveProof& Proof) {
    // A kept picture was not encoded again, so there is no new coding to hold against the old one.
    if (Expected.PictureKept)
        return;
    const Platform::TJPEGCoding Old =
        CodingOf(FrameOf(Exif::TByteView(Source), SCheckPictureCoding, SNoSourceFrame));
    // The saved coding is compared with what ResavedCoding derives from the old one and not with
    // the old one itself, since a quarter turn makes chroma halved across the width into chroma
    // halved down the height.
    const Platform::TJPEGCoding Wanted = ResavedCoding(Old, Expected.PictureTurnedBy);
    const Platform::TJPEGCoding Got =
        CodingOf(FrameOf(Exif::TByteView(Output), SCheckPictureCoding, SNoFrameHeader));
    if (Got != Wanted)
        Fail(SCheckPictureCoding, Format(SPictureCodingDiffers,
                                         {DescribeCoding(Got), DescribeCoding(Wanted), DescribeCoding(Old)}));
    // Got equals Wanted at this point. The proof distinguishes the case where that is also the old
    // coding from the one where the turn or the encoder's limits changed it.
    Proof.Applied.push_back(Old == Got
                                ? Format(SProofCodingKept, {DescribeCoding(Got)})
                                : Format(SProofCodingTurned, {DescribeCoding(Got), DescribeCoding(Old)}));
}

struct TFrameSize {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

TFrameSize FrameSize(TReadFile& File) {
    // Earlier readers have left the shared stream somewhere in the file, and the search for the
    // frame header has to begin at the start. Without a frame header the function ends in Fail, so
    // no zero size can reach the callers.
    File.Stream.SetPosition(0);
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    if (Exif::FindJPEGFrameSize(File.Stream, Width, Height))
        return {Width, Height};
    Fail(SCheckPixelDimensions, std::string(SNoFrameHeader));
}

void CheckPixelDimension(const TExifSection& Exif, std::uint16_t ID, const char* Side,
                         std::int64_t Expected) {
    std::uint32_t Value = 0;
    if (!Exif.TryGetLongWordValue(ID, 0, Value))
        Fail(SCheckPixelDimensions,
             Format(SPixelDimensionMissing, {std::int64_t{ID}, std::string(Side), Expected}));
    if (Value != Expected)
        Fail(SCheckPixelDimensions, Format(SPixelDimensionDiffers, {std::int64_t{ID}, std::int64_t{Value},
                                                                    std::string(Side), Expected}));
}

void CheckPixelDimensions(TExifData& Saved, const TFrameSize& Frame, const TResaveExpectation& Expected) {
    // An expected width of 0 or less means the caller has no size to demand, and the first test is
    // skipped. The Exif tags are compared with the frame header in either case, so they must
    // describe the picture as it is stored and not merely as it was planned.
    if (Expected.PictureWidth > 0 &&
        (Frame.Width != Expected.PictureWidth || Frame.Height != Expected.PictureHeight))
        Fail(SCheckPixelDimensions,
             Format(SFrameSizeDiffers, {Frame.Width, Frame.Height, std::int64_t{Expected.PictureWidth},
                                        std::int64_t{Expected.PictureHeight}}));
    CheckPixelDimension(Saved[Exif::skExif], ttExifImageWidth, "width", Frame.Width);
    CheckPixelDimension(Saved[Exif::skExif], ttExifImageHeight, "height", Frame.Height);
}

void CheckTopLeft(const TExifSection& Section) {
    const TExifTag* Tag = Section.Find(ttOrientation);
    // LongValue reads just the first element, so the count is tested too: a tag holding 1 and a
    // second number would otherwise pass. A missing tag fails as well, although readers take its
    // absence to mean top left.
    if (Tag == nullptr || Tag->ElementCount() != 1 || LongValue(Section, ttOrientation) != 1)
        Fail(SCheckOrientation,
             Format(SOrientationNotTopLeft,
                    {std::string(Exif::ExifSectionDirectoryName(Section.Kind())),
                     Tag == nullptr ? std::string("missing") : ShortenedValue(Tag->AsString())}));
}

// ---------------------------------------------------------------- XMP

bool MirroredByResave(const std::string& SchemaURI, const std::string& Name) {
    // These are the XMP twins of the Exif orientation and pixel size that a resave sets. The
    // comparisons skip them on both sides, so a value that changed and a property that was added
    // are equally exempt, but the same name under another schema is not.
    if (SchemaURI == Exif::KnownXMPNamespaceURI(Exif::xsTIFF))
        return Name == "Orientation";
    if (SchemaURI == Exif::KnownXMPNamespaceURI(Exif::xsExif))
        return Name == "PixelXDimension" || Name == "PixelYDimension";
    return false;
}

using TXMPProperties = std::map<std::string, std::string>;

// Every property and sub-property under a path of namespace-qualified names
// (array items by position), with its kind and, when simple, its value.
void Flatten(Exif::TXMPProperty& Property, const std::string& Path, TXMPProperties& Into,
             const TXMPOverrides& Overrides) {
    // The kind is part of the recorded value, so an unordered array that became an ordered one
    // with the same items is a difference. A simple property adds a colon and its text: kind
    // number K with the text 5 is recorded as K:5.
    std::string Value = std::to_string(Property.Kind());
    if (Property.Kind() == Exif::xpSimple) {
        // Overrides are keyed by the property's address. They take effect solely on the packet
        // they were collected from, and that packet must not be parsed again in between, or the
        // addresses would no longer mean the same properties.
        const auto Override = Overrides.find(&Property);
        Value += ":" + (Override != Overrides.end() ? Override->second : Property.ReadValue());
    }
    Into[Path] = Value;
    for (int I = 0; I < Property.SubPropertyCount(); ++I) {
        Exif::TXMPProperty& Sub = *Property.SubProperties(I);
        // Named children are identified by namespace and name, so their order does not count,
        // while array items are identified by position from 1, so theirs does. The second item of
        // a list gives a path ending in /[2], and a named field below it adds its own braces and
        // name.
        const std::string Step = Exif::NamedSubProperties(Property.Kind())
                                     ? "{" + Sub.NamespaceInfo().URI() + "}" + Sub.Name()
                                     : "[" + std::to_string(I + 1) + "]";
        Flatten(Sub, Path + "/" + Step, Into, Overrides);
    }
}

TXMPProperties XMPProperties(Exif::TXMPPacket& Packet, const TXMPFilter& Skipped,
                              const TXMPOverrides& Overrides = {}) {
    TXMPProperties Result;
    for (Exif::TXMPSchema& Schema : Packet) {
        const std::string URI = Schema.NamespaceInfo().URI();
        for (int I = 0; I < Schema.PropertyCount(); ++I) {
            Exif::TXMPProperty& Property = *Schema.Properties(I);
            // The filter is asked about top-level properties only. Skipping one leaves out its
            // whole subtree, while a nested property that happens to bear a skipped name is still
            // compared.
            if (!Skipped(URI, Property.Name()))
                Flatten(Property, "{" + URI + "}" + Property.Name(), Result, Overrides);
        }
    }
    return Result;
}

// The Container directory records the length of every item after the
// picture: an item that was turned must record its new length.
TXMPOverrides ExpectedContainerLengths(Exif::TXMPPacket& Source, std::int64_t SourceImageEnd,
                                       std::span<const Exif::TTrailerMove> Moves) {
    // Each override maps a length property of the opened packet to the text it should have after
    // the resave. CheckXMPPacketProperties then compares the saved packet with the corrected
    // value, so a length left at its old number is reported although it is unchanged.
    TXMPOverrides Overrides;
    std::vector<TContainerItem> Items;
    try {
        Items = ContainerItems(Source);
    } catch (const Platform::Exception&) {
        return Overrides; // CheckXMPProperties reports a packet that does not parse
    }
    // The first item is the picture itself; with fewer than two there is nothing behind it whose
    // length could have changed.
    if (Items.size() < 2)
        return Overrides;
    const std::vector<std::int64_t> Starts = ContainerItemStarts(Items, SourceImageEnd);
    // A negative start or length marks an item that cannot be located and gets no override. An
    // item of 5000 bytes whose turned form takes 5200 gets the override 5200, while one that
    // merely moved keeps its recorded length and needs none.
    for (std::size_t I = 1; I < Items.size(); ++I) {
        std::int64_t Start = 0;
        std::int64_t Length = 0;
        if (Items[I].LengthProperty != nullptr && Starts[I] >= 0 && Items[I].Length >= 0 &&
            Exif::MovedPlace(Moves, Starts[I], Items[I].Length, Start, Length) && Length != Items[I].Length)
            Overrides[Items[I].LengthProperty] = std::to_string(Length);
    }
    return Overrides;
}

// ---------------------------------------------------------------- after EOI

// The resave's blocks must be, in order, everything the opened file holds
// after its picture.
void CheckBlocksCover(const std::vector<TAfterEOIBlock>& Blocks, std::int64_t SourceEnd, std::int64_t SourceSize) {
    // Without an end-of-image marker nothing counts as following the picture, so Position begins
    // at the file's end and an empty list passes. Otherwise the blocks have to run from the marker
    // to the end: with the marker at 1000 in a file of 1500 bytes, blocks of 200 at 1000 and 300
    // at 1200 do.
    std::int64_t Position = SourceEnd < 0 ? SourceSize : SourceEnd;
    bool Covered = true;
    for (const TAfterEOIBlock& Block : Blocks) {
        // Covered stays false once a block leaves a gap, overlaps, is out of order or is empty,
        // even if later blocks happen to end at the right place. The strict chain also proves the
        // ranges that CheckAfterEOI cuts out of the source.
        Covered = Covered && Block.Offset == Position && Block.Size > 0;
        Position = Block.Offset + Block.Size;
    }
    if (!Covered || Position != SourceSize)
        Fail(SCheckAfterEOI, Format(SAfterEOINotCovered, {SourceSize - SourceEnd, SourceEnd}));
}

void CheckCarriedBlock(Exif::TByteView Source, const TAfterEOIBlock& Block, Exif::TByteView Output,
                       std::int64_t At) {
    // The range is tested before Sub is called on the output, so a file that was cut short is
    // reported as missing data and not as differing bytes.
    if (!Output.Contains(At, Block.Size))
        Fail(SCheckAfterEOI, Format(SAfterEOIMissing, {Block.Size, Block.Offset, At}));
    const TByteSpan Old = Source.Sub(Block.Offset, Block.Size).Bytes();
    const TByteSpan New = Output.Sub(At, Block.Size).Bytes();
    if (!SameBytes(Old, New))
        Fail(SCheckAfterEOI, Format(SAfterEOIDiffers, {Block.Size, Block.Offset, FirstDifference(Old, New), At}));
}

// A turned image at At: whole, decoding cleanly, with the sides of the
// opened file's image turned and its coding kept as a resave keeps it.
// Returns its size.
std::int64_t CheckTurnedImage(Exif::TByteView SourceImage, Exif::TByteView Output, std::int64_t At,
                              unsigned TurnedBy) {
    // End is measured from At, because the walker sees a view that begins there. It therefore
    // doubles as the image's length, both for the Sub calls below and as the return value with
    // which CheckAfterEOI advances.
    std::int64_t End = -1;
    const std::string Problem = Exif::JPEGImageStructureProblem(Output.From(At).Bytes(), End);
    if (!Problem.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDamaged, {At, Problem}));
    const TDecoded Turned = Decode(Output.Sub(At, End).Bytes());
    if (!Turned.Error.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDoesNotDecode, {At, Turned.Error}));
    if (!Turned.Damage.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDamaged, {At, Turned.Damage}));
    const Exif::TJPEGFrame Original = FrameOf(SourceImage, SCheckAfterEOI, SNoSourceFrame);
    // The expected sides come from the original's frame header, so the original need not be
    // decoded. A 4000 by 3000 image turned by a quarter must come back as 3000 by 4000, and one
    // turned by a half keeps its sides.
    const bool Swapped = OrientationSwapsSides(TurnedBy);
    const std::int64_t Width = Swapped ? Original.Height : Original.Width;
    const std::int64_t Height = Swapped ? Original.Width : Original.Height;
    if (Turned.Width != Width || Turned.Height != Height)
        Fail(SCheckAfterEOI, Format(STurnedImageSize, {At, std::int64_t{Turned.Width}, std::int64_t{Turned.Height},
                                                       Width, Height}));
    const Platform::TJPEGCoding OriginalCoding = CodingOf(Original);
    const Platform::TJPEGCoding Expected = ResavedCoding(OriginalCoding, TurnedBy);
    const Platform::TJPEGCoding Got = CodingOf(FrameOf(Output.Sub(At, End), SCheckAfterEOI, SNoFrameHeader));
    if (Got != Expected)
        Fail(SCheckAfterEOI, Format(STurnedImageCoding, {At, DescribeCoding(Got), DescribeCoding(Expected),
                                                         DescribeCoding(OriginalCoding)}));
    return End;
}

// Everything the opened file holds after its picture follows the saved
// picture's end-of-image marker at OutputEnd, block by block. Returns where
// each block went.
std::vector<Exif::TTrailerMove> CheckAfterEOI(const Exif::TJPEGLayout& SourceLayout, Exif::TByteView Output,
                                              std::int64_t OutputEnd, const TResaveExpectation& Expected,
                                              TResaveProof& Proof) {
    const Exif::TByteView Source = SourceLayout.File();
    const std::int64_t SourceEnd = SourceLayout.ImageEnd();
    // Copied because an empty expectation is completed here: data behind the picture that the
    // caller did not describe is treated as one block that must be carried unchanged.
    std::vector<TAfterEOIBlock> Blocks = Expected.AfterEOI;
    if (Blocks.empty() && SourceEnd >= 0 && SourceEnd < Source.Size())
        Blocks.push_back(TAfterEOIBlock{.Offset = SourceEnd, .Size = Source.Size() - SourceEnd});
    CheckBlocksCover(Blocks, SourceEnd, Source.Size());
    std::vector<Exif::TTrailerMove> Moves;
    // At runs along the output and is where the next block must begin. With the saved picture
    // ending at 2000, a carried block of 300 puts it at 2300, and an image of 5000 that took 5200
    // after turning puts it at 7500.
    std::int64_t At = OutputEnd;
    std::int64_t CarriedBytes = 0;
    std::int64_t TurnedImages = 0;
    for (const TAfterEOIBlock& Block : Blocks) {
        // A turned image is encoded anew, so its length in the output cannot be predicted and is
        // measured by CheckTurnedImage. A carried block keeps the length it had.
        std::int64_t Size = Block.Size;
        if (Block.Turned) {
            Size = CheckTurnedImage(Source.Sub(Block.Offset, Block.Size), Output, At, Expected.TurnedBy);
            ++TurnedImages;
        } else {
            CheckCarriedBlock(Source, Block, Output, At);
            CarriedBytes += Block.Size;
        }
        // Old place, old size, new place, new size and whether it was turned. VerifyResave passes
        // these records to the checks of the MP index, the pointers out of the maker note and the
        // Container lengths, which map old places to new ones with them.
        Moves.push_back({Block.Offset, Block.Size, At, Size, Block.Turned});
        At += Size;
    }
    // Bytes left over belong to no block of the opened file. A missing block cannot get this far,
    // as it fails when its own place is examined.
    if (At != Output.Size())
        Fail(SCheckAfterEOI, Format(SAfterEOIExtra, {Output.Size() - At, At}));
    if (CarriedBytes > 0)
        Proof.Applied.push_back(Format(SProofAfterEOICarried, {CarriedBytes}));
    if (TurnedImages > 0)
        Proof.Applied.push_back(Format(SProofAfterEOITurned, {TurnedImages}));
    return Moves;
}

// Entries left as they were are named among the resave's notes.
void AddMPIndexProof(const TMPIndexProof& Found, TResaveProof& Proof) {
    // The second number is the total of entries, those that point at images together with those
    // left alone, so the proof line reads as a share of the whole index.
    if (Found.PointingAtImages > 0)
        Proof.Applied.push_back(
            Format(SProofMPIndex, {Found.PointingAtImages, Found.PointingAtImages + Found.LeftAsTheyWere}));
}

// ---------------------------------------------------------------- IPTC

// The resource block the IPTC reader takes: the first block with ID 0x0404
// whose data starts with a dataset, in the first Adobe APP13 segment that
// holds one. Null when there is none.
Exif::IAdobeResBlockPtr IPTCBlock(TReadFile& File) {
    File.Stream.SetPosition(0);
    for (const IFoundJPEGSegmentPtr& Segment : Exif::ParseJPEGHeader(File.Stream, {Exif::jmApp13}))
        for (const Exif::IAdobeResBlockPtr& Block : Segment->GetEnumerator())
            if (Block->IsIPTCBlock(true))
                return Block;
    return nullptr;
}

std::string BytesDifference(TByteSpan Source, TByteSpan Saved) {
    return Format("%d bytes became %d, first difference at byte %d",
                  {Size(Source), Size(Saved), FirstDifference(Source, Saved)});
}

void CheckStoredDatasets(const Exif::TStoredIPTCDatasets& Source, const Exif::TStoredIPTCDatasets& Saved) {
    // Datasets are compared record by record, so the order between records is free while the order
    // within a record must hold. A writer may put all of record 1 in front of record 2, but two
    // swapped keywords in record 2 are a difference.
    for (int Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record) {
        const auto Old = RecordDatasets(Source, Record);
        const auto New = RecordDatasets(Saved, Record);
        if (Old.size() != New.size())
            Fail(SCheckIPTC, Format(SIPTCDatasetCountDiffers, {std::int64_t{Record}, static_cast<std::int64_t>(Old.size()),
                                                                static_cast<std::int64_t>(New.size())}));
        for (std::size_t I = 0; I < Old.size(); ++I)
            if (Old[I].Dataset != New[I].Dataset || !SameBytes(Old[I].Data.Bytes(), New[I].Data.Bytes()))
                Fail(SCheckIPTC,
                     Format(SIPTCDatasetDiffers,
                            {static_cast<std::int64_t>(I), std::int64_t{Record}, std::int64_t{Record},
                             std::int64_t{New[I].Dataset}, New[I].Data.Size(), std::int64_t{Record},
                             std::int64_t{Old[I].Dataset}, Old[I].Data.Size()}));
    }
}

// The order of the cases matters. Presence is settled first, then CheckUnreadableIPTCKept takes
// data that does not parse to its end and compares it as bytes, so that CheckStoredDatasets sees
// complete lists on both sides.
void CheckIPTC(TByteSpan Source, TByteSpan Saved, TResaveProof& Proof) {
    const TFileIPTC Old = StoredIPTCOf(Source);
    const TFileIPTC New = StoredIPTCOf(Saved);
    if (!Old.HasBlock && !New.HasBlock)
        return;
    if (!New.HasBlock)
        Fail(SCheckIPTC, std::string(SIPTCBlockMissing));
    if (!Old.HasBlock)
        Fail(SCheckIPTC, std::string(SIPTCBlockAdded));
    if (CheckUnreadableIPTCKept(Old, New, Proof))
        return;
    CheckStoredDatasets(Old.Datasets, New.Datasets);
    Proof.Applied.push_back(Format(SProofIPTC, {static_cast<std::int64_t>(Old.Datasets.Datasets.size())}));
}

// ---------------------------------------------------------------- extended XMP

// A resave that sets a mirrored property living in the extended XMP writes
// the extension anew, under the MD5 of its new text: the saved packet then
// names another GUID than the opened file's.
struct TRebuiltExtension {
    std::string OldGUID;
    std::string NewGUID;
};

// The chunk is read before its GUID is compared, so APP1 segments of other kinds answer false
// instead of failing. Chunks of a foreign extension answer false too and therefore stay among the
// carried segments.
bool IsExtensionSegmentOf(const IFoundJPEGSegmentPtr& Segment, const std::string& GUID) {
    Exif::TXMPExtensionChunk Chunk;
    return Segment->GetMarkerNum() == Exif::jmApp1 &&
           Exif::TryReadXMPExtensionChunk(Exif::ViewOf(Segment->GetData()), Chunk) &&
           Platform::SameText(Chunk.GUID, GUID);
}

void Drop(std::vector<IFoundJPEGSegmentPtr>& Segments, const std::string& GUID) {
    std::erase_if(Segments,
                  [&](const IFoundJPEGSegmentPtr& Segment) { return IsExtensionSegmentOf(Segment, GUID); });
}

// Otherwise the chunks are carried segments, compared byte for byte. A file
// without extension gets one when its main packet outgrew its segment.
std::optional<TRebuiltExtension> SetRebuiltExtensionApart(TExifData& Old, TExifData& New,
                                                          TAppSegments& OldSegments,
                                                          TAppSegments& NewSegments) {
    // If the opened file has chunks but the named extension was not read, or the saved packet is
    // unreadable, a rebuild cannot be judged by content. Returning nothing leaves the chunks in
    // the carried lists, where they must match byte for byte.
    Exif::TXMPExtension& Extension = Old.ExtendedXMP();
    if ((Extension.HasSegments() && !Extension.NamedExtensionRead()) || New.XMPPacket().Unreadable())
        return std::nullopt;
    TRebuiltExtension Rebuilt{Old.ExtendedXMP().GUID(), {}};
    try {
        Rebuilt.NewGUID = Exif::NamedXMPExtensionGUID(New.XMPPacket());
    } catch (const Platform::Exception& E) {
        Fail(SCheckXMP, Format(SXMPDoesNotParse, {E.Message()}));
    }
    // Equal GUIDs mean the extension text did not change, and two empty ones that neither file
    // names an extension. Both cases need no special treatment and leave the lists as they are.
    if (Platform::SameText(Rebuilt.OldGUID, Rebuilt.NewGUID))
        return std::nullopt;
    // Each list loses the chunks of its own GUID, after which the remaining segments line up again
    // for CheckCarriedSegments, which must run later. An empty new GUID drops nothing from the
    // saved list and is refused by CheckRebuiltExtension.
    Drop(OldSegments.Carried, Rebuilt.OldGUID);
    if (!Rebuilt.NewGUID.empty())
        Drop(NewSegments.Carried, Rebuilt.NewGUID);
    return Rebuilt;
}

// The main packet's HasExtendedXMP names the rebuilt extension, which
// CheckRebuiltExtension proves.
TXMPFilter SetOrNamedByResave(bool ExtensionRebuilt) {
    // The property that names the extension holds its GUID, which differs whenever the extension
    // was written anew. It is exempt only in that case; otherwise it has to be unchanged like the
    // other properties.
    return [ExtensionRebuilt](const std::string& URI, const std::string& Name) {
        return MirroredByResave(URI, Name) ||
               (ExtensionRebuilt && URI == Exif::XMPNoteNamespaceURI && Name == Exif::HasExtendedXMPName);
    };
}

// The rebuilt chunks join under the GUID the saved packet names, have that
// MD5, and hold the opened file's extension but for the mirrored properties,
// and what moved there from the main packet (returned) as it was.
TXMPPropertyNames CheckRebuiltExtension(TExifData& Old, TExifData& New, const TRebuiltExtension& Rebuilt,
                                        TResaveProof& Proof) {
    if (Rebuilt.NewGUID.empty())
        Fail(SCheckExtendedXMP, std::string(SExtensionNotNamed));
    std::vector<Exif::TByteView> Segments;
    for (const IFoundJPEGSegmentPtr& Segment : New.ExtendedXMP().Segments())
        Segments.push_back(Exif::ViewOf(Segment->GetData()));
    // Joined owns the text that the stream below reads, so it has to outlive the loading of the
    // packet.
    const Exif::TJoinedXMPExtension Joined = Exif::JoinXMPExtension(Segments, Rebuilt.NewGUID);
    if (!Joined.Problem.empty())
        Fail(SCheckExtendedXMP, Format(SExtensionDoesNotJoin, {Rebuilt.NewGUID, Joined.Problem}));
    Exif::TXMPPacket Saved;
    TUserMemoryStream Text(Joined.Text.data(), static_cast<std::int64_t>(Joined.Text.size()));
    if (!Saved.TryLoadFromStream(Text))
        Fail(SCheckExtendedXMP, Format(SExtensionDoesNotRead, {Rebuilt.NewGUID}));
    // The names that moved are worked out first, because both comparisons below depend on them and
    // CheckMoveNeeded has to justify each move by the size of the main packet.
    const TXMPPropertyNames Moved = MovedToExtension(Old, New, Saved);
    CheckMoveNeeded(Moved, New, Saved);
    const auto IsMoved = [&](const std::string& URI, const std::string& Name) {
        return Moved.contains({URI, Name});
    };
    // Two comparisons cover the new extension between them. This one holds it against the old
    // extension and skips what moved in; the next holds it against the old main packet and skips
    // what did not move. A property that came from the main packet is thus compared exactly once,
    // with the value it had there.
    CheckXMPPacketProperties(SCheckExtendedXMP, Old.ExtendedXMP().Packet(), Saved,
                             [&](const std::string& URI, const std::string& Name) {
                                 return MirroredByResave(URI, Name) || IsMoved(URI, Name);
                             });
    CheckXMPPacketProperties(SCheckExtendedXMP, Old.XMPPacket(), Saved,
                             [&](const std::string& URI, const std::string& Name) {
                                 return !IsMoved(URI, Name) || MirroredByResave(URI, Name);
                             });
    Proof.Applied.push_back(
        Moved.empty()
            ? Format(SProofExtensionRebuilt, {Rebuilt.NewGUID})
            : Format(SProofPropertiesMoved, {static_cast<std::int64_t>(Moved.size()), Rebuilt.NewGUID}));
    return Moved;
}

// ---------------------------------------------------------------- unreadable XMP

// The data of the first XMP APP1 segment, or an empty span.
IFoundJPEGSegmentPtr XMPSegmentOf(TReadFile& File) {
    File.Stream.SetPosition(0);
    // Every APP1 segment is offered in file order, so the segment found is the same one that
    // AppSegments sets apart. The result is the segment itself, or null when the file has no XMP.
    Exif::TFirstApp1Blocks App1;
    for (const IFoundJPEGSegmentPtr& Segment : Exif::ParseJPEGHeader(File.Stream, {Exif::jmApp1}))
        if (App1.Take(*Segment) == Exif::TFirstApp1Blocks::arXMP)
            return Segment;
    return nullptr;
}

// A packet that does not parse cannot be compared property by property: its
// segment must come back byte for byte.
void CheckUnreadableXMP(TReadFile& Source, TReadFile& Saved, TResaveProof& Proof) {
    // With no XMP segment in the opened file there is nothing to keep. Otherwise a missing saved
    // segment and a changed one are reported by the same message, with different details.
    const IFoundJPEGSegmentPtr Old = XMPSegmentOf(Source);
    const IFoundJPEGSegmentPtr New = XMPSegmentOf(Saved);
    if (!Old)
        return;
    if (!New)
        Fail(SCheckUnreadableBlocks, Format(SUnreadableXMPNotKept, {std::string("the saved file has none")}));
    if (!SameBytes(DataOf(*Old), DataOf(*New)))
        Fail(SCheckUnreadableBlocks, Format(SUnreadableXMPNotKept, {BytesDifference(DataOf(*Old), DataOf(*New))}));
    Proof.Applied.push_back(Format(SProofUnreadableXMP, {Size(DataOf(*Old))}));
}

// ---------------------------------------------------------------- head segments

using Exif::TJPEGSegmentInfo;

// The segments of one file's first image, as the walker finds them.
struct THead {
    explicit THead(const Exif::TJPEGLayout& Layout) : File(Layout.File()), Segments(Layout.SegmentInfos()) {}
    Exif::TByteView Data(const TJPEGSegmentInfo& Segment) const { return Exif::SegmentData(File, Segment); }

    Exif::TByteView File;
    // FirstJFIF and CarriedApp0AndComments return addresses of these elements, and some callers
    // compare those addresses. The vector must not change after construction, and the head must
    // outlive the pointers.
    std::vector<TJPEGSegmentInfo> Segments;
};

// The first APP0 segment that reads as a JFIF header wins. An APP0 with other content is passed
// over, so the result need not be the file's first APP0; CheckJFIF tests for the position itself.
const TJPEGSegmentInfo* FirstJFIF(const THead& Head) {
    Exif::TJFIFHeader Header;
    for (const TJPEGSegmentInfo& Segment : Head.Segments)
        if (Segment.Marker == Exif::jmApp0 && Exif::TryReadJFIFHeader(Head.Data(Segment), Header))
            return &Segment;
    return nullptr;
}

bool IsJFXX(const THead& Head, const TJPEGSegmentInfo& Segment, std::uint8_t& Extension) {
    return Segment.Marker == Exif::jmApp0 && Exif::TryReadJFXXExtension(Head.Data(Segment), Extension);
}

// Segments carried byte for byte besides APP1 to APP15: APP0 segments other
// than the first JFIF segment and the JFXX thumbnails, and comments.
std::vector<const TJPEGSegmentInfo*> CarriedApp0AndComments(const THead& Head) {
    const TJPEGSegmentInfo* JFIF = FirstJFIF(Head);
    std::vector<const TJPEGSegmentInfo*> Result;
    for (const TJPEGSegmentInfo& Segment : Head.Segments) {
        std::uint8_t Extension = 0;
        // The JFIF segment is recognised by address and not by content, so a second JFIF segment
        // counts as carried and must come back unchanged. JFXX segments are left to CheckJFXX,
        // because their thumbnails are made again.
        if ((Segment.Marker == Exif::jmApp0 && &Segment != JFIF && !IsJFXX(Head, Segment, Extension)) ||
            Segment.Marker == Exif::jmCOM)
            Result.push_back(&Segment);
    }
    return Result;
}

void CheckApp0AndComments(const THead& Source, const THead& Saved, TResaveProof& Proof) {
    const auto Old = CarriedApp0AndComments(Source);
    const auto New = CarriedApp0AndComments(Saved);
    if (Old.size() != New.size())
        Fail(SCheckHeadSegments, Format(SHeadSegmentCountDiffers, {static_cast<std::int64_t>(New.size()),
                                                                   static_cast<std::int64_t>(Old.size())}));
    std::int64_t Comments = 0;
    // The pairs are matched by index, which the count test above makes possible, so the order of
    // these segments has to be kept as well. Comments are merely counted along the way: of five
    // segments with two comments, the proof names 3 and 2.
    for (std::size_t I = 0; I < Old.size(); ++I) {
        const TByteSpan A = Source.Data(*Old[I]).Bytes();
        const TByteSpan B = Saved.Data(*New[I]).Bytes();
        if (Old[I]->Marker != New[I]->Marker || !SameBytes(A, B))
            Fail(SCheckHeadSegments,
                 Format(SHeadSegmentDiffers, {static_cast<std::int64_t>(I), std::int64_t{New[I]->Marker}, Size(B),
                                              std::int64_t{Old[I]->Marker}, Size(A), FirstDifference(A, B)}));
        Comments += Old[I]->Marker == Exif::jmCOM ? 1 : 0;
    }
    if (!Old.empty())
        Proof.Applied.push_back(
            Format(SProofApp0AndComments, {static_cast<std::int64_t>(Old.size()) - Comments, Comments}));
}

// The new JFIF segment comes first and takes the opened file's version,
// unit and densities (the codec's 1.01, no unit, 1:1 without one); a
// thumbnail in it is made again, complete. Only a picture JFIF cannot
// describe may go without, when the opened file had none either.
void CheckJFIF(const THead& Source, const THead& Saved, TResaveProof& Proof) {
    const TJPEGSegmentInfo* New = FirstJFIF(Saved);
    const TJPEGSegmentInfo* Old = FirstJFIF(Source);
    // A kept CMYK or RGB coding gets none: JFIF describes grey and YCbCr only.
    const Exif::TJPEGColourModel Model = Exif::ColourModelOf(Saved.File, Saved.Segments);
    // Three things must hold for a missing header to be accepted: both files lack it and the saved
    // picture is neither grey nor YCbCr. A header that was lost fails below whatever the colour
    // model is.
    if (New == nullptr && Old == nullptr && Model != Exif::cmGrey && Model != Exif::cmYCbCr)
        return;
    // Addresses are compared, so the header must be the very first segment behind the start of the
    // image. New points into Segments, so front() exists whenever the second test is reached.
    if (New == nullptr || New != &Saved.Segments.front())
        Fail(SCheckJFIF, std::string(SNoJFIFSaved));
    Exif::TJFIFHeader Got;
    // The result needs no test, since FirstJFIF returns a segment only after this same read
    // succeeded.
    Exif::TryReadJFIFHeader(Saved.Data(*New), Got);
    // Left as constructed when the opened file has no JFIF segment, so the header's default values
    // are then what the saved one must have. Its thumbnail sides are compared for presence only,
    // because the thumbnail is drawn anew and may change in size.
    Exif::TJFIFHeader Expected;
    if (Old != nullptr)
        Exif::TryReadJFIFHeader(Source.Data(*Old), Expected);
    if (Got.MajorVersion != Expected.MajorVersion || Got.MinorVersion != Expected.MinorVersion ||
        Got.DensityUnit != Expected.DensityUnit || Got.XDensity != Expected.XDensity ||
        Got.YDensity != Expected.YDensity)
        Fail(SCheckJFIF, Format(SJFIFDiffers, {Exif::DescribeJFIF(Got), Exif::DescribeJFIF(Expected)}));
    const bool OldThumbnail = Expected.ThumbnailWidth > 0 && Expected.ThumbnailHeight > 0;
    const bool NewThumbnail = Got.ThumbnailWidth > 0 && Got.ThumbnailHeight > 0;
    if (OldThumbnail && !NewThumbnail)
        Fail(SCheckJFIF, Format(SJFIFThumbnailMissing, {std::int64_t{Expected.ThumbnailWidth},
                                                        std::int64_t{Expected.ThumbnailHeight}}));
    if (!OldThumbnail && NewThumbnail)
        Fail(SCheckJFIF, Format(SJFIFThumbnailUnexpected,
                                {std::int64_t{Got.ThumbnailWidth}, std::int64_t{Got.ThumbnailHeight}}));
    // JFIF stores the thumbnail as three bytes for each pixel behind the fixed header. A thumbnail
    // of 100 by 50 needs 15000 bytes more than the header, and a segment with less was cut short.
    const std::int64_t Needed = Exif::JFIFHeaderSize + 3 * std::int64_t{Got.ThumbnailWidth} * Got.ThumbnailHeight;
    if (NewThumbnail && Saved.Data(*New).Size() < Needed)
        Fail(SCheckJFIF, Format(SJFIFThumbnailCutShort, {std::int64_t{Got.ThumbnailWidth},
                                                         std::int64_t{Got.ThumbnailHeight}, Needed,
                                                         Saved.Data(*New).Size()}));
    if (Old != nullptr)
        Proof.Applied.push_back(Format(SProofJFIF, {Exif::DescribeJFIF(Expected)}));
    if (NewThumbnail)
        Proof.Applied.push_back(Format(SProofJFIFThumbnail, {std::int64_t{Got.ThumbnailWidth},
                                                              std::int64_t{Got.ThumbnailHeight}}));
}

// The longer side of a JPEG-coded JFXX thumbnail of the opened file, which
// its refreshed form may not exceed.
int JFXXLongSide(Exif::TByteView Thumbnail) {
    // The thumbnail is opened as a JPEG file of its own with a new stream. If its frame header
    // cannot be found, the usual size limit for a newly made one takes the place of its long side.
    TReadFile File(Thumbnail.Bytes());
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    if (Exif::FindJPEGFrameSize(File.Stream, Width, Height))
        return static_cast<int>(std::max(Width, Height));
    return Exif::DefaultJFXXLongSide;
}

// Multiplying crosswise avoids the rounding of a division. For a picture of 6000 by 4000, a
// thumbnail of 160 by 107 gives 640000 against 642000, a difference of 2000 within the allowed
// 6000; 160 by 110 is off by 20000 and fails.
bool SameShape(int Width, int Height, std::int64_t PictureWidth, std::int64_t PictureHeight) {
    // Within the rounding of one pixel.
    return std::abs(Width * PictureHeight - Height * PictureWidth) <= std::max(PictureWidth, PictureHeight);
}

// A JPEG-coded JFXX thumbnail comes back made again from the new picture;
// one of raw pixels does not come back.
void CheckJFXX(const THead& Source, const THead& Saved, std::int64_t PictureWidth, std::int64_t PictureHeight,
               TResaveProof& Proof) {
    // One entry for each JPEG-coded thumbnail of the opened file, in file order. The saved ones
    // are matched with it by index, so each new thumbnail is held to the size of the one it
    // replaces.
    std::vector<int> LongSides;
    int Dropped = 0;
    for (const TJPEGSegmentInfo& Segment : Source.Segments) {
        std::uint8_t Extension = 0;
        if (!IsJFXX(Source, Segment, Extension))
            continue;
        // The JPEG data starts after six bytes: the identifier JFXX with its terminating zero and
        // the extension code. Thumbnails of raw pixels are counted for the proof alone, as they
        // are not expected back.
        if (Extension == Exif::JFXXJPEGThumbnail)
            LongSides.push_back(JFXXLongSide(Source.Data(Segment).From(6)));
        else
            ++Dropped;
    }
    std::vector<Exif::TByteView> Made;
    for (const TJPEGSegmentInfo& Segment : Saved.Segments) {
        std::uint8_t Extension = 0;
        if (!IsJFXX(Saved, Segment, Extension))
            continue;
        if (Extension != Exif::JFXXJPEGThumbnail)
            Fail(SCheckJFIF, Format(SJFXXRawKept, {std::int64_t{Extension}}));
        Made.push_back(Saved.Data(Segment).From(6));
    }
    if (Made.size() != LongSides.size())
        Fail(SCheckJFIF, Format(SJFXXCountDiffers, {static_cast<std::int64_t>(Made.size()),
                                                    static_cast<std::int64_t>(LongSides.size())}));
    for (std::size_t I = 0; I < Made.size(); ++I) {
        const TDecodedThumbnail Decoded = DecodeThumbnail(Made[I].Bytes());
        const auto Index = static_cast<std::int64_t>(I);
        if (!Decoded.Problem.empty())
            Fail(SCheckJFIF, Format(SJFXXDamaged, {Index, Decoded.Problem}));
        // The long side may shrink but not grow past the old one, and the shape must be that of
        // the saved picture, not of the old thumbnail. A replacement made before the picture was
        // turned would fail here on its proportions.
        if (std::max(Decoded.Width, Decoded.Height) > LongSides[I] ||
            !SameShape(Decoded.Width, Decoded.Height, PictureWidth, PictureHeight))
            Fail(SCheckJFIF, Format(SJFXXSize, {Index, std::int64_t{Decoded.Width}, std::int64_t{Decoded.Height},
                                                std::int64_t{LongSides[I]}, PictureWidth, PictureHeight}));
    }
    if (!Made.empty())
        Proof.Applied.push_back(Format(SProofJFXX, {static_cast<std::int64_t>(Made.size())}));
    if (Dropped > 0)
        Proof.Applied.push_back(Format(SProofJFXXDropped, {std::int64_t{Dropped}}));
}

// The marker alone is not enough, as other programs may use APP14 for their own data; the segment
// must also begin with the Adobe identifier.
bool IsAdobeSegment(const IFoundJPEGSegmentPtr& Segment) {
    return Segment->GetMarkerNum() == Exif::jmApp14 && Exif::TByteView(DataOf(*Segment)).HasAt(0, Exif::AdobeIdentifier);
}
// APP2 also carries the MPF index, so the identifier decides. Each part of a profile split over
// several segments begins with it, and they are therefore recognised one by one.
bool IsICCProfileSegment(const IFoundJPEGSegmentPtr& Segment) {
    return Segment->GetMarkerNum() == Exif::jmApp2 &&
           Exif::TByteView(DataOf(*Segment)).HasAt(0, Exif::ICCProfileIdentifier);
}

// When the saved picture is read in another colour model than the opened
// one (a CMYK or YCCK picture became YCbCr), the Adobe APP14 segment and an
// ICC profile of the old model must be gone, and only they may be missing:
// they are taken out of the segments the carried check expects. In the same
// model every colour segment is carried.
void CheckColourSegments(const THead& Source, const THead& Saved, TAppSegments& Expected,
                         TResaveProof& Proof) {
    const Exif::TJPEGColourModel OldModel = Exif::ColourModelOf(Source.File, Source.Segments);
    const Exif::TJPEGColourModel NewModel = Exif::ColourModelOf(Saved.File, Saved.Segments);
    // If either model cannot be told, no segment is excused: the lists stay whole and each colour
    // segment has to be carried.
    if (OldModel == NewModel || OldModel == Exif::cmUnknown || NewModel == Exif::cmUnknown)
        return;
    const std::string OldName(Exif::ColourModelName(OldModel));
    const std::string NewName(Exif::ColourModelName(NewModel));
    for (const TJPEGSegmentInfo& Segment : Saved.Segments)
        if (Exif::IsAdobeSegment(Saved.File, Segment))
            Fail(SCheckColourSegments, Format(SColourSegmentKept, {std::string("Adobe APP14 segment"), OldName, NewName}));
    const std::string Space = Exif::ICCProfileColourSpace(Source.File, Source.Segments);
    // The profile goes only when its colour space is known and does not fit the new model. A CMYK
    // profile beside a picture that became YCbCr has to go, whereas an RGB one fits and stays
    // among the expected segments.
    const bool DropICC = !Space.empty() && !Exif::ICCProfileFits(Space, NewModel);
    const std::string SavedSpace = Exif::ICCProfileColourSpace(Saved.File, Saved.Segments);
    if (DropICC && !SavedSpace.empty() && !Exif::ICCProfileFits(SavedSpace, NewModel))
        Fail(SCheckColourSegments,
             Format(SColourSegmentKept, {"ICC profile (\"" + SavedSpace + "\")", OldName, NewName}));
    const std::size_t Before = Expected.Carried.size();
    // Changes the opened file's list in place, so CheckCarriedSegments afterwards expects the
    // saved file to lack exactly these segments. Run in the other order, it would report them as
    // lost.
    std::erase_if(Expected.Carried, [DropICC](const IFoundJPEGSegmentPtr& Segment) {
        return IsAdobeSegment(Segment) || (DropICC && IsICCProfileSegment(Segment));
    });
    if (Expected.Carried.size() != Before)
        Proof.Applied.push_back(Format(SProofColourSegments, {static_cast<std::int64_t>(Before - Expected.Carried.size()),
                                                               OldName, NewName}));
}

// ---------------------------------------------------------------- strip thumbnail

// A JPEG thumbnail in place of a strip thumbnail leaves no strip tag in IFD1.
void CheckStripTagsGone(const TExifSection& Source, const TExifSection& Saved, TResaveProof& Proof) {
    if (!Exif::HasStripThumbnail(Source))
        return;
    // Each of the strip tags is looked for by itself, because a single one left over would
    // describe image data that is no longer in the directory.
    for (const std::uint16_t ID : Exif::StripThumbnailTags)
        if (Saved.Find(ID) != nullptr)
            Fail(SCheckThumbnail, Format(SStripTagKept, {std::int64_t{ID}, std::int64_t{ID}}));
    Proof.Applied.push_back(std::string(SProofStripTags));
}

// ---------------------------------------------------------------- Exif block

void LoadExif(TExifData& Data, TReadFile& File) {
    File.Stream.SetPosition(0);
    Data.LoadFromGraphic(File.Stream);
}

// The opened file's Exif data, its XMP packet parsed or kept unread; true
// when it did not parse.
bool LoadSourceExif(TExifData& Data, TReadFile& File) {
    // Set before loading, since the handling of a parse error has to be in place when the packet
    // is read. The packet is then parsed at once instead of on first use, so that Unreadable can
    // answer for it.
    Data.XMPPacket().SetOnLoadError(Exif::TXMPPacket::KeepUnreadableText);
    LoadExif(Data, File);
    Data.XMPPacket().LoadPendingData();
    return Data.XMPPacket().Unreadable();
}

// The saved Exif block must read back without damage in any directory. Its
// XMP packet must parse unless the opened file's did not.
void LoadSavedExif(TExifData& Data, TReadFile& File, const TAppSegments& Segments, bool XMPUnreadable) {
    // The missing segment is reported first, and later code depends on it: TiffBlockOf
    // dereferences the segment without a test of its own.
    if (!Segments.Exif)
        Fail(SCheckExifBlock, std::string(SNoExifSegment));
    if (XMPUnreadable)
        Data.XMPPacket().SetOnLoadError(Exif::TXMPPacket::KeepUnreadableText);
    try {
        LoadExif(Data, File);
    } catch (const Platform::Exception& E) {
        Fail(SCheckExifBlock, Format(SExifDoesNotParse, {E.Message()}));
    }
    // Loading can succeed as a whole and still note damage in single directories, so each one's
    // errors are looked at after the load. Without this, a damaged directory would surface as a
    // list of missing tags.
    for (TExifSectionKind Kind : WrittenKinds)
        if (!Data[Kind].LoadErrors().Empty())
            Fail(SCheckExifBlock, Format(SExifLoadErrors, {std::string(Exif::ExifSectionDirectoryName(Kind)),
                                                           std::int64_t{Data[Kind].LoadErrors().Bits()}}));
}

// Skips the Exif identifier in front of the TIFF header. Offsets inside the block count from the
// returned span's first byte, so ThumbnailBytes and CheckEvenOffsets need this span and not the
// whole segment.
TByteSpan TiffBlockOf(const IFoundJPEGSegmentPtr& ExifSegment) {
    return DataOf(*ExifSegment).subspan(Exif::ExifHeader.size());
}

} // namespace

// The order of the checks is part of the result. The structure of the output comes first, as the
// others rest on its segment walk; then the trailer, whose moves later checks need; then the lists
// are reduced and compared; then Exif, picture, XMP and IPTC. The first failure ends the run, so
// the causes come before their consequences and the message names the cause.
TResaveProof VerifyResave(TByteSpan Source, TByteSpan Output, const TResaveExpectation& Expected) {
    // The saved picture up to its end-of-image marker; what follows it is
    // checked against what followed the opened file's.
    // Each file's layout is read once, by one walk, for its structure, what
    // follows its picture, its MP index and its head segments.
    const Exif::TByteView SourceFile(Source);
    const Exif::TJPEGLayout SourceLayout(SourceFile);
    const Exif::TJPEGLayout OutputLayout{Exif::TByteView(Output)};
    const std::string Problem = OutputLayout.ImageStructureProblem();
    if (!Problem.empty())
        Fail(SCheckSegmentStructure, Problem);
    const std::int64_t OutputEnd = OutputLayout.ImageEnd();
    // What follows the picture is reported after the head segments.
    TResaveProof AfterEOIProof;
    const std::vector<Exif::TTrailerMove> Moves =
        CheckAfterEOI(SourceLayout, Exif::TByteView(Output), OutputEnd, Expected, AfterEOIProof);
    const Exif::TMPIndex& SourceMPF = SourceLayout.MPIndex();
    AddMPIndexProof(CheckMPIndex(SourceMPF, OutputLayout, Moves), AfterEOIProof);

    TResaveProof Proof;
    TReadFile Old(Source);
    TReadFile New(Output);
    const THead OldHead(SourceLayout);
    const THead NewHead(OutputLayout);
    TAppSegments OldSegments = AppSegments(Old);
    TAppSegments NewSegments = AppSegments(New);
    // Reduces OldSegments before the carried comparison. The rebuilt extension does so as well,
    // but has to wait until both files' XMP is loaded.
    CheckColourSegments(OldHead, NewHead, OldSegments, Proof);
    TExifData OldExif;
    const bool XMPUnreadable = LoadSourceExif(OldExif, Old);
    TExifData NewExif;
    LoadSavedExif(NewExif, New, NewSegments, XMPUnreadable);
    const std::optional<TRebuiltExtension> Rebuilt =
        SetRebuiltExtensionApart(OldExif, NewExif, OldSegments, NewSegments);
    CheckCarriedSegments(OldSegments, NewSegments, SourceMPF);
    CheckApp0AndComments(OldHead, NewHead, Proof);
    CheckJFIF(OldHead, NewHead, Proof);

    // Also decides whether IFD1 takes part in the tag and orientation checks. Without an expected
    // thumbnail its directory may vanish, and CheckThumbnail makes sure that no thumbnail remains.
    const bool ThumbnailExpected = Expected.ThumbnailWidth > 0 && Expected.ThumbnailHeight > 0;
    if (ThumbnailExpected)
        CheckStripTagsGone(OldExif[Exif::skThumbnail], NewExif[Exif::skThumbnail], Proof);
    // The layout first: a value moved to an odd offset would otherwise be
    // reported as a changed tag.
    CheckEvenOffsets(TiffBlockOf(NewSegments.Exif));
    CheckNewDirectoriesComplete(OldExif, NewExif);
    for (TExifSectionKind Kind : WrittenKinds)
        if (Kind != Exif::skThumbnail || ThumbnailExpected) {
            // The filter is built for each directory from the opened file's section. The lambda
            // around it also excuses tags that a directory created by the resave must have, and
            // CheckNewDirectoriesComplete has already demanded that these are present.
            const TTagFilter SetOnPurpose = ResaveExemptions(OldExif[Kind]);
            CheckExifSection(OldExif[Kind], NewExif[Kind], [&](TExifSectionKind Section, std::uint16_t ID) {
                return SetOnPurpose(Section, ID) || IsAddedToNewDirectory(OldExif, Section, ID);
            });
        }
    // The source's note pointers are found once, for both checks.
    const std::vector<Exif::TOutsidePointer> SourcePointers = Exif::FindOutsidePointers(SourceFile);
    CheckMakerNoteKept(OldExif[Exif::skExif], NewExif[Exif::skExif],
                       OutsidePointerFields(SourceFile, SourcePointers));
    CheckOutsidePointers(SourceLayout, SourcePointers, Exif::TByteView(Output), Moves, AfterEOIProof);
    CheckValuesAfterNote(OldExif, NewExif, Proof);
    CheckThumbnail(NewExif, TiffBlockOf(NewSegments.Exif), Expected);
    const TFrameSize Frame = FrameSize(New);
    CheckPixelDimensions(NewExif, Frame, Expected);
    CheckPictureCoding(Source, Output, Expected, Proof);
    // Measured against the size found in the saved frame header, since the refreshed thumbnails
    // are made from the new picture.
    CheckJFXX(OldHead, NewHead, Frame.Width, Frame.Height, Proof);
    CheckTopLeft(NewExif[Exif::skMain]);
    if (ThumbnailExpected)
        CheckTopLeft(NewExif[Exif::skThumbnail]);
    // The names returned here have left the main packet, so the property comparison below has to
    // skip them; their values were already compared where they now live.
    const TXMPPropertyNames MovedXMP =
        Rebuilt ? CheckRebuiltExtension(OldExif, NewExif, *Rebuilt, Proof) : TXMPPropertyNames{};
    // A packet that could not be parsed has no properties to list, so its bytes are compared
    // instead. In the other case the source's lengths of turned items are replaced by the new ones
    // before the comparison.
    if (XMPUnreadable) {
        CheckUnreadableXMP(Old, New, Proof);
    } else {
        const TXMPFilter SetOrNamed = SetOrNamedByResave(Rebuilt.has_value());
        CheckXMPProperties(
            OldExif, NewExif,
            [&](const std::string& URI, const std::string& Name) {
                return SetOrNamed(URI, Name) || MovedXMP.contains({URI, Name});
            },
            ExpectedContainerLengths(OldExif.XMPPacket(), SourceLayout.ImageEnd(), Moves));
    }
    CheckIPTC(Source, Output, Proof);
    CheckIPTCDigest(Source, Output, Proof);
    Proof.Applied.insert(Proof.Applied.end(), AfterEOIProof.Applied.begin(), AfterEOIProof.Applied.end());
    return Proof;
}

// ---------------------------------------------------------------- pieces shared with other checks

namespace {

bool Holds(Exif::TXMPPacket& Packet, const std::string& URI, const std::string& Name) {
    Exif::TXMPSchema* Schema = nullptr;
    Exif::TXMPProperty* Property = nullptr;
    return Packet.FindSchema(URI, Schema) && Schema->FindProperty(Name, Property);
}

std::string PropertyPath(const std::string& URI, const std::string& Name) {
    return "{" + URI + "}" + Name;
}

// The packet's bytes as read (an unchanged packet writes them back).
std::int64_t PacketSize(Exif::TXMPPacket& Packet) {
    Platform::TMemoryStream Stream;
    Packet.SaveToStream(Stream);
    return Stream.Size();
}

} // namespace

TXMPPropertyNames MovedToExtension(TExifData& Source, TExifData& Saved, Exif::TXMPPacket& SavedExtension) {
    TXMPPropertyNames Moved;
    // A property counts as moved when the saved extension has it while the old extension and the
    // saved main packet do not. One still present in the main packet is no move and is reported as
    // added by the comparison with the old extension. One the opened file had nowhere is listed
    // here, and the comparison with the old main packet reports it unless it is mirrored.
    for (Exif::TXMPSchema& Schema : SavedExtension) {
        const std::string URI = Schema.NamespaceInfo().URI();
        for (Exif::TXMPProperty& Property : Schema)
            if (!Holds(Source.ExtendedXMP().Packet(), URI, Property.Name()) &&
                !Holds(Saved.XMPPacket(), URI, Property.Name()))
                Moved.insert({URI, Property.Name()});
    }
    return Moved;
}

void CheckMoveNeeded(const TXMPPropertyNames& Moved, TExifData& Saved, Exif::TXMPPacket& SavedExtension) {
    if (Moved.empty())
        return;
    // The last one moved, measured as the main packet would hold it (the
    // extension it left does not hold it against it).
    std::optional<Exif::TXMPMoveOrder> Last;
    std::string LastPath;
    Exif::TXMPPacket None;
    for (Exif::TXMPSchema& Schema : SavedExtension)
        for (Exif::TXMPProperty& Property : Schema) {
            const std::string URI = Schema.NamespaceInfo().URI();
            Exif::TXMPMoveOrder Order;
            if (Moved.contains({URI, Property.Name()}) && Exif::XMPMoveOrder(Schema, Property, None, Order) &&
                (!Last || Last->GoesBefore(Order))) {
                Last = Order;
                LastPath = PropertyPath(URI, Property.Name());
            }
        }
    // Something moved, but XMPMoveOrder accepts none of the moved properties as movable. No size
    // can justify such a move, so it is refused and reported with a size of 0.
    if (!Last)
        Fail(SCheckExtendedXMP,
             Format(SExtensionMoveNeedless, {PropertyPath(Moved.begin()->first, Moved.begin()->second),
                                             PacketSize(Saved.XMPPacket()), std::int64_t{0}}));
    // A property still in the main packet that should have gone before the last one moved shows
    // that the order was not followed. The saved extension is passed along so that its contents
    // count in judging what could move.
    for (Exif::TXMPSchema& Schema : Saved.XMPPacket())
        for (Exif::TXMPProperty& Property : Schema) {
            Exif::TXMPMoveOrder Order;
            if (Exif::XMPMoveOrder(Schema, Property, SavedExtension, Order) && Order.GoesBefore(*Last))
                Fail(SCheckExtendedXMP,
                     Format(SExtensionMoveOutOfOrder,
                            {LastPath, PropertyPath(Schema.NamespaceInfo().URI(), Property.Name())}));
        }
    // The padding as read counts the line break before the trailer.
    const std::int64_t Content =
        PacketSize(Saved.XMPPacket()) - static_cast<std::int64_t>(Saved.XMPPacket().Padding());
    // The move was needed only if the content, the property and one line break exceed the limit
    // together. Content of 64000 bytes and a property of 1000 need 65001, so if the limit allows
    // that many, the property could have stayed.
    if (Content + Last->Size + 1 <= Exif::MaxMainXMPPacketSize)
        Fail(SCheckExtendedXMP, Format(SExtensionMoveNeedless, {LastPath, Content, Last->Size}));
}

TFileIPTC StoredIPTCOf(TByteSpan File) {
    TFileIPTC Result;
    // The datasets are parsed from the copy in Result.Bytes and not from the passed bytes, so
    // whatever refers to them refers to data in the same result. The copy has to be made first and
    // left unchanged afterwards.
    const auto Keep = [&](TByteSpan Bytes) {
        Result.HasBlock = true;
        Result.Bytes.assign(Bytes.begin(), Bytes.end());
        Result.Datasets = Exif::StoredIPTCDatasets(Exif::TByteView(Result.Bytes));
    };
    // Other containers list their metadata blocks themselves. The first IPTC block whose range
    // lies within the file is taken, and a container that does not open leaves HasBlock false, as
    // a file without IPTC does.
    if (Exif::SniffContainer(Exif::TByteView(File)) != Exif::ckJPEG) {
        if (const std::unique_ptr<Exif::TMetadataContainer> Container = Exif::OpenContainer(Exif::TByteView(File)))
            for (const Exif::TContainerBlock& Block : Container->Blocks())
                if (Block.Kind == Exif::mbIPTC &&
                    Exif::RangeFits(Block.Bytes.Offset, Block.Bytes.Size, 1, static_cast<std::int64_t>(File.size()))) {
                    Keep(File.subspan(static_cast<std::size_t>(Block.Bytes.Offset),
                                      static_cast<std::size_t>(Block.Bytes.Size)));
                    break;
                }
        return Result;
    }
    TReadFile Read(File);
    if (const Exif::IAdobeResBlockPtr Block = IPTCBlock(Read))
        Keep(DataOf(*Block));
    return Result;
}

// Keeps the stored order, on which CheckStoredDatasets relies when it pairs the two files'
// datasets by index.
std::vector<Exif::TStoredIPTCDataset> RecordDatasets(const Exif::TStoredIPTCDatasets& All, int Record) {
    std::vector<Exif::TStoredIPTCDataset> Result;
    for (const Exif::TStoredIPTCDataset& Dataset : All.Datasets)
        if (Dataset.Record == Record)
            Result.push_back(Dataset);
    return Result;
}

// True means the bytes have been compared and nothing is left to do; false leaves the dataset
// comparison to the caller. Saved data may be unreadable only when the opened file's was, and then
// it must be identical. A saved file without the block has empty Bytes and fails against any that
// were there.
bool CheckUnreadableIPTCKept(const TFileIPTC& Source, const TFileIPTC& Saved, TResaveProof& Proof) {
    if (!Source.HasBlock || Source.Datasets.Complete) {
        if (Saved.HasBlock && !Saved.Datasets.Complete)
            Fail(SCheckIPTC, std::string(SIPTCSavedUnreadable));
        return false;
    }
    if (!SameBytes(Source.Bytes, Saved.Bytes))
        Fail(SCheckUnreadableBlocks, Format(SUnreadableIPTCNotKept, {BytesDifference(Source.Bytes, Saved.Bytes)}));
    Proof.Applied.push_back(Format(SProofUnreadableIPTC, {static_cast<std::int64_t>(Source.Bytes.size())}));
    return true;
}

// The Photoshop resource blocks of an APP13 segment, without the IPTC block
// that the IPTC writer lays out anew (an empty one it replaces when it
// writes datasets) and the IPTC digest.
std::vector<Exif::IAdobeResBlockPtr> NonIPTCResourceBlocks(const IFoundJPEGSegmentPtr& Segment) {
    std::vector<Exif::IAdobeResBlockPtr> Blocks;
    for (const Exif::IAdobeResBlockPtr& Block : Segment->GetEnumerator())
        if (!Block->IsIPTCBlock(true) && !Exif::IsIPTCDigestBlock(*Block) && !Exif::IsEmptyIPTCBlock(*Block))
            Blocks.push_back(Block);
    return Blocks;
}

namespace {

using TBlockData = std::optional<std::vector<std::uint8_t>>;

// The IPTC block a reader takes (see IPTCBlock) and every IPTC digest, as stored.
struct TIPTCWithDigests {
    // Optional, so that a missing block is distinct from an empty one; CheckIPTCDigest compares
    // these values directly and treats two missing blocks as unchanged.
    TBlockData IIM;
    std::vector<std::vector<std::uint8_t>> Digests;
};

TIPTCWithDigests IPTCWithDigests(TByteSpan File) {
    TReadFile Read(File);
    TIPTCWithDigests Result;
    if (const Exif::IAdobeResBlockPtr Block = IPTCBlock(Read))
        Result.IIM = std::vector<std::uint8_t>(DataOf(*Block).begin(), DataOf(*Block).end());
    // The search for the block has moved the shared position, so the stream goes back to the
    // start. The digests are collected from all APP13 segments, while the block above is just the
    // first that a reader would take.
    Read.Stream.SetPosition(0);
    for (const IFoundJPEGSegmentPtr& Segment : Exif::ParseJPEGHeader(Read.Stream, {Exif::jmApp13}))
        for (const Exif::IAdobeResBlockPtr& Block : Segment->GetEnumerator())
            if (Exif::IsIPTCDigestBlock(*Block))
                Result.Digests.emplace_back(DataOf(*Block).begin(), DataOf(*Block).end());
    return Result;
}

std::string HexText(std::span<const std::uint8_t> Bytes) {
    return Exif::BinToHexString(Bytes.data(), Bytes.size());
}

} // namespace

void CheckIPTCDigest(TByteSpan Source, TByteSpan Saved, TResaveProof& Proof) {
    const TIPTCWithDigests Old = IPTCWithDigests(Source);
    const TIPTCWithDigests New = IPTCWithDigests(Saved);
    // A digest that matched the opened file's IPTC (or had none to match)
    // must match the saved IPTC; one that did not match says the XMP may be
    // out of step and stays, as it does beside datasets saved unchanged.
    std::vector<TBlockData> Expected;
    std::int64_t Current = 0;
    for (const std::vector<std::uint8_t>& Digest : Old.Digests) {
        // Without IPTC in the opened file there was nothing the digest could contradict, so it
        // counts as matching and has to follow the saved IPTC if some appears.
        const bool Matched = !Old.IIM || Digest == Exif::IPTCDigest(*Old.IIM);
        // Four outcomes: with the IPTC unchanged the digest stays; a digest that did not match
        // stays; a matching one beside changed IPTC must become the digest of the new data; and a
        // matching one whose IPTC is gone gets no entry and must be gone too. The optionals in
        // Expected are therefore always filled.
        if (New.IIM == Old.IIM || !Matched) {
            Expected.emplace_back(Digest);
        } else if (New.IIM) {
            Expected.emplace_back(Exif::IPTCDigest(*New.IIM));
            ++Current;
        }
    }
    if (New.Digests.size() != Expected.size())
        Fail(SCheckIPTC, Format(SIPTCDigestCount, {static_cast<std::int64_t>(New.Digests.size()),
                                                  static_cast<std::int64_t>(Expected.size())}));
    for (std::size_t I = 0; I < Expected.size(); ++I) {
        if (New.Digests[I] == *Expected[I])
            continue;
        // The check fails either way, and this chooses the message. If the expected digest is that
        // of the saved IPTC the stored one is out of date; otherwise a digest that should have
        // been left alone was altered.
        const bool MustBeCurrent = New.IIM && *Expected[I] == Exif::IPTCDigest(*New.IIM);
        if (MustBeCurrent)
            Fail(SCheckIPTC, Format(SIPTCDigestStale, {static_cast<std::int64_t>(I), HexText(New.Digests[I]),
                                                      HexText(*Expected[I])}));
        Fail(SCheckIPTC, Format(SIPTCDigestChanged, {static_cast<std::int64_t>(I), HexText(New.Digests[I]),
                                                    HexText(*Expected[I])}));
    }
    if (Current > 0)
        Proof.Applied.push_back(Format(SProofIPTCDigest, {Current}));
    if (static_cast<std::int64_t>(Expected.size()) > Current)
        Proof.Applied.push_back(Format(SProofIPTCDigestKept, {static_cast<std::int64_t>(Expected.size()) - Current}));
}

// An empty result means the blocks are equal. The first difference found is described, with the
// identifying fields ahead of the data, since two blocks of different types would make a
// comparison of their bytes meaningless.
std::string DescribeResourceBlockDifference(Exif::IAdobeResBlock& Source, Exif::IAdobeResBlock& Saved) {
    if (Source.GetSignature() != Saved.GetSignature())
        return "signature \"" + Source.GetSignature() + "\" became \"" + Saved.GetSignature() + "\"";
    if (Source.GetTypeID() != Saved.GetTypeID())
        return Format("type %d became %d",
                      {std::int64_t{Source.GetTypeID()}, std::int64_t{Saved.GetTypeID()}});
    if (Source.GetName() != Saved.GetName())
        return "name \"" + Source.GetName() + "\" became \"" + Saved.GetName() + "\"";
    if (!SameBytes(DataOf(Source), DataOf(Saved)))
        return Format(
            "%d data bytes became %d, first difference at byte %d",
            {Size(DataOf(Source)), Size(DataOf(Saved)), FirstDifference(DataOf(Source), DataOf(Saved))});
    return {};
}

std::string ShortenedValue(const std::string& Text) {
    // Used for messages, while comparisons run on the full text, so two values may look alike in a
    // report and still differ further on. A text of 60 bytes is shown as its first 48 and three
    // dots.
    constexpr std::size_t Limit = 48;
    return Text.size() > Limit ? Text.substr(0, Limit) + "..." : Text;
}

// Type and count must match as well as the bytes, so a short 1 and a long 1 are different tags
// although both read as the number 1.
bool SameExifTag(const TExifTag& A, const TExifTag& B) {
    return A.DataType() == B.DataType() && A.ElementCount() == B.ElementCount() &&
           SameBytes(TByteSpan(A.Data(), static_cast<std::size_t>(A.DataSize())),
                     TByteSpan(B.Data(), static_cast<std::size_t>(B.DataSize())));
}

// Runs in both directions: the first loop finds tags that were lost or changed, the second finds
// tags that were added. Exempt is asked in both, so a tag that a resave sets may appear, change or
// disappear without a report here.
void CheckExifSection(TExifSection& Source, TExifSection& Saved, const TTagFilter& Exempt) {
    const TExifSectionKind Kind = Source.Kind();
    const TExifTag* Padding = RemovablePadding(Source);
    for (std::int32_t I = 0; I < Source.Count(); ++I) {
        const TExifTag& Tag = *Source.Tags(I);
        if (Exempt(Kind, Tag.ID()))
            continue;
        const TExifTag* Kept = Saved.Find(Tag.ID());
        if (Kept == nullptr) {
            // The address is compared, so this excuses the section's first padding tag and no
            // other. A padding tag that was kept is not excused from being equal.
            if (&Tag == Padding)
                continue;
            FailTag(STagMissing, Kind, Tag.ID());
        }
        if (!SameExifTag(Tag, *Kept))
            Fail(SCheckExifTags,
                 Format(STagDiffers, {std::string(Exif::ExifSectionDirectoryName(Kind)),
                                      std::int64_t{Tag.ID()}, std::int64_t{Tag.ID()},
                                      std::int64_t{Tag.DataType()}, std::int64_t{Tag.ElementCount()},
                                      ShortenedValue(Tag.AsString()), std::int64_t{Kept->DataType()},
                                      std::int64_t{Kept->ElementCount()}, ShortenedValue(Kept->AsString())}));
    }
    for (std::int32_t I = 0; I < Saved.Count(); ++I) {
        const std::uint16_t ID = Saved.Tags(I)->ID();
        if (!Exempt(Kind, ID) && Source.Find(ID) == nullptr)
            FailTag(STagAdded, Kind, ID);
    }
}

// A resave may neither add, drop nor alter the note, apart from the pointer fields, which
// CheckOutsidePointers examines by their targets. The size and type are settled before the bytes,
// and the place in the block and the offset schema come last.
void CheckMakerNoteKept(TExifSection& Source, TExifSection& Saved, std::span<const std::int64_t> PointerFields) {
    const TExifTag* Old = Source.Find(ttMakerNote);
    const TExifTag* New = Saved.Find(ttMakerNote);
    if (Old == nullptr) {
        if (New != nullptr)
            Fail(SCheckMakerNote, std::string(SMakerNoteAdded));
        // The offset schema can exist without a maker note and then has to come back unchanged.
        CheckOffsetSchema(Source, Saved, false);
        return;
    }
    if (New == nullptr)
        Fail(SCheckMakerNote, Format(SMakerNoteMissing, {std::int64_t{Old->DataSize()}}));
    if (New->DataSize() != Old->DataSize() || New->DataType() != Old->DataType())
        Fail(SCheckMakerNote,
             Format(SMakerNoteSizeDiffers, {std::int64_t{New->DataSize()}, std::int64_t{Old->DataSize()}}));
    // Copies, because the pointer fields are zeroed for the comparison and the loaded tags must
    // keep their values for the checks that follow.
    std::vector<std::uint8_t> OldNote(Old->Data(), Old->Data() + Old->DataSize());
    std::vector<std::uint8_t> NewNote(New->Data(), New->Data() + New->DataSize());
    // Fields outside the note are ignored. In a note of 100 bytes, 96 is the last position at
    // which four bytes fit. The sizes are known to be equal here, so one range test serves both
    // copies.
    for (const std::int64_t Field : PointerFields)
        if (Field >= 0 && Field + 4 <= Old->DataSize()) {
            std::fill_n(OldNote.begin() + Field, 4, 0);
            std::fill_n(NewNote.begin() + Field, 4, 0);
        }
    const TByteSpan OldBytes(OldNote);
    const TByteSpan NewBytes(NewNote);
    if (!SameBytes(OldBytes, NewBytes)) {
        // The sizes are equal and the bytes differ, so the index lies inside both spans and may be
        // used to read them.
        const auto At = static_cast<std::size_t>(FirstDifference(OldBytes, NewBytes));
        Fail(SCheckMakerNote,
             Format(SMakerNoteByteDiffers,
                    {static_cast<std::int64_t>(At), std::int64_t{NewBytes[At]}, std::int64_t{OldBytes[At]}}));
    }
    const TMakerNotePlace Place = ExpectedMakerNotePlace(Source, *Old);
    // Makers store offsets that count from the TIFF header, so a note with unchanged bytes at
    // another place would point at the wrong data. This is why the place is proved as well as the
    // content.
    if (Place.StaysInPlace && New->LoadedDataOffset() != Place.Offset)
        Fail(SCheckMakerNote, Format(SMakerNoteMoved, {New->LoadedDataOffset(), Place.Offset}));
    CheckOffsetSchema(Source, Saved, Place.StaysInPlace && Place.SchemaCleared);
}

void CheckXMPProperties(TExifData& Source, TExifData& Saved, const TXMPFilter& Skipped,
                        const TXMPOverrides& Overrides) {
    try {
        // Forces a packet that is still waiting to be parsed now, so that a parse error is
        // reported as a failed XMP check and does not escape from the comparison.
        Saved.XMPPacket().LoadPendingData();
    } catch (const Platform::Exception& E) {
        Fail(SCheckXMP, Format(SXMPDoesNotParse, {E.Message()}));
    }
    CheckXMPPacketProperties(SCheckXMP, Source.XMPPacket(), Saved.XMPPacket(), Skipped, Overrides);
}

void CheckXMPPacketProperties(std::string_view Check, Exif::TXMPPacket& Source, Exif::TXMPPacket& Saved,
                              const TXMPFilter& Skipped, const TXMPOverrides& Overrides) {
    // The overrides apply to the source alone: they turn it into what the saved packet ought to
    // hold, while the saved packet is read as it stands. Comparing both ways then finds missing,
    // changed and added properties.
    const TXMPProperties Old = XMPProperties(Source, Skipped, Overrides);
    const TXMPProperties New = XMPProperties(Saved, Skipped);
    for (const auto& [Path, Value] : Old) {
        const auto Found = New.find(Path);
        if (Found == New.end())
            Fail(Check, Format(SXMPPropertyMissing, {Path}));
        if (Found->second != Value)
            Fail(Check,
                 Format(SXMPPropertyDiffers, {Path, ShortenedValue(Value), ShortenedValue(Found->second)}));
    }
    for (const auto& [Path, Value] : New)
        if (!Old.contains(Path))
            Fail(Check, Format(SXMPPropertyAdded, {Path}));
}

// Every MPF entry that pointed at an image in the opened file points at the
// same image, where it went, in the saved file, and the first image's entry
// at the saved first image whatever it recorded before; the others are
// unchanged.
TMPIndexProof CheckMPIndex(const Exif::TMPIndex& Source, const Exif::TJPEGLayout& Output,
                           std::span<const Exif::TTrailerMove> Moves) {
    TMPIndexProof Proof;
    if (!Source.Readable)
        return Proof; // its segment is compared byte for byte with the others
    // The entries are paired by index below, so the saved index must be readable and have as many
    // entries as the old one.
    const Exif::TMPIndex& Saved = Output.MPIndex();
    if (!Saved.Readable || Saved.Entries.size() != Source.Entries.size())
        Fail(SCheckMPF, std::string(SSavedMPFIndexUnreadable));
    for (std::size_t I = 0; I < Source.Entries.size(); ++I) {
        const Exif::TMPEntry& Old = Source.Entries[I];
        const Exif::TMPEntry& New = Saved.Entries[I];
        const auto Number = static_cast<std::int64_t>(I + 1);
        // An entry that named no valid image cannot be followed to a new place, so its numbers
        // have to stay. The primary entry is excepted, because it is brought up to date even when
        // it was wrong before.
        if (Old.State != Exif::msValid && !Source.IsPrimary(I)) {
            if (New.Size != Old.Size || New.Offset != Old.Offset)
                Fail(SCheckMPF, Format(SMPFEntryChanged, {Number, std::int64_t{Old.Offset}, std::int64_t{Old.Size},
                                                          std::int64_t{New.Offset}, std::int64_t{New.Size}}));
            ++Proof.LeftAsTheyWere;
            continue;
        }
        if (New.State != Exif::msValid)
            Fail(SCheckMPF, Format(SMPFEntryInvalid, {Number, std::int64_t{New.Offset}, std::int64_t{New.Size}}));
        // For an entry of the first image Start stays 0 and Length is the saved entry's own size,
        // so its start is what is compared. For the others MovedPlace fills in both: an image that
        // went from 9000 to 9500 must be named at 9500. If no move covers it, Start becomes -1 so
        // that the comparison reports it.
        std::int64_t Start = 0;
        std::int64_t Length = New.Size;
        if (!Old.IsFirstImage() && !Exif::MovedPlace(Moves, Source.ImageStart(Old), Old.Size, Start, Length))
            Start = -1;
        if (Saved.ImageStart(New) != Start || New.Size != Length)
            Fail(SCheckMPF, Format(SMPFEntryMisplaced,
                                   {Number, Saved.ImageStart(New), std::int64_t{New.Size}, Start, Length}));
        ++Proof.PointingAtImages;
    }
    return Proof;
}

void CheckValuesAfterNote(TExifData& Source, TExifData& Saved, TResaveProof& Proof) {
    const Exif::TByteView Expected = Source.ValuesAfterMakerNote();
    if (Expected.Empty())
        return;
    const TExifTag* Note = Saved[Exif::skExif].Find(ttMakerNote);
    const Exif::TLoadedExifBlock* Block = Saved.LoadedExifBlock();
    // Filled with zeros first, so that a missing note, a missing block or one that ends early is
    // compared as zeros instead of being read past its end.
    std::vector<std::uint8_t> Found(static_cast<std::size_t>(Expected.Size()), 0);
    if (Note != nullptr && Block != nullptr) {
        // The start is limited to the block's size, which makes the view empty when the note
        // reaches the block's end, and the copy below takes the shorter of the two lengths.
        const Exif::TByteView After = Exif::TByteView(Block->Bytes).From(
            std::min<std::int64_t>(Note->LoadedDataOffset() + Note->DataSize(), static_cast<std::int64_t>(Block->Bytes.size())));
        std::copy_n(After.Data(), std::min(After.Size(), Expected.Size()), Found.begin());
    }
    if (!SameBytes(Expected.Bytes(), Found)) {
        const auto At = static_cast<std::size_t>(FirstDifference(Expected.Bytes(), Found));
        Fail(SCheckMakerNote, Format(SValuesAfterNoteDiffer, {Expected.Size(), static_cast<std::int64_t>(At),
                                                              std::int64_t{Found[At]}, std::int64_t{Expected.Bytes()[At]}}));
    }
    Proof.Applied.push_back(Format(SProofValuesAfterNote, {Expected.Size()}));
}

// Turns file positions into positions within the note, where CheckMakerNoteKept blanks them. With
// a note starting at 1200, a pointer stored at 1500 gives 300, and bytes 300 to 303 are left out
// of the comparison. Without pointers the Exif block is not searched for.
std::vector<std::int64_t> OutsidePointerFields(Exif::TByteView File,
                                               std::span<const Exif::TOutsidePointer> Pointers) {
    std::vector<std::int64_t> Fields;
    if (Pointers.empty())
        return Fields;
    const Exif::TExifBlockPlace Place = Exif::FindExifBlock(File);
    for (const Exif::TOutsidePointer& Pointer : Pointers)
        Fields.push_back(Pointer.Field - Place.NoteStart);
    return Fields;
}

void CheckOutsidePointers(const Exif::TJPEGLayout& SourceLayout,
                          std::span<const Exif::TOutsidePointer> SourcePointers, Exif::TByteView Output,
                          std::span<const Exif::TTrailerMove> Moves, TResaveProof& Proof) {
    const Exif::TByteView Source = SourceLayout.File();
    const std::vector<Exif::TOutsidePointer> Saved = Exif::FindOutsidePointers(Output);
    for (const Exif::TOutsidePointer& Old : SourcePointers) {
        const std::string Name(Exif::OutsidePointerName(Old.Kind));
        // Pointers are matched by kind and not by position, because both the place of the field
        // and its target may have moved in the file.
        const auto New = std::find_if(Saved.begin(), Saved.end(),
                                      [&](const Exif::TOutsidePointer& P) { return P.Kind == Old.Kind; });
        if (New == Saved.end())
            Fail(SCheckOutsidePointers, Format(SOutsidePointerLost, {Name}));
        std::int64_t Expected = 0;
        // When the target cannot be followed, the number in the field must be the old one. That
        // number is the target less its base, so a base that moved with the Exif block does not
        // count as a change: target 9000 with base 12 equals 9100 with base 112.
        if (!Exif::FollowedTarget(SourceLayout, Output, Old, Moves, Expected)) {
            if (New->Target - New->Base != Old.Target - Old.Base)
                Fail(SCheckOutsidePointers,
                     Format(SOutsidePointerChanged, {Name, Old.Target - Old.Base, New->Target - New->Base}));
            Proof.Applied.push_back(Format(SProofOutsidePointerLeft, {Name, Old.TargetSize, Old.Target}));
            continue;
        }
        // The bytes themselves, not only the number: what the saved pointer
        // names must be what the opened one named.
        const bool Same = New->Target == Expected && Output.Contains(Expected, Old.TargetSize) &&
                          SameBytes(Source.Sub(Old.Target, Old.TargetSize).Bytes(),
                                    Output.Sub(Expected, Old.TargetSize).Bytes());
        if (!Same)
            Fail(SCheckOutsidePointers,
                 Format(SOutsidePointerStale, {Name, New->Target, Old.TargetSize, Old.Target, Expected}));
        Proof.Applied.push_back(Format(SProofOutsidePointer, {Name, Old.TargetSize}));
    }
}

// Holds only for a directory the opened file did not have; in one it did have, the same tag would
// be reported as added. CheckNewDirectoriesComplete is the counterpart that demands these tags.
bool IsAddedToNewDirectory(const TExifData& Source, TExifSectionKind Kind, std::uint16_t ID) {
    const std::span<const std::uint16_t> Required = Exif::RequiredNewDirectoryTags(Kind, Source.DescribesTiffPage());
    return !Source.SectionLoaded(Kind) && std::find(Required.begin(), Required.end(), ID) != Required.end();
}

void CheckNewDirectoriesComplete(const TExifData& Source, TExifData& Saved) {
    for (const TExifSectionKind Kind : WrittenKinds) {
        // A directory the opened file already had is covered by the tag comparison, and an empty
        // one in the saved file means that none was created.
        if (Source.SectionLoaded(Kind) || Saved[Kind].Count() == 0)
            continue;
        for (const std::uint16_t ID : Exif::RequiredNewDirectoryTags(Kind, Source.DescribesTiffPage()))
            if (Saved[Kind].Find(ID) == nullptr)
                FailTag(SRequiredTagMissing, Kind, ID);
    }
}

namespace {

// A directory met while walking a written block, and what it is.
struct TWalkedDirectory {
    std::int64_t Offset;
    TExifSectionKind Kind;
};

// Where the sub-directories of Kind are, by their pointer tags.
TExifSectionKind PointedKind(TExifSectionKind Kind, std::uint16_t ID, bool& IsPointer) {
    // The directory matters as much as the ID: the same number in another directory is an ordinary
    // tag. When IsPointer comes back false the returned kind has no meaning for the caller.
    IsPointer = true;
    if (Kind == Exif::skMain && ID == ttExifOffset)
        return Exif::skExif;
    if (Kind == Exif::skMain && ID == ttGPSOffset)
        return Exif::skGPS;
    if (Kind == Exif::skExif && ID == ttInteropOffset)
        return Exif::skInterop;
    IsPointer = false;
    return Kind;
}

// The elements of these tags are themselves offsets to image data, so each has to be looked at, in
// addition to the place where the list is stored.
bool IsImageDataOffsets(TExifSectionKind Kind, std::uint16_t ID) {
    return Kind == Exif::skThumbnail &&
           (ID == ttJPEGInterchangeFormat || ID == ttStripOffsets || ID == ttTileOffsets);
}

void CheckImageDataOffsets(Exif::TByteView Block, TExifSectionKind Kind, std::uint16_t ID, std::uint16_t Type,
                           std::int64_t Count, std::int64_t Field) {
    if (Type != Exif::ttShort && Type != Exif::ttLong)
        return;
    const std::int64_t Element = Type == Exif::ttShort ? 2 : 4;
    // TIFF keeps a value of up to four bytes in the entry itself. Two short offsets take four
    // bytes and are read from Field, while three take six, so Field then holds the offset of the
    // list.
    const std::int64_t At = Element * Count > 4 ? Block.LongWord(Field) : Field;
    // The count comes from the file, so the range is proved before the loop; this also bounds the
    // loop by the block's size.
    if (!Block.Contains(At, Element * Count))
        return;
    for (std::int64_t I = 0; I < Count; ++I) {
        const std::int64_t Offset =
            Type == Exif::ttShort ? Block.Word(At + 2 * I) : Block.LongWord(At + 4 * I);
        if ((Offset & 1) != 0)
            Fail(SCheckExifLayout, Format(SOddValueOffset, {std::string(Exif::ExifSectionDirectoryName(Kind)),
                                                            std::int64_t{ID}, std::int64_t{ID}, Offset}));
    }
}

} // namespace

// Walks the written block directly instead of the loaded data, because the TIFF rule that values
// begin on an even offset can be seen only in the stored numbers. Structures that do not fit in
// the block are passed over, as other checks report unreadable directories.
void CheckEvenOffsets(TByteSpan TiffBlock) {
    if (TiffBlock.size() < Exif::TiffHeaderSize)
        return; // the Exif block check has said so
    const Exif::TByteView Block(TiffBlock, TiffBlock[0] == 'I' ? Exif::boLittleEndian : Exif::boBigEndian);
    // A list of directories still to visit, beginning with the one that the header's offset at
    // byte 4 names. Each visit may add sub-directories and, for the main directory, the thumbnail
    // directory.
    std::vector<TWalkedDirectory> Pending{{Block.LongWord(4), Exif::skMain}};
    // Offsets already visited. A pointer that leads back to an earlier directory would otherwise
    // keep the walk going forever.
    std::vector<std::int64_t> Seen;
    while (!Pending.empty()) {
        const TWalkedDirectory Directory = Pending.back();
        Pending.pop_back();
        if (Directory.Offset == 0 || std::find(Seen.begin(), Seen.end(), Directory.Offset) != Seen.end())
            continue;
        Seen.push_back(Directory.Offset);
        const std::string Name(Exif::ExifSectionDirectoryName(Directory.Kind));
        if ((Directory.Offset & 1) != 0)
            Fail(SCheckExifLayout, Format(SOddDirectoryOffset, {Name, Directory.Offset}));
        if (!Block.Contains(Directory.Offset, 2))
            continue; // a directory that does not read is the tag checks' finding
        const std::int64_t Count = Block.Word(Directory.Offset);
        // Needs the count, the entries of 12 bytes and the 4-byte link behind them: ten entries
        // take 2 + 120 + 4 bytes. With that proved, the reads in the loop and of the link stay
        // inside the block.
        if (!Block.Contains(Directory.Offset + 2, Exif::TiffEntrySize * Count + 4))
            continue;
        for (std::int64_t I = 0; I < Count; ++I) {
            const std::int64_t Entry = Directory.Offset + 2 + Exif::TiffEntrySize * I;
            const std::uint16_t ID = Block.Word(Entry);
            const std::uint16_t Type = Block.Word(Entry + 2);
            const std::int64_t Elements = Block.LongWord(Entry + 4);
            const std::int64_t Value = Block.LongWord(Entry + 8);
            // An unknown type gets size 0, so its value field is not taken for an offset. For
            // known types the size times the count decides: three longs make 12 bytes and are
            // stored elsewhere, while one long sits in the entry and may be odd.
            const std::int64_t ElementSize = Type < 14 ? Exif::TiffElementSize[Type] : 0;
            // The maker note is excused because it is kept at its old offset, even an odd one, so
            // that the offsets inside it stay right.
            const bool MakerNote = Directory.Kind == Exif::skExif && ID == ttMakerNote;
            if (ElementSize * Elements > 4 && (Value & 1) != 0 && !MakerNote)
                Fail(SCheckExifLayout,
                     Format(SOddValueOffset, {Name, std::int64_t{ID}, std::int64_t{ID}, Value}));
            bool IsPointer = false;
            const TExifSectionKind Target = PointedKind(Directory.Kind, ID, IsPointer);
            if (IsPointer)
                Pending.push_back({Value, Target});
            if (IsImageDataOffsets(Directory.Kind, ID))
                CheckImageDataOffsets(Block, Directory.Kind, ID, Type, Elements, Entry + 8);
        }
        // The link behind the entries is followed for the main directory only, where it leads to
        // the thumbnail directory.
        if (Directory.Kind == Exif::skMain)
            Pending.push_back({Block.LongWord(Directory.Offset + 2 + Exif::TiffEntrySize * Count), Exif::skThumbnail});
    }
}

void CheckThumbnailDataKept(const TExifData& Source, const TExifData& Saved) {
    const Exif::TKeptThumbnailData& Old = Source.KeptThumbnailData();
    const Exif::TKeptThumbnailData& New = Saved.KeptThumbnailData();
    // Entries that pointed outside the opened file's block were compared as
    // tags; there were no bytes to carry.
    if (!Old.Kept() || !Old.Movable)
        return;
    // Adds up the bytes of the runs for the message; the decision below compares the runs
    // themselves, so the same total divided or ordered differently is still a change.
    const auto Total = [](const Exif::TKeptThumbnailData& Data) {
        std::int64_t Bytes = 0;
        for (const auto& Run : Data.Runs)
            Bytes += static_cast<std::int64_t>(Run.size());
        return Bytes;
    };
    if (New.OffsetsID != Old.OffsetsID || !New.Movable || New.Runs != Old.Runs)
        Fail(SCheckThumbnail,
             Format(SThumbnailDataChanged, {Total(New), static_cast<std::int64_t>(New.Runs.size()),
                                            Total(Old), static_cast<std::int64_t>(Old.Runs.size())}));
}

// Returns a copy, because the segments holding the bytes go away with this function. The result is
// empty when the file has no Exif segment.
std::vector<std::uint8_t> ExifTiffBlock(TByteSpan File) {
    TReadFile Read(File);
    const TAppSegments Segments = AppSegments(Read);
    if (Segments.Exif == nullptr)
        return {};
    const TByteSpan Block = TiffBlockOf(Segments.Exif);
    return {Block.begin(), Block.end()};
}

void LoadSavedExifBlock(TExifData& Data, TByteSpan File) {
    TReadFile Saved(File);
    // Passing false means that the XMP packet gets no leniency here. The stream was moved by
    // AppSegments, which does no harm as LoadExif goes back to the start.
    LoadSavedExif(Data, Saved, AppSegments(Saved), false);
}

} // namespace Tavo::App
