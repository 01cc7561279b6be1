// Writing side of TExifData: the Exif block as one TIFF structure, the JPEG
// file around it, and the thumbnail.
//
// Layout of a written block (offsets from the TIFF header):
//   header | IFD0 + its values | Exif IFD + values | Interop IFD + values |
//   GPS IFD + values | IFD1 + values + its image data
// Values follow their directory in entry order, each starting at an even
// offset (TIFF 6.0 and Exif word-align them; a fill byte of 0 follows a
// value of odd size). A maker note loaded from a file stays at its old
// offset, because makers store offsets into it that count from the TIFF
// header; a directory that would overlap it moves past its end and the gap
// is zero-filled. IFD1's image data is a new thumbnail, or the bytes loaded
// with IFD1 (a JPEG that may not read, or strips), carried as they were.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.MPF.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

constexpr std::int64_t FirstDirectoryOffset = TiffHeaderSize;
constexpr std::uint16_t JPEGCompression = 6;
constexpr int ThumbnailQualityCap = 90;

std::int64_t DirectorySizeFor(std::int32_t TagCount) {
    return TiffEntrySize * TagCount + 6;
}

std::int64_t Even(std::int64_t Size) {
    return Size + (Size & 1);
}

// Bytes a value takes outside its directory entry with its fill byte (0
// when it fits in the entry).
std::int64_t OutOfLineSize(const TExifTag& Tag) {
    return Tag.DataSize() > 4 ? Even(Tag.DataSize()) : 0;
}

void WriteZeros(TStream& Stream, std::int64_t Count) {
    static const std::uint8_t Zeros[256] = {};
    while (Count > 0) {
        const std::int64_t Chunk = std::min<std::int64_t>(Count, sizeof Zeros);
        Stream.WriteBuffer(Zeros, Chunk);
        Count -= Chunk;
    }
}

constexpr std::uint16_t InchResolutionUnit = 2;
constexpr std::uint16_t SRGBColorSpace = 1;
constexpr std::uint16_t UncalibratedColorSpace = 0xFFFF;

void AddResolutionIfMissing(TExifSection& Section, TTiffFraction X, TTiffFraction Y, std::uint16_t Unit) {
    if (Section.Find(ttXResolution) == nullptr)
        Section.SetFractionValue(ttXResolution, 0, X);
    if (Section.Find(ttYResolution) == nullptr)
        Section.SetFractionValue(ttYResolution, 0, Y);
    if (Section.Find(ttResolutionUnit) == nullptr)
        Section.SetWordValue(ttResolutionUnit, 0, Unit);
}

void AddUndefinedIfMissing(TExifSection& Section, std::uint16_t ID, std::string_view Bytes) {
    if (Section.Find(ID) == nullptr)
        Section.Add(ID, ttUndefined, static_cast<std::int32_t>(Bytes.size()))->SetRawValue(Bytes.data());
}

} // namespace

EExifBlockTooLarge::EExifBlockTooLarge(std::int64_t BlockSize, std::int64_t MaxSize)
    : ETavoExifException(Platform::Format(MaxSize == TExifData::MaxBlockSize ? SExifBlockTooLarge
                                                                             : SExifBlockTooLargeForTiff,
                                          {BlockSize, MaxSize})),
      FBlockSize(BlockSize) {}

// Where each section goes in the block being written.
struct TExifData::TLayout {
    struct TSectionLayout {
        std::int64_t DirectoryOffset = 0;
        std::int64_t DirectorySize = 0; // 0: the section is not written
        std::int64_t DataSize = 0;      // values and image data, each even
        std::int64_t End() const { return DirectoryOffset + DirectorySize + DataSize; }
    };
    struct TRun {
        const std::uint8_t* Bytes;
        std::int64_t Size;
    };

