#include "app/core/ResaveVerification.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "app/core/Orientation.h"
#include "app/core/ResaveSummary.h"
#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.TagIDs.h"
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

EResaveCheckFailed::EResaveCheckFailed(std::string_view Check, const std::string& Finding)
    : Exif::ETavoExifException(Format(SResaveCheckFailed, {std::string(Check), Finding})), FCheck(Check) {}

namespace {

[[noreturn]] void Fail(std::string_view Check, const std::string& Finding) {
    throw EResaveCheckFailed(Check, Finding);
}

std::int64_t Size(TByteSpan Data) {
    return static_cast<std::int64_t>(Data.size());
}

// ---------------------------------------------------------------- segments

// One JPEG file opened for reading by the library's readers, in place.
struct TReadFile {
    explicit TReadFile(TByteSpan Data) : Stream(Data.data(), Size(Data)) {}
    TUserMemoryStream Stream;
};

bool IsExifSegment(const IFoundJPEGSegmentPtr& Segment) {
    return Segment->GetMarkerNum() == Exif::jmApp1 && Segment->IsExifBlock(true);
}
bool IsXMPSegment(const IFoundJPEGSegmentPtr& Segment) {
    return Segment->GetMarkerNum() == Exif::jmApp1 && Segment->IsXMPBlock(true);
}

// The APP1 to APP15 segments in file order, and the first Exif and the first
// XMP segment apart: those two are written anew, all others are carried.
struct TAppSegments {
    std::vector<IFoundJPEGSegmentPtr> Carried;
    IFoundJPEGSegmentPtr Exif;
};

TAppSegments AppSegments(TReadFile& File) {
    TAppSegments Result;
    bool XMPSeen = false;
    File.Stream.SetPosition(0);
    for (const IFoundJPEGSegmentPtr& Segment :
         Exif::ParseJPEGHeader(File.Stream, Exif::AnyAppMarkerButApp0)) {
        if (!Result.Exif && IsExifSegment(Segment))
            Result.Exif = Segment;
        else if (!XMPSeen && IsXMPSegment(Segment))
            XMPSeen = true;
        else
            Result.Carried.push_back(Segment);
    }
    return Result;
}

TByteSpan DataOf(Exif::IMetadataBlock& Block) {
    auto& Data = Block.GetData();
    return TByteSpan(Data.Memory(), static_cast<std::size_t>(Data.Size()));
}

std::int64_t FirstDifference(TByteSpan A, TByteSpan B) {
    const auto Mismatch = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
    return Mismatch.first - A.begin();
}

bool SameBytes(TByteSpan A, TByteSpan B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end());
}

// The Photoshop resource blocks of an APP13 segment, without the IPTC block
// that the IPTC writer lays out anew.
std::vector<Exif::IAdobeResBlockPtr> ResourceBlocksButIPTC(const IFoundJPEGSegmentPtr& Segment) {
    std::vector<Exif::IAdobeResBlockPtr> Blocks;
    for (const Exif::IAdobeResBlockPtr& Block : Segment->GetEnumerator())
        if (!Block->IsIPTCBlock(true))
            Blocks.push_back(Block);
    return Blocks;
}

