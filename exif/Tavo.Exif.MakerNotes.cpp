/*
 * Works out which class of maker note an Exif tag holds, reads the note's directory into a
 * section, and finds the values its entries point at in the surrounding Exif block. Detection runs
 * the tests of a class table from back to front; creation builds the chosen note and then
 * initializes it, which repeats the class's test, settles byte order and offset base, and loads
 * the directory. The header size, orders, base kind and delta stored by that step steer the later
 * walks over sub-directories and values, so those depend on it. The walks over block values use
 * the raw bytes as loaded, not the section, and report nothing once the tag differs from them.
 */
#include "exif/Tavo.Exif.MakerNotes.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "exif/Tavo.Exif.Data.h"
#include "exif/Tavo.Exif.FilePointers.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

// The first bytes of the tag equal Signature exactly.
bool StartsWith(const TExifTag& Tag, std::string_view Signature) {
    return Tag.View().HasAt(0, Signature);
}

// Make (271) or model (272) of IFD0 as the camera wrote it, without the
// terminating zero; empty when the tag is missing or not ASCII.
std::string CameraText(const TExifTag& Tag, std::uint16_t ID) {
    // The path runs from the tag up to the owner of its section and down to IFD0. A tag built
    // without a section, as in ForEachSubDirectoryTag, therefore gives an empty text and fails the
    // make-based tests.
    TExifSection* Section = Tag.Section();
    if (Section == nullptr || Section->Owner() == nullptr)
        return {};
    TExifSection* Main = Section->Owner()->Sections(skMain);
    const TExifTag* Text = Main != nullptr ? Main->Find(ID) : nullptr;
    if (Text == nullptr || Text->DataType() != ttAscii)
        return {};
    std::string Result(reinterpret_cast<const char*>(Text->Data()),
                       static_cast<std::size_t>(Text->DataSize()));
    // One last byte below 33 is cut, which covers the closing zero but also a space or control
    // character. Just one goes, so a text ending in a space and a zero keeps the space. The empty
    // check must come first because back() on an empty string is undefined.
    if (!Result.empty() && static_cast<unsigned char>(Result.back()) < 33)
        Result.pop_back();
    return Result;
}

// Factory stored in the class records. It only constructs the note; TExifMakerNote::Create runs
// Initialize afterwards.
template <class T> std::unique_ptr<TExifMakerNote> Make(TExifSection& Section) {
    return std::make_unique<T>(Section);
}

// Signature tests: the note is longer than the header and starts with it.
bool PanasonicFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    // HeaderSize is written before the test and stays written when the test fails, here and in the
    // tests below, so it has a meaning only after a true result.
    HeaderSize = 12;
    // The explicit length is needed because the signature holds zero bytes: without it the view
    // would stop after the nine letters and accept notes with other bytes behind them.
    return Tag.ElementCount() > 12 && StartsWith(Tag, std::string_view("Panasonic\0\0\0", 12));
}

bool NikonType3Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    // The directory follows a TIFF header embedded at byte 10: 10 + 8 = 18. GetFixedSettings of
    // the class reads the byte order from that header.
    HeaderSize = 18;
    return Tag.ElementCount() > 18 && StartsWith(Tag, std::string_view("Nikon\0\2", 7));
}

bool NikonType1Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    // The directory follows the eight signature bytes directly. The seventh byte is 1 here and 2
    // in NikonType3Format, so a note cannot pass both tests.
    HeaderSize = 8;
    return Tag.ElementCount() > 8 && StartsWith(Tag, std::string_view("Nikon\0\1\0", 8));
}

bool SonyFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    // The signature covers eight of the twelve header bytes; the other four are skipped unchecked.
    HeaderSize = 12;
    return Tag.ElementCount() > 12 && StartsWith(Tag, "SONY DSC");
}

// "AOC\0" and the byte order of the directory ("MM" or "II"), as the K10D
// and later Pentax bodies write; older ones put the directory right after
// the first four bytes.
bool PentaxNamesItsByteOrder(const TExifTag& Tag) {
    return StartsWith(Tag, std::string_view("AOC\0MM", 6)) || StartsWith(Tag, std::string_view("AOC\0II", 6));
}

bool PentaxFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    // The size must be settled first, since the length test below compares against it: a note that
    // names its byte order needs more than 6 elements, another one more than 4.
    HeaderSize = PentaxNamesItsByteOrder(Tag) ? 6 : 4;
    return Tag.ElementCount() > HeaderSize && StartsWith(Tag, std::string_view("AOC\0", 4));
}

// "FUJIFILM" and the offset of the directory, which must lie in the note.
bool FujifilmFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 12;
    // The length test comes first so that the four offset bytes at 8 to 11 exist when they are
    // read.
    if (Tag.ElementCount() <= 12 || !StartsWith(Tag, "FUJIFILM"))
        return false;
    // The offset is read as little-endian whatever the order of the Exif block. The 64-bit type
    // keeps the addition below from wrapping for offsets near the 32-bit limit.
    const std::int64_t Directory = Tag.View().WithByteOrder(boLittleEndian).LongWord(8);
    // The directory may not overlap the twelve header bytes and needs room for its two-byte count.
    // In a note of 100 bytes an offset of 98 passes (98 + 2 = 100) and 99 fails.
    if (Directory < 12 || Directory + 2 > Tag.DataSize())
        return false;
    HeaderSize = static_cast<std::int32_t>(Directory);
    return true;
}