    std::array<TSectionLayout, 6> Sections{};
    // The maker note that keeps its loaded offset, if any.
    TExifTag* MakerNote = nullptr;
    std::int64_t MakerNoteOffset = 0;
    std::int64_t MakerNoteEnd = 0;
    // Values of the note stored right after it, written after it.
    TByteView ValuesAfterNote;
    TMemoryStream Thumbnail;
    // IFD1's image data, written after its values, and the tag that gets
    // the runs' offsets (0: IFD1's entries stay as they are).
    std::vector<TRun> ImageRuns;
    std::uint16_t ImageOffsetsID = 0;

    // Each run starts at an even offset; nothing follows the last one, so it
    // gets no fill byte (a JPEG whose length tag runs past the block's end
    // runs past it by as much as before).
    std::int64_t FillAfterRun(std::size_t Index) const {
        return Index + 1 < ImageRuns.size() ? ImageRuns[Index].Size & 1 : 0;
    }
    std::int64_t ImageDataSize() const {
        std::int64_t Size = 0;
        for (std::size_t I = 0; I < ImageRuns.size(); ++I)
            Size += ImageRuns[I].Size + FillAfterRun(I);
        return Size;
    }
    TSectionLayout& operator[](TExifSectionKind Kind) { return Sections[Kind]; }
    bool Written(TExifSectionKind Kind) const { return Sections[Kind].DirectorySize > 0; }
};

namespace {

// Pointer tags get their values once the offsets are known; until then any
// LONG with one element will do.
void EnsurePointerTag(TExifSection& Section, std::uint16_t ID) {
    TExifTag* Tag = Section.Find(ID);
    if (Tag == nullptr)
        Section.Add(ID, ttLong, 1);
    else if (Tag->DataType() != ttLong || Tag->ElementCount() != 1)
        Tag->UpdateData(ttLong, 1);
}

void SetPointerValue(TExifSection& Section, std::uint16_t ID, std::int64_t Offset) {
    const auto Value = static_cast<std::uint32_t>(Offset);
    Section.Find(ID)->SetRawValue(&Value);
}

// The file carries an ICC profile that is not sRGB: Exif then calls the
// colour space uncalibrated.
bool HasOtherICCProfile(TCustomMemoryStream& JPEGStream) {
    const std::int64_t Start = JPEGStream.Position();
    const TByteView File(static_cast<const std::uint8_t*>(JPEGStream.Memory()) + Start,
                         JPEGStream.Size() - Start);
    const std::vector<std::uint8_t> Profile = ICCProfileBytes(File, FirstImageSegments(File));
    return !Profile.empty() &&
           !ICCProfileNamesSRGB(TByteView(Profile.data(), static_cast<std::int64_t>(Profile.size())));
}

} // namespace

// ---------------------------------------------------------------- SaveToStream

void TExifData::SaveToStream(TStream& Stream) {
    SaveBlockToStream(Stream, MaxBlockSize);
}

void TExifData::SaveBlockToStream(TStream& Stream, std::int64_t MaxSize) {
    if (FRemovePaddingTagsOnSave)
        RemovePaddingTags();
    TLayout Layout;
    PlanLayout(Layout);
    const std::int64_t BlockSize = BlockSizeOf(Layout);
    if (BlockSize > std::min(MaxSize, MaxTiffBlockSize))
        throw EExifBlockTooLarge(BlockSize, std::min(MaxSize, MaxTiffBlockSize));
    WriteLayout(Stream, Layout);
}

void TExifData::Prepare(TLayout& Layout, TExifSectionKind Kind, std::initializer_list<TPointerTag> Pointers) {
    TExifSection& Section = RawSection(Kind);
    for (const TPointerTag& Pointer : Pointers) {
        if (Layout.Written(Pointer.Target) || Pointer.Target == Kind)
            EnsurePointerTag(Section, Pointer.ID);
        else
            Section.Remove(Pointer.ID);
    }
    if (Kind != skMain && Section.Count() == 0)
        return;
    std::int64_t DataSize = 0;
    for (std::int32_t I = 0; I < Section.Count(); ++I)
        DataSize += OutOfLineSize(*Section.Tags(I));
    Layout[Kind].DataSize = DataSize;
    Layout[Kind].DirectorySize = DirectorySizeFor(Section.Count());
}

