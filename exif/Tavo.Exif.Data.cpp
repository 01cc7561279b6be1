/*
 * Holds the Exif sections of one picture with the helper objects, thumbnail, IPTC data and XMP
 * packet that belong to them, and tracks whether they changed. Section and XMP changes meet in
 * Changed, which marks the object modified and fires the event, or holds both back while an update
 * bracket is open. The maker note is interpreted late: once a note class is set, the first request
 * for the note or its section creates the object, inside a bracket that hides the events of
 * reading. TExifData adds extendable sections and streams the content as one binary property.
 */
#include "exif/Tavo.Exif.Data.h"

#include <cstring>
#include <utility>

#include "exif/Tavo.Exif.Edit.h"
#include "exif/Tavo.Exif.TagNames.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

// The Exif XMP property that mirrors pixel dimension ID, or an empty text.
std::string PixelDimensionXMPName(std::uint16_t ID) {
    return std::string(XMPMirrorsOf(skExif, ID)[0].Name);
}

} // namespace

// Name is overwritten even when the result is false, so callers must test the result and not count
// on Name keeping its old text.
bool GPSXMPName(std::uint16_t TagID, std::string& Name) {
    const TXMPMirror Mirror = XMPMirrorsOf(skGPS, TagID)[0];
    Name = Mirror.Name;
    return Mirror.Exists();
}

// ---------------------------------------------------------------- enumerator

bool TCustomExifData::TEnumerator::MoveNext() {
    // At the last kind the enumerator stays where it is, so further calls keep returning false.
    if (FKind >= LastExifSectionKind)
        return false;
    ++FKind;
    return true;
}

// ---------------------------------------------------------------- life

TCustomExifData::TCustomExifData(TComponent* AOwner) : TCustomExifData(AOwner, TExifSection::SectionClass) {}

TCustomExifData::TCustomExifData(TComponent* AOwner, const TExifSection::TSectionClass& SectionClass)
    : TComponent(AOwner), FSectionClass(&SectionClass) {
    // The helpers built before the section loop get *this while every entry of FSections is still
    // null, so their constructors must not look up a section.
    FEmbeddedIPTC = TIPTCData::CreateAsSubComponent(this);
    FExifVersion = std::make_unique<TExifVersion>(*this);
    FFlashPixVersion = std::make_unique<TFlashPixVersion>(*this);
    FGPSVersion = std::make_unique<TGPSVersion>(*this);
    FGPSLatitude = std::make_unique<TGPSLatitude>(*this, ttGPSLatitude);
    FGPSLongitude = std::make_unique<TGPSLongitude>(*this, ttGPSLongitude);
    FGPSDestLatitude = std::make_unique<TGPSLatitude>(*this, ttGPSDestLatitude);
    FGPSDestLongitude = std::make_unique<TGPSLongitude>(*this, ttGPSDestLongitude);
    for (int Kind = FirstExifSectionKind; Kind <= LastExifSectionKind; ++Kind)
        FSections[static_cast<std::size_t>(Kind)] =
            SectionClass.Create(this, static_cast<TExifSectionKind>(Kind));
    // Resolutions keep their section, so they come after the sections.
    FFlash = std::make_unique<TExifFlashInfo>(*this);
    FFocalPlaneResolution = std::make_unique<TFocalPlaneResolution>(*this);
    FInteropVersion = std::make_unique<TInteropVersion>(*this);
    FISOSpeedRatings = std::make_unique<TISOSpeedRatings>(*this);
    FResolution = std::make_unique<TImageResolution>(*this);
    FThumbnailResolution = std::make_unique<TThumbnailResolution>(*this);
    FXMPPacket = TContainedXMPPacket::CreateAsSubComponent(this);
    // An edit of the packet is an edit of the metadata this object saves.
    FXMPPacket->SetOnContentChange([this] { XMPChanged(); });
    // The extension is bound to the packet, so the packet has to exist first. Both report through
    // XMPChanged.
    FExtendedXMP = std::make_unique<TXMPExtension>(*FXMPPacket);
    FExtendedXMP->SetOnContentChange([this] { XMPChanged(); });
    ResetMakerNote();
    // The same value is the default given to the filer in DefineProperties; change the two
    // together.
    SetXMPWritePolicy(xwUpdateIfExists);
}