bool OlympusFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 8;
    // The zero in sixth place keeps this test apart from Olympus2Format, whose signatures have a
    // letter there.
    return Tag.ElementCount() > 8 && StartsWith(Tag, std::string_view("OLYMP\0", 6));
}

bool Olympus2Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 12;
    return Tag.ElementCount() > 12 && (StartsWith(Tag, std::string_view("OLYMPUS\0II", 10)) ||
                                       StartsWith(Tag, std::string_view("OLYMPUS\0MM", 10)));
}

bool Casio2Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 6;
    return Tag.ElementCount() > 6 && StartsWith(Tag, std::string_view("QVC\0\0\0", 6));
}

bool SigmaFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 10;
    // Both signatures are eight bytes long; the last two bytes of the header are not looked at.
    return Tag.ElementCount() > 10 && (StartsWith(Tag, std::string_view("SIGMA\0\0\0", 8)) ||
                                       StartsWith(Tag, std::string_view("FOVEON\0\0", 8)));
}

// "Apple iOS", a zero byte, two version bytes and "MM" (or "II"): the
// directory follows at byte 14.
bool AppleFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 14;
    // The version bytes at 10 and 11 are left out of the test, so notes with different version
    // numbers are accepted alike.
    return Tag.ElementCount() > 14 && StartsWith(Tag, std::string_view("Apple iOS\0", 10)) &&
           (Tag.View().HasAt(12, "MM") || Tag.View().HasAt(12, "II"));
}

// "Ricoh" or "RICOH" with zero bytes up to the directory at byte 8.
bool RicohFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 8;
    return Tag.ElementCount() > 8 && (StartsWith(Tag, "Ricoh") || StartsWith(Tag, "RICOH")) &&
           Tag.View().Byte(5) == 0 && Tag.View().Byte(6) == 0 && Tag.View().Byte(7) == 0;
}

// Make-based tests: these notes carry no signature.
bool CanonFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    // The whole text must match here, while the other make-based tests accept any text with the
    // right beginning.
    return CameraText(Tag, ttMake) == "Canon";
}

bool NikonType2Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    // This also holds for notes with a signature from the same maker. They reach their own classes
    // because DetectMakerNoteClass tries those first.
    return CameraText(Tag, ttMake).starts_with("NIKON");
}

bool MinoltaFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    const std::string Make = CameraText(Tag, ttMake);
    // The comparison is case-sensitive, so both spellings are listed, and the longer make needs
    // its own entry because it begins with another word.
    return Make.starts_with("Minolta") || Make.starts_with("MINOLTA") || Make.starts_with("KONICA MINOLTA");
}

bool Sony2Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    return CameraText(Tag, ttMake).starts_with("SONY");
}

bool CasioFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    return CameraText(Tag, ttMake).starts_with("CASIO");
}

bool Samsung2Format(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    return CameraText(Tag, ttMake).starts_with("SAMSUNG");
}

// A Kodak note that is a directory: 2 to 127 entries and a first entry of a
// TIFF type (1 to 12), read in either byte order; the binary layouts of
// other Kodak bodies do not look so. Answers the byte order found.
std::optional<TTiffByteOrder> KodakDirectoryOrder(const TExifTag& Tag) {
    // The smallest note worth testing has the two-byte count and one entry of 12 bytes, which also
    // covers the words read below.
    if (Tag.DataSize() < 2 + 12)
        return std::nullopt;
    const TByteView Bytes = Tag.View();
    const auto Plausible = [&](TTiffByteOrder Order) {
        const TByteView View = Bytes.WithByteOrder(Order);
        // The count sits at byte 0. The first entry starts at byte 2 with its ID, which puts its
        // type at byte 4.
        const std::uint16_t Count = View.Word(0);
        const std::uint16_t Type = View.Word(4);
        // The entries must fit the note as well: a count of 5 needs 2 + 12 * 5 = 62 bytes.
        return Count >= 2 && Count <= 127 && Type >= 1 && Type <= 12 && 2 + 12 * std::int64_t{Count} <= Tag.DataSize();
    };
    // The two orders cannot both pass, so it does not matter which is tried first. A count of 5 in
    // one order reads as 0x0500 = 1280 in the other, and even the smallest accepted count, 2,
    // turns into 512, far above 127.
    if (Plausible(boBigEndian))
        return boBigEndian;
    if (Plausible(boLittleEndian))
        return boLittleEndian;
    return std::nullopt;
}

bool KodakFormat(const TExifTag& Tag, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    const std::string Make = CameraText(Tag, ttMake);
    // The make alone is not enough. A note with this make but no directory is refused and ends at
    // the fallback of DetectMakerNoteClass.
    return (Make.starts_with("EASTMAN KODAK") || Make.starts_with("KODAK")) && KodakDirectoryOrder(Tag).has_value();
}

