#include "exif/Tavo.Exif.Containers.h"

#include <algorithm>
#include <set>

#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.HEIF.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.JXL.h"
#include "exif/Tavo.Exif.PNG.h"
#include "exif/Tavo.Exif.PSD.h"
#include "exif/Tavo.Exif.ReadOnlyContainer.h"
#include "exif/Tavo.Exif.WebP.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "exif/Tavo.Exif.TiffWriter.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

std::string_view ContainerName(TContainerKind Kind) {
    static constexpr std::string_view Names[] = {"unknown", "JPEG", "TIFF", "Photoshop", "HEIF", "PNG", "WebP", "JPEG XL"};
    return Kind < std::size(Names) ? Names[Kind] : Names[ckUnknown];
}

std::string_view MetadataBlockName(TMetadataBlockKind Kind) {
    static constexpr std::string_view Names[] = {"Exif", "XMP", "ICC profile", "IPTC"};
    return Names[Kind < std::size(Names) ? Kind : mbExif];
}

namespace {

// PNG, WebP and JPEG XL tell themselves by their first 12 bytes.
TContainerKind SniffReadOnlyContainer(Platform::TStream& Stream) {
    std::uint8_t Head[12] = {};
    const std::int64_t Start = Stream.Position();
    const std::int64_t Got = Stream.Read(Head, sizeof Head);
    Stream.SetPosition(Start);
    const TByteView View(Head, Got);
    if (HasPNGSignature(View))
        return ckPNG;
    if (HasWebPSignature(View))
        return ckWebP;
    if (HasJXLSignature(View))
        return ckJXL;
    return ckUnknown;
}

} // namespace

TContainerKind SniffContainer(Platform::TStream& Stream) {
    TTiffByteOrder Order = boLittleEndian;
    if (HasJPEGHeader(Stream))
        return ckJPEG;
    if (HasPSDHeader(Stream))
        return ckPSD;
    if (HasTiffHeader(Stream, Order))
        return ckTIFF;
    if (HasHEIFHeader(Stream))
        return ckHEIF;
    return SniffReadOnlyContainer(Stream);
}

TContainerKind SniffContainer(TByteView File) {
    TUserMemoryStream Stream(File.Data(), File.Size());
    return SniffContainer(Stream);
}

void TMetadataContainer::ReplaceBlocks(TExifData*, TIPTCData*, Platform::TStream&) const {
    Platform::Assert(false, "this container's blocks are not written anew");
}

void TMetadataContainer::WriteBlocks(const TNewBlocks&, Platform::TStream&) const {
    Platform::Assert(false, "this container's blocks are not written through WriteBlocks");
}

bool CanReplaceBlocksIn(TContainerKind Kind) {
    return Kind == ckJPEG;
}

namespace {

TByteRange RangeOf(const TJPEGSegmentInfo& Segment) {
    return {Segment.DataOffset, Segment.DataSize};
}

// ---------------------------------------------------------------- JPEG

class TJPEGContainer final : public TMetadataContainer {
public:
    explicit TJPEGContainer(TByteView File) : TMetadataContainer(File), FLayout(File) {}

    TContainerKind Kind() const override { return ckJPEG; }

    std::vector<TContainerBlock> Blocks() const override {
        std::vector<TContainerBlock> Blocks;
        for (const TJPEGLayoutSegment& Segment : FLayout.Segments()) {
            switch (Segment.Kind) {
            case jkExif:
                Blocks.push_back({mbExif, RangeOf(Segment.Info)});
                break;
            case jkXMP:
                Blocks.push_back({mbXMP, RangeOf(Segment.Info)});
                break;
            case jkICC:
                Blocks.push_back({mbICC, RangeOf(Segment.Info)});
                break;
            case jkPhotoshop:
                Blocks.push_back({mbIPTC, RangeOf(Segment.Info)});
                break;
            default:
                break;
            }
        }
        return Blocks;
    }

    std::vector<TByteRange> PictureData() const override {
        std::vector<TByteRange> Ranges;
        for (const TJPEGScan& Scan : FLayout.Scans())
            Ranges.push_back({Scan.EntropyStart, Scan.EntropyEnd - Scan.EntropyStart});
        return Ranges;
    }

    bool CanReplaceBlocks() const override { return true; }