TCustomExifData::~TCustomExifData() {
    // Nothing freed below may notify anyone.
    FUpdateCount = 1000;
    // Both handlers capture this, so they are unhooked before anything is torn down.
    FXMPPacket->SetOnContentChange(nullptr);
    FExtendedXMP->SetOnContentChange(nullptr);
    // The maker note was created over a section, and the resolutions keep theirs, so all of these
    // go before FSections is emptied.
    FMakerNote.reset();
    FExifVersion.reset();
    FFlashPixVersion.reset();
    FGPSVersion.reset();
    FGPSLatitude.reset();
    FGPSLongitude.reset();
    FGPSDestLatitude.reset();
    FGPSDestLongitude.reset();
    FFlash.reset();
    FFocalPlaneResolution.reset();
    FInteropVersion.reset();
    FISOSpeedRatings.reset();
    FResolution.reset();
    FThumbnailResolution.reset();
    for (auto& Section : FSections)
        Section.reset();
}

// ---------------------------------------------------------------- change notification

void TCustomExifData::BeginUpdate() {
    ++FUpdateCount;
}

// Only the end of the outermost bracket announces. With two nested brackets and one change, the
// first call sees 2 and does nothing; the second sees 1 and calls Changed once. The count is
// already 0 by then, so Changed does not hold the event back again.
void TCustomExifData::EndUpdate() {
    const std::int32_t Before = FUpdateCount--;
    if (Before == 1 && FChangedWhileUpdating) {
        FChangedWhileUpdating = false;
        Changed(nullptr);
    }
}

// The XMP flag is set at once, even inside a bracket; only FModified and the event wait for the
// bracket to end.
void TCustomExifData::XMPChanged() {
    FXMPModified = true;
    Changed(nullptr);
}

void TCustomExifData::Changed(TExifSection* Section) {
    // Inside an update bracket too: the bracket ends with Changed(nullptr).
    if (Section != nullptr)
        FTagsModified = true;
    if (FUpdateCount > 0) {
        FChangedWhileUpdating = true;
        return;
    }
    FModified = true;
    if (FOnChange)
        FOnChange(this);
}

// Setting true goes through Changed, so it fires the event and respects brackets, but marks
// neither tags nor XMP as modified. Setting false clears all three flags silently; a change still
// held back by an open bracket sets Modified again when that bracket ends.
void TCustomExifData::SetModified(bool Value) {
    if (Value) {
        Changed(nullptr);
    } else {
        FModified = false;
        FTagsModified = false;
        FXMPModified = false;
    }
}

// ---------------------------------------------------------------- content

void TCustomExifData::Clear(bool XMPToo) {
    // Gathers the changes of all the sections into a single event at the end.
    TExifUpdateBracket Bracket(this);
    // Dropping the thumbnail is not announced (as when it is set to nothing).
    FThumbnailImage.reset();
    FKeptThumbnail = {};
    FLoadedSections = {};
    ResetMakerNote();
    for (auto& Section : FSections)
        Section->Clear();
    if (XMPToo) {
        FXMPPacket->Clear();
        FExtendedXMP->Clear();
    }
}

// Counts tags and the thumbnail only; XMP and IPTC data do not make the object non-empty.
// FSections is read directly, so asking does not trigger interpretation of the maker note.
bool TCustomExifData::Empty() const {
    for (const auto& Section : FSections)
        if (Section->Count() != 0)
            return false;
    return FThumbnailImage == nullptr || FThumbnailImage->Empty();
}

TExifSection* TCustomExifData::Sections(TExifSectionKind Kind) {
    if (Kind > LastExifSectionKind)
        throw Platform::ERangeError("Exif section kind " + std::to_string(static_cast<int>(Kind)) +
                                    " is out of range");
    // The maker note section is filled on first request. FCreatingMakerNote stops the recursion
    // when the note asks for its own section while it is being read; it then gets the section as
    // it stands.
    if (Kind == skMakerNote && FMakerNoteClass != &TUnrecognizedMakerNote::Class && !FCreatingMakerNote)
        MakerNote();
    return FSections[Kind].get();
}

// ---------------------------------------------------------------- maker note

namespace {

// Interpreting the maker note is reading, not editing: whatever its section
// goes through meanwhile (a second reading in the other byte order empties
// it first) fires no change event and leaves Modified as it was. A change
// already held back by the caller's own update bracket stays pending.
class TReadingBracket {
public:
    explicit TReadingBracket(TCustomExifData& Data)
        : FData(Data), FPendingChange(Data.ChangedWhileUpdating()) {
        FData.BeginUpdate();
    }
    // The flag is put back before EndUpdate, which would otherwise announce the changes made by
    // reading.
    ~TReadingBracket() {
        FData.SetChangedWhileUpdating(FPendingChange);
        FData.EndUpdate();
    }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TReadingBracket(const TReadingBracket&) = delete;
    TReadingBracket& operator=(const TReadingBracket&) = delete;

private:
    TCustomExifData& FData;
    bool FPendingChange;
};

} // namespace