// Accepts any tag, which is why its class is kept out of the table and serves as the fallback:
// inside the table it would hide every class tried after it.
bool HeaderlessFormat(const TExifTag& /*Tag*/, std::int32_t& HeaderSize) {
    HeaderSize = 0;
    return true;
}

} // namespace

// Follows the Parent links upwards starting with the class itself, so a class inherits from
// itself. Classes are compared by address, not by name, and a null Other gives false.
bool TMakerNoteClass::InheritsFrom(const TMakerNoteClass* Other) const {
    for (const TMakerNoteClass* Class = this; Class != nullptr; Class = Class->Parent)
        if (Class == Other)
            return true;
    return false;
}

// The root of the class tree has neither test nor factory, so TExifMakerNote::Create refuses it.
// The records below refer to their parents by address, which is valid whatever the order of
// initialization.
const TMakerNoteClass TExifMakerNote::Class{"TExifMakerNote", nullptr, nullptr, nullptr};
// It has a factory but no test, so Initialize has to leave before it would call Accepts on this
// class.
const TMakerNoteClass TUnrecognizedMakerNote::Class{"TUnrecognizedMakerNote", &TExifMakerNote::Class, nullptr,
                                                    Make<TUnrecognizedMakerNote>};
const TMakerNoteClass THeaderlessMakerNote::Class{"THeaderlessMakerNote", &TExifMakerNote::Class,
                                                  HeaderlessFormat, Make<THeaderlessMakerNote>};
// The closing true marks a class whose values may lie outside the note; BlockAroundTheNote then
// offers the whole loaded block to the reader.
const TMakerNoteClass TCanonMakerNote::Class{"TCanonMakerNote", &THeaderlessMakerNote::Class, CanonFormat,
                                             Make<TCanonMakerNote>, true};
const TMakerNoteClass TNikonType2MakerNote::Class{"TNikonType2MakerNote", &THeaderlessMakerNote::Class,
                                                  NikonType2Format, Make<TNikonType2MakerNote>};
const TMakerNoteClass TPanasonicMakerNote::Class{"TPanasonicMakerNote", &TExifMakerNote::Class,
                                                 PanasonicFormat, Make<TPanasonicMakerNote>};
const TMakerNoteClass TPentaxMakerNote::Class{"TPentaxMakerNote", &TExifMakerNote::Class, PentaxFormat,
                                              Make<TPentaxMakerNote>};
const TMakerNoteClass TNikonType1MakerNote::Class{"TNikonType1MakerNote", &TExifMakerNote::Class,
                                                  NikonType1Format, Make<TNikonType1MakerNote>};
const TMakerNoteClass TNikonType3MakerNote::Class{"TNikonType3MakerNote", &TExifMakerNote::Class,
                                                  NikonType3Format, Make<TNikonType3MakerNote>};
const TMakerNoteClass TSonyMakerNote::Class{"TSonyMakerNote", &TExifMakerNote::Class, SonyFormat,
                                            Make<TSonyMakerNote>};
const TMakerNoteClass TFujifilmMakerNote::Class{"TFujifilmMakerNote", &TExifMakerNote::Class, FujifilmFormat,
                                                Make<TFujifilmMakerNote>};
const TMakerNoteClass TOlympusMakerNote::Class{"TOlympusMakerNote", &TExifMakerNote::Class, OlympusFormat,
                                               Make<TOlympusMakerNote>};
const TMakerNoteClass TOlympus2MakerNote::Class{"TOlympus2MakerNote", &TExifMakerNote::Class, Olympus2Format,
                                                Make<TOlympus2MakerNote>};
const TMakerNoteClass TSony2MakerNote::Class{"TSony2MakerNote", &THeaderlessMakerNote::Class, Sony2Format,
                                             Make<TSony2MakerNote>};
const TMakerNoteClass TCasioMakerNote::Class{"TCasioMakerNote", &THeaderlessMakerNote::Class, CasioFormat,
                                             Make<TCasioMakerNote>};
const TMakerNoteClass TCasio2MakerNote::Class{"TCasio2MakerNote", &TExifMakerNote::Class, Casio2Format,
                                              Make<TCasio2MakerNote>};
const TMakerNoteClass TSigmaMakerNote::Class{"TSigmaMakerNote", &TExifMakerNote::Class, SigmaFormat,
                                             Make<TSigmaMakerNote>};
const TMakerNoteClass TAppleMakerNote::Class{"TAppleMakerNote", &TExifMakerNote::Class, AppleFormat,
                                             Make<TAppleMakerNote>};
const TMakerNoteClass TSamsung2MakerNote::Class{"TSamsung2MakerNote", &THeaderlessMakerNote::Class, Samsung2Format,
                                                Make<TSamsung2MakerNote>};
const TMakerNoteClass TRicohMakerNote::Class{"TRicohMakerNote", &TExifMakerNote::Class, RicohFormat,
                                             Make<TRicohMakerNote>};
const TMakerNoteClass TKodakMakerNote::Class{"TKodakMakerNote", &THeaderlessMakerNote::Class, KodakFormat,
                                             Make<TKodakMakerNote>};