std::string ResourceBlockDifference(Exif::IAdobeResBlock& Source, Exif::IAdobeResBlock& Saved) {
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

// The MPF segment's entries get new sizes and offsets, which CheckMPIndex
// checks; its other bytes are carried as they are.
std::vector<std::uint8_t> WithoutMPEntryPlaces(TByteSpan Data, const Exif::TMPIndex& Index) {
    std::vector<std::uint8_t> Result(Data.begin(), Data.end());
    for (const Exif::TMPEntry& Entry : Index.Entries) {
        // Size and offset: the 8 bytes after the entry's attributes.
        const std::int64_t Field = Entry.FieldOffset - Index.Segment.DataOffset + 4;
        if (Exif::RangeFits(Field, 8, 1, Size(Data)))
            std::fill_n(Result.begin() + Field, 8, 0);
    }
    return Result;
}

// An Adobe APP13 segment is laid out anew by the IPTC writer, so its other
// resource blocks are compared one by one; every other segment byte for byte.
void CheckCarriedSegment(std::int64_t Index, const IFoundJPEGSegmentPtr& Source,
                         const IFoundJPEGSegmentPtr& Saved, const Exif::TMPIndex& SourceMPF) {
    if (Source->GetMarkerNum() == Exif::jmApp13 && Saved->GetMarkerNum() == Exif::jmApp13 &&
        Source->IsAdobeApp13() && Saved->IsAdobeApp13()) {
        const auto SourceBlocks = ResourceBlocksButIPTC(Source);
        const auto SavedBlocks = ResourceBlocksButIPTC(Saved);
        const std::size_t Common = std::min(SourceBlocks.size(), SavedBlocks.size());
        for (std::size_t I = 0; I < Common; ++I) {
            const std::string Difference = ResourceBlockDifference(*SourceBlocks[I], *SavedBlocks[I]);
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
    std::vector<std::uint8_t> MaskedA;
    std::vector<std::uint8_t> MaskedB;
    if (SourceMPF.Readable && Source->GetOffset() == SourceMPF.Segment.Offset) {
        MaskedA = WithoutMPEntryPlaces(A, SourceMPF);
        MaskedB = WithoutMPEntryPlaces(B, SourceMPF);
        A = MaskedA;
        B = MaskedB;
    }
    if (Source->GetMarkerNum() != Saved->GetMarkerNum() || !SameBytes(A, B))
        Fail(SCheckCarriedSegments,
             Format(SSegmentDiffers,
                    {Index, std::int64_t{Saved->GetMarkerNum() - Exif::jmApp0}, Size(B),
                     std::int64_t{Source->GetMarkerNum() - Exif::jmApp0}, Size(A),
                     Source->GetMarkerNum() != Saved->GetMarkerNum() ? 0 : FirstDifference(A, B)}));
}

void CheckCarriedSegments(const TAppSegments& Source, const TAppSegments& Saved, const Exif::TMPIndex& SourceMPF) {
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
    switch (Kind) {
    case Exif::skMain:
        return ID == ttOrientation || ID == ttExifOffset || ID == ttGPSOffset;
    case Exif::skExif:
        return ID == ttExifImageWidth || ID == ttExifImageHeight || ID == ttInteropOffset ||
               ID == ttMakerNote || ID == ttOffsetSchema;
    case Exif::skThumbnail:
        return ID == ttOrientation || ID == ttCompression || ID == ttJPEGInterchangeFormat ||
               ID == ttJPEGInterchangeFormatLength;
    default:
        return false;
    }
}

std::string Shortened(std::string Text) {
    constexpr std::size_t Limit = 48;
    if (Text.size() > Limit) {
        Text.resize(Limit);
        Text += "...";
    }
    return Text;
}

bool SameTag(const TExifTag& A, const TExifTag& B) {
    return A.DataType() == B.DataType() && A.ElementCount() == B.ElementCount() &&
           SameBytes(TByteSpan(A.Data(), static_cast<std::size_t>(A.DataSize())),
                     TByteSpan(B.Data(), static_cast<std::size_t>(B.DataSize())));
}

[[noreturn]] void FailTag(std::string_view Finding, TExifSectionKind Kind, std::uint16_t ID) {
    Fail(SCheckExifTags, Format(Finding, {std::string(Exif::ExifSectionDirectoryName(Kind)), std::int64_t{ID},
                                          std::int64_t{ID}}));
}

// Saving drops the first padding tag of each section (Microsoft's 59932),
// which only reserved room for later edits.
const TExifTag* RemovablePadding(const TExifSection& Section) {
    for (std::int32_t I = 0; I < Section.Count(); ++I)
        if (Section.Tags(I)->IsPadding())
            return Section.Tags(I);
    return nullptr;
}

void CheckSection(TExifSection& Source, TExifSection& Saved) {
    const TExifSectionKind Kind = Source.Kind();
    const TExifTag* Padding = RemovablePadding(Source);
    for (std::int32_t I = 0; I < Source.Count(); ++I) {
        const TExifTag& Tag = *Source.Tags(I);
        if (SetByResave(Kind, Tag.ID()))
            continue;
        const TExifTag* Kept = Saved.Find(Tag.ID());
        if (Kept == nullptr) {
            if (&Tag == Padding)
                continue;
            FailTag(STagMissing, Kind, Tag.ID());
        }
        if (!SameTag(Tag, *Kept))
            Fail(SCheckExifTags,
                 Format(STagDiffers, {std::string(Exif::ExifSectionDirectoryName(Kind)),
                                      std::int64_t{Tag.ID()}, std::int64_t{Tag.ID()},
                                      std::int64_t{Tag.DataType()}, std::int64_t{Tag.ElementCount()},
                                      Shortened(Tag.AsString()), std::int64_t{Kept->DataType()},
                                      std::int64_t{Kept->ElementCount()}, Shortened(Kept->AsString())}));
    }
    for (std::int32_t I = 0; I < Saved.Count(); ++I) {
        const std::uint16_t ID = Saved.Tags(I)->ID();
        if (!SetByResave(Kind, ID) && Source.Find(ID) == nullptr)
            FailTag(STagAdded, Kind, ID);
    }
}

// ---------------------------------------------------------------- maker note

// Where the writer keeps a loaded maker note: at its old offset, less the
// shift an earlier writer recorded in the offset schema (which then becomes
// 0). Makers store offsets into the note that count from the TIFF header.
struct TMakerNotePlace {
    bool StaysInPlace = false;
    std::int64_t Offset = 0;
    bool SchemaCleared = false;
};

TMakerNotePlace ExpectedMakerNotePlace(const TExifSection& Exif, const TExifTag& Note) {
    TMakerNotePlace Place;
    if (Note.LoadedDataOffset() == 0 || Note.DataSize() <= 4)
        return Place;
    const Tavo::Exif::TMakerNoteHome Home = Tavo::Exif::MakerNoteHome(Exif, Note);
    Place.Offset = Home.Offset;
    Place.SchemaCleared = Home.ShiftApplied;
    Place.StaysInPlace = Place.Offset >= Exif::TiffHeaderSize;
    return Place;
}

std::string SchemaText(const TExifTag* Schema) {
    return Schema == nullptr ? std::string("missing") : Shortened(Schema->AsString());
}

void CheckOffsetSchema(const TExifSection& Source, const TExifSection& Saved, bool Cleared) {
    const TExifTag* Old = Source.Find(ttOffsetSchema);
    const TExifTag* New = Saved.Find(ttOffsetSchema);
    bool AsExpected = false;
    std::string Expected = SchemaText(Old);
    if (Cleared) {
        AsExpected = New != nullptr && New->DataType() == Exif::ttSLong && New->ElementCount() == 1 &&
                     Exif::TByteView(New->Data(), New->DataSize(), Exif::MachineByteOrder).LongInt(0) == 0;
        Expected = "0";
    } else {
        AsExpected = (Old == nullptr) == (New == nullptr) && (Old == nullptr || SameTag(*Old, *New));
    }
    if (!AsExpected)
        Fail(SCheckMakerNote, Format(SOffsetSchemaDiffers, {SchemaText(New), Expected}));
}

void CheckMakerNote(TExifSection& Source, TExifSection& Saved) {
    const TExifTag* Old = Source.Find(ttMakerNote);
    const TExifTag* New = Saved.Find(ttMakerNote);
    if (Old == nullptr) {
        if (New != nullptr)
            Fail(SCheckMakerNote, std::string(SMakerNoteAdded));
        CheckOffsetSchema(Source, Saved, false);
        return;
    }
    if (New == nullptr)
        Fail(SCheckMakerNote, Format(SMakerNoteMissing, {std::int64_t{Old->DataSize()}}));
    if (New->DataSize() != Old->DataSize() || New->DataType() != Old->DataType())
        Fail(SCheckMakerNote,
             Format(SMakerNoteSizeDiffers, {std::int64_t{New->DataSize()}, std::int64_t{Old->DataSize()}}));
    const TByteSpan OldBytes(Old->Data(), static_cast<std::size_t>(Old->DataSize()));
    const TByteSpan NewBytes(New->Data(), static_cast<std::size_t>(New->DataSize()));
    if (!SameBytes(OldBytes, NewBytes)) {
        const auto At = static_cast<std::size_t>(FirstDifference(OldBytes, NewBytes));
        Fail(SCheckMakerNote,
             Format(SMakerNoteByteDiffers,
                    {static_cast<std::int64_t>(At), std::int64_t{NewBytes[At]}, std::int64_t{OldBytes[At]}}));
    }
    const TMakerNotePlace Place = ExpectedMakerNotePlace(Source, *Old);
    if (Place.StaysInPlace && New->LoadedDataOffset() != Place.Offset)
        Fail(SCheckMakerNote, Format(SMakerNoteMoved, {New->LoadedDataOffset(), Place.Offset}));
    CheckOffsetSchema(Source, Saved, Place.StaysInPlace && Place.SchemaCleared);
}

// ---------------------------------------------------------------- thumbnail

std::uint32_t LongValue(const TExifSection& Section, std::uint16_t ID, std::uint32_t Default = 0) {
    std::uint32_t Value = Default;
    return Section.TryGetLongWordValue(ID, 0, Value) ? Value : Default;
}

// The thumbnail bytes as tags 513 and 514 describe them; other readers
// trust the length tag, so it must be exact.
TByteSpan ThumbnailBytes(TExifSection& IFD1, TByteSpan TiffBlock) {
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

TDecoded Decode(TByteSpan Bytes) {
    TDecoded Result;
    try {
        TUserMemoryStream Stream(Bytes.data(), Size(Bytes));
        Platform::TJPEGImage Image;
        Image.LoadFromStream(Stream);
        const Platform::TBitmap& Decoded = Image.Bitmap();
        Result.Width = Decoded.Width();
        Result.Height = Decoded.Height();
        for (const Platform::TJPEGWarning& Warning : Image.DecodeWarnings())
            if (Warning.DataDamaged && Result.Damage.empty())
                Result.Damage = Warning.Message;
    } catch (const Platform::Exception& E) {
        Result.Error = E.Message();
    }
    return Result;
}

void CheckThumbnail(TExifData& Saved, TByteSpan TiffBlock, const TResaveExpectation& Expected) {
    TExifSection& IFD1 = Saved[Exif::skThumbnail];
    const bool Stored = IFD1.Find(ttJPEGInterchangeFormat) != nullptr || Saved.HasThumbnail();
    if (Expected.ThumbnailWidth <= 0 || Expected.ThumbnailHeight <= 0) {
        if (Stored)
            Fail(SCheckThumbnail, std::string(SThumbnailUnexpected));
        return;
    }
    if (!Stored)
        Fail(SCheckThumbnail, Format(SThumbnailMissing, {std::int64_t{Expected.ThumbnailWidth},
                                                         std::int64_t{Expected.ThumbnailHeight}}));
    const std::uint32_t Compression = LongValue(IFD1, ttCompression);
    if (Compression != 6)
        Fail(SCheckThumbnail, Format(SThumbnailCompression, {std::int64_t{Compression}}));
    const TByteSpan Bytes = ThumbnailBytes(IFD1, TiffBlock);
    const std::string Problem = Exif::JPEGStructureProblem(Bytes);
    if (!Problem.empty())
        Fail(SCheckThumbnail, Format(SThumbnailDamaged, {Problem}));
    const TDecoded Decoded = Decode(Bytes);
    if (!Decoded.Error.empty())
        Fail(SCheckThumbnail, Format(SThumbnailDoesNotDecode, {Decoded.Error}));
    if (!Decoded.Damage.empty())
        Fail(SCheckThumbnail, Format(SThumbnailDamaged, {Decoded.Damage}));
    const int Width = Decoded.Width;
    const int Height = Decoded.Height;
    const int LongSide = std::max(Width, Height);
    if (Expected.ThumbnailLongSide > 0 && LongSide != Expected.ThumbnailLongSide)
        Fail(SCheckThumbnail,
             Format(SThumbnailLongSide, {std::int64_t{LongSide}, std::int64_t{Expected.ThumbnailLongSide}}));
    if (Width != Expected.ThumbnailWidth || Height != Expected.ThumbnailHeight)
        Fail(SCheckThumbnail, Format(SThumbnailSize, {std::int64_t{Width}, std::int64_t{Height},
                                                      std::int64_t{Expected.ThumbnailWidth},
                                                      std::int64_t{Expected.ThumbnailHeight}}));
}

// ---------------------------------------------------------------- picture size and orientation

struct TFrameSize {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

TFrameSize FrameSize(TReadFile& File) {
    File.Stream.SetPosition(0);
    for (const IFoundJPEGSegmentPtr& Segment : Exif::ParseJPEGHeader(File.Stream, Exif::SOFMarkers)) {
        auto& Data = Segment->GetData();
        if (Data.Size() >= 6)
            return {Exif::SOFImageWidth(Data), Exif::SOFImageHeight(Data)};
    }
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
    if (Tag == nullptr || Tag->ElementCount() != 1 || LongValue(Section, ttOrientation) != 1)
        Fail(SCheckOrientation,
             Format(SOrientationNotTopLeft,
                    {std::string(Exif::ExifSectionDirectoryName(Section.Kind())),
                     Tag == nullptr ? std::string("missing") : Shortened(Tag->AsString())}));
}

// ---------------------------------------------------------------- XMP

bool MirroredByResave(const std::string& SchemaURI, const std::string& Name) {
    if (SchemaURI == Exif::KnownXMPNamespaceURI(Exif::xsTIFF))
        return Name == "Orientation";
    if (SchemaURI == Exif::KnownXMPNamespaceURI(Exif::xsExif))
        return Name == "PixelXDimension" || Name == "PixelYDimension";
    return false;
}

using TXMPProperties = std::map<std::string, std::string>;
// Values of the opened file's properties that the resave changes on purpose.
using TXMPOverrides = std::map<const Exif::TXMPProperty*, std::string>;

// Every property and sub-property under a path of namespace-qualified names
// (array items by position), with its kind and, when simple, its value.
void Flatten(Exif::TXMPProperty& Property, const std::string& Path, TXMPProperties& Into,
             const TXMPOverrides& Overrides) {
    std::string Value = std::to_string(Property.Kind());
    if (Property.Kind() == Exif::xpSimple) {
        const auto Override = Overrides.find(&Property);
        Value += ":" + (Override != Overrides.end() ? Override->second : Property.ReadValue());
    }
    Into[Path] = Value;
    for (int I = 0; I < Property.SubPropertyCount(); ++I) {
        Exif::TXMPProperty& Sub = *Property.SubProperties(I);
        const std::string Step = Exif::NamedSubProperties(Property.Kind())
                                     ? "{" + Sub.NamespaceInfo().URI() + "}" + Sub.Name()
                                     : "[" + std::to_string(I + 1) + "]";
        Flatten(Sub, Path + "/" + Step, Into, Overrides);
    }
}

TXMPProperties XMPProperties(Exif::TXMPPacket& Packet, const TXMPOverrides& Overrides = {}) {
    TXMPProperties Result;
    for (Exif::TXMPSchema& Schema : Packet) {
        const std::string URI = Schema.NamespaceInfo().URI();
        for (int I = 0; I < Schema.PropertyCount(); ++I) {
            Exif::TXMPProperty& Property = *Schema.Properties(I);
            if (!MirroredByResave(URI, Property.Name()))
                Flatten(Property, "{" + URI + "}" + Property.Name(), Result, Overrides);
        }
    }
    return Result;
}

// The Container directory records the length of every item after the
// picture: an item that was turned must record its new length.
TXMPOverrides ExpectedContainerLengths(Exif::TXMPPacket& Source, Exif::TByteView SourceFile,
                                       std::span<const Exif::TTrailerMove> Moves) {
    TXMPOverrides Overrides;
    std::vector<TContainerItem> Items;
    try {
        Items = ContainerItems(Source);
    } catch (const Platform::Exception&) {
        return Overrides; // CheckXMP reports a packet that does not parse
    }
    if (Items.size() < 2)
        return Overrides;
    const std::vector<std::int64_t> Starts = ContainerItemStarts(Items, Exif::JPEGImageEnd(SourceFile));
    for (std::size_t I = 1; I < Items.size(); ++I) {
        std::int64_t Start = 0;
        std::int64_t Length = 0;
        if (Items[I].LengthProperty != nullptr && Starts[I] >= 0 && Items[I].Length >= 0 &&
            Exif::MovedPlace(Moves, Starts[I], Items[I].Length, Start, Length) && Length != Items[I].Length)
            Overrides[Items[I].LengthProperty] = std::to_string(Length);
    }
    return Overrides;
}

void CheckXMP(TExifData& Source, TExifData& Saved, const TXMPOverrides& Overrides) {
    try {
        Saved.XMPPacket().LoadPendingData();
    } catch (const Platform::Exception& E) {
        Fail(SCheckXMP, Format(SXMPDoesNotParse, {E.Message()}));
    }
    const TXMPProperties Old = XMPProperties(Source.XMPPacket(), Overrides);
    const TXMPProperties New = XMPProperties(Saved.XMPPacket());
    for (const auto& [Path, Value] : Old) {
        const auto Found = New.find(Path);
        if (Found == New.end())
            Fail(SCheckXMP, Format(SXMPPropertyMissing, {Path}));
        if (Found->second != Value)
            Fail(SCheckXMP, Format(SXMPPropertyDiffers, {Path, Shortened(Value), Shortened(Found->second)}));
    }
    for (const auto& [Path, Value] : New)
        if (!Old.contains(Path))
            Fail(SCheckXMP, Format(SXMPPropertyAdded, {Path}));
}

// ---------------------------------------------------------------- after EOI

// The resave's blocks must be, in order, everything the opened file holds
// after its picture.
void CheckBlocksCover(const std::vector<TAfterEOIBlock>& Blocks, std::int64_t SourceEnd, std::int64_t SourceSize) {
    std::int64_t Position = SourceEnd < 0 ? SourceSize : SourceEnd;
    bool Covered = true;
    for (const TAfterEOIBlock& Block : Blocks) {
        Covered = Covered && Block.Offset == Position && Block.Size > 0;
        Position = Block.Offset + Block.Size;
    }
    if (!Covered || Position != SourceSize)
        Fail(SCheckAfterEOI, Format(SAfterEOINotCovered, {SourceSize - SourceEnd, SourceEnd}));
}

void CheckCarriedBlock(Exif::TByteView Source, const TAfterEOIBlock& Block, Exif::TByteView Output,
                       std::int64_t At) {
    if (!Output.Contains(At, Block.Size))
        Fail(SCheckAfterEOI, Format(SAfterEOIMissing, {Block.Size, Block.Offset, At}));
    const TByteSpan Old = Source.Sub(Block.Offset, Block.Size).Bytes();
    const TByteSpan New = Output.Sub(At, Block.Size).Bytes();
    if (!SameBytes(Old, New))
        Fail(SCheckAfterEOI, Format(SAfterEOIDiffers, {Block.Size, Block.Offset, FirstDifference(Old, New), At}));
}

// A turned image at At: whole, decoding cleanly, with the sides of the
// opened file's image turned. Returns its size.
std::int64_t CheckTurnedImage(Exif::TByteView SourceImage, Exif::TByteView Output, std::int64_t At,
                              unsigned TurnedBy) {
    std::int64_t End = -1;
    const std::string Problem = Exif::JPEGImageStructureProblem(Output.From(At).Bytes(), End);
    if (!Problem.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDamaged, {At, Problem}));
    const TDecoded Turned = Decode(Output.Sub(At, End).Bytes());
    if (!Turned.Error.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDoesNotDecode, {At, Turned.Error}));
    if (!Turned.Damage.empty())
        Fail(SCheckAfterEOI, Format(STurnedImageDamaged, {At, Turned.Damage}));
    TUserMemoryStream Stream(SourceImage.Data(), SourceImage.Size());
    Platform::TJPEGImage Original;
    Original.LoadFromStream(Stream);
    const bool Swapped = OrientationSwapsSides(TurnedBy);
    const std::int64_t Width = Swapped ? Original.Height() : Original.Width();
    const std::int64_t Height = Swapped ? Original.Width() : Original.Height();
    if (Turned.Width != Width || Turned.Height != Height)
        Fail(SCheckAfterEOI, Format(STurnedImageSize, {At, std::int64_t{Turned.Width}, std::int64_t{Turned.Height},
                                                       Width, Height}));
    return End;
}

// Everything the opened file holds after its picture follows the saved
// picture's end-of-image marker at OutputEnd, block by block. Returns where
// each block went.
std::vector<Exif::TTrailerMove> CheckAfterEOI(Exif::TByteView Source, Exif::TByteView Output,
                                              std::int64_t OutputEnd, const TResaveExpectation& Expected) {
    const std::int64_t SourceEnd = Exif::JPEGImageEnd(Source);
    std::vector<TAfterEOIBlock> Blocks = Expected.AfterEOI;
    if (Blocks.empty() && SourceEnd >= 0 && SourceEnd < Source.Size())
        Blocks.push_back(TAfterEOIBlock{.Offset = SourceEnd, .Size = Source.Size() - SourceEnd});
    CheckBlocksCover(Blocks, SourceEnd, Source.Size());
    std::vector<Exif::TTrailerMove> Moves;
    std::int64_t At = OutputEnd;
    for (const TAfterEOIBlock& Block : Blocks) {
        std::int64_t Size = Block.Size;
        if (Block.Turned)
            Size = CheckTurnedImage(Source.Sub(Block.Offset, Block.Size), Output, At, Expected.TurnedBy);
        else
            CheckCarriedBlock(Source, Block, Output, At);
        Moves.push_back({Block.Offset, Block.Size, At, Size, Block.Turned});
        At += Size;
    }
    if (At != Output.Size())
        Fail(SCheckAfterEOI, Format(SAfterEOIExtra, {Output.Size() - At, At}));
    return Moves;
}

// Every MPF entry that pointed at an image in the opened file points at the
// same image, where it went, in the saved file; the others are unchanged.
void CheckMPIndex(const Exif::TMPIndex& Source, Exif::TByteView Output, std::span<const Exif::TTrailerMove> Moves) {
    if (!Source.Readable)
        return; // its segment is compared byte for byte with the others
    const Exif::TMPIndex Saved = Exif::ReadMPIndex(Output);
    if (!Saved.Readable || Saved.Entries.size() != Source.Entries.size())
        Fail(SCheckMPF, std::string(SSavedMPFIndexUnreadable));
    for (std::size_t I = 0; I < Source.Entries.size(); ++I) {
        const Exif::TMPEntry& Old = Source.Entries[I];
        const Exif::TMPEntry& New = Saved.Entries[I];
        const auto Number = static_cast<std::int64_t>(I + 1);
        if (Old.State != Exif::msValid) {
            if (New.Size != Old.Size || New.Offset != Old.Offset)
                Fail(SCheckMPF, Format(SMPFEntryChanged, {Number, std::int64_t{Old.Offset}, std::int64_t{Old.Size},
                                                          std::int64_t{New.Offset}, std::int64_t{New.Size}}));
            continue;
        }
        if (New.State != Exif::msValid)
            Fail(SCheckMPF, Format(SMPFEntryInvalid, {Number, std::int64_t{New.Offset}, std::int64_t{New.Size}}));
        std::int64_t Start = 0;
        std::int64_t Length = New.Size;
        if (!Old.IsFirstImage() && !Exif::MovedPlace(Moves, Source.ImageStart(Old), Old.Size, Start, Length))
            Start = -1;
        if (Saved.ImageStart(New) != Start || New.Size != Length)
            Fail(SCheckMPF, Format(SMPFEntryMisplaced,
                                   {Number, Saved.ImageStart(New), std::int64_t{New.Size}, Start, Length}));
    }
}

// ---------------------------------------------------------------- IPTC

std::vector<std::uint8_t> IPTCDatasets(TReadFile& File) {
    Exif::TIPTCData Data;
    File.Stream.SetPosition(0);
    Data.LoadFromGraphic(File.Stream);
    Platform::TMemoryStream Bytes;
    Data.SaveToStream(Bytes);
    return std::vector<std::uint8_t>(Bytes.Memory(), Bytes.Memory() + Bytes.Size());
}

void CheckIPTC(TReadFile& Source, TReadFile& Saved) {
    const auto Old = IPTCDatasets(Source);
    const auto New = IPTCDatasets(Saved);
    if (Old != New)
        Fail(SCheckIPTC,
             Format(SIPTCDiffers, {static_cast<std::int64_t>(Old.size()),
                                   static_cast<std::int64_t>(New.size()), FirstDifference(Old, New)}));
}

// ---------------------------------------------------------------- Exif block

void LoadExif(TExifData& Data, TReadFile& File) {
    File.Stream.SetPosition(0);
    Data.LoadFromGraphic(File.Stream);
}

// The saved Exif block must read back without damage in any directory.
void LoadSavedExif(TExifData& Data, TReadFile& File, const TAppSegments& Segments) {
    if (!Segments.Exif)
        Fail(SCheckExifBlock, std::string(SNoExifSegment));
    try {
        LoadExif(Data, File);
    } catch (const Platform::Exception& E) {
        Fail(SCheckExifBlock, Format(SExifDoesNotParse, {E.Message()}));
    }
    for (TExifSectionKind Kind : WrittenKinds)
        if (!Data[Kind].LoadErrors().Empty())
            Fail(SCheckExifBlock, Format(SExifLoadErrors, {std::string(Exif::ExifSectionDirectoryName(Kind)),
                                                           std::int64_t{Data[Kind].LoadErrors().Bits()}}));
}

TByteSpan TiffBlockOf(const IFoundJPEGSegmentPtr& ExifSegment) {
    return DataOf(*ExifSegment).subspan(Exif::ExifHeader.size());
}

} // namespace

void VerifyResave(TByteSpan Source, TByteSpan Output, const TResaveExpectation& Expected) {
    // The saved picture up to its end-of-image marker; what follows it is
    // checked against what followed the opened file's.
    std::int64_t OutputEnd = -1;
    const std::string Problem = Exif::JPEGImageStructureProblem(Output, OutputEnd);
    if (!Problem.empty())
        Fail(SCheckSegmentStructure, Problem);
    const Exif::TByteView SourceFile(Source);
    const std::vector<Exif::TTrailerMove> Moves = CheckAfterEOI(SourceFile, Exif::TByteView(Output), OutputEnd, Expected);
    const Exif::TMPIndex SourceMPF = Exif::ReadMPIndex(SourceFile);
    CheckMPIndex(SourceMPF, Exif::TByteView(Output), Moves);

    TReadFile Old(Source);
    TReadFile New(Output);
    const TAppSegments OldSegments = AppSegments(Old);
    const TAppSegments NewSegments = AppSegments(New);
    CheckCarriedSegments(OldSegments, NewSegments, SourceMPF);

    TExifData OldExif;
    LoadExif(OldExif, Old);
    TExifData NewExif;
    LoadSavedExif(NewExif, New, NewSegments);
    const bool ThumbnailExpected = Expected.ThumbnailWidth > 0 && Expected.ThumbnailHeight > 0;
    for (TExifSectionKind Kind : WrittenKinds)
        if (Kind != Exif::skThumbnail || ThumbnailExpected)
            CheckSection(OldExif[Kind], NewExif[Kind]);
    CheckMakerNote(OldExif[Exif::skExif], NewExif[Exif::skExif]);
    CheckThumbnail(NewExif, TiffBlockOf(NewSegments.Exif), Expected);
    CheckPixelDimensions(NewExif, FrameSize(New), Expected);
    CheckTopLeft(NewExif[Exif::skMain]);
    if (ThumbnailExpected)
        CheckTopLeft(NewExif[Exif::skThumbnail]);
    CheckXMP(OldExif, NewExif, ExpectedContainerLengths(OldExif.XMPPacket(), SourceFile, Moves));
    CheckIPTC(Old, New);
}

} // namespace Tavo::App
