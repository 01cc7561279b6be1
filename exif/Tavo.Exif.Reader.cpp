// Loading side of TExifData: JPEG, Photoshop, TIFF, PNG and WebP files, single Exif
// blocks, and copies from another data object.
#include <algorithm>

#include "exif/Tavo.Exif.BaseUtils.Adobe.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

// Loading runs inside one update bracket that ends without a change event and
// with Modified cleared, also when an exception passes.
class TLoadBracket {
public:
    explicit TLoadBracket(TCustomExifData& Data) : FData(Data) { FData.BeginUpdate(); }
    ~TLoadBracket() {
        FData.SetChangedWhileUpdating(false);
        FData.EndUpdate();
        FData.SetModified(false);
    }
    TLoadBracket(const TLoadBracket&) = delete;
    TLoadBracket& operator=(const TLoadBracket&) = delete;

private:
    TCustomExifData& FData;
};

// Pointer tags that link the sections of an Exif block, in loading order.
struct TSubDirectoryLink {
    TExifSectionKind Owner;
    std::uint16_t ID;
    TExifSectionKind Target;
};

constexpr TSubDirectoryLink SubDirectoryLinks[] = {
    {skMain, ttExifOffset, skExif},
    {skMain, ttGPSOffset, skGPS},
    {skExif, ttInteropOffset, skInterop},
};

// Skips the 6-byte "Exif\0\0" header when it is there.
bool SkipExifHeader(TStream& Stream) {
    return TryReadHeader(Stream, ExifHeader);
}

} // namespace

// ---------------------------------------------------------------- entry points

bool TExifData::LoadFromGraphic(TStream& Stream) {
    TLoadBracket Bracket(*this);
    Clear(true);
    FContainerProblems.clear();
    FPageStructure->Clear();
    switch (SniffContainer(Stream)) {
    case ckJPEG:
        LoadFromJPEG(Stream);
        return true;
    case ckPSD:
        LoadFromPSD(Stream);
        return true;
    case ckTIFF:
        ReadExifBlock(Stream, true);
        return true;
    case ckHEIF:
        LoadFromHEIF(Stream);
        return true;
    case ckPNG:
    case ckWebP:
    case ckJXL:
        LoadFromReadOnlyContainer(Stream);
        return true;
    case ckUnknown:
        break;
    }
    return false;
}

bool TExifData::LoadFromGraphic(const std::string& FileName) {
    Platform::TFileStream Stream(FileName, Platform::fmOpenRead);
    return LoadFromGraphic(Stream);
}

void TExifData::LoadFromStream(TStream& Stream) {
    TLoadBracket Bracket(*this);
    Clear(false);
    FPageStructure->Clear();
    ReadExifBlock(Stream, false);
}

// The first Exif block and the first XMP block win; later ones are skipped.
// The XMP block is parsed when the packet is first used, and so are the
// segments of extended XMP, which are all kept.
void TExifData::LoadFromJPEG(TStream& Stream) {
    TFirstApp1Blocks App1;
    for (const IFoundJPEGSegmentPtr& Segment : ParseJPEGHeader(Stream, TJPEGMarkers{jmApp1})) {
        const TFirstApp1Blocks::TRole Role = App1.Take(*Segment);
        if (Role == TFirstApp1Blocks::arExif) {
            TCustomMemoryStream& Data = Segment->GetData();
            Data.SetPosition(0);
            ReadExifBlock(Data, false);
        } else if (Role == TFirstApp1Blocks::arXMP) {
            XMPPacket().SetDataToLazyLoad(Segment);
        } else if (IsXMPExtensionSegment(ViewOf(Segment->GetData()))) {
            ExtendedXMP().AddSegment(Segment);
        }
    }
}

void TExifData::LoadFromPSD(TStream& Stream) {
    bool ExifTaken = false;
    bool XMPTaken = false;
    TPSDInfo Info;
    for (const IAdobeResBlockPtr& Block : ParsePSDHeader(Stream, Info)) {
        if (!ExifTaken && Block->IsExifBlock(true)) {
            ExifTaken = true;
            TCustomMemoryStream& Data = Block->GetData();
            Data.SetPosition(0);
            ReadExifBlock(Data, false);
        } else if (!XMPTaken && Block->IsXMPBlock(true)) {
            XMPTaken = true;
            XMPPacket().SetDataToLazyLoad(Block);
        }
    }
}