// Marked like TCanonMakerNote: values around the note are read from the loaded block while that
// still matches the tag.
const TMakerNoteClass TMinoltaMakerNote::Class{"TMinoltaMakerNote", &THeaderlessMakerNote::Class, MinoltaFormat,
                                               Make<TMinoltaMakerNote>, true};

// The table is read from its end, so TRicohMakerNote is tried first and TSamsung2MakerNote last. A
// new class belongs behind those whose tests would also accept its notes. THeaderlessMakerNote and
// TUnrecognizedMakerNote are deliberately absent, as neither has a test that could tell notes
// apart.
const std::vector<const TMakerNoteClass*>& MakerNoteClasses() {
    // Make-based classes come first and signature classes last, so that a
    // signature test always wins.
    static const std::vector<const TMakerNoteClass*> Classes{
        &TSamsung2MakerNote::Class,   &TKodakMakerNote::Class,
        &TSony2MakerNote::Class,      &TCasioMakerNote::Class,      &TMinoltaMakerNote::Class,
        &TNikonType2MakerNote::Class, &TCanonMakerNote::Class,      &TPentaxMakerNote::Class,
        &TSonyMakerNote::Class,       &TNikonType1MakerNote::Class, &TNikonType3MakerNote::Class,
        &TPanasonicMakerNote::Class,  &TFujifilmMakerNote::Class,   &TOlympusMakerNote::Class,
        &TOlympus2MakerNote::Class,   &TCasio2MakerNote::Class,     &TSigmaMakerNote::Class,
        &TAppleMakerNote::Class,      &TRicohMakerNote::Class};
    return Classes;
}

const TMakerNoteClass* DetectMakerNoteClass(const TExifTag& Tag) {
    // A tag of another type, or with a single element, goes to the fallback without any test.
    if (Tag.DataType() == ttUndefined && Tag.ElementCount() > 1) {
        const auto& Classes = MakerNoteClasses();
        // The reverse walk puts the signature first: a note that starts with "SONY DSC" becomes a
        // TSonyMakerNote although Sony2Format would often accept it by make, too.
        for (auto Class = Classes.rbegin(); Class != Classes.rend(); ++Class)
            if ((*Class)->Accepts(Tag))
                return *Class;
    }
    // The result is never null; a note that no test accepts is treated as a directory starting at
    // its first byte.
    return &THeaderlessMakerNote::Class;
}

// ---------------------------------------------------------------- TExifMakerNote

TExifMakerNote::TExifMakerNote(const TMakerNoteClass& NoteClass, TExifSection& Section)
    : FClass(&NoteClass), FSection(Section) {}

// Construction and loading are separate steps because Initialize calls GetFixedSettings, and a
// virtual call from the base constructor would not reach the derived class. When Initialize
// throws, the unique_ptr destroys the unfinished note.
std::unique_ptr<TExifMakerNote> TExifMakerNote::Create(const TMakerNoteClass* NoteClass,
                                                       TExifSection& Section) {
    if (NoteClass == nullptr || NoteClass->Create == nullptr)
        throw EInvalidMakerNoteFormat();
    std::unique_ptr<TExifMakerNote> Result = NoteClass->Create(Section);
    Result->Initialize();
    return Result;
}

void TExifMakerNote::Initialize() {
    if (FClass == &TUnrecognizedMakerNote::Class)
        return;
    TExifSectionOwner* Owner = FSection.Owner();
    // The note's bytes come from the Exif section of the same owner; FSection is the section that
    // receives the note's own entries.
    TExifSection* ExifSection = Owner != nullptr ? Owner->Sections(skExif) : nullptr;
    const TExifTag* Tag = ExifSection != nullptr ? ExifSection->Find(ttMakerNote) : nullptr;
    // The test runs again even after detection, because it fills FHeaderSize and because a caller
    // may pass a class that does not fit the note. The settings and the reading below need that
    // size.
    if (Tag == nullptr || !FClass->Accepts(*Tag, FHeaderSize))
        throw EInvalidMakerNoteFormat();
    const auto* Data = dynamic_cast<const TCustomExifData*>(Owner);
    // An owner that is not TCustomExifData has no byte order to offer, so little-endian is the
    // starting value.
    TTiffByteOrder Order = Data != nullptr ? Data->ByteOrder() : boLittleEndian;
    TMakerNoteOffsetBaseKind BaseKind = obExifHeader;
    // Order and BaseKind go in holding the defaults, and a class overwrites only what its format
    // fixes. An override that leaves one alone keeps the block's order or the Exif header as base.
    GetFixedSettings(*Tag, Order, BaseKind);
    FByteOrder = Order;
    FOffsetBaseKind = BaseKind;
    // The offset schema records how far the note moved from the Exif header
    // its offsets count from; offsets counted inside the note do not move.
    const std::int64_t OffsetDelta = BaseKind == obEmbeddedHeader   ? -TiffHeaderSize
                                     : BaseKind == obMakerNoteStart ? 0
                                     : (Data != nullptr ? OffsetSchemaValue(*Data) : 0);
    // Kept for ForEachSubDirectoryTag, which must shift offsets just as the main directory's
    // reading does.
    FOffsetDelta = OffsetDelta;
    ReadDirectory(*Tag, OffsetDelta);
}

