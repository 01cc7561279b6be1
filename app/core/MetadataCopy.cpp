#include "app/core/MetadataCopy.h"

#include <algorithm>
#include <utility>

#include "app/core/ContainerEdit.h"
#include "app/core/ConvertedSource.h"
#include "app/core/EditVerification.h"
#include "app/core/PhotoWorkflow.h"
#include "app/core/ScaleBitmap.h"
#include "app/core/VerificationChecks.h"
#include "exif/Tavo.Exif.ContainerPayloads.h"
#include "exif/Tavo.Exif.ContainerSave.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.FilePointers.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

using namespace Exif::TagIDs;
using Exif::TExifData;
using Exif::TExifSectionKind;
using Platform::Format;

namespace {

[[noreturn]] void Fail(std::string_view Check, const std::string& Finding) {
    throw EResaveCheckFailed(Check, Finding);
}

Exif::TByteView ViewOf(TByteSpan Bytes) {
    return Exif::TByteView(Bytes);
}

// ---------------------------------------------------------------- the splice

bool IsLeadingApp0(Exif::TJPEGSegmentKind Kind) {
    return Kind == Exif::jkJFIF || Kind == Exif::jkJFXX || Kind == Exif::jkOtherApp0;
}

// The source's segments that travel: its Exif block, its XMP packet and the
// chunks of its extension.
std::vector<const Exif::TJPEGLayoutSegment*> CopiedSegments(const Exif::TJPEGLayout& Source) {
    const Exif::TJPEGLayoutSegment* Exif = Source.First(Exif::jkExif);
    const bool HasXMP = Source.First(Exif::jkXMP) != nullptr;
    std::vector<const Exif::TJPEGLayoutSegment*> Copied;
    for (const Exif::TJPEGLayoutSegment& Segment : Source.Segments())
        if (&Segment == Exif || &Segment == Source.First(Exif::jkXMP) ||
            (HasXMP && Segment.Kind == Exif::jkExtendedXMP))
            Copied.push_back(&Segment);
    return Copied;
}

// The target's segments they replace.
bool IsReplaced(const Exif::TJPEGLayout& Source, const Exif::TJPEGLayout& Target,
                const Exif::TJPEGLayoutSegment& Segment) {
    if (&Segment == Target.First(Exif::jkExif))
        return Source.First(Exif::jkExif) != nullptr;
    if (&Segment == Target.First(Exif::jkXMP) || Segment.Kind == Exif::jkExtendedXMP)
        return Source.First(Exif::jkXMP) != nullptr;
    return false;
}

void WriteRange(Platform::TMemoryStream& Out, TByteSpan Bytes, std::int64_t Start, std::int64_t End) {
    if (End > Start)
        Out.WriteBuffer(Bytes.data() + Start, End - Start);
}

void RequireJPEG(TByteSpan Bytes, std::string_view Role) {
    const Exif::TJPEGLayout Layout{ViewOf(Bytes)};
    if (!Layout.StartsWithSOI())
        throw EEditError(Format(SCopyFormatNotRead, {std::string(Role)}));
}

bool IsJPEG(TByteSpan File) {
    return Exif::SniffContainer(ViewOf(File)) == Exif::ckJPEG;
}

// ---------------------------------------------------------------- the edits after the splice

void AddEdited(TEditedItems& To, const TEditedItems& From) {
    To.ExifTags.insert(From.ExifTags.begin(), From.ExifTags.end());
    To.ExifSections.insert(From.ExifSections.begin(), From.ExifSections.end());
    To.XMPProperties.insert(From.XMPProperties.begin(), From.XMPProperties.end());
    To.IPTCDatasets.insert(From.IPTCDatasets.begin(), From.IPTCDatasets.end());
    To.ICCProfileDeleted = To.ICCProfileDeleted || From.ICCProfileDeleted;
}

void LoadExif(TExifData& Data, TByteSpan File) {
    Exif::TUserMemoryStream Stream(File.data(), static_cast<std::int64_t>(File.size()));
    Data.LoadFromGraphic(Stream);
}

void LoadIPTC(Exif::TIPTCData& Data, TByteSpan File) {
    Exif::TUserMemoryStream Stream(File.data(), static_cast<std::int64_t>(File.size()));
    Data.LoadFromGraphic(Stream);
}

bool HasBlock(TByteSpan File, Exif::TJPEGSegmentKind Segment, Exif::TMetadataBlockKind Block) {
    if (IsJPEG(File))
        return Exif::TJPEGLayout(ViewOf(File)).First(Segment) != nullptr;
    const auto Container = Exif::OpenContainer(ViewOf(File));
    if (!Container)
        return false;
    const std::vector<Exif::TContainerBlock> Blocks = Container->Blocks();
    return std::any_of(Blocks.begin(), Blocks.end(), [Block](const Exif::TContainerBlock& Each) { return Each.Kind == Block; });
}

bool HasExifBlock(TByteSpan File) {
    return HasBlock(File, Exif::jkExif, Exif::mbExif);
}

bool HasXMPPacket(TByteSpan File) {
    return HasBlock(File, Exif::jkXMP, Exif::mbXMP);
}

bool HasIPTCDatasets(TByteSpan File) {
    Exif::TIPTCData IPTC;
    LoadIPTC(IPTC, File);
    return !IPTC.Empty();
}

std::string ExifNumberName(TExifSectionKind Kind, std::uint16_t ID) {
    return Format("Exif.%s.0x%.4x", {std::string(Exif::ExifSectionName(Kind)), std::int64_t{ID}});
}

constexpr std::uint16_t PixelDimensionTags[] = {ttExifImageWidth, ttExifImageHeight};
// Tags of a compressed picture's own, which a TIFF file's Exif directory
// does not hold (its page describes its picture): the components, their
// compressed bits and the pixel dimensions.
constexpr std::uint16_t ttCompressedBitsPerPixel = 0x9102;
constexpr std::uint16_t CompressedPictureTags[] = {ttComponentsConfiguration, ttCompressedBitsPerPixel,
                                                   ttExifImageWidth, ttExifImageHeight};

bool IsTIFF(TByteSpan File) {
    return Exif::SniffContainer(ViewOf(File)) == Exif::ckTIFF;
}

// The target's orientation (its tag, or none) and the copied pixel
// dimensions set to its picture's, as named edits with their mirrors.
// The picture's size as its JPEG frame or its container's header gives it.
Exif::TPictureSize TargetPictureSize(TByteSpan TargetFile) {
    if (IsJPEG(TargetFile)) {
        const Exif::TJPEGLayout Layout{ViewOf(TargetFile)};
        if (const Exif::TJPEGFrame* Frame = Layout.Frame())
            return {Frame->Width, Frame->Height};
        return {};
    }
    const auto Container = Exif::OpenContainer(ViewOf(TargetFile));
    return Container ? Container->PictureSize() : Exif::TPictureSize{};
}

std::vector<TMetadataEdit> OwnPictureEdits(const TCopySource& Source, TExifData& Target, TByteSpan TargetFile,
                                           TExifData& Copied) {
    std::vector<TMetadataEdit> Edits;
    if (!Source.CopyOrientation) {
        const std::string Name = ExifNumberName(Exif::skMain, ttOrientation);
        if (const Exif::TExifTag* Own = Target[Exif::skMain].Find(ttOrientation))
            Edits.push_back({Name, {Own->AsString()}});
        else if (Copied[Exif::skMain].Find(ttOrientation) != nullptr)
            Edits.push_back({Name, {}, true});
    }
    if (IsTIFF(TargetFile)) {
        for (std::uint16_t ID : CompressedPictureTags)
            if (Copied[Exif::skExif].Find(ID) != nullptr)
                Edits.push_back({ExifNumberName(Exif::skExif, ID), {}, true});
    } else if (const Exif::TPictureSize Size = TargetPictureSize(TargetFile); Size.Known()) {
        const std::int64_t Sizes[] = {Size.Width, Size.Height};
        // Set, or added where the copied block lacks them (a TIFF file's):
        // a compressed picture's Exif directory has them.
        for (std::size_t I = 0; I < std::size(PixelDimensionTags); ++I)
            Edits.push_back({ExifNumberName(Exif::skExif, PixelDimensionTags[I]), {std::to_string(Sizes[I])}});
    }
    return Edits;
}

// A thumbnail of the target's picture, as the resave makes one (unturned:
// the thumbnail is shown with the picture's orientation).
void MakeThumbnail(Exif::TJPEGImageEx& Image, Platform::TJPEGImage& Thumbnail) {
    Platform::TBitmap Picture;
    Picture.Assign(&Image);
    Platform::TBitmap Small;
    ScaledBitmap(Small, Picture, ThumbnailScaleFactor(Picture.Width(), Picture.Height()));
    Thumbnail.SetCompressionQuality(ThumbnailQuality);
    Thumbnail.Assign(&Small);
}

// The target's thumbnail in place of the source's; one made from the
// target's picture when it had none and the source had one.
void KeepOwnThumbnail(TExifData& Target, Exif::TJPEGImageEx& Image, TEditedItems& Edited) {
    TExifData& Data = Image.ExifData();
    if (Target.HasThumbnail()) {
        Data.SetThumbnail(&Target.Thumbnail());
    } else if (Data.HasThumbnail() || Data[Exif::skThumbnail].Count() > 0) {
        Platform::TJPEGImage Thumbnail;
        MakeThumbnail(Image, Thumbnail);
        Data.SetThumbnail(&Thumbnail);
    } else {
        return;
    }
    Edited.ExifSections.insert(Exif::skThumbnail);
}

void AddIPTCDatasets(Exif::TIPTCData& Data, TEditedItems& Edited) {
    for (std::uint8_t Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record)
        for (const Exif::TIPTCTag* Tag : Data.Sections(Record))
            Edited.IPTCDatasets.insert({Record, Tag->ID()});
}

// The source's IPTC datasets in place of the target's, read from the
// source's datasets as they are stored, so they keep their order and the
// character set their record 1 names (Assign would sort them and keep the
// target's character set); every dataset of either counts as edited.
void CopyIPTC(TByteSpan SourceFile, Exif::TIPTCData& IPTC, TEditedItems& Edited) {
    Exif::TIPTCData Source;
    LoadIPTC(Source, SourceFile);
    if (Source.Empty())
        return;
    AddIPTCDatasets(Source, Edited);
    AddIPTCDatasets(IPTC, Edited);
    Platform::TMemoryStream Datasets;
    Source.SaveToStream(Datasets);
    Datasets.SetPosition(0);
    IPTC.LoadFromStream(Datasets);
}

void CopyEdits(const TCopySource& Source, TByteSpan TargetFile, Exif::TJPEGImageEx& Image, TEditedItems& Edited) {
    const TByteSpan SourceFile(Source.Bytes);
    if (HasExifBlock(SourceFile)) {
        TExifData Target;
        LoadExif(Target, TargetFile);
        AddEdited(Edited, ApplyEdits(Image, OwnPictureEdits(Source, Target, TargetFile, Image.ExifData())));
        KeepOwnThumbnail(Target, Image, Edited);
    }
    CopyIPTC(SourceFile, Image.IPTCData(), Edited);
}

// ---------------------------------------------------------------- a source of another format

std::vector<std::uint8_t> BytesOf(Platform::TMemoryStream& Stream) {
    const auto* Data = static_cast<const std::uint8_t*>(Stream.Memory());
    return {Data, Data + Stream.Size()};
}

// The first block of Kind the container lists, whole.
std::vector<std::uint8_t> FirstBlock(TByteSpan File, const Exif::TMetadataContainer& Container,
                                     Exif::TMetadataBlockKind Kind) {
    for (const Exif::TContainerBlock& Block : Container.Blocks())
        if (Block.Kind == Kind && Exif::RangeFits(Block.Bytes.Offset, Block.Bytes.Size, 0,
                                                  static_cast<std::int64_t>(File.size())))
            return {File.begin() + Block.Bytes.Offset, File.begin() + Block.Bytes.Offset + Block.Bytes.Size};
    return {};
}

// A TIFF file is its own Exif block: its metadata is written as a block of
// its own, without the page's strips.
std::vector<std::uint8_t> TiffMetadataBlock(TByteSpan File) {
    TExifData Data;
    LoadExif(Data, File);
    // The page's other blocks travel as blocks of their own, or not at all.
    for (std::uint16_t ID : {ttXMP, ttIPTC, ttICCProfile})
        Data[Exif::skMain].Remove(ID);
    if (Data.Empty())
        return {};
    Platform::TMemoryStream Block;
    Data.SaveBlockToStream(Block, TExifData::MaxTiffBlockSize);
    return BytesOf(Block);
}

// The IIM datasets of File as stored, for a JPEG segment.
std::vector<std::uint8_t> StoredIPTCDatasets(TByteSpan File) {
    Exif::TIPTCData IPTC;
    LoadIPTC(IPTC, File);
    if (IPTC.Empty())
        return {};
    Platform::TMemoryStream Datasets;
    IPTC.SaveToStream(Datasets);
    return BytesOf(Datasets);
}

Exif::TMetadataPayloads CopiedPayloads(TByteSpan File, Exif::TContainerKind Kind) {
    Exif::TMetadataPayloads Payloads;
    if (Kind == Exif::ckTIFF) {
        Payloads.Exif = TiffMetadataBlock(File);
        const auto Container = Exif::OpenContainer(ViewOf(File));
        Payloads.XMP = FirstBlock(File, *Container, Exif::mbXMP);
    } else if (Kind == Exif::ckPSD) {
        const auto Container = Exif::OpenContainer(ViewOf(File));
        Payloads.Exif = FirstBlock(File, *Container, Exif::mbExif);
        Payloads.XMP = FirstBlock(File, *Container, Exif::mbXMP);
    } else {
        Payloads = Exif::ReadMetadataPayloads(ViewOf(File));
    }
    Payloads.Kind = Kind;
    // The profile describes the source's picture, not the target's.
    Payloads.ICC.clear();
    Payloads.IPTC = StoredIPTCDatasets(File);
    return Payloads;
}

// The copy's edits of a file of another container, loaded from the blocks
// WriteCopiedBlocks wrote: the target's orientation and pixel dimensions,
// and its thumbnail (none when it had none: its picture is not decoded
// here).
void CopyContainerEdits(const TCopySource& Source, TByteSpan TargetFile, TEditableMetadata Metadata,
                        TEditedItems& Edited) {
    if (!HasExifBlock(Source.Bytes))
        return;
    TExifData Target;
    LoadExif(Target, TargetFile);
    AddEdited(Edited, ApplyEdits(Metadata, OwnPictureEdits(Source, Target, TargetFile, Metadata.Exif)));
    TExifData& Data = Metadata.Exif;
    if (Target.HasThumbnail())
        Data.SetThumbnail(&Target.Thumbnail());
    else if (Data.HasThumbnail() || Data[Exif::skThumbnail].Count() > 0) {
        // The source's thumbnail and its directory go: they show its picture.
        Data.SetThumbnail(nullptr);
        Data[Exif::skThumbnail].Clear();
    } else
        return;
    Edited.ExifSections.insert(Exif::skThumbnail);
}

// ---------------------------------------------------------------- the check

TByteSpan ThumbnailBytes(TExifData& Data) {
    if (!Data.HasThumbnail() || !Data.Thumbnail().Data())
        return {};
    return *Data.Thumbnail().Data();
}

std::string OrientationText(TExifData& Data) {
    const Exif::TExifTag* Tag = Data[Exif::skMain].Find(ttOrientation);
    return Tag == nullptr ? std::string("none") : Tag->AsString();
}

void CheckOwnPicture(const TCopySource& Source, TExifData& SourceData, TExifData& Target, TByteSpan TargetFile,
                     TExifData& Saved) {
    if (!Source.CopyOrientation && OrientationText(Saved) != OrientationText(Target))
        Fail(SCheckCopy, Format(SCopyOrientationDiffers, {OrientationText(Saved), OrientationText(Target)}));
    if (IsTIFF(TargetFile)) {
        for (std::uint16_t ID : CompressedPictureTags)
            if (Saved[Exif::skExif].Find(ID) != nullptr)
                Fail(SCheckCopy, Format(SCopyCompressedPictureTag, {std::int64_t{ID}}));
    } else if (const Exif::TPictureSize Size = TargetPictureSize(TargetFile); Size.Known()) {
        const std::int64_t Sizes[] = {Size.Width, Size.Height};
        for (std::size_t I = 0; I < std::size(PixelDimensionTags); ++I)
            if (const Exif::TExifTag* Tag = Saved[Exif::skExif].Find(PixelDimensionTags[I]))
                if (Tag->AsString() != std::to_string(Sizes[I]))
                    Fail(SCheckCopy, Format(SCopyPixelDimensionDiffers,
                                            {std::int64_t{PixelDimensionTags[I]}, Tag->AsString(), Sizes[I]}));
    }
    const TByteSpan Own = ThumbnailBytes(Target);
    const TByteSpan Got = ThumbnailBytes(Saved);
    if (!Own.empty() && !std::equal(Own.begin(), Own.end(), Got.begin(), Got.end()))
        Fail(SCheckCopy, Format(SCopyThumbnailNotTargets, {static_cast<std::int64_t>(Got.size()),
                                                           static_cast<std::int64_t>(Own.size())}));
    const TByteSpan Theirs = ThumbnailBytes(SourceData);
    if (Own.empty() && !Got.empty() && std::equal(Theirs.begin(), Theirs.end(), Got.begin(), Got.end()))
        Fail(SCheckCopy, std::string(SCopyThumbnailOfSource));
}

// Tags that describe the target's picture, set by the copy.
bool IsOwnPictureTag(const TCopySource& Source, bool IntoTIFF, TExifSectionKind Kind, std::uint16_t ID) {
    if (Kind == Exif::skMain && ID == ttOrientation)
        return !Source.CopyOrientation;
    if (Kind != Exif::skExif)
        return false;
    if (IntoTIFF)
        return std::find(std::begin(CompressedPictureTags), std::end(CompressedPictureTags), ID) !=
               std::end(CompressedPictureTags);
    return ID == ttExifImageWidth || ID == ttExifImageHeight;
}

constexpr TExifSectionKind CopiedKinds[] = {Exif::skMain, Exif::skExif, Exif::skInterop, Exif::skGPS};

// Every tag of Origin (the source's block, or the target's when the source
// has none) but those of the target's picture, the maker note where it lay
// with what follows it, and its outside pointers.
void CheckExifCopied(const TCopySource& Source, TExifData& Origin, TByteSpan OriginFile, bool FromSource,
                     TByteSpan Result, TExifData& Saved) {
    const TTagFilter Exempt = [&](TExifSectionKind Kind, std::uint16_t ID) {
        return Exif::ExifTagHas(Kind, ID, Exif::tfLayout) || IsOwnPictureTag(Source, IsTIFF(Result), Kind, ID) ||
               IsAddedToNewDirectory(Origin, Kind, ID);
    };
    for (TExifSectionKind Kind : CopiedKinds)
        CheckExifSection(Origin[Kind], Saved[Kind], Exempt);
    const std::vector<Exif::TOutsidePointer> Pointers =
        IsJPEG(OriginFile) ? Exif::FindOutsidePointers(ViewOf(OriginFile)) : std::vector<Exif::TOutsidePointer>();
    CheckMakerNoteKept(Origin[Exif::skExif], Saved[Exif::skExif], OutsidePointerFields(ViewOf(OriginFile), Pointers));
    TResaveProof Proof;
    CheckValuesAfterNote(Origin, Saved, Proof);
    if (!IsJPEG(Result) || !IsJPEG(OriginFile))
        return;
    const Exif::TJPEGLayout OriginLayout{ViewOf(OriginFile)};
    // The source's trailer does not come along; the target's stays where it was.
    const std::vector<Exif::TTrailerMove> Moves =
        FromSource ? std::vector<Exif::TTrailerMove>()
                   : Exif::CarriedTrailerMove(OriginLayout, Exif::TJPEGLayout(ViewOf(Result)));
    CheckOutsidePointers(OriginLayout, Pointers, ViewOf(Result), Moves, Proof);
}

void CheckXMPCopied(const TCopySource& Source, bool IntoTIFF, TExifData& Origin, TExifData& Saved) {
    const TXMPFilter Skipped = [&](const std::string& URI, const std::string& Name) {
        if (URI == Exif::KnownXMPNamespaceURI(Exif::xsTIFF) && Name == "Orientation")
            return !Source.CopyOrientation;
        if (URI != Exif::KnownXMPNamespaceURI(Exif::xsExif))
            return false;
        return Name == "PixelXDimension" || Name == "PixelYDimension" ||
               (IntoTIFF && (Name == "ComponentsConfiguration" || Name == "CompressedBitsPerPixel"));
    };
    CheckXMPProperties(Origin, Saved, Skipped);
    CheckXMPPacketProperties(SCheckExtendedXMP, Origin.ExtendedXMP().Packet(), Saved.ExtendedXMP().Packet(),
                             Skipped);
}

// Whether File's container keeps IPTC datasets (JPEG, TIFF, Photoshop).
bool HasPlaceForIPTC(TByteSpan File) {
    const Exif::TContainerKind Kind = Exif::SniffContainer(ViewOf(File));
    return Kind == Exif::ckJPEG || Kind == Exif::ckTIFF || Kind == Exif::ckPSD;
}

// The payload of the first segment of Kind after its signature.
std::vector<std::uint8_t> SegmentPayload(const Exif::TJPEGLayout& Layout, Exif::TJPEGSegmentKind Kind,
                                         std::string_view Signature) {
    const Exif::TJPEGLayoutSegment* Segment = Layout.First(Kind);
    if (Segment == nullptr)
        return {};
    const Exif::TByteView Data = Layout.Data(*Segment);
    if (Data.Size() < static_cast<std::int64_t>(Signature.size()))
        return {};
    const auto Bytes = Data.From(static_cast<std::int64_t>(Signature.size())).Bytes();
    return {Bytes.begin(), Bytes.end()};
}

} // namespace