// A maker note loaded from a block keeps its offset there, corrected by the
// offset schema (tag 59933) an earlier writer left when it moved the note.
void TExifData::PlaceMakerNote(TLayout& Layout) {
    TExifSection& Exif = RawSection(skExif);
    TExifTag* Tag = Exif.Find(ttMakerNote);
    if (Tag == nullptr || Tag->LoadedDataOffset() == 0 || Tag->DataSize() <= 4)
        return;
    const TMakerNoteHome Home = MakerNoteHome(Exif, *Tag);
    const std::int64_t Offset = Home.Offset;
    if (Home.ShiftApplied) {
        // The schema is used up; the note's remembered offset moves with it,
        // so that saving again puts the note at the same place.
        const std::int32_t Zero = 0;
        Exif.Find(ttOffsetSchema)->SetRawValue(&Zero);
        Tag->SetLoadedDataOffset(Offset);
    }
    // A note claiming to start inside the TIFF header cannot stay there.
    if (Offset < FirstDirectoryOffset)
        return;
    Layout.MakerNote = Tag;
    Layout.MakerNoteOffset = Offset;
    Layout.ValuesAfterNote = ValuesAfterMakerNote();
    Layout.MakerNoteEnd =
        Offset + std::max<std::int64_t>(Tag->LoadedDataSize(), Tag->DataSize()) + Layout.ValuesAfterNote.Size();
}

void TExifData::PlanLayout(TLayout& Layout) {
    if (FCompleteNewDirectoriesOnSave)
        CompleteNewDirectories();
    Prepare(Layout, skInterop, {});
    Prepare(Layout, skGPS, {});
    PlaceMakerNote(Layout);
    Prepare(Layout, skExif, {{skInterop, ttInteropOffset}});
    if (Layout.MakerNote != nullptr && Layout.Written(skExif))
        Layout[skExif].DataSize -= OutOfLineSize(*Layout.MakerNote);
    PlanIFD1(Layout);
    Prepare(Layout, skMain, {{skExif, ttExifOffset}, {skGPS, ttGPSOffset}});
    PlaceSections(Layout);
}

// A thumbnail image that is not the one loaded replaces IFD1's image data;
// otherwise an IFD1 read from the file is written with the data it held.
void TExifData::PlanIFD1(TLayout& Layout) {
    TExifSection& IFD1 = RawSection(skThumbnail);
    if (HasThumbnail()) {
        PrepareThumbnail(Layout.Thumbnail);
        if (!IsKeptThumbnail(Layout.Thumbnail)) {
            FKeptThumbnail = {};
            // Tags of a strip thumbnail would describe data that is not written.
            if (HasStripThumbnail(IFD1))
                for (const std::uint16_t ID : StripThumbnailTags)
                    IFD1.Remove(ID);
            IFD1.SetWordValue(ttCompression, 0, JPEGCompression);
            IFD1.SetLongWordValue(ttJPEGInterchangeFormatLength, 0,
                                  static_cast<std::uint32_t>(Layout.Thumbnail.Size()));
            if (FCompleteNewDirectoriesOnSave && !FLoadedSections[skThumbnail])
                CompleteNewIFD1();
            Layout.ImageRuns.push_back(
                {static_cast<const std::uint8_t*>(Layout.Thumbnail.Memory()), Layout.Thumbnail.Size()});
            Layout.ImageOffsetsID = ttJPEGInterchangeFormat;
            Prepare(Layout, skThumbnail, {{skThumbnail, ttJPEGInterchangeFormat}});
            Layout[skThumbnail].DataSize += Layout.ImageDataSize();
            return;
        }
    }
    if (!FKeptThumbnail.Kept() || IFD1.Count() == 0)
        return;
    // The runs are moved only while IFD1 still has the tag that locates them.
    const TExifTag* Offsets = IFD1.Find(FKeptThumbnail.OffsetsID);
    if (FKeptThumbnail.Movable && Offsets != nullptr &&
        Offsets->ElementCount() == static_cast<std::int32_t>(FKeptThumbnail.Runs.size())) {
        for (const std::vector<std::uint8_t>& Run : FKeptThumbnail.Runs)
            Layout.ImageRuns.push_back({Run.data(), static_cast<std::int64_t>(Run.size())});
        Layout.ImageOffsetsID = FKeptThumbnail.OffsetsID;
    }
    Prepare(Layout, skThumbnail, {});
    Layout[skThumbnail].DataSize += Layout.ImageDataSize();
}