std::int64_t TExifMakerNote::OffsetSchemaValue(const TCustomExifData& Data) {
    const TWordOrLongValue Schema = Data.OffsetSchema();
    // The value is read as signed because a note can move towards either end of the file; no
    // schema means no shift.
    return Schema.Missing ? 0 : Schema.AsSignedInt64();
}

// The result counts from the note's first byte, so callers working in a whole block add the note's
// position. For a note loaded at offset 500 with Exif-based offsets it is -500, and a value offset
// of 540 lands on byte 40 of the note.
std::int64_t TExifMakerNote::BasePosition(const TExifTag& Tag) const {
    // Offsets count from the Exif block's TIFF header, which lies
    // LoadedDataOffset bytes before the note, from the TIFF header the note
    // carries itself, TiffHeaderSize bytes before its directory, or from the
    // note's first byte.
    switch (FOffsetBaseKind) {
    case obEmbeddedHeader:
        // This is the directory, not the embedded header. The OffsetDelta of -TiffHeaderSize set
        // in Initialize makes up the difference, so both must change together.
        return FHeaderSize;
    case obMakerNoteStart:
        return 0;
    default:
        return -Tag.LoadedDataOffset();
    }
}

const TLoadedExifBlock* TExifMakerNote::BlockAroundTheNote(const TExifTag& Tag) const {
    // Offsets counted inside the note need no surrounding bytes, so the block is considered only
    // for marked classes with Exif-based offsets.
    if (!FClass->ValuesAroundTheNote || FOffsetBaseKind != obExifHeader)
        return nullptr;
    const auto* Data = dynamic_cast<const TCustomExifData*>(FSection.Owner());
    const TLoadedExifBlock* Block = Data != nullptr ? Data->LoadedExifBlock() : nullptr;
    if (Block == nullptr)
        return nullptr;
    const std::string_view Note(reinterpret_cast<const char*>(Tag.Data()),
                                static_cast<std::size_t>(Tag.DataSize()));
    // The block is used only while it still holds the tag's bytes at the recorded place. After the
    // tag has been changed, reading falls back to the tag's own data.
    return TByteView(Block->Bytes).HasAt(Block->NoteOffset, Note) ? Block : nullptr;
}

void TExifMakerNote::ReadDirectory(const TExifTag& Tag, std::int64_t OffsetDelta) {
    // A read-only view of the tag's bytes, or of the whole block it was
    // loaded from when values may lie around it: the section copies what it
    // needs.
    const TLoadedExifBlock* Block = BlockAroundTheNote(Tag);
    TUserMemoryStream Stream(Block != nullptr ? Block->Bytes.data() : Tag.Data(),
                             Block != nullptr ? static_cast<std::int64_t>(Block->Bytes.size())
                                              : Tag.DataSize());
    // Translates note positions into stream positions; it is 0 when the stream holds just the
    // note.
    const std::int64_t NoteStart = Block != nullptr ? Block->NoteOffset : 0;
    const std::int64_t Base = BasePosition(Tag);
    const auto LoadIn = [&](TTiffByteOrder Order) {
        // Base and directory offset add up to NoteStart + FHeaderSize for any base kind. With a
        // base of -500 and a header of 12 the offset is 512, and -500 + 512 = 12.
        IFoundTiffDirectoryPtr Directory =
            ParseTiffDirectory(Stream, Order, NoteStart + Base, FHeaderSize - Base, OffsetDelta);
        FSection.Load(*Directory, false);
    };
    // FReadOrder is the order tried last, kept apart from FByteOrder, the order expected from the
    // class or block. ForEachSubDirectoryTag reads with it.
    FReadOrder = FByteOrder;
    LoadIn(FByteOrder);
    if (!LooksMisread())
        return;
    // Some notes are written in the other byte order than the block or the
    // class says; a second reading tells.
    FReadOrder = FByteOrder == boBigEndian ? boLittleEndian : boBigEndian;
    LoadIn(FReadOrder);
    // The second reading is held to a stricter rule than the first: a single error empties the
    // section, since a wrong order can still yield a few entries by chance.
    if (!FSection.LoadErrors().Empty())
        FSection.Clear();
    // An empty result is reported as an error, even when the second reading itself raised none.
    if (FSection.Count() == 0)
        FSection.SetLoadErrors({tlBadDirectoryOffset});
    // Emptying a failed reading is still part of loading the section.
    FSection.SetModified(false);
}