std::shared_ptr<TCopySource> MakeCopySource(std::vector<std::uint8_t> File, bool CopyOrientation) {
    auto Source = std::make_shared<TCopySource>();
    Source->CopyOrientation = CopyOrientation;
    const Exif::TContainerKind Kind = Exif::SniffContainer(Exif::TByteView(File));
    if (Kind == Exif::ckJPEG) {
        Source->Bytes = std::move(File);
        return Source;
    }
    if (Kind == Exif::ckUnknown)
        throw EEditError(Format(SCopyFormatNotRead, {std::string("the source")}));
    TConvertedSource Carrier;
    Carrier.FormatName = std::string(Exif::ContainerName(Kind));
    Carrier.Payloads = CopiedPayloads(File, Kind);
    MakeCarrier(Carrier);
    Source->Bytes = std::move(Carrier.Carrier);
    return Source;
}

void WriteCopiedBlocks(const TCopySource& Source, TByteSpan Target, Platform::TMemoryStream& Out,
                       std::vector<std::string>& Warnings) {
    const TByteSpan From(Source.Bytes);
    RequireJPEG(From, "the source");
    const auto Container = Exif::OpenContainer(ViewOf(Target));
    if (!Container || !Container->CanWriteBlocks())
        throw EEditError(Format(SCopyTargetNotWritten,
                                {std::string(Exif::ContainerName(Exif::SniffContainer(ViewOf(Target))))}));
    const std::string Name(Exif::ContainerName(Container->Kind()));
    const Exif::TJPEGLayout Layout{ViewOf(From)};
    if (Layout.First(Exif::jkXMP) != nullptr && Layout.First(Exif::jkExtendedXMP) != nullptr)
        throw EEditError(Format(SCopyExtendedXMPNoPlace, {Name}));
    Exif::TNewBlocks New;
    if (Layout.First(Exif::jkExif) != nullptr) {
        New.Exif = Exif::TBlockChange::By(SegmentPayload(Layout, Exif::jkExif, Exif::ExifHeader));
        for (const Exif::TOutsidePointer& Pointer : Exif::FindOutsidePointers(ViewOf(From)))
            Warnings.push_back(Format(SCopyPointerNotKept, {std::string(Exif::OutsidePointerName(Pointer.Kind))}));
    }
    if (Layout.First(Exif::jkXMP) != nullptr)
        New.XMP = Exif::TBlockChange::By(SegmentPayload(Layout, Exif::jkXMP, Exif::XMPSignature));
    if (std::vector<std::uint8_t> IPTC = StoredIPTCDatasets(From); !IPTC.empty()) {
        if (HasPlaceForIPTC(Target))
            New.IPTC = Exif::TBlockChange::By(std::move(IPTC));
        else
            Warnings.push_back(Format(SCopyNoPlaceForIPTC, {Name}));
    }
    Out.Clear();
    if (Exif::TContainerMetadata::ReplacesAny(New))
        Container->WriteBlocks(New, Out);
    else
        Out.WriteBuffer(Target.data(), static_cast<std::int64_t>(Target.size()));
}