// The Exif item and the XMP item of a HEIF file are read from copies of
// their bytes (an item may lie in several extents); a structure that does
// not read raises EInvalidHEIFData.
void TExifData::LoadFromHEIF(TStream& Stream) {
    Platform::TMemoryStream Copy;
    TCustomMemoryStream& Memory = InMemory(Stream, Copy);
    const TByteView File(Memory.Memory() + Memory.Position(), Memory.Size() - Memory.Position());
    const THEIFLayout Layout = ReadHEIFLayout(File);
    if (!Layout.Exif.empty()) {
        const IMetadataBlockPtr Block = HEIFBlock(File, Layout.Exif);
        ReadExifBlock(Block->GetData(), false);
    }
    if (!Layout.XMP.empty())
        XMPPacket().SetDataToLazyLoad(HEIFBlock(File, Layout.XMP));
}

// The first Exif block and the first XMP block win, as in JPEG files.
void TExifData::LoadFromReadOnlyContainer(TStream& Stream) {
    TMemoryStream Copy;
    TCustomMemoryStream& Bytes = InMemory(Stream, Copy);
    TContainerReading Reading = ReadContainerBlocks(ViewOf(Bytes).From(Bytes.Position()));
    FContainerProblems = std::move(Reading.Problems);
    bool ExifTaken = false;
    bool XMPTaken = false;
    for (TReadBlock& Block : Reading.Blocks) {
        if (Block.Kind == mbExif && !ExifTaken) {
            ExifTaken = true;
            TUserMemoryStream Data(Block.Payload.data(), static_cast<std::int64_t>(Block.Payload.size()));
            ReadExifBlock(Data, false);
        } else if (Block.Kind == mbXMP && !XMPTaken) {
            XMPTaken = true;
            auto Packet = std::make_shared<TMetadataBlock>();
            Packet->Data().WriteBuffer(Block.Payload.data(), static_cast<std::int64_t>(Block.Payload.size()));
            Packet->Data().SetReadOnly(true);
            XMPPacket().SetDataToLazyLoad(Packet);
        }
    }
}

// ---------------------------------------------------------------- block reader

void TExifData::ReadExifBlock(TStream& Stream, bool IsTiffFile) {
    if (SkipExifHeader(Stream))
        IsTiffFile = false;
    TLoadBracket Bracket(*this);
    const std::int64_t BlockStart = Stream.Position();
    const ITiffParserPtr Parser = ParseTiff(Stream);
    SetByteOrder(Parser->ByteOrder());
    for (const IFoundTiffDirectoryPtr& Directory : Parser->GetEnumerator()) {
        if (Directory->Index() == 0) {
            RawSection(skMain).Load(*Directory, IsTiffFile);
            if (IsTiffFile)
                FPageStructure->LoadPageStructure(*Directory);
            FLoadedSections[skMain] = true;
            LoadEmbeddedBlocks(*Directory, IsTiffFile);
            continue;
        }
        // In a multi-page TIFF file the second directory is a page, not a thumbnail.
        if (IsTiffFile && !Directory->IsExifThumbnailDirectory())
            break;
        RawSection(skThumbnail).Load(*Directory, IsTiffFile);
        FLoadedSections[skThumbnail] = true;
        LoadThumbnail(*Directory);
        // A TIFF file's pages are not written through this object.
        if (!IsTiffFile)
            KeepThumbnailData(*Directory);
        break;
    }
    LoadSubDirectories(*Parser, IsTiffFile);
    ChooseMakerNoteClass();
    // A TIFF file may be far larger than its metadata: it is not copied.
    if (!IsTiffFile)
        KeepBlockAroundMakerNote(Stream, BlockStart);
}