// Reads the directory at Offset, as stored in one of the note's entries, and hands over its
// well-formed tags. The tags are temporaries without a section and rest on a directory that ends
// with this call, so Visit must not keep references to them.
void TExifMakerNote::ForEachSubDirectoryTag(std::uint32_t Offset,
                                            const std::function<void(const TExifTag&)>& Visit) const {
    if (FClass == &TUnrecognizedMakerNote::Class)
        return;
    TExifSectionOwner* Owner = FSection.Owner();
    TExifSection* ExifSection = Owner != nullptr ? Owner->Sections(skExif) : nullptr;
    const TExifTag* Tag = ExifSection != nullptr ? ExifSection->Find(ttMakerNote) : nullptr;
    if (Tag == nullptr)
        return;
    // The same view of the note (or of the block around it) that its own
    // directory was read from.
    const TLoadedExifBlock* Block = BlockAroundTheNote(*Tag);
    TUserMemoryStream Stream(Block != nullptr ? Block->Bytes.data() : Tag->Data(),
                             Block != nullptr ? static_cast<std::int64_t>(Block->Bytes.size()) : Tag->DataSize());
    const std::int64_t NoteStart = Block != nullptr ? Block->NoteOffset : 0;
    const std::int64_t Base = NoteStart + BasePosition(*Tag);
    // For a TNikonType3MakerNote with offset 200 this gives 200 - 8 = 192, and with the base of 18
    // the directory starts at byte 210 of the stream.
    const std::int64_t Start = std::int64_t{Offset} + FOffsetDelta;
    // A start before the stream, or without room for the two-byte count, is passed over without an
    // error.
    if (Base + Start < 0 || !RangeFits(Base + Start, 1, 2, Stream.Size()))
        return;
    IFoundTiffDirectoryPtr Directory = ParseTiffDirectory(Stream, FReadOrder, Base, Start, FOffsetDelta);
    const std::vector<TTiffTagInfo>& Entries = Directory->TagInfo();
    for (std::size_t I = 0; I < Entries.size(); ++I)
        if (Entries[I].IsWellFormed())
            Visit(TExifTag(nullptr, *Directory, static_cast<std::int32_t>(I)));
}

// Visits the start and size, in block positions, of each value stored outside its entry and each
// directory an entry points at, as far as they lie in the block.
void TExifMakerNote::ForEachValueInBlock(const TLoadedExifBlock& Block, const TExifTag& Note,
                                         const std::function<void(std::int64_t, std::int64_t)>& Visit) const {
    const TByteView View = TByteView(Block.Bytes).WithByteOrder(FByteOrder);
    const std::int64_t NoteStart = Block.NoteOffset;
    const std::int64_t NoteEnd = NoteStart + Note.DataSize();
    // Without a match between tag and block, the block's entries no longer describe this note and
    // nothing is visited.
    if (FClass == &TUnrecognizedMakerNote::Class ||
        !View.HasAt(NoteStart, {reinterpret_cast<const char*>(Note.Data()), static_cast<std::size_t>(Note.DataSize())}))
        return;
    // Offsets count from the Exif TIFF header (the block's first byte), moved
    // by the offset schema, from the note's own TIFF header or from its first
    // byte.
    const auto* Data = dynamic_cast<const TCustomExifData*>(FSection.Owner());
    // For a note at 500 with an 18-byte header the embedded base is 500 + 18 - 8 = 510. The Exif
    // case needs no note position because the block begins with the TIFF header.
    const std::int64_t Base = FOffsetBaseKind == obEmbeddedHeader   ? NoteStart + FHeaderSize - TiffHeaderSize
                              : FOffsetBaseKind == obMakerNoteStart ? NoteStart
                                                                    : (Data != nullptr ? OffsetSchemaValue(*Data) : 0);
    const std::int64_t Directory = NoteStart + FHeaderSize;
    if (!View.Contains(Directory, 2))
        return;
    const std::int64_t Count = View.Word(Directory);
    // The entries must end within the note, though their values may lie beyond it. A count that
    // breaks this stops the walk before the first entry.
    if (!RangeFits(Directory + 2, Count, TiffEntrySize, NoteEnd))
        return;
    for (std::int64_t I = 0; I < Count; ++I) {
        const std::int64_t Entry = Directory + 2 + I * TiffEntrySize;
        const std::int64_t Size = std::int64_t{TiffElementSize[View.Word(Entry + 2)]} * View.LongWord(Entry + 4);
        const std::int64_t Start = Base + View.LongWord(Entry + 8);
        // Up to four bytes are stored in the entry itself: two 16-bit values stay inline, three
        // take 6 bytes and sit at an offset. Larger values that do not fit the block are skipped.
        if (Size > 4 && View.Contains(Start, Size))
            Visit(Start, Size);
        else if (PointsAtDirectory(View.Word(Entry), View.Word(Entry + 2), View.LongWord(Entry + 4)) &&
                 View.Contains(Start, 2)) {
            // A directory whose entries do not fit the block still keeps the
            // count a reader finds there.
            const std::int64_t Whole = 2 + TiffEntrySize * std::int64_t{View.Word(Start)} + 4;
            // A whole directory is its count, its entries and the four-byte link to the next one:
            // with 5 entries 2 + 60 + 4 = 66 bytes.
            Visit(Start, View.Contains(Start, Whole) ? Whole : 2);
        }
    }
}