    // The Exif writer writes the Exif and XMP segments, the IPTC writer the
    // APP13 segments; each carries every other byte as it stands.
    void ReplaceBlocks(TExifData* Exif, TIPTCData* IPTC, Platform::TStream& Out) const override {
        TUserMemoryStream In(File().Data(), File().Size());
        if (Exif == nullptr && IPTC == nullptr) {
            Out.WriteBuffer(File().Data(), File().Size());
            return;
        }
        if (IPTC == nullptr) {
            Exif->SaveToJPEG(In, Out);
            return;
        }
        if (Exif == nullptr) {
            IPTC->SaveToJPEG(In, Out);
            return;
        }
        Platform::TMemoryStream WithExif;
        Exif->SaveToJPEG(In, WithExif);
        WithExif.SetPosition(0);
        IPTC->SaveToJPEG(WithExif, Out);
    }

private:
    TJPEGLayout FLayout;
};

// ---------------------------------------------------------------- TIFF

// The values of an offset or size tag of SHORT or LONG elements, as many
// as its data holds (the tag's data is in machine order).
std::vector<std::int64_t> UnsignedValues(ITiffTag& Tag) {
    std::vector<std::int64_t> Values;
    const TByteView Data = ViewOf(Tag.GetData()).WithByteOrder(MachineByteOrder);
    const std::int64_t Size = Tag.DataType() == ttShort ? 2 : Tag.DataType() == ttLong ? 4 : 0;
    if (Size == 0)
        return Values;
    const std::int64_t Count = std::min<std::int64_t>(Tag.ElementCount(), Data.Size() / Size);
    for (std::int64_t I = 0; I < Count; ++I)
        Values.push_back(Size == 2 ? std::int64_t{Data.Word(2 * I)} : std::int64_t{Data.LongWord(4 * I)});
    return Values;
}

// The first tag of ID in Directory, also where the entries are out of
// order (FindTag stops at the first higher ID; readers such as exiftool do
// not, and a rewrite puts the entries in order).
bool FindTagInAnyOrder(ITiffDirectory& Directory, std::uint16_t ID, ITiffTagPtr& Found) {
    if (Directory.FindTag(ID, Found))
        return true;
    for (ITiffTagPtr Tag : Directory)
        if (Tag->ID() == ID) {
            Found = Tag;
            return true;
        }
    return false;
}

// The image data that Directory's strips or tiles describe, as far as the
// file holds it; false when some of it lies outside the file or in its
// header.
bool AddImageData(TByteView File, ITiffDirectory& Directory, std::vector<TByteRange>& Ranges) {
    bool AllWithin = true;
    using namespace TagIDs;
    for (const auto& [OffsetsID, SizesID] :
         {std::pair{ttStripOffsets, ttStripByteCounts}, std::pair{ttTileOffsets, ttTileByteCounts}}) {
        ITiffTagPtr Offsets;
        ITiffTagPtr Sizes;
        if (!FindTagInAnyOrder(Directory, OffsetsID, Offsets) || !FindTagInAnyOrder(Directory, SizesID, Sizes))
            continue;
        const std::vector<std::int64_t> Starts = UnsignedValues(*Offsets);
        const std::vector<std::int64_t> Counts = UnsignedValues(*Sizes);
        for (std::size_t I = 0; I < std::min(Starts.size(), Counts.size()); ++I) {
            if (File.Contains(Starts[I], Counts[I]))
                Ranges.push_back({Starts[I], Counts[I]});
            // Data in the header shares its bytes with the first-directory
            // offset.
            if (!File.Contains(Starts[I], Counts[I]) || (Counts[I] > 0 && Starts[I] < TiffHeaderSize))
                AllWithin = false;
        }
    }
    return AllWithin;
}

class TTiffContainer final : public TMetadataContainer {
public:
    explicit TTiffContainer(TByteView File) : TMetadataContainer(File) { Read(); }

    TContainerKind Kind() const override { return ckTIFF; }
    std::vector<TContainerBlock> Blocks() const override { return FBlocks; }
    std::vector<TByteRange> PictureData() const override { return FPicture; }

    TPictureSize PictureSize() const override { return FSize; }
    // Whether every strip and tile the structure states lies within the file,
    // after its header.
    bool AllImageDataWithin() const { return FAllWithin; }

    // The first page's directory is written anew after the file's bytes,
    // which all stay where they are (Tavo.Exif.TiffWriter.h).
    bool CanReplaceBlocks() const override { return true; }
    bool CanWriteBlocks() const override { return true; }

    // The Exif data object's tags and XMP packet (unless still unread, so
    // unchanged) and the IPTC data replace the page's; a null one leaves
    // its blocks as they are.
    void ReplaceBlocks(TExifData* Exif, TIPTCData* IPTC, Platform::TStream& Out) const override {
        TTiffPageMetadata New;
        New.Exif = Exif;
        if (Exif != nullptr && Exif->XMPPacket().DataToLazyLoad() == nullptr)
            New.XMP = SavedBlock(Exif->XMPPacket());
        if (IPTC != nullptr && IPTC->DataToLazyLoad() == nullptr)
            New.IPTC = SavedBlock(*IPTC);
        WriteTiffPageMetadata(File(), New, Out);
    }