// The thumbnail image still holds the JPEG loaded with IFD1 (what follows
// its end-of-image marker there aside).
bool TExifData::IsKeptThumbnail(TMemoryStream& Saved) const {
    if (!FKeptThumbnail.Movable || FKeptThumbnail.OffsetsID != ttJPEGInterchangeFormat ||
        FKeptThumbnail.Runs.size() != 1)
        return false;
    const std::vector<std::uint8_t>& Loaded = FKeptThumbnail.Runs.front();
    return Saved.Size() > 0 && static_cast<std::size_t>(Saved.Size()) <= Loaded.size() &&
           std::memcmp(Saved.Memory(), Loaded.data(), static_cast<std::size_t>(Saved.Size())) == 0;
}

// Directories this object creates get the tags Exif 2.32 requires of them;
// a directory read from the file is left as it was. The colour space is
// sRGB unless the interoperability index names Adobe RGB ("R03") or the
// JPEG file carries an ICC profile of another space (SaveToJPEG), which
// Exif records as uncalibrated.
void TExifData::CompleteNewDirectories() {
    TExifSection& IFD0 = RawSection(skMain);
    TExifSection& Exif = RawSection(skExif);
    TExifSection& GPS = RawSection(skGPS);
    const bool ExifWritten = Exif.Count() > 0 || RawSection(skInterop).Count() > 0;
    if (!FLoadedSections[skMain] && (IFD0.Count() > 0 || ExifWritten || GPS.Count() > 0 || HasThumbnail())) {
        AddResolutionIfMissing(IFD0, TTiffFraction{72, 1}, TTiffFraction{72, 1}, InchResolutionUnit);
        if (IFD0.Find(ttYCbCrPositioning) == nullptr)
            IFD0.SetWordValue(ttYCbCrPositioning, 0, 1); // centred
    }
    if (!FLoadedSections[skExif] && ExifWritten) {
        AddUndefinedIfMissing(Exif, ttExifVersion, "0232");
        if (!DescribesTiffPage())
            AddUndefinedIfMissing(Exif, ttComponentsConfiguration, std::string_view("\1\2\3\0", 4));
        AddUndefinedIfMissing(Exif, ttFlashPixVersion, "0100");
        if (Exif.Find(ttColorSpace) == nullptr)
            Exif.SetWordValue(ttColorSpace, 0,
                              InteropTypeName() == "R03" ? UncalibratedColorSpace : SRGBColorSpace);
    }
    if (!FLoadedSections[skGPS] && GPS.Count() > 0 && GPS.Find(ttGPSVersionID) == nullptr) {
        constexpr std::uint8_t Version[] = {2, 3, 0, 0};
        GPS.Add(ttGPSVersionID, ttByte, 4)->SetRawValue(Version);
    }
}

// A new IFD1 takes IFD0's resolution, or 72 dpi.
void TExifData::CompleteNewIFD1() {
    const TExifSection& IFD0 = RawSection(skMain);
    const TTiffFraction Default{72, 1};
    std::uint32_t Unit = InchResolutionUnit;
    IFD0.TryGetLongWordValue(ttResolutionUnit, 0, Unit);
    AddResolutionIfMissing(RawSection(skThumbnail), IFD0.GetFractionValue(ttXResolution, 0, Default),
                           IFD0.GetFractionValue(ttYResolution, 0, Default),
                           static_cast<std::uint16_t>(Unit));
}