// Tells an entry that leads to another directory from a plain number. The IFD type is proof enough
// in any class; a LONG counts only for the IDs known for TNikonType3MakerNote and classes derived
// from it.
bool TExifMakerNote::PointsAtDirectory(std::uint16_t ID, std::uint16_t DataType, std::uint32_t Count) const {
    if (Count != 1)
        return false;
    if (DataType == ttIfd)
        return true;
    // Nikon's PreviewIFD and NikonScanIFD are stored as LONG offsets.
    return DataType == ttLong && FClass->InheritsFrom(&TNikonType3MakerNote::Class) && (ID == 0x0011 || ID == 0x0e10);
}

namespace {

// Canon's OriginalDecisionDataOffset (0x0083) counts from the file's first
// byte, which the block does not know; its data is found after the note by
// its signature where the offset, less the data's place in the block, is a
// plausible place of the block in a file (past SOI and the APP1 headers,
// within the segments before it). The end of that data, or NoteEnd.
std::int64_t CanonDecisionDataEnd(TByteView Block, std::int64_t NoteStart, std::int64_t NoteEnd) {
    // The view is cut at the note's end but still begins with the block, so positions in it remain
    // block positions.
    const TByteView Note = Block.Sub(0, NoteEnd).WithByteOrder(boLittleEndian);
    if (!Note.Contains(NoteStart, 2))
        return NoteEnd;
    const std::int64_t Count = Note.Word(NoteStart);
    if (!RangeFits(NoteStart + 2, Count, TiffEntrySize, NoteEnd))
        return NoteEnd;
    // If the entry is missing, -1 makes BlockStart negative and the search ends at its first
    // candidate. If it occurs twice, the last one counts.
    std::int64_t FileOffset = -1;
    for (std::int64_t I = 0; I < Count; ++I) {
        const std::int64_t Entry = NoteStart + 2 + I * TiffEntrySize;
        if (Note.Word(Entry) == 0x0083 && Note.Word(Entry + 2) == ttLong && Note.LongWord(Entry + 4) == 1)
            FileOffset = Note.LongWord(Entry + 8);
    }
    constexpr std::int64_t LeastBlockStart = 12;      // SOI, APP1 marker and length, "Exif\0\0"
    constexpr std::int64_t MostBlockStart = 0x40000;  // a few full segments before it
    for (std::int64_t At = Block.Find(0xFF, NoteEnd); At < Block.Size(); At = Block.Find(0xFF, At + 1)) {
        // The block's place in the file, supposing the data is at At. With a file offset of 9000,
        // a candidate at 8900 puts the block at 100, which is plausible, while one at 8995 puts it
        // at 5.
        const std::int64_t BlockStart = FileOffset - At;
        // At only grows, so BlockStart only falls: once it is too small, no later candidate can
        // fit.
        if (BlockStart < LeastBlockStart)
            break;
        // Too large a value rules out this candidate only, as later ones bring BlockStart down.
        if (BlockStart <= MostBlockStart) {
            const std::int64_t Size = CanonDecisionDataSize(Block, At);
            if (Size > 0)
                return At + Size;
        }
    }
    return NoteEnd;
}

} // namespace

// Gives the block position up to which bytes belong with the note. It is never less than the
// note's end, and equals it when nothing lies beyond.
std::int64_t TExifMakerNote::ValuesEndAfterNote(const TLoadedExifBlock& Block, const TExifTag& Note) const {
    const std::int64_t NoteEnd = Block.NoteOffset + Note.DataSize();
    std::int64_t End = NoteEnd;
    if (FClass->InheritsFrom(&TCanonMakerNote::Class) &&
        TByteView(Block.Bytes).HasAt(Block.NoteOffset, {reinterpret_cast<const char*>(Note.Data()),
                                                          static_cast<std::size_t>(Note.DataSize())}))
        End = CanonDecisionDataEnd(TByteView(Block.Bytes), Block.NoteOffset + FHeaderSize, NoteEnd);
    // Also values that start in the note and run past its end (DSCN0010's
    // 0x0e22 ends 4 bytes after the note's declared size).
    ForEachValueInBlock(Block, Note, [&](std::int64_t Start, std::int64_t Size) {
        // Only the start is compared with the note's first byte, so values lying wholly after the
        // note count too. For a note from 500 to 900, a value of 20 bytes at 950 moves End to 970.
        if (Start >= Block.NoteOffset && Start + Size > NoteEnd)
            End = std::max(End, Start + Size);
    });
    return End;
}

std::int64_t TExifMakerNote::ValuesLeftOutside(const TLoadedExifBlock& Block, const TExifTag& Note,
                                               std::int64_t CarriedEnd) const {
    const std::int64_t NoteStart = Block.NoteOffset;
    const std::int64_t NoteEnd = NoteStart + Note.DataSize();
    std::int64_t Left = 0;
    ForEachValueInBlock(Block, Note, [&](std::int64_t Start, std::int64_t Size) {
        // A value is carried only if it lies entirely between the note's start and the later of
        // the two ends, so a value before the note always counts as left. With a note from 500 to
        // 900 and CarriedEnd 970, a value from 950 to 980 is left outside.
        const bool Carried = Start >= NoteStart && Start + Size <= std::max(NoteEnd, CarriedEnd);
        Left += Carried ? 0 : 1;
    });
    return Left;
}