// Creates the note on the first call and returns the same object until ResetMakerNote drops it. An
// unrecognized class also yields an object, so the reference is valid whenever the call returns.
TExifMakerNote& TCustomExifData::MakerNote() {
    if (FMakerNote != nullptr)
        return *FMakerNote;
    TReadingBracket Bracket(*this);
    // The note may look at the sections while it reads itself.
    FCreatingMakerNote = true;
    // The flag must fall on failure too: left set, it would keep Sections and CameraMakeChanging
    // from ever starting the interpretation again.
    try {
        TExifSection& Section = *FSections[skMakerNote];
        FMakerNote = TExifMakerNote::Create(FMakerNoteClass, Section);
        // A note taken as headerless only because nothing else fitted, that
        // gives no tags, was not a directory after all.
        if (FMakerNoteClass == &THeaderlessMakerNote::Class && Section.Count() == 0) {
            // The class itself is changed, not just the object, so later requests for the section
            // skip interpretation.
            FMakerNoteClass = &TUnrecognizedMakerNote::Class;
            FMakerNote = TExifMakerNote::Create(FMakerNoteClass, Section);
        }
    } catch (...) {
        FCreatingMakerNote = false;
        throw;
    }
    FCreatingMakerNote = false;
    return *FMakerNote;
}

// Reads a pending note now, because a note may look at the sections while it reads itself and
// would later find the new make there.
void TCustomExifData::CameraMakeChanging() {
    if (FMakerNote != nullptr || FMakerNoteClass == &TUnrecognizedMakerNote::Class || FCreatingMakerNote)
        return;
    try {
        MakerNote();
    } catch (const Platform::Exception&) {
        // A note that does not read as its class stays unread, as before.
    }
}

// Returns to the state without a note. The class is set and the object dropped before the section
// is emptied, and the loaded block goes too, which ends any view that ValuesAfterMakerNote gave
// out.
void TCustomExifData::ResetMakerNote() {
    FMakerNoteClass = &TUnrecognizedMakerNote::Class;
    FMakerNote.reset();
    FLoadedExifBlock.reset();
    // The tags read from the old note describe nothing any more.
    if (FSections[skMakerNote] != nullptr && FSections[skMakerNote]->Count() > 0) {
        TReadingBracket Bracket(*this);
        FSections[skMakerNote]->Clear();
    }
}

// Returns the bytes of the loaded block between the note's end and the end of the values it refers
// to. With the note at 1000, 500 bytes long, and values ending at 1620, that is 120 bytes from
// 1500. The view points into FLoadedExifBlock and lives no longer than it.
TByteView TCustomExifData::ValuesAfterMakerNote() {
    const TExifTag* Note = RawSection(skExif).Find(ttMakerNote);
    const TLoadedExifBlock* Block = FLoadedExifBlock.get();
    // The offsets mean something only while the tag is still the one loaded from this block and no
    // shift was applied to it.
    if (Note == nullptr || Block == nullptr || Note->LoadedDataOffset() != Block->NoteOffset ||
        MakerNoteHome(RawSection(skExif), *Note).ShiftApplied)
        return {};
    std::int64_t End = 0;
    try {
        End = MakerNote().ValuesEndAfterNote(*Block, *Note);
    } catch (const Platform::Exception&) {
        return {}; // a note that no longer reads as its class keeps nothing around it
    }
    const std::int64_t NoteEnd = Block->NoteOffset + Note->DataSize();
    // A stretch over the limit is dropped whole, not cut to the limit.
    if (End <= NoteEnd || End - NoteEnd > MaxValuesAfterNote)
        return {};
    return TByteView(Block->Bytes).Sub(NoteEnd, End - NoteEnd);
}

std::int64_t TCustomExifData::MakerNoteValuesNotCarried() {
    const TExifTag* Note = RawSection(skExif).Find(ttMakerNote);
    const TLoadedExifBlock* Block = FLoadedExifBlock.get();
    if (Note == nullptr || Block == nullptr || Note->LoadedDataOffset() != Block->NoteOffset)
        return 0;
    // Continues the example above: 1000 + 500 + 120 gives 1620. When nothing after the note is
    // carried, this is the note's own end.
    const std::int64_t CarriedEnd = Block->NoteOffset + Note->DataSize() + ValuesAfterMakerNote().Size();
    try {
        return MakerNote().ValuesLeftOutside(*Block, *Note, CarriedEnd);
    } catch (const Platform::Exception&) {
        return 0;
    }
}

// A tag that is absent or does not read as a number gives a missing value, which keeps it distinct
// from a stored 0.
TWordOrLongValue TCustomExifData::OffsetSchema() const {
    std::uint32_t Value = 0;
    if (RawSection(skExif).TryGetLongWordValue(ttOffsetSchema, 0, Value))
        return TWordOrLongValue::From(Value);
    return TWordOrLongValue::MissingValue();
}