// Offsets in kind order; a section that would overlap the maker note that
// stays in place starts after it. Pointer tags then get their values.
void TExifData::PlaceSections(TLayout& Layout) {
    std::int64_t Next = FirstDirectoryOffset;
    for (int Kind = skMain; Kind <= skThumbnail; ++Kind) {
        auto& Section = Layout.Sections[static_cast<std::size_t>(Kind)];
        Section.DirectoryOffset = Next;
        if (Layout.MakerNote != nullptr && Section.End() > Layout.MakerNoteOffset &&
            Section.DirectoryOffset < Layout.MakerNoteEnd)
            Section.DirectoryOffset = Even(Layout.MakerNoteEnd);
        Next = Section.End();
    }
    if (Layout.Written(skExif))
        SetPointerValue(RawSection(skMain), ttExifOffset, Layout[skExif].DirectoryOffset);
    if (Layout.Written(skGPS))
        SetPointerValue(RawSection(skMain), ttGPSOffset, Layout[skGPS].DirectoryOffset);
    if (Layout.Written(skInterop))
        SetPointerValue(RawSection(skExif), ttInteropOffset, Layout[skInterop].DirectoryOffset);
    if (Layout.Written(skThumbnail) && Layout.ImageOffsetsID != 0)
        SetImageOffsets(Layout, Layout[skThumbnail].End() - Layout.ImageDataSize());
}

// The offsets of IFD1's image data runs keep the tag's SHORT type when it
// had one.
void TExifData::SetImageOffsets(TLayout& Layout, std::int64_t Start) {
    TExifTag* Tag = RawSection(skThumbnail).Find(Layout.ImageOffsetsID);
    const auto Count = static_cast<std::int32_t>(Layout.ImageRuns.size());
    std::vector<std::uint32_t> Offsets;
    for (std::size_t I = 0; I < Layout.ImageRuns.size(); ++I) {
        Offsets.push_back(static_cast<std::uint32_t>(Start));
        Start += Layout.ImageRuns[I].Size + Layout.FillAfterRun(I);
    }
    if (Tag->DataType() == ttShort && Tag->ElementCount() == Count) {
        const std::vector<std::uint16_t> Words(Offsets.begin(), Offsets.end());
        Tag->UpdateData(ttShort, Count, Words.data());
    } else {
        Tag->UpdateData(ttLong, Count, Offsets.data());
    }
}

std::int64_t TExifData::BlockSizeOf(const TLayout& Layout) const {
    std::int64_t Size = FirstDirectoryOffset;
    for (int Kind = skMain; Kind <= skThumbnail; ++Kind)
        if (Layout.Written(static_cast<TExifSectionKind>(Kind)))
            Size = std::max(Size, Layout.Sections[static_cast<std::size_t>(Kind)].End());
    if (Layout.MakerNote != nullptr)
        Size = std::max(Size, Layout.MakerNoteOffset + Layout.MakerNote->DataSize() + Layout.ValuesAfterNote.Size());
    return Size;
}

// Everything is written front to back, so any stream will do and the gaps
// are zero whatever the stream held before.
void TExifData::WriteLayout(TStream& Stream, TLayout& Layout) {
    struct TPiece {
        std::int64_t Offset;
        std::function<void()> Write;
    };
    std::vector<TPiece> Pieces;
    for (int Kind = skMain; Kind <= skThumbnail; ++Kind) {
        const auto SectionKind = static_cast<TExifSectionKind>(Kind);
        if (Layout.Written(SectionKind))
            Pieces.push_back({Layout[SectionKind].DirectoryOffset,
                              [&, SectionKind] { WriteSection(Stream, Layout, SectionKind); }});
    }
    if (Layout.MakerNote != nullptr)
        Pieces.push_back({Layout.MakerNoteOffset, [&] {
                              Stream.WriteBuffer(Layout.MakerNote->Data(), Layout.MakerNote->DataSize());
                              Stream.WriteBuffer(Layout.ValuesAfterNote.Data(), Layout.ValuesAfterNote.Size());
                          }});
    std::stable_sort(Pieces.begin(), Pieces.end(),
                     [](const TPiece& A, const TPiece& B) { return A.Offset < B.Offset; });

    const std::int64_t Start = Stream.Position();
    WriteTiffHeader(Stream, ByteOrder(), static_cast<std::uint32_t>(Layout[skMain].DirectoryOffset));
    for (const TPiece& Piece : Pieces) {
        const std::int64_t Gap = Start + Piece.Offset - Stream.Position();
        Platform::Assert(Gap >= 0, "Exif block pieces overlap");
        WriteZeros(Stream, Gap);
        Piece.Write();
    }
}

