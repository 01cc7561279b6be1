#include "app/core/EditVerification.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/VerificationChecks.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.PSD.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.Tags.h"
#include "exif/Tavo.Exif.XMPExtension.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

using namespace Exif::TagIDs;
using Exif::TExifData;
using Exif::TExifSection;
using Exif::TExifSectionKind;
using Exif::TExifTag;
using Platform::Format;

namespace {

[[noreturn]] void Fail(std::string_view Check, const std::string& Finding) {
    throw EResaveCheckFailed(Check, Finding);
}

std::int64_t Size(TByteSpan Data) {
    return static_cast<std::int64_t>(Data.size());
}

// ---------------------------------------------------------------- bytes outside the metadata

// The segments a save writes anew: the first Exif and the first XMP APP1
// segment and every Adobe APP13 segment (the IPTC writer lays each out again),
// and the places of the MP entries' sizes and offsets, in file order.
struct TFileSegments {
    std::vector<std::pair<std::int64_t, std::int64_t>> Rewritten; // offset, end
    std::vector<Exif::IFoundJPEGSegmentPtr> Adobe;
    bool HasExif = false;
    TByteSpan XMP;
    Exif::TMPIndex MPIndex;
};

// The sizes and offsets of the MP entries follow the images when the first
// image changes size (CheckMPIndex proves them): they are left out of the
// kept bytes; the rest of the MPF segment is kept.
void AddMPEntryPlaces(const Exif::TJPEGLayout& File, TFileSegments& Segments) {
    Segments.MPIndex = File.MPIndex();
    if (!Segments.MPIndex.Readable)
        return;
    // Size and offset: the 8 bytes after the entry's attributes.
    for (const Exif::TMPEntry& Entry : Segments.MPIndex.Entries)
        Segments.Rewritten.emplace_back(Entry.FieldOffset + 4, Entry.FieldOffset + 12);
    std::sort(Segments.Rewritten.begin(), Segments.Rewritten.end());
}

TFileSegments FileSegments(const Exif::TJPEGLayout& Layout) {
    const TByteSpan File = Layout.File().Bytes();
    TFileSegments Result;
    Exif::TFirstApp1Blocks App1;
    Exif::TUserMemoryStream Stream(File.data(), Size(File));
    for (const Exif::IFoundJPEGSegmentPtr& Segment :
         Exif::ParseJPEGHeader(Stream, Exif::TJPEGMarkers{Exif::jmApp1, Exif::jmApp13})) {
        bool Rewritten = false;
        const Exif::TFirstApp1Blocks::TRole Role = App1.Take(*Segment);
        if (Segment->GetMarkerNum() == Exif::jmApp13) {
            Rewritten = Segment->IsAdobeApp13();
            if (Rewritten)
                Result.Adobe.push_back(Segment);
        } else if (Role == Exif::TFirstApp1Blocks::arExif) {
            Result.HasExif = Rewritten = true;
        } else if (Role == Exif::TFirstApp1Blocks::arXMP) {
            Rewritten = true;
            Result.XMP = File.subspan(static_cast<std::size_t>(Segment->GetOffset()),
                                      static_cast<std::size_t>(Segment->GetTotalSize()));
        }
        if (Rewritten)
            Result.Rewritten.emplace_back(Segment->GetOffset(), Segment->GetOffset() + Segment->GetTotalSize());
    }
    AddMPEntryPlaces(Layout, Result);
    return Result;
}

// The extended XMP segments of GUID (those an edit of the extension writes
// anew) join the rewritten segments.
void AddExtensionSegments(TByteSpan File, const std::string& GUID, TFileSegments& Segments,
                          bool AnyGUID = false) {
    Exif::TUserMemoryStream Stream(File.data(), Size(File));
    for (const Exif::IFoundJPEGSegmentPtr& Segment :
         Exif::ParseJPEGHeader(Stream, Exif::TJPEGMarkers{Exif::jmApp1})) {
        Exif::TXMPExtensionChunk Chunk;
        if (Exif::TryReadXMPExtensionChunk(Exif::ViewOf(Segment->GetData()), Chunk) &&
            (AnyGUID || Platform::SameText(Chunk.GUID, GUID)))
            Segments.Rewritten.emplace_back(Segment->GetOffset(),
                                            Segment->GetOffset() + Segment->GetTotalSize());
    }
    std::sort(Segments.Rewritten.begin(), Segments.Rewritten.end());
}

// The segments of the opened file's ICC profile, which the edit deleted,
// join the rewritten segments; the saved file must have none left.
void AddICCProfileSegments(TByteSpan File, TFileSegments& Segments) {
    for (const Exif::TJPEGSegmentInfo& Segment : Exif::ICCProfileSegments(Exif::TByteView(File)))
        Segments.Rewritten.emplace_back(Segment.Offset, Segment.End());
    std::sort(Segments.Rewritten.begin(), Segments.Rewritten.end());
}

void CheckICCProfileGone(TByteSpan Output) {
    const auto Left = Exif::ICCProfileSegments(Exif::TByteView(Output));
    if (!Left.empty())
        Fail(SCheckICCProfile, Format(SICCProfileLeft, {static_cast<std::int64_t>(Left.size())}));
}

// The bytes of File outside the rewritten segments, as pieces with their
// offsets in File.
std::vector<std::pair<std::int64_t, TByteSpan>> KeptPieces(TByteSpan File, const TFileSegments& Segments) {
    std::vector<std::pair<std::int64_t, TByteSpan>> Pieces;
    std::int64_t Position = 0;
    const auto Keep = [&](std::int64_t End) {
        if (End > Position)
            Pieces.emplace_back(Position, File.subspan(static_cast<std::size_t>(Position),
                                                       static_cast<std::size_t>(End - Position)));
    };
    for (const auto& [Offset, End] : Segments.Rewritten) {
        Keep(Offset);
        Position = End;
    }
    Keep(Size(File));
    return Pieces;
}

std::int64_t TotalSize(const std::vector<std::pair<std::int64_t, TByteSpan>>& Pieces) {
    std::int64_t Total = 0;
    for (const auto& Piece : Pieces)
        Total += Size(Piece.second);
    return Total;
}

// Everything but the rewritten segments is the opened file's, byte for
// byte: SOI, the other segments, the coded picture, and whatever follows it.
void CheckKeptBytes(TByteSpan Source, const TFileSegments& SourceSegments, TByteSpan Output,
                    const TFileSegments& OutputSegments) {
    const auto Old = KeptPieces(Source, SourceSegments);
    const auto New = KeptPieces(Output, OutputSegments);
    std::size_t OldPiece = 0, NewPiece = 0;
    std::int64_t OldAt = 0, NewAt = 0;
    while (OldPiece < Old.size() && NewPiece < New.size()) {
        const TByteSpan A = Old[OldPiece].second.subspan(static_cast<std::size_t>(OldAt));
        const TByteSpan B = New[NewPiece].second.subspan(static_cast<std::size_t>(NewAt));
        const std::size_t Common = std::min(A.size(), B.size());
        const auto Mismatch = std::mismatch(A.begin(), A.begin() + static_cast<std::ptrdiff_t>(Common), B.begin());
        if (Mismatch.first != A.begin() + static_cast<std::ptrdiff_t>(Common))
            Fail(SCheckKeptBytes, Format(SKeptBytesDiffer, {TotalSize(New), TotalSize(Old),
                                                            New[NewPiece].first + NewAt +
                                                                (Mismatch.second - B.begin())}));
        OldAt += static_cast<std::int64_t>(Common);
        NewAt += static_cast<std::int64_t>(Common);
        if (OldAt == Size(Old[OldPiece].second)) {
            ++OldPiece;
            OldAt = 0;
        }
        if (NewAt == Size(New[NewPiece].second)) {
            ++NewPiece;
            NewAt = 0;
        }
    }
    if (OldPiece < Old.size() || NewPiece < New.size())
        Fail(SCheckKeptBytes,
             Format(SKeptBytesDiffer,
                    {TotalSize(New), TotalSize(Old), NewPiece < New.size() ? New[NewPiece].first + NewAt : Size(Output)}));
}

// The Photoshop resource blocks of the Adobe APP13 segments other than the
// IPTC block and its digest are the opened file's, in order. (The IPTC
// writer lays these segments out anew, and adds one for new IPTC data when
// there was none; CheckIPTCDigest checks the digest.)
void CheckResourceBlocks(const TFileSegments& Source, const TFileSegments& Saved) {
    std::vector<Exif::IAdobeResBlockPtr> Old;
    std::vector<Exif::IAdobeResBlockPtr> New;
    for (const Exif::IFoundJPEGSegmentPtr& Segment : Source.Adobe)
        for (const Exif::IAdobeResBlockPtr& Block : NonIPTCResourceBlocks(Segment))
            Old.push_back(Block);
    for (const Exif::IFoundJPEGSegmentPtr& Segment : Saved.Adobe)
        for (const Exif::IAdobeResBlockPtr& Block : NonIPTCResourceBlocks(Segment))
            New.push_back(Block);
    for (std::size_t I = 0; I < std::min(Old.size(), New.size()); ++I) {
        const std::string Difference = DescribeResourceBlockDifference(*Old[I], *New[I]);
        if (!Difference.empty())
            Fail(SCheckCarriedSegments, Format(SResourceBlockDiffers, {static_cast<std::int64_t>(I), Difference}));
    }
    if (Old.size() != New.size())
        Fail(SCheckCarriedSegments, Format(SResourceBlockCount, {static_cast<std::int64_t>(New.size()),
                                                                 static_cast<std::int64_t>(Old.size())}));
}

// ---------------------------------------------------------------- Exif

constexpr TExifSectionKind WrittenKinds[] = {Exif::skMain, Exif::skExif, Exif::skInterop, Exif::skGPS,
                                             Exif::skThumbnail};

// Tags the writer sets from the layout it chooses; the maker note is checked
// through its bytes and place, IFD1's image data through its bytes (an edit
// never replaces the thumbnail, so its length and compression stay).
bool IsLayoutTag(TExifSectionKind Kind, std::uint16_t ID) {
    return Exif::ExifTagHas(Kind, ID, Exif::tfLayout);
}

std::string TagText(const TExifTag* Tag) {
    return Tag == nullptr ? std::string("missing") : "\"" + ShortenedValue(Tag->AsString()) + "\"";
}

// The edited tags of the saved section are those the edit left in memory.
void CheckEditedTags(TExifSection& Expected, TExifSection& Saved, const TEditedItems& Edited) {
    const TExifSectionKind Kind = Expected.Kind();
    const auto Check = [&](std::uint16_t ID) {
        if (!Edited.HasExifTag(Kind, ID))
            return;
        const TExifTag* Want = Expected.Find(ID);
        const TExifTag* Got = Saved.Find(ID);
        if ((Want == nullptr) != (Got == nullptr) || (Want != nullptr && !SameExifTag(*Want, *Got)))
            Fail(SCheckEditedTags,
                 Format(SEditedTagDiffers, {std::string(Exif::ExifSectionDirectoryName(Kind)), std::int64_t{ID},
                                            std::int64_t{ID}, TagText(Got), TagText(Want)}));
    };
    for (const TExifTag* Tag : Expected)
        Check(Tag->ID());
    for (const TExifTag* Tag : Saved)
        Check(Tag->ID());
}

TByteSpan ThumbnailBytes(TExifData& Data) {
    if (!Data.HasThumbnail() || !Data.Thumbnail().Data())
        return {};
    return *Data.Thumbnail().Data();
}

void CheckThumbnailKept(TExifData& Source, TExifData& Saved) {
    const TByteSpan Old = ThumbnailBytes(Source);
    const TByteSpan New = ThumbnailBytes(Saved);
    if (!std::equal(Old.begin(), Old.end(), New.begin(), New.end()))
        Fail(SCheckThumbnail, Format(SThumbnailChanged, {Size(New), Size(Old)}));
}

void LoadExif(TExifData& Data, TByteSpan File) {
    Exif::TUserMemoryStream Stream(File.data(), Size(File));
    Data.LoadFromGraphic(Stream);
}

void CheckExif(TExifData& Old, TExifData& New, const TEditExpectation& Expected,
               std::span<const std::int64_t> PointerFields) {
    const TEditedItems& Edited = Expected.Edited;
    const TTagFilter Exempt = [&](TExifSectionKind Kind, std::uint16_t ID) {
        return IsLayoutTag(Kind, ID) || Edited.HasExifTag(Kind, ID) || IsAddedToNewDirectory(Old, Kind, ID);
    };
    CheckNewDirectoriesComplete(Old, New);
    for (TExifSectionKind Kind : WrittenKinds) {
        CheckExifSection(Old[Kind], New[Kind], Exempt);
        CheckEditedTags(Expected.Exif[Kind], New[Kind], Edited);
    }
    // An edited thumbnail is the one the edit left in memory (a deleted one
    // leaves no picture); IFD1's tags were checked as edited above.
    const bool ThumbnailEdited = Edited.ExifSections.contains(Exif::skThumbnail);
    if (ThumbnailEdited) {
        const TByteSpan Want = ThumbnailBytes(Expected.Exif);
        const TByteSpan Got = ThumbnailBytes(New);
        if (Want.empty() && !Got.empty())
            Fail(SCheckThumbnail, std::string(SThumbnailLeft));
        if (!std::equal(Want.begin(), Want.end(), Got.begin(), Got.end()))
            Fail(SCheckThumbnail, Format(SThumbnailNotAsEdited, {Size(Got), Size(Want)}));
    } else {
        CheckThumbnailDataKept(Old, New);
    }
    if (Edited.HasExifTag(Exif::skExif, ttMakerNote)) {
        if (New[Exif::skExif].Find(ttMakerNote) != nullptr)
            Fail(SCheckEditedTags, Format(SEditedTagDiffers, {std::string("Exif"), std::int64_t{ttMakerNote},
                                                              std::int64_t{ttMakerNote}, std::string("present"),
                                                              std::string("missing")}));
    } else {
        CheckMakerNoteKept(Old[Exif::skExif], New[Exif::skExif], PointerFields);
        TResaveProof Proof;
        CheckValuesAfterNote(Old, New, Proof);
    }
    if (!ThumbnailEdited)
        CheckThumbnailKept(Old, New);
}

// ---------------------------------------------------------------- XMP

// True when the save wrote the extended XMP anew (an edit reached into it).
bool ExtensionRebuilt(const TEditExpectation& Expected) {
    return Expected.Exif.ExtendedXMP().Edited();
}

bool IsExtensionGUID(const std::string& URI, const std::string& Name) {
    return URI == Exif::XMPNoteNamespaceURI && Name == Exif::HasExtendedXMPName;
}

bool IsMoved(const TXMPPropertyNames& Moved, const std::string& URI, const std::string& Name) {
    return Moved.contains({URI, Name});
}

// The properties not edited are the opened file's; the edited ones are
// those the edit left in memory.
void CheckXMPValues(TExifData& Old, TExifData& New, const TEditExpectation& Expected,
                    const TXMPPropertyNames& Moved) {
    const TEditedItems& Edited = Expected.Edited;
    const bool Rebuilt = ExtensionRebuilt(Expected);
    CheckXMPProperties(Old, New, [&](const std::string& URI, const std::string& Name) {
        return Edited.HasXMPProperty(URI, Name) || (Rebuilt && IsExtensionGUID(URI, Name)) ||
               IsMoved(Moved, URI, Name);
    });
    CheckXMPProperties(Expected.Exif, New, [&](const std::string& URI, const std::string& Name) {
        return !Edited.HasXMPProperty(URI, Name) && !(Rebuilt && IsExtensionGUID(URI, Name));
    });
}

void CheckXMP(TExifData& Old, TExifData& New, const TFileSegments& OldSegments,
              const TFileSegments& NewSegments, const TEditExpectation& Expected,
              const TXMPPropertyNames& Moved) {
    // A rebuilt extension is named by its new MD5, which the save wrote into
    // the packet; CheckExtendedXMP proves the chunks have it (CheckXMPValues).
    if (Expected.Edited.XMPProperties.empty()) {
        // A packet nobody touched is written back as it was read.
        if (!std::equal(OldSegments.XMP.begin(), OldSegments.XMP.end(), NewSegments.XMP.begin(),
                        NewSegments.XMP.end()))
            Fail(SCheckXMP, Format(SXMPPropertyDiffers, {std::string("packet"), Format("%d bytes", {Size(OldSegments.XMP)}),
                                                         Format("%d bytes", {Size(NewSegments.XMP)})}));
        return;
    }
    CheckXMPValues(Old, New, Expected, Moved);
}

// The saved extension as a reader finds it: the chunks of the GUID the
// saved packet names, joined, with that MD5, read as XMP.
void ReadSavedExtension(TExifData& New, Exif::TXMPPacket& Packet) {
    const std::string GUID = Exif::NamedXMPExtensionGUID(New.XMPPacket());
    if (GUID.empty())
        Fail(SCheckExtendedXMP, std::string(SExtensionNotNamed));
    std::vector<Exif::TByteView> Segments;
    for (const Exif::IFoundJPEGSegmentPtr& Segment : New.ExtendedXMP().Segments())
        Segments.push_back(Exif::ViewOf(Segment->GetData()));
    const Exif::TJoinedXMPExtension Joined = Exif::JoinXMPExtension(Segments, GUID);
    if (!Joined.Problem.empty())
        Fail(SCheckExtendedXMP, Format(SExtensionDoesNotJoin, {GUID, Joined.Problem}));
    Exif::TUserMemoryStream Text(Joined.Text.data(), static_cast<std::int64_t>(Joined.Text.size()));
    if (!Packet.TryLoadFromStream(Text))
        Fail(SCheckExtendedXMP, Format(SExtensionDoesNotRead, {GUID}));
}

// An extension the save did not rebuild is among the kept bytes; a rebuilt
// one holds the opened file's properties but for the edited ones, which are
// as written, and those moved from the main packet (only when it had no
// room for them), as they were there. The moved ones are returned.
TXMPPropertyNames CheckExtendedXMP(TExifData& Old, TExifData& New, const TEditExpectation& Expected) {
    if (!ExtensionRebuilt(Expected))
        return {};
    const TEditedItems& Edited = Expected.Edited;
    Exif::TXMPPacket Saved;
    // An extension the edit emptied is written as none: no segment of it is
    // left, nor its name in the main packet.
    if (Expected.Exif.ExtendedXMP().Packet().SchemaCount() == 0) {
        if (New.ExtendedXMP().HasSegments() || !Exif::NamedXMPExtensionGUID(New.XMPPacket()).empty())
            Fail(SCheckExtendedXMP, std::string(SExtensionLeft));
    } else {
        ReadSavedExtension(New, Saved);
    }
    const TXMPPropertyNames Moved = MovedToExtension(Old, New, Saved);
    CheckMoveNeeded(Moved, New, Saved);
    CheckXMPPacketProperties(SCheckExtendedXMP, Old.ExtendedXMP().Packet(), Saved,
                             [&](const std::string& URI, const std::string& Name) {
                                 return Edited.HasXMPProperty(URI, Name) || IsMoved(Moved, URI, Name);
                             });
    CheckXMPPacketProperties(SCheckExtendedXMP, Old.XMPPacket(), Saved,
                             [&](const std::string& URI, const std::string& Name) {
                                 return !IsMoved(Moved, URI, Name) || Edited.HasXMPProperty(URI, Name);
                             });
    CheckXMPPacketProperties(
        SCheckExtendedXMP, Expected.Exif.ExtendedXMP().Packet(), Saved,
        [&](const std::string& URI, const std::string& Name) { return !Edited.HasXMPProperty(URI, Name); });
    return Moved;
}

// ---------------------------------------------------------------- IPTC

using TDatasets = std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>>;

// The datasets of Record as a file stores them, those Take takes.
template <class TTake> TDatasets StoredDatasets(const TFileIPTC& File, std::uint8_t Record, TTake Take) {
    TDatasets Result;
    for (const Exif::TStoredIPTCDataset& Dataset : RecordDatasets(File.Datasets, Record))
        if (Take(Dataset.Dataset)) {
            const TByteSpan Bytes = Dataset.Data.Bytes();
            Result.emplace_back(Dataset.Dataset, std::vector<std::uint8_t>(Bytes.begin(), Bytes.end()));
        }
    return Result;
}

// The datasets of Record the edit left in memory, those Take takes.
template <class TTake> TDatasets WrittenDatasets(Exif::TIPTCSection& Record, TTake Take) {
    TDatasets Result;
    for (const Exif::TIPTCTag* Tag : Record)
        if (Take(Tag->ID()))
            Result.emplace_back(Tag->ID(), std::vector<std::uint8_t>(Tag->Data(), Tag->Data() + Tag->DataSize()));
    return Result;
}

std::string DatasetsText(std::uint8_t Record, const TDatasets& Datasets) {
    if (Datasets.empty())
        return "none";
    std::string Text;
    for (const auto& [ID, Bytes] : Datasets)
        Text += (Text.empty() ? "" : ", ") + Format("%d:%d (%d bytes)", {std::int64_t{Record}, std::int64_t{ID},
                                                                          static_cast<std::int64_t>(Bytes.size())});
    return ShortenedValue(Text);
}

void CompareRecords(std::uint8_t Record, const TDatasets& Saved, const TDatasets& Wanted) {
    if (Saved != Wanted)
        Fail(SCheckIPTC,
             Format(SIPTCDatasetsDiffer, {std::int64_t{Record}, DatasetsText(Record, Saved), DatasetsText(Record, Wanted)}));
}

// Datasets not edited are the opened file's; edited ones (and the character
// set marker, which new records get) are those written. Both files'
// datasets are read as they store them, as the resave check reads them.
void CheckIPTC(TByteSpan Source, TByteSpan Output, const TEditExpectation& Expected) {
    const TFileIPTC Old = StoredIPTCOf(Source);
    const TFileIPTC New = StoredIPTCOf(Output);
    TResaveProof Proof;
    if (CheckUnreadableIPTCKept(Old, New, Proof))
        return;
    const TEditedItems& Edited = Expected.Edited;
    const bool AnyEdited = !Edited.IPTCDatasets.empty();
    for (std::uint8_t Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record) {
        const auto IsEdited = [&](std::uint8_t ID) {
            return Edited.HasIPTCDataset(Record, ID) ||
                   (AnyEdited && Record == Exif::IPTC::EnvelopeRecord && ID == Exif::IPTC::CodedCharacterSet);
        };
        const auto Kept = [&](std::uint8_t ID) { return !IsEdited(ID); };
        CompareRecords(Record, StoredDatasets(New, Record, Kept), StoredDatasets(Old, Record, Kept));
        CompareRecords(Record, StoredDatasets(New, Record, IsEdited),
                       WrittenDatasets(Expected.IPTC.Sections(Record), IsEdited));
    }
}

// ---------------------------------------------------------------- other containers

std::int64_t TotalSize(const std::vector<Exif::TByteRange>& Ranges) {
    std::int64_t Total = 0;
    for (const Exif::TByteRange& Range : Ranges)
        Total += Range.Size;
    return Total;
}

TByteSpan BytesOf(TByteSpan File, const Exif::TByteRange& Range) {
    return File.subspan(static_cast<std::size_t>(Range.Offset), static_cast<std::size_t>(Range.Size));
}

// The picture data of Output is Source's: as many stretches, each with the
// same bytes (they may lie elsewhere).
void CheckPictureData(TByteSpan Source, const Exif::TMetadataContainer& Old, TByteSpan Output,
                      const Exif::TMetadataContainer& New) {
    const std::vector<Exif::TByteRange> Before = Old.PictureData();
    const std::vector<Exif::TByteRange> After = New.PictureData();
    if (Before.empty())
        Fail(SCheckPictureData, std::string(SPictureNotLocated));
    if (Before.size() != After.size() || TotalSize(Before) != TotalSize(After))
        Fail(SCheckPictureData,
             Format(SPictureRangeCount, {static_cast<std::int64_t>(After.size()), TotalSize(After),
                                         static_cast<std::int64_t>(Before.size()), TotalSize(Before)}));
    for (std::size_t I = 0; I < Before.size(); ++I) {
        const TByteSpan A = BytesOf(Source, Before[I]);
        const TByteSpan B = BytesOf(Output, After[I]);
        const auto Mismatch = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
        if (Mismatch.first != A.end() || Mismatch.second != B.end())
            Fail(SCheckPictureData, Format(SPictureRangeDiffers, {static_cast<std::int64_t>(I), Size(B), After[I].Offset,
                                                                  Mismatch.first - A.begin()}));
    }
}

std::vector<TByteSpan> BlocksOf(TByteSpan File, const Exif::TMetadataContainer& Container, Exif::TMetadataBlockKind Kind) {
    std::vector<TByteSpan> Blocks;
    for (const Exif::TContainerBlock& Block : Container.Blocks())
        if (Block.Kind == Kind)
            Blocks.push_back(BytesOf(File, Block.Bytes));
    return Blocks;
}

// Blocks of a kind the save left unchanged are Source's, byte for byte, in
// order; a replaced kind has a block, and a removed kind has none left.
void CheckBlocks(TByteSpan Source, const Exif::TMetadataContainer& Old, TByteSpan Output,
                 const Exif::TMetadataContainer& New, Exif::TMetadataBlockKind Kind, const Exif::TBlockChange& Change) {
    const std::string Name(Exif::MetadataBlockName(Kind));
    const std::vector<TByteSpan> After = BlocksOf(Output, New, Kind);
    if (Change.Removes()) {
        if (!After.empty())
            Fail(SCheckCarriedBlocks, Format(SBlockLeft, {static_cast<std::int64_t>(After.size()), Name}));
        return;
    }
    // A replaced block may be stored in another form (compressed, behind a
    // header): what it holds is proven by the values it reads back as.
    if (Change.Replace) {
        if (After.empty())
            Fail(SCheckCarriedBlocks, Format(SBlockNotWritten, {Name}));
        return;
    }
    const std::vector<TByteSpan> Before = BlocksOf(Source, Old, Kind);
    if (Before.size() != After.size())
        Fail(SCheckCarriedBlocks, Format(SBlockCount, {static_cast<std::int64_t>(After.size()), Name,
                                                       static_cast<std::int64_t>(Before.size())}));
    for (std::size_t I = 0; I < Before.size(); ++I)
        if (!std::equal(Before[I].begin(), Before[I].end(), After[I].begin(), After[I].end()))
            Fail(SCheckCarriedBlocks,
                 Format(SBlockDiffers, {Name, static_cast<std::int64_t>(I), Size(After[I]), Size(Before[I])}));
}

// A TIFF directory's entries as stored (12 bytes each) and the offset that
// follows them.
struct TStoredDirectory {
    std::vector<TByteSpan> Entries;
    std::uint32_t Next = 0;
};

// A TIFF file's bytes in its byte order (the sniffer has told "II" or "MM").
Exif::TByteView TiffView(TByteSpan Bytes, TByteSpan File) {
    return Exif::TByteView(Bytes, File.size() > 0 && File[0] == 'M' ? Exif::boBigEndian : Exif::boLittleEndian);
}

TStoredDirectory FirstTiffDirectory(TByteSpan File, std::string_view Which) {
    try {
        const Exif::TByteView View = TiffView(File, File);
        const std::int64_t Start = View.LongWord(4);
        const std::int64_t Count = View.Word(Start);
        TStoredDirectory Directory;
        for (std::int64_t I = 0; I < Count; ++I) {
            const Exif::TByteView Entry = View.Sub(Start + 2 + 12 * I, 12);
            Directory.Entries.emplace_back(Entry.Data(), 12);
        }
        Directory.Next = View.LongWord(Start + 2 + 12 * Count);
        return Directory;
    } catch (const Platform::Exception& E) {
        Fail(SCheckCarriedBlocks, Format(STiffFirstDirectoryUnread, {std::string(Which), E.Message()}));
    }
}

std::uint16_t EntryID(TByteSpan Entry, TByteSpan File) {
    return TiffView(Entry, File).Word(0);
}

// The entries a TIFF page's rewrite writes anew: the Exif model's metadata
// tags (pointers among them) and the XMP, IPTC and ICC blocks' tags.
bool WrittenByTheEdit(TByteSpan Entry, TByteSpan File) {
    const Exif::TByteView View = TiffView(Entry, File);
    const std::uint16_t ID = View.Word(0);
    return Exif::IsMetadataTag(ID, View.Word(2)) || ID == ttXMP || ID == ttIPTC || ID == ttICCProfile;
}

// A TIFF file is itself its Exif block, so no block of it is carried whole.
// Its writer keeps every byte of the opened file where it stood (all but the
// header's pointer to the first directory) and writes the first page's
// directory anew: it must hold each of the opened page's own entries (image
// structure, sub-IFDs, private tags) byte for byte, no other, and lead on to
// the same next page.
void CheckTiffPageCarried(TByteSpan Source, TByteSpan Output) {
    const auto Differs = [&](std::size_t From, std::size_t To) {
        const auto At = std::mismatch(Source.begin() + From, Source.begin() + To, Output.begin() + From);
        if (At.first != Source.begin() + To)
            Fail(SCheckCarriedBlocks, Format(STiffBytesMoved, {static_cast<std::int64_t>(At.first - Source.begin())}));
    };
    if (Output.size() < Source.size() || Source.size() < 8)
        Fail(SCheckCarriedBlocks, Format(STiffBytesMoved, {Size(Output)}));
    Differs(0, 4);
    Differs(8, Source.size());
    const TStoredDirectory Old = FirstTiffDirectory(Source, "opened");
    const TStoredDirectory New = FirstTiffDirectory(Output, "saved");
    const auto Holds = [](const TStoredDirectory& Directory, TByteSpan Entry) {
        return std::any_of(Directory.Entries.begin(), Directory.Entries.end(),
                           [&](TByteSpan Other) { return std::equal(Entry.begin(), Entry.end(), Other.begin(), Other.end()); });
    };
    for (TByteSpan Entry : Old.Entries)
        if (!WrittenByTheEdit(Entry, Source) && !Holds(New, Entry))
            Fail(SCheckCarriedBlocks, Format(STiffEntryNotCarried, {std::int64_t{EntryID(Entry, Source)}}));
    for (TByteSpan Entry : New.Entries)
        if (!WrittenByTheEdit(Entry, Output) && !Holds(Old, Entry))
            Fail(SCheckCarriedBlocks, Format(STiffEntryAdded, {std::int64_t{EntryID(Entry, Output)}}));
    if (New.Next != Old.Next)
        Fail(SCheckCarriedBlocks, Format(STiffNextPage, {std::int64_t{New.Next}, std::int64_t{Old.Next}}));
}

// A Photoshop file's head before its resources and every resource the save
// does not write (resolution, thumbnails, paths, layer comps...) are the
// opened file's, byte for byte and in order; each IPTC digest follows the
// IPTC block as the writers' rule has it.
void CheckPhotoshopResources(TByteSpan Source, TByteSpan Output) {
    const Exif::TByteView OldFile(Source);
    const Exif::TByteView NewFile(Output);
    const Exif::TPSDLayout Old = Exif::ReadPSDLayout(OldFile);
    const Exif::TPSDLayout New = Exif::ReadPSDLayout(NewFile);
    if (!New.Problem.empty())
        Fail(SCheckContainer, Format(SStructureBroken, {New.Problem}));
    const TByteSpan OldHead = Source.first(static_cast<std::size_t>(Old.ResourcesLengthOffset));
    const TByteSpan NewHead = Output.first(static_cast<std::size_t>(New.ResourcesLengthOffset));
    if (!std::equal(OldHead.begin(), OldHead.end(), NewHead.begin(), NewHead.end()))
        Fail(SCheckCarriedBlocks, Format(SPhotoshopHeadDiffers, {Size(NewHead), Size(OldHead)}));
    std::vector<TByteSpan> Before;
    std::vector<TByteSpan> After;
    std::vector<std::vector<std::uint8_t>> WantedDigests;
    std::vector<std::vector<std::uint8_t>> SavedDigests;
    const auto OldIIM = Exif::FirstPSDIPTCData(OldFile, Old);
    const auto NewIIM = Exif::FirstPSDIPTCData(NewFile, New);
    for (const Exif::TPSDResource& Resource : Old.Blocks) {
        if (Exif::IsPSDIPTCDigest(Resource)) {
            if (auto Digest = Exif::FollowingIPTCDigest(BytesOf(Source, Resource.Data), OldIIM, NewIIM))
                WantedDigests.push_back(std::move(*Digest));
        } else if (!Exif::IsPSDMetadataResource(Resource)) {
            Before.push_back(BytesOf(Source, Exif::PSDResourceUnpadded(Resource)));
        }
    }
    for (const Exif::TPSDResource& Resource : New.Blocks) {
        if (Exif::IsPSDIPTCDigest(Resource)) {
            const TByteSpan Digest = BytesOf(Output, Resource.Data);
            SavedDigests.emplace_back(Digest.begin(), Digest.end());
        } else if (!Exif::IsPSDMetadataResource(Resource)) {
            After.push_back(BytesOf(Output, Exif::PSDResourceUnpadded(Resource)));
        }
    }
    if (Before.size() != After.size())
        Fail(SCheckCarriedBlocks, Format(SPhotoshopResourceCount, {static_cast<std::int64_t>(After.size()),
                                                                   static_cast<std::int64_t>(Before.size())}));
    for (std::size_t I = 0; I < Before.size(); ++I)
        if (!std::equal(Before[I].begin(), Before[I].end(), After[I].begin(), After[I].end()))
            Fail(SCheckCarriedBlocks, Format(SPhotoshopResourceDiffers, {static_cast<std::int64_t>(I)}));
    if (SavedDigests != WantedDigests)
        Fail(SCheckIPTC, Format(SPhotoshopDigestWrong, {static_cast<std::int64_t>(SavedDigests.size()),
                                                        static_cast<std::int64_t>(WantedDigests.size())}));
}

// The saved Exif block must read whole.
void LoadSavedContainerExif(TExifData& Data, TByteSpan File) {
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

void CheckStructureKept(const Exif::TJPEGLayout& Source, const Exif::TJPEGLayout& Output) {
    if (Source.StructureProblem().empty()) {
        const std::string Problem = Output.StructureProblem();
        if (!Problem.empty())
            Fail(SCheckSegmentStructure, Format(SStructureBroken, {Problem}));
    }
}

} // namespace

void VerifyPictureKept(TByteSpan Source, TByteSpan Output) {
    const Exif::TJPEGLayout SourceLayout{Exif::TByteView(Source)};
    const Exif::TJPEGLayout OutputLayout{Exif::TByteView(Output)};
    CheckStructureKept(SourceLayout, OutputLayout);
    TFileSegments OldSegments = FileSegments(SourceLayout);
    TFileSegments NewSegments = FileSegments(OutputLayout);
    AddExtensionSegments(Source, {}, OldSegments, true);
    AddExtensionSegments(Output, {}, NewSegments, true);
    CheckKeptBytes(Source, OldSegments, Output, NewSegments);
    CheckMPIndex(OldSegments.MPIndex, OutputLayout, Exif::CarriedTrailerMove(SourceLayout, OutputLayout));
    CheckResourceBlocks(OldSegments, NewSegments);
}

void CheckSameIPTC(TByteSpan Source, TByteSpan Output) {
    const TFileIPTC Old = StoredIPTCOf(Source);
    const TFileIPTC New = StoredIPTCOf(Output);
    TResaveProof Proof;
    if (CheckUnreadableIPTCKept(Old, New, Proof))
        return;
    const auto Every = [](std::uint8_t) { return true; };
    for (std::uint8_t Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record)
        CompareRecords(Record, StoredDatasets(New, Record, Every), StoredDatasets(Old, Record, Every));
}

void VerifyEdit(TByteSpan Source, TByteSpan Output, const TEditExpectation& Expected) {
    // Each file's layout is read once, by one walk, for its structure, its
    // MP index and what follows its picture.
    const Exif::TJPEGLayout SourceLayout{Exif::TByteView(Source)};
    const Exif::TJPEGLayout OutputLayout{Exif::TByteView(Output)};
    CheckStructureKept(SourceLayout, OutputLayout);
    TFileSegments OldSegments = FileSegments(SourceLayout);
    TFileSegments NewSegments = FileSegments(OutputLayout);
    TExifData Old;
    LoadExif(Old, Source);
    TExifData New;
    if (NewSegments.HasExif)
        LoadSavedExifBlock(New, Output);
    else
        LoadExif(New, Output);
    if (ExtensionRebuilt(Expected)) {
        AddExtensionSegments(Source, Old.ExtendedXMP().GUID(), OldSegments);
        // The chunks the saved packet names, as a reader finds them;
        // CheckExtendedXMP proves what they hold.
        AddExtensionSegments(Output, Exif::NamedXMPExtensionGUID(New.XMPPacket()), NewSegments);
    }
    if (Expected.Edited.ICCProfileDeleted) {
        CheckICCProfileGone(Output);
        AddICCProfileSegments(Source, OldSegments);
    }
    CheckKeptBytes(Source, OldSegments, Output, NewSegments);
    const std::vector<Exif::TTrailerMove> Moves = Exif::CarriedTrailerMove(SourceLayout, OutputLayout);
    CheckMPIndex(OldSegments.MPIndex, OutputLayout, Moves);
    // The source's note pointers are found once, here and for CheckExif.
    const std::vector<Exif::TOutsidePointer> SourcePointers =
        Exif::FindOutsidePointers(Exif::TByteView(Source));
    // The edit keeps the note and what follows the picture: every pointer of
    // the note to data outside it follows that data.
    TResaveProof PointerProof;
    CheckOutsidePointers(SourceLayout, SourcePointers, Exif::TByteView(Output), Moves, PointerProof);
    CheckResourceBlocks(OldSegments, NewSegments);

    // The layout first: a value moved to an odd offset would otherwise be
    // reported as a changed tag.
    if (NewSegments.HasExif)
        CheckEvenOffsets(ExifTiffBlock(Output));
    CheckExif(Old, New, Expected, OutsidePointerFields(Exif::TByteView(Source), SourcePointers));
    const TXMPPropertyNames Moved = CheckExtendedXMP(Old, New, Expected);
    CheckXMP(Old, New, OldSegments, NewSegments, Expected, Moved);
    CheckIPTC(Source, Output, Expected);
    TResaveProof Proof;
    CheckIPTCDigest(Source, Output, Proof);
}

namespace {

// Both files as containers, Output of Source's kind.
std::pair<std::unique_ptr<Exif::TMetadataContainer>, std::unique_ptr<Exif::TMetadataContainer>>
OpenSameContainers(TByteSpan Source, TByteSpan Output) {
    auto Old = Exif::OpenContainer(Exif::TByteView(Source));
    Platform::Assert(Old != nullptr, "an edited container reads as one");
    auto New = Exif::OpenContainer(Exif::TByteView(Output));
    if (New == nullptr || New->Kind() != Old->Kind())
        Fail(SCheckContainer, Format(SSavedNotContainer, {std::string(Exif::ContainerName(Old->Kind()))}));
    return {std::move(Old), std::move(New)};
}

} // namespace

void VerifyContainerPictureKept(TByteSpan Source, TByteSpan Output) {
    const auto [Old, New] = OpenSameContainers(Source, Output);
    CheckPictureData(Source, *Old, Output, *New);
}

void VerifyContainerEdit(TByteSpan Source, TByteSpan Output, const TEditExpectation& Expected,
                         const Exif::TNewBlocks& Written) {
    const auto [Old, New] = OpenSameContainers(Source, Output);
    CheckPictureData(Source, *Old, Output, *New);
    if (Old->Kind() == Exif::ckTIFF)
        CheckTiffPageCarried(Source, Output);
    else
        CheckBlocks(Source, *Old, Output, *New, Exif::mbExif, Written.Exif);
    CheckBlocks(Source, *Old, Output, *New, Exif::mbXMP, Written.XMP);
    CheckBlocks(Source, *Old, Output, *New, Exif::mbICC, Written.ICC);
    CheckBlocks(Source, *Old, Output, *New, Exif::mbIPTC, Written.IPTC);
    if (Old->Kind() == Exif::ckPSD)
        CheckPhotoshopResources(Source, Output);

    TExifData OldExif;
    LoadExif(OldExif, Source);
    // A block written anew must read whole; one carried reads as it did.
    TExifData NewExif;
    if (Written.Exif.Replace && !Written.Exif.Removes()) {
        LoadSavedContainerExif(NewExif, Output);
        CheckEvenOffsets(Written.Exif.Bytes);
    } else {
        LoadExif(NewExif, Output);
    }
    if (Old->Kind() == Exif::ckTIFF) {
        // A TIFF file's IPTC block is the value of tag 33723, which the IPTC
        // check proves; it is no Exif value of the page.
        OldExif[Exif::skMain].Remove(ttIPTC);
        NewExif[Exif::skMain].Remove(ttIPTC);
    }
    CheckExif(OldExif, NewExif, Expected, {});
    CheckXMPValues(OldExif, NewExif, Expected, {});
    CheckIPTC(Source, Output, Expected);
}

} // namespace Tavo::App