// Decides whether ReadDirectory tries the other byte order. Three or more entries are trusted
// despite errors, and one or two are doubted only if there are errors and tlBadDirectoryOffset is
// not among them.
bool TExifMakerNote::LooksMisread() const {
    const TTiffLoadErrors Errors = FSection.LoadErrors();
    return FSection.Count() == 0 ||
           (!Errors.Empty() && !Errors.Contains(tlBadDirectoryOffset) && FSection.Count() < 3);
}

// The default changes nothing, so such a note follows its owner's byte order and counts offsets
// from the Exif header.
void TExifMakerNote::GetFixedSettings(const TExifTag& /*Tag*/, TTiffByteOrder& /*ByteOrder*/,
                                      TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {}

void TCanonMakerNote::GetFixedSettings(const TExifTag& /*Tag*/, TTiffByteOrder& ByteOrder,
                                       TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    // Fixed whatever the order of the surrounding block; CanonDecisionDataEnd relies on the same
    // order.
    ByteOrder = boLittleEndian;
}

void TPentaxMakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                        TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    // When the note names no order, neither branch applies and the block's order stays.
    if (StartsWith(Tag, std::string_view("AOC\0MM", 6)))
        ByteOrder = boBigEndian;
    else if (StartsWith(Tag, std::string_view("AOC\0II", 6)))
        ByteOrder = boLittleEndian;
}

void TPanasonicMakerNote::GetFixedSettings(const TExifTag& /*Tag*/, TTiffByteOrder& ByteOrder,
                                           TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    ByteOrder = boLittleEndian;
}

void TNikonType3MakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                            TMakerNoteOffsetBaseKind& OffsetBaseKind) const {
    // Bytes 10 and 11 start the embedded TIFF header: "MM" or "II".
    const bool BigEndian = Tag.DataSize() >= 12 && Tag.Data()[10] == 'M' && Tag.Data()[11] == 'M';
    // Anything but "MM" is taken as little-endian. The embedded header also becomes the offset
    // base, so the note's offsets stay valid when it moves within the file.
    ByteOrder = BigEndian ? boBigEndian : boLittleEndian;
    OffsetBaseKind = obEmbeddedHeader;
}

void TFujifilmMakerNote::GetFixedSettings(const TExifTag& /*Tag*/, TTiffByteOrder& ByteOrder,
                                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const {
    ByteOrder = boLittleEndian;
    // The same base is used for the directory offset that FujifilmFormat takes from the header.
    OffsetBaseKind = obMakerNoteStart;
}

void TOlympus2MakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const {
    ByteOrder = StartsWith(Tag, std::string_view("OLYMPUS\0MM", 10)) ? boBigEndian : boLittleEndian;
    OffsetBaseKind = obMakerNoteStart;
}

void TAppleMakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                       TMakerNoteOffsetBaseKind& OffsetBaseKind) const {
    // AppleFormat has already required one of the two marks, so what is not "II" here is "MM".
    ByteOrder = Tag.View().HasAt(12, "II") ? boLittleEndian : boBigEndian;
    OffsetBaseKind = obMakerNoteStart;
}

void TKodakMakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                       TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    // KodakFormat accepted the note by this same check, so the order chosen is the one in which
    // its count and first entry made sense.
    if (const std::optional<TTiffByteOrder> Order = KodakDirectoryOrder(Tag))
        ByteOrder = *Order;
}

void TCasio2MakerNote::GetFixedSettings(const TExifTag& /*Tag*/, TTiffByteOrder& ByteOrder,
                                        TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    ByteOrder = boBigEndian;
}

void TSonyMakerNote::GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                      TMakerNoteOffsetBaseKind& /*OffsetBaseKind*/) const {
    // The order hangs on the exact model text from IFD0. A note that then looks misread still gets
    // the second reading in ReadDirectory.
    ByteOrder = CameraText(Tag, ttModel) == "DSLR-A100" ? boBigEndian : boLittleEndian;
}

// Finds the offset the note had before it was moved, by taking the recorded shift off its loaded
// position, and tells whether a shift was used.
TMakerNoteHome MakerNoteHome(const TExifSection& Exif, const TExifTag& Note) {
    TMakerNoteHome Home{Note.LoadedDataOffset(), false};
    const TExifTag* Schema = Exif.Find(ttOffsetSchema);
    // A schema of another type or with several values is ignored and leaves the loaded offset as
    // it is.
    if (Schema != nullptr && Schema->DataType() == ttSLong && Schema->ElementCount() == 1) {
        const std::int32_t Shift = Schema->View().LongInt(0);
        // The result must stay positive: loaded at 1200, a shift of 200 gives 1000, while 1500
        // would give -300 and is not applied. A negative shift moves the offset up, so -200 gives
        // 1400.
        if (Shift != 0 && Home.Offset - Shift > 0) {
            Home.Offset -= Shift;
            Home.ShiftApplied = true;
        }
    }
    return Home;
}

} // namespace Tavo::Exif