void TExifData::WriteSection(TStream& Stream, TLayout& Layout, TExifSectionKind Kind) {
    TExifSection& Section = RawSection(Kind);
    const TTiffByteOrder Order = ByteOrder();
    const auto& Place = Layout[Kind];
    WriteWord(Stream, static_cast<std::uint16_t>(Section.Count()), Order);
    std::int64_t DataOffset = Place.DirectoryOffset + Place.DirectorySize;
    for (std::int32_t I = 0; I < Section.Count(); ++I) {
        const TExifTag& Tag = *Section.Tags(I);
        if (&Tag == Layout.MakerNote) {
            Tag.WriteEntry(Stream, Order, static_cast<std::uint32_t>(Layout.MakerNoteOffset));
            continue;
        }
        Tag.WriteEntry(Stream, Order, static_cast<std::uint32_t>(DataOffset));
        DataOffset += OutOfLineSize(Tag);
    }
    const bool ChainsToIFD1 = Kind == skMain && Layout.Written(skThumbnail);
    WriteLongWord(Stream, ChainsToIFD1 ? static_cast<std::uint32_t>(Layout[skThumbnail].DirectoryOffset) : 0,
                  Order);
    for (std::int32_t I = 0; I < Section.Count(); ++I) {
        const TExifTag& Tag = *Section.Tags(I);
        if (&Tag == Layout.MakerNote || Tag.DataSize() <= 4)
            continue;
        Tag.WriteOffsettedData(Stream, Order);
        WriteZeros(Stream, Tag.DataSize() & 1);
    }
    if (Kind == skThumbnail)
        for (std::size_t I = 0; I < Layout.ImageRuns.size(); ++I) {
            Stream.WriteBuffer(Layout.ImageRuns[I].Bytes, Layout.ImageRuns[I].Size);
            WriteZeros(Stream, Layout.FillAfterRun(I));
        }
}

// ---------------------------------------------------------------- SaveToJPEG

bool TExifData::CreatesExifDirectory() const {
    return FCompleteNewDirectoriesOnSave && !FLoadedSections[skExif] &&
           (RawSection(skExif).Count() > 0 || RawSection(skInterop).Count() > 0);
}

void TExifData::CompleteNewExifDirectory(std::int64_t Width, std::int64_t Height, bool OtherICCProfile) {
    if (!CreatesExifDirectory())
        return;
    TExifSection& Exif = RawSection(skExif);
    // A dimension the caller gave stays; the other one comes from the
    // picture, since the directory requires both.
    if (!DescribesTiffPage() && Width >= 0 && Height >= 0 && Width <= 0xFFFFFFFF && Height <= 0xFFFFFFFF) {
        if (Exif.Find(ttExifImageWidth) == nullptr)
            SetWordOrLong(ttExifImageWidth, TWordOrLongValue::From(static_cast<std::uint32_t>(Width)), false);
        if (Exif.Find(ttExifImageHeight) == nullptr)
            SetWordOrLong(ttExifImageHeight, TWordOrLongValue::From(static_cast<std::uint32_t>(Height)), false);
    }
    if (Exif.Find(ttColorSpace) == nullptr && OtherICCProfile)
        Exif.SetWordValue(ttColorSpace, 0, UncalibratedColorSpace);
}