// ---------------------------------------------------------------- options

void TCustomExifData::DefineProperties(Platform::TFiler& Filer) {
    TComponent::DefineProperties(Filer);
    Filer.DefineBoolean(
        "AlwaysWritePreciseTimes", [this] { return AlwaysWritePreciseTimes(); },
        [this](bool Value) { SetAlwaysWritePreciseTimes(Value); }, false);
    Filer.DefineBoolean(
        "EnforceASCII", [this] { return EnforceASCII(); }, [this](bool Value) { SetEnforceASCII(Value); },
        true);
    Filer.DefineBoolean(
        "EnsureEnumsInRange", [this] { return EnsureEnumsInRange(); },
        [this](bool Value) { SetEnsureEnumsInRange(Value); }, true);
    // Streamed as a plain number, so it is checked against the first and last policy before the
    // cast.
    Filer.DefineInteger(
        "XMPWritePolicy", [this] { return static_cast<std::int64_t>(XMPWritePolicy()); },
        [this](std::int64_t Value) {
            // A value outside the enumeration keeps the current policy.
            if (Value >= xwAlwaysUpdate && Value <= xwRemove)
                SetXMPWritePolicy(static_cast<TXMPWritePolicy>(Value));
        },
        xwUpdateIfExists);
}

// ---------------------------------------------------------------- pixel dimensions

void TCustomExifData::SetWordOrLong(std::uint16_t ID, TWordOrLongValue Value, bool Mirror) {
    TExifSection& Section = RawSection(skExif);
    const std::string XMPName = PixelDimensionXMPName(ID);
    // Removing the tag also removes its XMP mirror, whatever Mirror says.
    if (Value.Missing) {
        Section.Remove(ID);
        if (!XMPName.empty())
            FXMPPacket->RemoveProperty(xsExif, XMPName);
        return;
    }
    TExifTag* Tag = Section.Find(ID);
    // A single SHORT stays SHORT while the value fits: 4000 is written in place, 70000 turns the
    // tag into a LONG. New tags start as LONG.
    if (Tag != nullptr && Value.Value <= 0xFFFF && Tag->DataType() == ttShort && Tag->ElementCount() == 1) {
        // SetRawValue reads through the pointer by the tag's element size, so a SHORT needs a
        // 16-bit variable; the address of the 32-bit value would give the wrong half on a
        // big-endian machine.
        const auto Word = static_cast<std::uint16_t>(Value.Value);
        Tag->SetRawValue(&Word);
    } else if (Tag != nullptr) {
        Tag->UpdateData(ttLong, 1, &Value.Value);
    } else {
        Section.Add(ID, ttLong, 1)->SetRawValue(&Value.Value);
    }
    if (Mirror && !XMPName.empty())
        XMPUpdate(xsExif, XMPName, static_cast<std::int64_t>(Value.AsSignedInt64()));
}

TWordOrLongValue TCustomExifData::PixelXDimension() const {
    std::uint32_t Value = 0;
    if (RawSection(skExif).TryGetLongWordValue(ttExifImageWidth, 0, Value))
        return TWordOrLongValue::From(Value);
    return TWordOrLongValue::MissingValue();
}

void TCustomExifData::SetPixelXDimension(TWordOrLongValue Value) {
    SetWordOrLong(ttExifImageWidth, Value);
}

TWordOrLongValue TCustomExifData::PixelYDimension() const {
    std::uint32_t Value = 0;
    if (RawSection(skExif).TryGetLongWordValue(ttExifImageHeight, 0, Value))
        return TWordOrLongValue::From(Value);
    return TWordOrLongValue::MissingValue();
}

void TCustomExifData::SetPixelYDimension(TWordOrLongValue Value) {
    SetWordOrLong(ttExifImageHeight, Value);
}

// ---------------------------------------------------------------- TExifData

TExifData::TExifData(TComponent* AOwner)
    : TCustomExifData(AOwner, TExtendableExifSection::SectionClass),
      FPageStructure(std::make_unique<TExifSection>(nullptr, skMain)) {}

TExifData::~TExifData() = default;

void TExifData::DefineProperties(Platform::TFiler& Filer) {
    TCustomExifData::DefineProperties(Filer);
    Filer.DefineBoolean(
        "RemovePaddingTagsOnSave", [this] { return RemovePaddingTagsOnSave(); },
        [this](bool Value) { SetRemovePaddingTagsOnSave(Value); }, true);
    // Whether there is data to write is decided by Empty at the time of this call.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& Stream) { LoadFromStream(Stream); },
        [this](TStream& Stream) { SaveToStream(Stream); }, !Empty());
}

} // namespace Tavo::Exif