void SpliceMetadata(TByteSpan Source, TByteSpan Target, Platform::TMemoryStream& Out,
                    std::vector<std::string>& Warnings) {
    RequireJPEG(Source, "the source");
    RequireJPEG(Target, "the target");
    const Exif::TJPEGLayout From{ViewOf(Source)};
    const Exif::TJPEGLayout To{ViewOf(Target)};
    const std::vector<const Exif::TJPEGLayoutSegment*> Copied = CopiedSegments(From);
    Out.Clear();
    // SOI; the copied segments go after the target's leading APP0 segments,
    // where Exif wants its block (or right after SOI).
    std::int64_t Position = 0;
    bool Inserted = false;
    const auto Insert = [&](std::int64_t At) {
        WriteRange(Out, Target, Position, At);
        Position = At;
        for (const Exif::TJPEGLayoutSegment* Segment : Copied)
            WriteRange(Out, Source, Segment->Info.Offset, Segment->Info.End());
        Inserted = true;
    };
    for (const Exif::TJPEGLayoutSegment& Segment : To.Segments()) {
        if (!Inserted && !IsLeadingApp0(Segment.Kind))
            Insert(Segment.Info.Offset);
        if (IsReplaced(From, To, Segment)) {
            WriteRange(Out, Target, Position, Segment.Info.Offset);
            Position = Segment.Info.End();
        }
    }
    if (!Inserted)
        Insert(std::min<std::int64_t>(2, static_cast<std::int64_t>(Target.size())));
    WriteRange(Out, Target, Position, static_cast<std::int64_t>(Target.size()));

    const Exif::TJPEGLayout Spliced{Exif::ViewOf(Out)};
    Exif::RelocateMPIndex(To, Out, Spliced, Exif::CarriedTrailerMove(To, Spliced));
    if (From.First(Exif::jkExif) == nullptr)
        return;
    // Data the source's note points at outside its block (after its picture)
    // stays behind.
    for (const Exif::TOutsidePointer& Pointer : Exif::RelocateOutsidePointers(From, Out, {}))
        Warnings.push_back(Format(SCopyPointerNotKept, {std::string(Exif::OutsidePointerName(Pointer.Kind))}));
}

