// Part of unit Tavo.Exif: maker notes, the camera maker's private data in tag
// 37500 of the Exif sub-directory.
//
// Many makers store a TIFF-style directory there, sometimes after a short
// signature, sometimes with its own byte order. Each known layout is a class
// of the maker-note family; the reader picks the class when it loads a block,
// and the note is interpreted the first time its section is asked for.
//
// Classes are described by static descriptors (TMakerNoteClass), compared by
// address: TCanonMakerNote::Class, TUnrecognizedMakerNote::Class and so on.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "exif/Tavo.Exif.Tags.h"

namespace Tavo::Exif {

class TExifMakerNote;
class TCustomExifData;

class EInvalidMakerNoteFormat : public EInvalidTiffData {
public:
    EInvalidMakerNoteFormat() : EInvalidTiffData(std::string(SInvalidMakerNoteFormat)) {}
};

// Where the data offsets inside a maker note are counted from.
enum TMakerNoteOffsetBaseKind : std::uint8_t {
    obExifHeader = 0,     // the TIFF header of the Exif block (the usual case)
    obMakerNoteStart = 1, // the note's first byte (Fujifilm)
    obEmbeddedHeader = 2  // a TIFF header embedded in the maker note itself
};

// A class of the maker-note family.
struct TMakerNoteClass {
    const char* Name;
    // The class this one derives from; null for the root.
    const TMakerNoteClass* Parent;
    // Whether the class can read Tag (37500 of the Exif section), and how many
    // signature bytes precede its directory. Null for a class that accepts
    // nothing (the root and the unrecognised class).
    bool (*FormatIsOK)(const TExifTag& Tag, std::int32_t& HeaderSize);
    // Makes an object of this class for the maker-note section.
    std::unique_ptr<TExifMakerNote> (*Create)(TExifSection& Section);
    // Whether values of such a note may lie outside its own bytes, elsewhere
    // in the Exif block its offsets count from: they are then read from the
    // block the note was loaded from (TLoadedExifBlock).
    bool ValuesAroundTheNote = false;

    bool Accepts(const TExifTag& Tag, std::int32_t& HeaderSize) const {
        return FormatIsOK != nullptr && FormatIsOK(Tag, HeaderSize);
    }
    bool Accepts(const TExifTag& Tag) const {
        std::int32_t HeaderSize = 0;
        return Accepts(Tag, HeaderSize);
    }
    // This class or one derived from Other.
    bool InheritsFrom(const TMakerNoteClass* Other) const;
};

// The Exif block (from its TIFF header on) a maker note was loaded from, kept
// for classes whose values may lie outside the note's own bytes, and where
// the note lay in it.
struct TLoadedExifBlock {
    std::vector<std::uint8_t> Bytes;
    std::int64_t NoteOffset = 0;
};

// The root of the family. An object stands for the interpretation of one
// maker note; the section it reads into belongs to the Exif data object.
class TExifMakerNote {
public:
    static const TMakerNoteClass Class;

    virtual ~TExifMakerNote() = default;
    TExifMakerNote(const TExifMakerNote&) = delete;
    TExifMakerNote& operator=(const TExifMakerNote&) = delete;

    // Builds a maker note of NoteClass for Section (the skMakerNote section of
    // a data object). Every class but TUnrecognizedMakerNote first checks that
    // tag 37500 still has its format: EInvalidMakerNoteFormat otherwise.
    static std::unique_ptr<TExifMakerNote> Create(const TMakerNoteClass* NoteClass, TExifSection& Section);

    const TMakerNoteClass* NoteClass() const { return FClass; }
    TExifSection& Section() const { return FSection; }
    // The signature size FormatIsOK gave (0 when it was not asked).
    std::int32_t HeaderSize() const { return FHeaderSize; }
    TMakerNoteOffsetBaseKind OffsetBaseKind() const { return FOffsetBaseKind; }
    TTiffByteOrder ByteOrder() const { return FByteOrder; }