// IPTC records (tag 33723) and an XMP packet (tag 700) of IFD0 are kept to be
// parsed on first use. An XMP packet already found in its own JPEG segment
// takes precedence over tag 700, except in a TIFF file.
void TExifData::LoadEmbeddedBlocks(IFoundTiffDirectory& Directory, bool IsTiffFile) {
    ITiffTagPtr Tag;
    if (Directory.FindTag(ttIPTC, Tag) && Tag->IsIPTCBlock(true))
        EmbeddedIPTC().SetDataToLazyLoad(Tag);
    TXMPPacket& Packet = XMPPacket();
    const bool LookForXMP = IsTiffFile || (Packet.DataToLazyLoad() == nullptr && Packet.SchemaCount() == 0);
    if (LookForXMP && Directory.FindTag(ttXMP, Tag) && Tag->IsXMPBlock(true))
        Packet.SetDataToLazyLoad(Tag);
}

// A directory may hold a pointer tag twice, a malformed copy (the wrong
// type) before a good one; the first copy the parser accepts is followed,
// as other readers do, and the copies before it, which lead nowhere, are
// dropped: a save writes one pointer, and would otherwise write it into the
// first copy and leave the good one pointing at the old offset. A pointer
// that leads to a directory the parser rejects leaves the target empty and
// marked as not read; offset 0 stands for no directory at all.
void TExifData::LoadSubDirectories(ITiffParser& Parser, bool IsTiffFile) {
    for (const auto& Link : SubDirectoryLinks) {
        TExifSection& Owner = RawSection(Link.Owner);
        std::int32_t First = 0;
        if (!Owner.FindIndex(Link.ID, First))
            continue;
        IFoundTiffDirectoryPtr Rejected;
        for (std::int32_t Index = First; Index < Owner.Count() && Owner.Tags(Index)->ID() == Link.ID; ++Index) {
            TExifTag& Pointer = *Owner.Tags(Index);
            IFoundTiffDirectoryPtr Directory;
            if (Parser.ParseSubDirectory(Pointer, Directory)) {
                RawSection(Link.Target).Load(*Directory, IsTiffFile);
                FLoadedSections[Link.Target] = true;
                DropCopiesBefore(Owner, First, Index);
                Rejected.reset();
                break;
            }
            if (Rejected == nullptr && Pointer.DataSize() == 4 &&
                !std::all_of(Pointer.Data(), Pointer.Data() + 4, [](std::uint8_t Byte) { return Byte == 0; }))
                Rejected = Parser.ReadSubDirectory(Pointer);
        }
        if (Rejected != nullptr)
            RawSection(Link.Target).MarkDirectoryUnread(*Rejected);
    }
}

void TExifData::DropCopiesBefore(TExifSection& Owner, std::int32_t First, std::int32_t Followed) {
    for (std::int32_t Index = Followed; Index-- > First;)
        Owner.Delete(Index);
    Owner.SetModified(false);
}

// The image's change handler stays detached while it is filled, so loading
// does not count as a change of the thumbnail.
void TExifData::LoadThumbnail(IFoundTiffDirectory& Directory) {
    TJPEGImage& Image = Thumbnail();
    Image.SetOnChange(nullptr);
    if (Directory.TryLoadExifThumbnail(Image))
        BindThumbnail();
    else
        FThumbnailImage.reset();
}