    // A new Exif block's IFD0 metadata tags, Exif and GPS directories replace
    // the page's (its IFD1 is not written: a TIFF file's pages are carried).
    void WriteBlocks(const TNewBlocks& Blocks, Platform::TStream& Out) const override {
        TExifData Exif;
        TTiffPageMetadata New{nullptr, Blocks.XMP, Blocks.IPTC, Blocks.ICC};
        if (Blocks.Exif.Replace) {
            if (!Blocks.Exif.Removes()) {
                TUserMemoryStream Block(Blocks.Exif.Bytes.data(), static_cast<std::int64_t>(Blocks.Exif.Bytes.size()));
                Exif.LoadFromStream(Block);
            }
            New.Exif = &Exif;
        }
        WriteTiffPageMetadata(File(), New, Out);
    }

private:
    static TBlockChange SavedBlock(IStreamPersistEx& Owner) {
        if (Owner.GetEmpty())
            return TBlockChange::Removed();
        Platform::TMemoryStream Bytes;
        Owner.SaveToStream(Bytes);
        const std::uint8_t* Start = Bytes.Memory();
        return TBlockChange::By(std::vector<std::uint8_t>(Start, Start + Bytes.Size()));
    }

    // The Exif block of a TIFF file is the file itself; XMP, IPTC and ICC
    // blocks are values of tags of its first directory. The picture is the
    // image data of every page and of the sub-IFDs of each (a DNG's raw
    // image and previews).
    void Read() {
        FBlocks.push_back({mbExif, {0, File().Size()}});
        TUserMemoryStream Stream(File().Data(), File().Size());
        try {
            const ITiffParserPtr Parser = ParseTiff(Stream);
            for (const IFoundTiffDirectoryPtr& Directory : Parser->GetEnumerator()) {
                if (Directory->Index() == 0)
                    ReadFirstDirectory(*Directory);
                FAllWithin &= AddImageData(File(), *Directory, FPicture);
                AddSubIFDImageData(Stream, *Parser, *Directory);
            }
        } catch (const Platform::EReadError&) {
            // A structure that does not read lists what was found before.
        } catch (const ETavoExifException&) {
        }
        std::sort(FBlocks.begin(), FBlocks.end(), [](const TContainerBlock& A, const TContainerBlock& B) {
            return A.Bytes.Offset < B.Bytes.Offset;
        });
    }

    void ReadFirstDirectory(IFoundTiffDirectory& Directory) {
        using namespace TagIDs;
        const std::pair<std::uint16_t, TMetadataBlockKind> Embedded[] = {
            {ttXMP, mbXMP}, {ttIPTC, mbIPTC}, {ttICCProfile, mbICC}};
        for (const auto& [ID, Kind] : Embedded) {
            ITiffTagPtr Tag;
            if (Directory.FindTag(ID, Tag) && Tag->GetData().Size() > 0)
                FBlocks.push_back({Kind, {Tag->DataOffset(), Tag->GetData().Size()}});
        }
        // The first page's size.
        ITiffTagPtr Width;
        ITiffTagPtr Height;
        if (Directory.FindTag(ttImageWidth, Width) && Directory.FindTag(ttImageHeight, Height)) {
            const std::vector<std::int64_t> Widths = UnsignedValues(*Width);
            const std::vector<std::int64_t> Heights = UnsignedValues(*Height);
            if (Widths.size() == 1 && Heights.size() == 1)
                FSize = {Widths[0], Heights[0]};
        }
    }

    // One level of sub-IFDs, each read once.
    void AddSubIFDImageData(TUserMemoryStream& Stream, ITiffParser& Parser, IFoundTiffDirectory& Directory) {
        ITiffTagPtr SubIFDs;
        if (!Directory.FindTag(TagIDs::ttSubIFDs, SubIFDs))
            return;
        for (const std::int64_t Offset : UnsignedValues(*SubIFDs)) {
            if (!FSubIFDsRead.insert(Offset).second || !File().Contains(Offset, 2))
                continue;
            const IFoundTiffDirectoryPtr Sub =
                ParseTiffDirectory(Stream, Parser.ByteOrder(), Parser.BasePosition(), Offset, 0);
            FAllWithin &= AddImageData(File(), *Sub, FPicture);
        }
    }

    std::vector<TContainerBlock> FBlocks;
    std::vector<TByteRange> FPicture;
    std::set<std::int64_t> FSubIFDsRead;
    TPictureSize FSize;
    bool FAllWithin = true;
};

} // namespace

bool TiffImageDataWithinFile(TByteView File) {
    return TTiffContainer(File).AllImageDataWithin();
}

std::unique_ptr<TMetadataContainer> OpenContainer(TByteView File) {
    switch (SniffContainer(File)) {
    case ckJPEG:
        return std::make_unique<TJPEGContainer>(File);
    case ckTIFF:
        return std::make_unique<TTiffContainer>(File);
    case ckPSD:
        return OpenPSDContainer(File);
    case ckHEIF:
        return OpenHEIFContainer(File);
    case ckPNG:
        return OpenPNGContainer(File);
    case ckWebP:
        return OpenWebPContainer(File);
    case ckJXL:
        return OpenJXLContainer(File);
    case ckUnknown:
        break;
    }
    return nullptr;
}

} // namespace Tavo::Exif