void TExifData::SaveToJPEG(TCustomMemoryStream& JPEGStream, TStream& Output) {
    TExifSection& Exif = RawSection(skExif);
    const bool HasPixelDimensions =
        Exif.Find(ttExifImageWidth) != nullptr || Exif.Find(ttExifImageHeight) != nullptr;
    // An Exif directory this object creates in a JPEG file also requires
    // the picture's size.
    const bool NewExifDirectory = CreatesExifDirectory();
    // The size a new directory requires is the Exif directory's own: with
    // updates off (an edit), the XMP copies stay as the file had them.
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    if ((FUpdatePixelDimensionsOnSave && HasPixelDimensions) || (NewExifDirectory && !HasPixelDimensions))
        UpdatePixelDimensions(JPEGStream, FUpdatePixelDimensionsOnSave);
    else if (NewExifDirectory && FindJPEGFrameSize(JPEGStream, Width, Height))
        CompleteNewExifDirectory(Width, Height, false); // the dimension not given
    if (NewExifDirectory && Exif.Find(ttColorSpace) == nullptr && HasOtherICCProfile(JPEGStream))
        Exif.SetWordValue(ttColorSpace, 0, UncalibratedColorSpace);
    // An edited extension names its new GUID in the main packet, so it is
    // laid out before the main packet is written.
    const std::optional<TXMPExtensionRewrite> Extension = ExtendedXMP().PrepareRewrite();
    WriteFollowingMPIndex(JPEGStream, Output, [this, &Extension](TCustomMemoryStream& In, TStream& Out) {
        RewriteApp1Segments(In, Out, this, &XMPPacket(), Extension ? &*Extension : nullptr);
    });
}

void TExifData::SaveToJPEG(TStream& JPEGStream, TStream& Output) {
    TMemoryStream Copy;
    SaveToJPEG(InMemory(JPEGStream, Copy), Output);
}

// The size of the picture from its first frame header.
void TExifData::UpdatePixelDimensions(TCustomMemoryStream& JPEGStream, bool Mirror) {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    if (!FindJPEGFrameSize(JPEGStream, Width, Height))
        return;
    SetWordOrLong(ttExifImageWidth, TWordOrLongValue::From(Width), Mirror);
    SetWordOrLong(ttExifImageHeight, TWordOrLongValue::From(Height), Mirror);
}

// ---------------------------------------------------------------- thumbnail

std::span<const std::uint16_t> RequiredNewDirectoryTags(TExifSectionKind Kind, bool TiffPage) {
    static constexpr auto IFD0 = FlaggedTagIDs<tfRequiredInNew, skMain>();
    // The pixel dimensions come from the frame header (SaveToJPEG).
    static constexpr auto Exif = FlaggedTagIDs<tfRequiredInNew, skExif>();
    static const std::vector<std::uint16_t> TiffPageExif = [] {
        std::vector<std::uint16_t> IDs;
        for (const std::uint16_t ID : Exif)
            if (ID != ttComponentsConfiguration && ID != ttExifImageWidth && ID != ttExifImageHeight)
                IDs.push_back(ID);
        return IDs;
    }();
    static constexpr auto GPS = FlaggedTagIDs<tfRequiredInNew, skGPS>();
    static constexpr auto IFD1 = FlaggedTagIDs<IFD1FormOf(tfRequiredInNew), skMain>();
    switch (Kind) {
    case skMain:
        return IFD0;
    case skExif:
        if (TiffPage)
            return TiffPageExif;
        return Exif;
    case skGPS:
        return GPS;
    case skThumbnail:
        return IFD1;
    default:
        return {};
    }
}

bool HasStripThumbnail(const TExifSection& IFD1) {
    return IFD1.Find(ttStripOffsets) != nullptr || IFD1.Find(ttStripByteCounts) != nullptr ||
           IFD1.Find(ttTileOffsets) != nullptr || IFD1.Find(ttTileByteCounts) != nullptr;
}

TJPEGImage& TExifData::Thumbnail() {
    if (FThumbnailImage == nullptr) {
        FThumbnailImage = std::make_unique<TJPEGImage>();
        BindThumbnail();
    }
    return *FThumbnailImage;
}

void TExifData::BindThumbnail() {
    FThumbnailImage->SetOnChange([this](TObject* Sender) { ThumbnailChanged(Sender); });
}