    // Where the out-of-line values of the note's directory (and directories
    // it points at) that reach past the note's own bytes end, as an offset in Block (the block Note was loaded
    // from, holding it at Block.NoteOffset); the note's end when none does.
    // Some bodies store values there (Nikon P6000 entries 0x0e22 and 0x0e10
    // just past the note's declared size, Canon values after the note), so
    // they are carried with it. Values reaching past the block are left out.
    std::int64_t ValuesEndAfterNote(const TLoadedExifBlock& Block, const TExifTag& Note) const;
    // How many out-of-line values of the note's directory lie in Block
    // outside the note's bytes and outside [NoteEnd, CarriedEnd), the
    // stretch after the note a save carries: a save loses them.
    std::int64_t ValuesLeftOutside(const TLoadedExifBlock& Block, const TExifTag& Note, std::int64_t CarriedEnd) const;

    // Calls Visit for each well-formed entry of the directory that a note's
    // entry points at with stored offset Offset (counted like the note's own
    // offsets), read in the order the note was read in. Entries are copies;
    // nothing happens when the note is not interpreted or the offset leads
    // nowhere.
    void ForEachSubDirectoryTag(std::uint32_t Offset, const std::function<void(const TExifTag&)>& Visit) const;

    // The byte order and offset base this class imposes on Tag; the defaults
    // (the Exif block's order, offsets from its TIFF header) stay otherwise.
    virtual void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                                  TMakerNoteOffsetBaseKind& OffsetBaseKind) const;

protected:
    TExifMakerNote(const TMakerNoteClass& NoteClass, TExifSection& Section);

private:
    // Calls Visit(start, size) for each out-of-line value of the note's
    // directory that lies in Block (Block positions), while Block holds Note
    // at its place.
    void ForEachValueInBlock(const TLoadedExifBlock& Block, const TExifTag& Note,
                             const std::function<void(std::int64_t, std::int64_t)>& Visit) const;
    // Whether an entry holds the offset of a directory (its entries, count
    // and next offset are then the stretch it points at).
    bool PointsAtDirectory(std::uint16_t ID, std::uint16_t DataType, std::uint32_t Count) const;
    void Initialize();
    // Where the note's offsets count from, relative to its first byte.
    std::int64_t BasePosition(const TExifTag& Tag) const;
    // Loads the section from the directory after the signature, trying the
    // opposite byte order when the first reading looks wrong.
    void ReadDirectory(const TExifTag& Tag, std::int64_t OffsetDelta);
    // The block Tag was loaded from when this class reads values around the
    // note and the block still holds the note's bytes; otherwise null.
    const TLoadedExifBlock* BlockAroundTheNote(const TExifTag& Tag) const;
    bool LooksMisread() const;
    // Tag 59933: by how many bytes an earlier writer moved the note.
    static std::int64_t OffsetSchemaValue(const TCustomExifData& Data);

    const TMakerNoteClass* FClass;
    TExifSection& FSection;
    std::int32_t FHeaderSize = 0;
    TMakerNoteOffsetBaseKind FOffsetBaseKind = obExifHeader;
    TTiffByteOrder FByteOrder = boLittleEndian;
    // The order the directory was read in (FByteOrder, or the other one when
    // a second reading told) and the delta its offsets were read with.
    TTiffByteOrder FReadOrder = boLittleEndian;
    std::int64_t FOffsetDelta = 0;
};

// A maker note that is not interpreted: its section stays as it is.
class TUnrecognizedMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TUnrecognizedMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}

protected:
    using TExifMakerNote::TExifMakerNote;
};

// A directory right at the start of the note, in the Exif block's byte order.
class THeaderlessMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit THeaderlessMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}

protected:
    using TExifMakerNote::TExifMakerNote;
};

// Camera make "Canon": a directory at byte 0, always little-endian. Its
// offsets count from the Exif TIFF header, and recent bodies store values
// outside the note's bytes; those are read from the Exif block.
class TCanonMakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TCanonMakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// Camera make starting "NIKON" without a signature: a directory at byte 0.
class TNikonType2MakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TNikonType2MakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
};

// "Panasonic" and three zero bytes, then a little-endian directory.
class TPanasonicMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TPanasonicMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "AOC" and a zero byte, then a directory in the Exif block's order; or,
// from the K10D on, "AOC", a zero byte and "MM" or "II", then a directory in
// the byte order so named.
class TPentaxMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TPentaxMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "Nikon", 0, 1, 0, then a directory in the Exif block's order.
class TNikonType1MakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TNikonType1MakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
};