// IFD1's image data is kept as the block holds it, whether or not it reads
// as a thumbnail: a JPEG (513/514) first, else strips (273/279) or tiles
// (324/325). Runs that do not lie inside the block are not held.
void TExifData::KeepThumbnailData(IFoundTiffDirectory& Directory) {
    constexpr std::pair<std::uint16_t, std::uint16_t> Pairs[] = {
        {ttJPEGInterchangeFormat, ttJPEGInterchangeFormatLength},
        {ttStripOffsets, ttStripByteCounts},
        {ttTileOffsets, ttTileByteCounts},
    };
    const TExifSection& IFD1 = RawSection(skThumbnail);
    for (const auto& [OffsetsID, CountsID] : Pairs) {
        const TExifTag* Offsets = IFD1.Find(OffsetsID);
        if (Offsets == nullptr)
            continue;
        FKeptThumbnail.OffsetsID = OffsetsID;
        FKeptThumbnail.ByteCountsID = CountsID;
        const TExifTag* Counts = IFD1.Find(CountsID);
        const std::int32_t Runs = Offsets->ElementCount();
        // New offsets are written as SHORT or LONG, whichever the tag was.
        if (Runs <= 0 || Counts == nullptr || Counts->ElementCount() != Runs ||
            (Offsets->DataType() != ttShort && Offsets->DataType() != ttLong))
            return;
        TStream& Stream = Directory.Parser()->Stream();
        const std::int64_t Base = Directory.Parser()->BasePosition();
        const std::int64_t Limit = Stream.Size() - Base;
        std::vector<std::vector<std::uint8_t>> Held;
        for (std::int32_t I = 0; I < Runs; ++I) {
            std::uint32_t Offset = 0;
            std::uint32_t Count = 0;
            if (!IFD1.TryGetLongWordValue(OffsetsID, I, Offset) ||
                !IFD1.TryGetLongWordValue(CountsID, I, Count))
                return;
            // A run of no bytes is kept wherever it claims to be. A JPEG
            // thumbnail whose length runs past the block's end keeps what
            // the block holds of it (written last, it runs past the new
            // block's end as far); a strip must lie inside.
            if (Count == 0) {
                Held.emplace_back();
                continue;
            }
            if (Offset < TiffHeaderSize || Offset >= Limit)
                return;
            if (Count > Limit - Offset) {
                if (OffsetsID != ttJPEGInterchangeFormat)
                    return;
                Count = static_cast<std::uint32_t>(Limit - Offset);
            }
            // A thumbnail that read as a JPEG beyond a shorter length tag
            // keeps all of its bytes, so that it reads so again.
            if (OffsetsID == ttJPEGInterchangeFormat && HasThumbnail() && FThumbnailImage->Data()) {
                const auto Read = static_cast<std::int64_t>(FThumbnailImage->Data()->size());
                Count =
                    static_cast<std::uint32_t>(std::min(Limit - Offset, std::max<std::int64_t>(Count, Read)));
            }
            std::vector<std::uint8_t>& Run = Held.emplace_back(Count);
            Stream.SetPosition(Base + Offset);
            Stream.ReadBuffer(Run.data(), Count);
        }
        FKeptThumbnail.Runs = std::move(Held);
        FKeptThumbnail.Movable = true;
        return;
    }
}

// Only the class is chosen here; the note is read when first used.
void TExifData::ChooseMakerNoteClass() {
    const TExifTag* Tag = RawSection(skExif).Find(ttMakerNote);
    if (Tag != nullptr)
        SetMakerNoteClass(DetectMakerNoteClass(*Tag));
}

// A copy of the block (an APP1 segment's worth at most in a JPEG file):
// notes whose values may lie outside their own bytes are read from it later,
// and values stored just after a note are carried with it on a save.
void TExifData::KeepBlockAroundMakerNote(TStream& Stream, std::int64_t BlockStart) {
    const TExifTag* Tag = RawSection(skExif).Find(ttMakerNote);
    if (Tag == nullptr || Tag->LoadedDataOffset() == 0)
        return;
    auto Block = std::make_shared<TLoadedExifBlock>();
    Stream.SetPosition(BlockStart);
    Block->Bytes.resize(static_cast<std::size_t>(BytesLeft(Stream)));
    Stream.ReadBuffer(Block->Bytes.data(), static_cast<std::int64_t>(Block->Bytes.size()));
    Block->NoteOffset = Tag->LoadedDataOffset();
    SetLoadedExifBlock(std::move(Block));
}

// ---------------------------------------------------------------- assign

void TExifData::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        Clear(true);
        return;
    }
    auto* Other = dynamic_cast<TCustomExifData*>(Source);
    if (Other == nullptr) {
        TCustomExifData::Assign(Source);
        return;
    }
    if (Other == this)
        return;
    TExifUpdateBracket Bracket(this);
    for (int Kind = FirstExifSectionKind; Kind <= LastExifSectionKind; ++Kind) {
        const auto SectionKind = static_cast<TExifSectionKind>(Kind);
        Sections(SectionKind)->Assign(Other->Sections(SectionKind));
        // A copy of a file's directory is not one this object creates.
        FLoadedSections[SectionKind] = Other->SectionLoaded(SectionKind);
    }
    // IFD1 is written back with the image data it was loaded with.
    FKeptThumbnail = Other->KeptThumbnailData();
}

} // namespace Tavo::Exif