void TExifData::SetThumbnail(TJPEGImage* Value) {
    // The caller chose the thumbnail: what IFD1 held is not written back.
    FKeptThumbnail = {};
    if (Value == nullptr || Value->Empty()) {
        FThumbnailImage.reset();
        return;
    }
    if (Value != FThumbnailImage.get())
        Thumbnail().Assign(Value);
}

void TExifData::ThumbnailChanged(TObject* Sender) {
    ThumbnailModified();
    Changed(nullptr);
    if (FThumbnailImage == nullptr || Sender != static_cast<TObject*>(FThumbnailImage.get()))
        return;
    TExifSection& IFD1 = RawSection(skThumbnail);
    if (IFD1.Find(ttImageWidth) == nullptr && IFD1.Find(ttImageHeight) == nullptr)
        return;
    IFD1.SetWordValue(ttImageWidth, 0, static_cast<std::uint16_t>(FThumbnailImage->Width()));
    IFD1.SetWordValue(ttImageHeight, 0, static_cast<std::uint16_t>(FThumbnailImage->Height()));
}

void TExifData::StandardizeThumbnail() {
    if (!HasThumbnail())
        return;
    const int Width = FThumbnailImage->Width();
    const int Height = FThumbnailImage->Height();
    if (Width <= StandardThumbnailWidth && Height <= StandardThumbnailHeight)
        return;
    const double Ratio = static_cast<double>(Width) / Height;
    std::int64_t NewWidth = 0;
    std::int64_t NewHeight = 0;
    if (Height < Width) {
        NewWidth = StandardThumbnailWidth;
        NewHeight = Platform::Round(StandardThumbnailWidth / Ratio);
        if (NewHeight > StandardThumbnailHeight) {
            NewHeight = StandardThumbnailHeight;
            NewWidth = Platform::Round(StandardThumbnailHeight * Ratio);
        }
    } else {
        NewHeight = StandardThumbnailHeight;
        NewWidth = Platform::Round(StandardThumbnailHeight * Ratio);
        if (NewWidth > StandardThumbnailWidth) {
            NewWidth = StandardThumbnailWidth;
            NewHeight = Platform::Round(StandardThumbnailWidth / Ratio);
        }
    }
    // A very thin picture would round to no pixels at all.
    NewWidth = std::max<std::int64_t>(NewWidth, 1);
    NewHeight = std::max<std::int64_t>(NewHeight, 1);
    Platform::TBitmap Bitmap(static_cast<int>(NewWidth), static_cast<int>(NewHeight));
    Bitmap.Canvas().StretchDraw(Platform::Rect(0, 0, static_cast<int>(NewWidth), static_cast<int>(NewHeight)),
                                FThumbnailImage.get());
    FThumbnailImage->Assign(&Bitmap);
}

// The thumbnail's JPEG bytes without anything after its end-of-image marker,
// shrunk and recompressed when too large to store, unless that is off.
void TExifData::PrepareThumbnail(TMemoryStream& Bytes) {
    const auto SaveImage = [this, &Bytes] {
        Bytes.Clear();
        Bytes.SetPosition(0);
        FThumbnailImage->SaveToStream(Bytes);
        Bytes.SetPosition(0);
        Bytes.SetSize(GetJPEGDataSize(Bytes, false));
    };
    SaveImage();
    if (Bytes.Size() <= MaxThumbnailSize || !FShrinkLargeThumbnailOnSave)
        return;
    StandardizeThumbnail();
    if (FThumbnailImage->CompressionQuality() > ThumbnailQualityCap)
        FThumbnailImage->SetCompressionQuality(ThumbnailQualityCap);
    SaveImage();
    Platform::Assert(Bytes.Size() <= MaxThumbnailSize, "Thumbnail too large to store (Tavo.Exif)");
}

void TExifData::RemovePaddingTags() {
    for (TExifSection* Section : *this)
        Section->RemovePaddingTag();
}

} // namespace Tavo::Exif
