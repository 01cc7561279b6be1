#include "exif/Tavo.Exif.FilePointers.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "exif/Tavo.Exif.BaseUtils.JPEGWalker.h"
#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.JPEGLayout.h"
#include "exif/Tavo.Exif.StreamHelper.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "exif/Tavo.Exif.TiffUtils.h"

namespace Tavo::Exif {

namespace {

using namespace TagIDs;

// Canon maker note.
constexpr std::uint16_t CanonDecisionDataTag = 0x0083;
// Olympus maker note: the CameraSettings directory and its preview tags, and
// the preview tags older notes keep in their main directory.
constexpr std::uint16_t OlympusCameraSettingsTag = 0x2020;
constexpr std::uint16_t OlympusPreviewStartTag = 0x0101;
constexpr std::uint16_t OlympusPreviewLengthTag = 0x0102;
constexpr std::uint16_t OlympusOldPreviewStartTag = 0x0088;
constexpr std::uint16_t OlympusOldPreviewLengthTag = 0x0089;

// A LONG (or IFD) value of one element: its value; -1 otherwise.
std::int64_t SingleLong(TByteView View, std::int64_t Entry) {
    if (Entry < 0)
        return -1;
    const std::uint16_t Type = View.Word(Entry + 2);
    if ((Type != ttLong && Type != ttIfd) || View.LongWord(Entry + 4) != 1)
        return -1;
    return View.LongWord(Entry + 8);
}

// IFD0's Make is exactly Text (a terminating zero allowed).
bool MakeIs(TByteView File, std::int64_t TiffStart, std::int64_t IFD0, std::string_view Text) {
    const std::int64_t Entry = FindDirectoryEntry(File, IFD0, ttMake);
    if (Entry < 0 || File.Word(Entry + 2) != ttAscii)
        return false;
    const std::int64_t Count = File.LongWord(Entry + 4);
    const std::int64_t At = Count <= 4 ? Entry + 8 : TiffStart + File.LongWord(Entry + 8);
    const auto Size = static_cast<std::int64_t>(Text.size());
    return (Count == Size || (Count == Size + 1 && File.Contains(At + Size, 1) && File.Byte(At + Size) == 0)) &&
           File.HasAt(At, Text);
}

// How many bytes Canon's original decision data at Offset holds: FF FF FF FF,
// a version, then for versions 1 and 2 a hash, a record count and 32-byte
// records, for version 3 three blocks that each start with their length (the
// last one counting its own length field). 0 when it does not read so.
std::int64_t DecisionDataSizeAt(TByteView File, std::int64_t Offset) {
    if (!File.HasAt(Offset, {"\xFF\xFF\xFF\xFF", 4}) || !File.Contains(Offset, 8))
        return 0;
    TByteView Data = File.From(Offset).WithByteOrder(boLittleEndian);
    if (Data.LongWord(4) > 20)
        Data = Data.WithByteOrder(boBigEndian);
    const std::uint32_t Version = Data.LongWord(4);
    if (Version == 1 || Version == 2) {
        constexpr std::int64_t Head = 8 + 20 + 4;
        if (!Data.Contains(0, Head))
            return 0;
        const std::int64_t Records = Data.LongWord(Head - 4);
        const std::int64_t Size = Head + Records * 32;
        return Records > 0 && Records < 20 && Data.Contains(0, Size) ? Size : 0;
    }
    if (Version != 3)
        return 0;
    std::int64_t Size = 8;
    for (int Block = 0; Block < 3; ++Block) {
        if (!Data.Contains(Size, 4))
            return 0;
        std::int64_t Length = Data.LongWord(Size);
        if (Block == 2)
            Length = Length >= 4 ? Length - 4 : Length;
        if (Length > 0x10000 || !Data.Contains(Size + 4, Length))
            return 0;
        Size += 4 + Length;
    }
    return Size;
}

void AddCanonPointer(TByteView File, const TExifBlockPlace& Place, std::vector<TOutsidePointer>& Pointers) {
    const TByteView Note = File.WithByteOrder(boLittleEndian); // Canon notes are always little-endian
    const std::int64_t Entry = FindDirectoryEntry(Note.Sub(0, Place.NoteStart + Place.NoteSize),
                                                  Place.NoteStart, CanonDecisionDataTag);
    const std::int64_t Value = SingleLong(Note, Entry);
    if (Value <= 0)
        return;
    TOutsidePointer Pointer{opCanonDecisionData, Entry + 8, boLittleEndian, 0, Value, 0};
    Pointer.TargetSize = DecisionDataSizeAt(File, Value);
    Pointers.push_back(Pointer);
}

// The Olympus directory of the note at Place: where it starts, its byte
// order and where its offsets count from; false for another note.
bool OlympusLayout(TByteView File, const TExifBlockPlace& Place, std::int64_t& Directory, TTiffByteOrder& Order,
                   std::int64_t& Base) {
    const std::int64_t Note = Place.NoteStart;
    const auto NamedOrder = [&](std::int64_t At) {
        if (File.HasAt(At, "II"))
            Order = boLittleEndian;
        else if (File.HasAt(At, "MM"))
            Order = boBigEndian;
        else
            return false;
        return true;
    };
    if (File.HasAt(Note, {"OLYMPUS\0", 8}) && NamedOrder(Note + 8)) {
        Directory = Note + 12;
        Base = Note;
        return true;
    }
    if (File.HasAt(Note, {"OM SYSTEM\0\0\0", 12}) && NamedOrder(Note + 12)) {
        Directory = Note + 16;
        Base = Note;
        return true;
    }
    if (File.HasAt(Note, {"OLYMP\0", 6})) {
        Directory = Note + 8;
        Base = Place.TiffStart;
        return true;
    }
    return false;
}

void AddOlympusPointer(TByteView File, const TExifBlockPlace& Place, TTiffByteOrder ExifOrder,
                       std::vector<TOutsidePointer>& Pointers) {
    std::int64_t Directory = 0;
    std::int64_t Base = 0;
    TTiffByteOrder Order = ExifOrder;
    if (!OlympusLayout(File, Place, Directory, Order, Base))
        return;
    const TByteView View = File.WithByteOrder(Order);
    std::int64_t Start = -1;
    std::int64_t Length = -1;
    const std::int64_t Settings =
        SingleLong(View, FindDirectoryEntry(View, Directory, OlympusCameraSettingsTag));
    if (Settings > 0) {
        Start = FindDirectoryEntry(View, Base + Settings, OlympusPreviewStartTag);
        Length = SingleLong(View, FindDirectoryEntry(View, Base + Settings, OlympusPreviewLengthTag));
    } else {
        Start = FindDirectoryEntry(View, Directory, OlympusOldPreviewStartTag);
        Length = SingleLong(View, FindDirectoryEntry(View, Directory, OlympusOldPreviewLengthTag));
    }
    const std::int64_t Value = SingleLong(View, Start);
    if (Value <= 0 || Length <= 0)
        return;
    const bool Reads = File.Contains(Base + Value, Length) && StartsImageAt(File, Base + Value);
    Pointers.push_back({opOlympusPreview, Start + 8, Order, Base, Base + Value, Reads ? Length : 0});
}

bool FitsLongWord(std::int64_t Value) {
    return Value >= 0 && Value <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

std::int64_t FindDirectoryEntry(TByteView View, std::int64_t Directory, std::uint16_t ID) {
    if (Directory < 0 || !View.Contains(Directory, 2))
        return -1;
    const std::int64_t Count = View.Word(Directory);
    if (!RangeFits(Directory + 2, Count, TiffEntrySize, View.Size()))
        return -1;
    for (std::int64_t I = 0; I < Count; ++I) {
        const std::int64_t Entry = Directory + 2 + I * TiffEntrySize;
        if (View.Word(Entry) == ID)
            return Entry;
    }
    return -1;
}

std::string_view OutsidePointerName(TOutsidePointerKind Kind) {
    return Kind == opCanonDecisionData ? "Canon OriginalDecisionDataOffset" : "Olympus PreviewImageStart";
}

std::int64_t CanonDecisionDataSize(TByteView Data, std::int64_t Offset) {
    return DecisionDataSizeAt(Data, Offset);
}

TExifBlockPlace FindExifBlock(TByteView File) {
    TExifBlockPlace Place;
    TJPEGSegmentInfo Segment;
    const auto IsExifSegment = [File](const TJPEGSegmentInfo& Found) {
        return Found.Marker == jmApp1 && File.Sub(Found.DataOffset, Found.DataSize).HasAt(0, ExifHeader);
    };
    if (!FindSegmentBeforeScan(File, IsExifSegment, Segment))
        return Place;
    const auto HeaderSize = static_cast<std::int64_t>(ExifHeader.size());
    const TByteView Tiff = File.Sub(Segment.DataOffset + HeaderSize, Segment.DataSize - HeaderSize);
    TTiffByteOrder Order = boLittleEndian;
    if (!TryGetTiffByteOrder(Tiff, Order) || !Tiff.Contains(0, TiffHeaderSize))
        return Place;
    Place.TiffStart = Segment.DataOffset + HeaderSize;
    Place.TiffSize = Tiff.Size();
    const TByteView Ordered = Tiff.WithByteOrder(Order);
    const std::int64_t ExifIFD =
        SingleLong(Ordered, FindDirectoryEntry(Ordered, Ordered.LongWord(4), ttExifOffset));
    const std::int64_t Note = FindDirectoryEntry(Ordered, ExifIFD, ttMakerNote);
    if (Note < 0)
        return Place;
    const std::int64_t Size = Ordered.LongWord(Note + 4);
    const std::int64_t Offset = Size <= 4 ? Note + 8 : Ordered.LongWord(Note + 8);
    if (Ordered.Word(Note + 2) != ttUndefined || Size <= 4 || !Ordered.Contains(Offset, Size))
        return Place;
    Place.NoteStart = Place.TiffStart + Offset;
    Place.NoteSize = Size;
    return Place;
}

std::vector<TOutsidePointer> FindOutsidePointers(TByteView File) {
    std::vector<TOutsidePointer> Pointers;
    const TExifBlockPlace Place = FindExifBlock(File);
    if (!Place.HasNote())
        return Pointers;
    TTiffByteOrder Order = boLittleEndian;
    TryGetTiffByteOrder(File.Sub(Place.TiffStart, Place.TiffSize), Order);
    const TByteView Block = File.Sub(0, Place.TiffStart + Place.TiffSize).WithByteOrder(Order);
    const std::int64_t IFD0 = Place.TiffStart + Block.LongWord(Place.TiffStart + 4);
    if (MakeIs(Block, Place.TiffStart, IFD0, "Canon"))
        AddCanonPointer(File, Place, Pointers);
    else
        AddOlympusPointer(File, Place, Order, Pointers);
    return Pointers;
}

namespace {

// FollowedTarget with OldFile's image end asked of OldImageEnd, only when
// the pointer's data lies outside the Exif block.
bool FollowedTargetFrom(TByteView OldFile, TByteView NewFile, const TOutsidePointer& Pointer,
                        std::span<const TTrailerMove> Moves, const std::function<std::int64_t()>& OldImageEnd,
                        std::int64_t& NewTarget) {
    const std::int64_t Target = Pointer.Target;
    const std::int64_t Size = Pointer.TargetSize;
    if (Size <= 0)
        return false;
    const TExifBlockPlace Old = FindExifBlock(OldFile);
    const TExifBlockPlace New = FindExifBlock(NewFile);
    const auto Inside = [&](std::int64_t Start, std::int64_t Length) {
        return Start >= 0 && Target >= Start && Target - Start <= Length - Size;
    };
    if (Old.HasNote() && Inside(Old.NoteStart, Old.NoteSize)) {
        if (!New.HasNote() || New.NoteSize != Old.NoteSize)
            return false;
        NewTarget = New.NoteStart + (Target - Old.NoteStart);
        return true;
    }
    if (Inside(Old.TiffStart, Old.TiffSize)) {
        const std::int64_t At = New.TiffStart + (Target - Old.TiffStart);
        if (New.TiffStart < 0 || At - New.TiffStart > New.TiffSize - Size)
            return false;
        const auto Was = OldFile.Sub(Target, Size).Bytes();
        const auto Is = NewFile.Sub(At, Size).Bytes();
        if (!std::equal(Was.begin(), Was.end(), Is.begin(), Is.end()))
            return false;
        NewTarget = At;
        return true;
    }
    const std::int64_t OldEnd = OldImageEnd();
    std::int64_t NewSize = 0;
    return OldEnd >= 0 && Target >= OldEnd && MovedPlace(Moves, Target, Size, NewTarget, NewSize) && NewSize == Size;
}

std::vector<TOutsidePointer> RelocateFrom(TByteView OldFile, Platform::TMemoryStream& NewFile,
                                          std::span<const TTrailerMove> Moves,
                                          const std::function<std::int64_t()>& OldImageEnd) {
    std::vector<TOutsidePointer> NotKept;
    const std::vector<TOutsidePointer> Old = FindOutsidePointers(OldFile);
    if (Old.empty())
        return NotKept;
    const TByteView New = ViewOf(NewFile);
    const std::vector<TOutsidePointer> Found = FindOutsidePointers(New);
    const std::int64_t Position = NewFile.Position();
    for (const TOutsidePointer& Pointer : Old) {
        const auto Same = std::find_if(Found.begin(), Found.end(),
                                       [&](const TOutsidePointer& P) { return P.Kind == Pointer.Kind; });
        std::int64_t Target = 0;
        if (Same == Found.end() || !FollowedTargetFrom(OldFile, New, Pointer, Moves, OldImageEnd, Target) ||
            !FitsLongWord(Target - Same->Base)) {
            NotKept.push_back(Pointer);
            continue;
        }
        NewFile.SetPosition(Same->Field);
        WriteLongWord(NewFile, static_cast<std::uint32_t>(Target - Same->Base), Same->ByteOrder);
    }
    NewFile.SetPosition(Position);
    return NotKept;
}

} // namespace

bool FollowedTarget(TByteView OldFile, TByteView NewFile, const TOutsidePointer& Pointer,
                    std::span<const TTrailerMove> Moves, std::int64_t& NewTarget) {
    return FollowedTargetFrom(
        OldFile, NewFile, Pointer, Moves, [OldFile] { return JPEGImageEnd(OldFile); }, NewTarget);
}

bool FollowedTarget(const TJPEGLayout& OldFile, TByteView NewFile, const TOutsidePointer& Pointer,
                    std::span<const TTrailerMove> Moves, std::int64_t& NewTarget) {
    return FollowedTargetFrom(
        OldFile.File(), NewFile, Pointer, Moves, [&OldFile] { return OldFile.ImageEnd(); }, NewTarget);
}

std::vector<TOutsidePointer> RelocateOutsidePointers(TByteView OldFile, Platform::TMemoryStream& NewFile,
                                                     std::span<const TTrailerMove> Moves) {
    return RelocateFrom(OldFile, NewFile, Moves, [OldFile] { return JPEGImageEnd(OldFile); });
}

std::vector<TOutsidePointer> RelocateOutsidePointers(const TJPEGLayout& OldFile,
                                                     Platform::TMemoryStream& NewFile,
                                                     std::span<const TTrailerMove> Moves) {
    return RelocateFrom(OldFile.File(), NewFile, Moves, [&OldFile] { return OldFile.ImageEnd(); });
}

} // namespace Tavo::Exif