void CheckCopy(const TCopySource& Source, TByteSpan Target, TByteSpan Result) {
    const TByteSpan SourceFile(Source.Bytes);
    const bool IntoJPEG = IsJPEG(Target);
    if (IntoJPEG)
        VerifyPictureKept(Target, Result);
    else
        VerifyContainerPictureKept(Target, Result);
    TExifData SourceData;
    LoadExif(SourceData, SourceFile);
    TExifData TargetData;
    LoadExif(TargetData, Target);
    TExifData Saved;
    if (IntoJPEG && HasExifBlock(Result))
        LoadSavedExifBlock(Saved, Result);
    else
        LoadExif(Saved, Result);
    if (IsTIFF(Target)) {
        // A TIFF file's IPTC block is the value of tag 33723, which the IPTC
        // check proves; it is no Exif value of the page.
        TargetData[Exif::skMain].Remove(ttIPTC);
        Saved[Exif::skMain].Remove(ttIPTC);
    }
    const bool ExifFromSource = HasExifBlock(SourceFile);
    CheckExifCopied(Source, ExifFromSource ? SourceData : TargetData, ExifFromSource ? SourceFile : Target,
                    ExifFromSource, Result, Saved);
    if (ExifFromSource)
        CheckOwnPicture(Source, SourceData, TargetData, Target, Saved);
    CheckXMPCopied(Source, IsTIFF(Target), HasXMPPacket(SourceFile) ? SourceData : TargetData, Saved);
    const bool IPTCFromSource = HasIPTCDatasets(SourceFile) && (IntoJPEG || HasPlaceForIPTC(Target));
    CheckSameIPTC(IPTCFromSource ? SourceFile : Target, Result);
}

void AddCopyStages(std::shared_ptr<const TCopySource> Source, TEditFileOptions& Options) {
    Options.Prepare = [Source](Platform::TMemoryStream& File, Platform::TMemoryStream& Prepared,
                               std::vector<std::string>& Warnings) {
        const TByteSpan Target(File.Memory(), static_cast<std::size_t>(File.Size()));
        if (Exif::SniffContainer(ViewOf(Target)) == Exif::ckJPEG || !IsWritableContainer(ViewOf(Target)))
            SpliceMetadata(Source->Bytes, Target, Prepared, Warnings);
        else
            WriteCopiedBlocks(*Source, Target, Prepared, Warnings);
    };
    Options.CodeContainerEdits = [Source](TByteSpan File, TEditableMetadata Metadata, Exif::TPictureSize,
                                          TEditedItems& Edited) {
        CopyContainerEdits(*Source, File, Metadata, Edited);
    };
    Options.CodeEdits = [Source](TByteSpan File, Exif::TJPEGImageEx& Image, TEditedItems& Edited) {
        CopyEdits(*Source, File, Image, Edited);
    };
    Options.Check = [Source](TByteSpan File, TByteSpan Result) { CheckCopy(*Source, File, Result); };
}

} // namespace Tavo::App