// "Nikon", 0, 2, then at byte 10 a TIFF header of its own from which
// offsets are counted; the directory starts at byte 18.
class TNikonType3MakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TNikonType3MakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "SONY DSC": big-endian for the DSLR-A100, else little-endian.
class TSonyMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TSonyMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "FUJIFILM", then the little-endian offset of the directory from the note's
// first byte (12 as cameras write it); the directory is little-endian and its
// offsets count from the note's first byte, so the note reads the same
// wherever it lies.
class TFujifilmMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TFujifilmMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "OLYMP", a zero byte and two version bytes, then a directory in the Exif
// block's order whose offsets count from the Exif TIFF header.
class TOlympusMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TOlympusMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
};

// "OLYMPUS", a zero byte, "II" or "MM" and two version bytes, then a
// directory in the byte order so named whose offsets count from the note's
// first byte (the E-system and later bodies).
class TOlympus2MakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TOlympus2MakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// Camera make starting "SONY" without the "SONY DSC" signature (the Alpha
// and later bodies): a directory at byte 0 in the Exif block's order.
class TSony2MakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TSony2MakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
};

// Camera make "CASIO" without a signature: a directory at byte 0.
class TCasioMakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TCasioMakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
};

// "QVC" and three zero bytes, then a big-endian directory whose offsets
// count from the Exif TIFF header.
class TCasio2MakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TCasio2MakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// "SIGMA" or "FOVEON", zero bytes to byte 8 and two version bytes, then a
// directory in the Exif block's order.
class TSigmaMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TSigmaMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
};

// "Apple iOS", a zero byte, two version bytes and "MM" (or "II"), then at
// byte 14 a directory in the byte order so named whose offsets count from the
// note's first byte (iPhone and iPad cameras).
class TAppleMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TAppleMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// Camera make starting "SAMSUNG" (the NX and later bodies, Samsung's second
// layout): a directory at byte 0 in the Exif block's order whose offsets
// count from the Exif TIFF header.
class TSamsung2MakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TSamsung2MakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
};

// Camera make starting "Minolta", "MINOLTA" or "KONICA MINOLTA": a directory
// at byte 0 in the Exif block's order. Its offsets count from the Exif TIFF
// header and some values lie after the note's bytes; those are read from
// the Exif block.
class TMinoltaMakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TMinoltaMakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
};

// "Ricoh" (or "RICOH") and zero bytes to byte 8, then a directory in the
// Exif block's order whose offsets count from the Exif TIFF header (the
// Caplio and GR Digital bodies). Notes of text ("Rev0103") and those Pentax
// made for Ricoh ("RICOH\0II") are not taken.
class TRicohMakerNote : public TExifMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TRicohMakerNote(TExifSection& Section) : TExifMakerNote(Class, Section) {}
};

// Camera make starting "EASTMAN KODAK" or "KODAK" whose note is a directory
// at byte 0 (Kodak's IFD layout, told from its binary ones by a plausible
// entry count and first entry type), in the byte order those bytes show;
// its offsets count from the Exif TIFF header.
class TKodakMakerNote : public THeaderlessMakerNote {
public:
    static const TMakerNoteClass Class;
    explicit TKodakMakerNote(TExifSection& Section) : THeaderlessMakerNote(Class, Section) {}
    void GetFixedSettings(const TExifTag& Tag, TTiffByteOrder& ByteOrder,
                          TMakerNoteOffsetBaseKind& OffsetBaseKind) const override;
};

// The registered classes in registration order. Detection walks them from the
// last to the first, so signature tests win over the make-based ones.
const std::vector<const TMakerNoteClass*>& MakerNoteClasses();

// The class that reads Tag: the first registered class, from the last one
// back, that accepts an UNDEFINED tag of more than one byte; otherwise
// THeaderlessMakerNote.
const TMakerNoteClass* DetectMakerNoteClass(const TExifTag& Tag);

// Where the writer keeps a maker note loaded from a block: its offset from
// the TIFF header, moved back by the shift an earlier writer that
// moved the note recorded in the offset schema (tag 59933). Makers store
// offsets into the note that count from the TIFF header, so it must stay
// there. ShiftApplied tells that a non-zero shift was taken from the schema.
struct TMakerNoteHome {
    std::int64_t Offset = 0;
    bool ShiftApplied = false;
};
TMakerNoteHome MakerNoteHome(const TExifSection& Exif, const TExifTag& Note);

} // namespace Tavo::Exif

TAVO_API_END
