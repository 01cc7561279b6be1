// Part of unit Tavo.Exif: the Exif data object.
//
// TCustomExifData owns the six sections of an Exif block, the XMP packet and
// the IPTC records that travel with it, the thumbnail image and the state of
// the maker note. Typed properties read and write tags; every setter also
// brings the matching XMP property in line under the packet's write policy.
// Each change of a tag reaches OnChange, unless held back by BeginUpdate, in
// which case one event fires at the matching EndUpdate.
//
// TExifData adds loading (Tavo.Exif.Reader.cpp), saving and the thumbnail
// (Tavo.Exif.Writer.cpp); it is the class the rest of the library uses.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.IPTC.h"
#include "exif/Tavo.Exif.MakerNotes.h"
#include "exif/Tavo.Exif.Tags.h"
#include "exif/Tavo.Exif.Values.h"
#include "exif/Tavo.Exif.XMPExtension.h"
#include "exif/Tavo.Exif.XMPUtils.h"
#include "platform/Classes.h"
#include "platform/Jpeg.h"

namespace Tavo::Exif {

using Platform::TComponent;
using Platform::TJPEGImage;
using Platform::TNotifyEvent;
using Platform::TObject;
using Platform::TPersistent;

// ---------------------------------------------------------------- enumerations

// Tag 274 (TIFF 6.0): where row 0 and column 0 of the stored picture lie.
enum TTiffOrientation : std::uint8_t {
    toUndefined,
    toTopLeft,
    toTopRight,
    toBottomRight,
    toBottomLeft,
    toLeftTop,
    toRightTop,
    toRightBottom,
    toLeftBottom
};

// Tag 41728 (Exif 2.32).
enum TExifFileSource : std::uint8_t { fsUnknown, fsFilmScanner, fsReflectionPrintScanner, fsDigitalCamera };

// Tag 41729 (Exif 2.32).
enum TExifSceneType : std::uint8_t { esUnknown, esDirectlyPhotographed };

// Tag 18246, the star rating Windows shows.
enum TWindowsStarRating : std::uint8_t {
    urUndefined,
    urOneStar,
    urTwoStars,
    urThreeStars,
    urFourStars,
    urFiveStars
};

// One-letter GPS reference tags (Exif 2.32, GPS attribute information).
enum TGPSStatus : std::uint8_t { stMissingOrInvalid, stMeasurementActive, stMeasurementVoid };
enum TGPSMeasureMode : std::uint8_t { mmUnknown, mm2D, mm3D };
enum TGPSSpeedRef : std::uint8_t { srMissingOrInvalid, srKilometresPerHour, srMilesPerHour, srKnots };
enum TGPSDirectionRef : std::uint8_t { drMissingOrInvalid, drTrueNorth, drMagneticNorth };
enum TGPSDistanceRef : std::uint8_t { dsMissingOrInvalid, dsKilometres, dsMiles, dsKnots };

// GPS tag 5: one byte, 0 above and 1 below sea level.
enum TGPSAltitudeRef : std::uint8_t { alTagMissing, alAboveSeaLevel, alBelowSeaLevel };

// The property name in the Exif XMP schema of a GPS tag; false for a tag
// that has none.
bool GPSXMPName(std::uint16_t TagID, std::string& Name);

// A user comment (tag 37510) of text: "UNICODE\0" and the text as UTF-16
// in Order (the block's byte order, in which readers take it), without a
// terminator.
std::vector<std::uint8_t> UnicodeUserComment(std::string_view Value, TTiffByteOrder Order);
// A user comment of text as an edit writes it: ASCII text under "ASCII\0\0\0"
// (as every reader takes it), anything else as UnicodeUserComment.
std::vector<std::uint8_t> UserCommentBytes(std::string_view Value, TTiffByteOrder Order);

// ---------------------------------------------------------------- TCustomExifData

// The image data of IFD1 as it was loaded: a JPEG thumbnail (readable or
// not, of any length) or strips/tiles. It is written back byte for byte,
// at offsets that follow the new layout, while the thumbnail is not
// replaced.
struct TKeptThumbnailData {
    std::uint16_t OffsetsID = 0; // 513, 273 or 324; 0 when nothing is kept
    std::uint16_t ByteCountsID = 0;
    // Every run lay inside the block. Otherwise the runs are not held and
    // IFD1's entries stay as loaded: there is nothing we could move.
    bool Movable = false;
    std::vector<std::vector<std::uint8_t>> Runs;

    bool Kept() const { return OffsetsID != 0; }
};

class TCustomExifData : public TComponent, public TExifSectionOwner {
public:
    // Walks the six sections in kind order, skMain first. Visiting the
    // maker-note section makes the maker note read itself first.
    class TEnumerator {
    public:
        explicit TEnumerator(TCustomExifData& Data) : FData(Data) {}
        bool MoveNext();
        TExifSection* Current() const { return FData.Sections(static_cast<TExifSectionKind>(FKind)); }

        TForEachIterator<TEnumerator*> begin() { return TForEachIterator<TEnumerator*>(this); }
        std::default_sentinel_t end() { return {}; }

    private:
        TCustomExifData& FData;
        int FKind = -1;
    };

    explicit TCustomExifData(TComponent* AOwner = nullptr);
    ~TCustomExifData() override;

    // The class the six sections are made of. Only TExifData's sections
    // accept edits that change the file layout.
    const TExifSection::TSectionClass& GetSectionClass() const { return *FSectionClass; }

    // ---- change notification
    void BeginUpdate() override;
    void EndUpdate() override;
    // Section may be null (the object itself changed).
    void Changed(TExifSection* Section) override;
    bool Modified() const { return FModified; }
    // True notifies like any change; false clears the flag silently, and
    // TagsModified and XMPModified with it.
    void SetModified(bool Value);
    // Which of the two blocks changed since Modified was last cleared (by a
    // load): a tag or the thumbnail, and the XMP packet or its extension. A
    // setter that mirrors a tag in XMP changes both. A save that writes the
    // blocks one by one (a container other than JPEG) keeps the other as it
    // was, byte for byte.
    bool TagsModified() const { return FTagsModified; }
    bool XMPModified() const { return FXMPModified; }
    bool ChangedWhileUpdating() const { return FChangedWhileUpdating; }
    void SetChangedWhileUpdating(bool Value) { FChangedWhileUpdating = Value; }
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    // ---- content
    // Drops the thumbnail and the maker note and empties every section (and
    // the XMP packet when XMPToo), firing at most one change event.
    void Clear(bool XMPToo = true);
    // No tags in any section and no (or an empty) thumbnail.
    bool Empty() const;
    // The section of that kind; the maker-note section is filled from tag
    // 37500 first when a maker-note class was chosen.
    TExifSection* Sections(TExifSectionKind Kind) override;
    TExifSection& operator[](TExifSectionKind Kind) { return *Sections(Kind); }
    TEnumerator GetEnumerator() { return TEnumerator(*this); }
    TForEachIterator<std::shared_ptr<TEnumerator>> begin() {
        return TForEachIterator<std::shared_ptr<TEnumerator>>(std::make_shared<TEnumerator>(*this));
    }
    std::default_sentinel_t end() { return {}; }

    TTiffByteOrder ByteOrder() const { return FByteOrder; }
    void SetByteOrder(TTiffByteOrder Value) { FByteOrder = Value; }
    // The section was read from a file's directory (not created in memory).
    bool SectionLoaded(TExifSectionKind Kind) const { return FLoadedSections[Kind]; }
    // IFD1's image data as loaded, while it is to be written back.
    const TKeptThumbnailData& KeptThumbnailData() const { return FKeptThumbnail; }
    TIPTCData& EmbeddedIPTC() { return *FEmbeddedIPTC; }
    TContainedXMPPacket& XMPPacket() { return *FXMPPacket; }
    // The extended XMP that XMPPacket names, from a JPEG file's extension
    // segments (empty for other files); cleared with the packet.
    TXMPExtension& ExtendedXMP() { return *FExtendedXMP; }

    // ---- maker note
    const TMakerNoteClass* MakerNoteClass() const { return FMakerNoteClass; }
    void SetMakerNoteClass(const TMakerNoteClass* Value) { FMakerNoteClass = Value; }
    // Created on first use from MakerNoteClass. A headerless note that yields
    // no tags falls back to TUnrecognizedMakerNote.
    TExifMakerNote& MakerNote();
    // Also forgets the loaded block kept for the note.
    void ResetMakerNote() override;
    // Reads the maker note (when it has a class) before the make it was
    // recognised by changes, so that an edited make does not turn the
    // camera's note into unreadable bytes (and lose the values it keeps
    // after itself) on the next save.
    void CameraMakeChanging() override;
    // The Exif block the maker note was loaded from (kept by the reader);
    // null otherwise.
    const TLoadedExifBlock* LoadedExifBlock() const { return FLoadedExifBlock.get(); }
    void SetLoadedExifBlock(std::shared_ptr<const TLoadedExifBlock> Value) {
        FLoadedExifBlock = std::move(Value);
    }
    // The bytes after the maker note in the block it was loaded from that
    // the values of its directory reach into (ValuesEndAfterNote), while the
    // note is as loaded and has not been moved by an offset schema: a save
    // writes them right after the note, where its offsets expect them. Empty
    // otherwise, and when they would take more than MaxValuesAfterNote bytes.
    TByteView ValuesAfterMakerNote();
    static constexpr std::int64_t MaxValuesAfterNote = 16384;
    // How many values of the maker note's directory lie in the block it was
    // loaded from outside the note and outside what ValuesAfterMakerNote
    // carries (before the note, too far after it, or the note was moved): a
    // save does not carry them, and their entries then name other bytes.
    std::int64_t MakerNoteValuesNotCarried();
    // Element 0 of tag 59933 in the Exif section: how far an earlier writer
    // moved the maker note.
    TWordOrLongValue OffsetSchema() const;

    // ---- published options
    bool AlwaysWritePreciseTimes() const { return FAlwaysWritePreciseTimes; }
    void SetAlwaysWritePreciseTimes(bool Value) { FAlwaysWritePreciseTimes = Value; }
    bool EnforceASCII() const override { return FEnforceASCII; }
    void SetEnforceASCII(bool Value) { FEnforceASCII = Value; }
    bool EnsureEnumsInRange() const { return FEnsureEnumsInRange; }
    void SetEnsureEnumsInRange(bool Value) { FEnsureEnumsInRange = Value; }
    TXMPWritePolicy XMPWritePolicy() const { return FXMPPacket->UpdatePolicy(); }
    void SetXMPWritePolicy(TXMPWritePolicy Value) { FXMPPacket->SetUpdatePolicy(Value); }

    void DefineProperties(Platform::TFiler& Filer) override;

    // ---- pixel dimensions (tags 40962 and 40963 of the Exif section)
    // Missing removes the tag; an existing single SHORT stays a SHORT while
    // the value fits, otherwise the tag becomes a LONG.
    // Mirror false leaves the XMP copy (exif:PixelX/YDimension) as it is.
    void SetWordOrLong(std::uint16_t ID, TWordOrLongValue Value, bool Mirror = true);
    TWordOrLongValue PixelXDimension() const;
    void SetPixelXDimension(TWordOrLongValue Value);
    TWordOrLongValue PixelYDimension() const;
    void SetPixelYDimension(TWordOrLongValue Value);

    // ---- text of IFD0
    std::string ImageDescription() const;
    void SetImageDescription(std::string_view Value);
    std::string CameraMake() const;
    void SetCameraMake(std::string_view Value);
    std::string CameraModel() const;
    void SetCameraModel(std::string_view Value);
    std::string Software() const;
    void SetSoftware(std::string_view Value);
    std::string Copyright() const;
    void SetCopyright(std::string_view Value);

    // ---- text of the Exif sub-directory
    std::string SpectralSensitivity() const;
    void SetSpectralSensitivity(std::string_view Value);
    std::string SubsecTime() const;
    void SetSubsecTime(std::string_view Value);
    std::string SubsecTimeOriginal() const;
    void SetSubsecTimeOriginal(std::string_view Value);
    std::string SubsecTimeDigitized() const;
    void SetSubsecTimeDigitized(std::string_view Value);
    std::string RelatedSoundFile() const;
    void SetRelatedSoundFile(std::string_view Value);
    std::string ImageUniqueID() const;
    void SetImageUniqueID(std::string_view Value);
    std::string CameraOwnerName() const;
    void SetCameraOwnerName(std::string_view Value);
    std::string BodySerialNumber() const;
    void SetBodySerialNumber(std::string_view Value);
    std::string LensMake() const;
    void SetLensMake(std::string_view Value);
    std::string LensModel() const;
    void SetLensModel(std::string_view Value);
    std::string LensSerialNumber() const;
    void SetLensSerialNumber(std::string_view Value);

    // ---- Windows strings of IFD0 (UTF-16 in BYTE tags)
    std::string Title() const;
    void SetTitle(std::string_view Value);
    std::string Keywords() const;
    void SetKeywords(std::string_view Value);
    std::string Subject() const;
    void SetSubject(std::string_view Value);
    // Tag 40093, else the ASCII artist tag 315.
    std::string Author() const;
    void SetAuthor(std::string_view Value);
    // Tag 40092, else the user comment (37510) of the Exif section.
    std::string Comments() const;
    void SetComments(std::string_view Value);

    // ---- GPS and interoperability text
    std::string GPSSatellites() const;
    void SetGPSSatellites(std::string_view Value);
    std::string GPSMapDatum() const;
    void SetGPSMapDatum(std::string_view Value);
    std::string GPSDateStamp() const;
    void SetGPSDateStamp(std::string_view Value);
    std::string InteropTypeName() const;
    void SetInteropTypeName(std::string_view Value);

    // ---- enumerations
    TTiffOrientation Orientation() const;
    void SetOrientation(TTiffOrientation Value);
    TTiffOrientation ThumbnailOrientation() const;
    void SetThumbnailOrientation(TTiffOrientation Value);
    TExifFileSource FileSource() const;
    void SetFileSource(TExifFileSource Value);
    TExifSceneType SceneType() const;
    void SetSceneType(TExifSceneType Value);
    // Not const: without tag 18246 the XMP rating is read, which may parse
    // the packet first; nothing is added to the packet.
    TWindowsStarRating UserRating();
    void SetUserRating(TWindowsStarRating Value);
    TGPSStatus GPSStatus() const;
    void SetGPSStatus(TGPSStatus Value);
    TGPSMeasureMode GPSMeasureMode() const;
    void SetGPSMeasureMode(TGPSMeasureMode Value);
    TGPSSpeedRef GPSSpeedRef() const;
    void SetGPSSpeedRef(TGPSSpeedRef Value);
    TGPSDirectionRef GPSTrackRef() const;
    void SetGPSTrackRef(TGPSDirectionRef Value);
    TGPSDirectionRef GPSImgDirectionRef() const;
    void SetGPSImgDirectionRef(TGPSDirectionRef Value);
    TGPSDirectionRef GPSDestBearingRef() const;
    void SetGPSDestBearingRef(TGPSDirectionRef Value);
    TGPSDistanceRef GPSDestDistanceRef() const;
    void SetGPSDestDistanceRef(TGPSDistanceRef Value);
    TGPSAltitudeRef GPSAltitudeRef() const;
    void SetGPSAltitudeRef(TGPSAltitudeRef Value);

    // ---- value objects (Tavo.Exif.Values.h): owned, read their tags on
    // demand; setting one copies the given object in with Assign.
    TExifVersion& ExifVersion() const { return *FExifVersion; }
    void SetExifVersion(TCustomExifVersion* Value) { FExifVersion->Assign(Value); }
    TFlashPixVersion& FlashPixVersion() const { return *FFlashPixVersion; }
    void SetFlashPixVersion(TCustomExifVersion* Value) { FFlashPixVersion->Assign(Value); }
    TGPSVersion& GPSVersion() const { return *FGPSVersion; }
    void SetGPSVersion(TCustomExifVersion* Value) { FGPSVersion->Assign(Value); }
    TInteropVersion& InteropVersion() const { return *FInteropVersion; }
    void SetInteropVersion(TCustomExifVersion* Value) { FInteropVersion->Assign(Value); }
    TExifFlashInfo& Flash() const { return *FFlash; }
    void SetFlash(TExifFlashInfo* Value) { FFlash->Assign(Value); }
    TFocalPlaneResolution& FocalPlaneResolution() const { return *FFocalPlaneResolution; }
    void SetFocalPlaneResolution(TCustomExifResolution* Value) { FFocalPlaneResolution->Assign(Value); }
    TImageResolution& Resolution() const { return *FResolution; }
    void SetResolution(TCustomExifResolution* Value) { FResolution->Assign(Value); }
    TThumbnailResolution& ThumbnailResolution() const { return *FThumbnailResolution; }
    void SetThumbnailResolution(TCustomExifResolution* Value) { FThumbnailResolution->Assign(Value); }
    TGPSLatitude& GPSLatitude() const { return *FGPSLatitude; }
    void SetGPSLatitude(TGPSCoordinate* Value) { FGPSLatitude->Assign(Value); }
    TGPSLongitude& GPSLongitude() const { return *FGPSLongitude; }
    void SetGPSLongitude(TGPSCoordinate* Value) { FGPSLongitude->Assign(Value); }
    TGPSLatitude& GPSDestLatitude() const { return *FGPSDestLatitude; }
    void SetGPSDestLatitude(TGPSCoordinate* Value) { FGPSDestLatitude->Assign(Value); }
    TGPSLongitude& GPSDestLongitude() const { return *FGPSDestLongitude; }
    void SetGPSDestLongitude(TGPSCoordinate* Value) { FGPSDestLongitude->Assign(Value); }
    TISOSpeedRatings& ISOSpeedRatings() const { return *FISOSpeedRatings; }
    void SetISOSpeedRatings(TISOSpeedRatings* Value) {
        if (Value != FISOSpeedRatings.get())
            FISOSpeedRatings->Assign(Value);
    }

protected:
    TCustomExifData(TComponent* AOwner, const TExifSection::TSectionClass& SectionClass);

    // The thumbnail image, when there is one (TExifData manages it).
    std::unique_ptr<TJPEGImage> FThumbnailImage;
    // IFD1's image data as loaded; forgotten when the thumbnail is set.
    TKeptThumbnailData FKeptThumbnail;
    // The sections that were read from a file, by kind; a section that
    // was not is created by this object when written.
    std::array<bool, 6> FLoadedSections{};

    // The section without the maker note being read first.
    TExifSection& RawSection(TExifSectionKind Kind) const { return *FSections[Kind]; }
    // The thumbnail, which no section holds, changed.
    void ThumbnailModified() { FTagsModified = true; }

private:
    void XMPChanged();
    // Typed-property helpers (Tavo.Exif.Properties.cpp).
    std::string Text(TExifSectionKind Kind, std::uint16_t ID) const;
    void SetText(TExifSectionKind Kind, std::uint16_t ID, std::string_view Value);
    void SetGPSText(std::uint16_t ID, std::string_view Value);
    void SetExifText(std::uint16_t ID, std::string_view Value);
    std::uint8_t GPSLetter(std::uint16_t ID, std::string_view Letters) const;
    void SetGPSLetter(std::uint16_t ID, std::string_view Letters, std::uint8_t Ordinal);
    std::uint8_t ExifByteEnum(std::uint16_t ID, std::uint8_t Last) const;
    void SetExifByteEnum(std::uint16_t ID, std::uint8_t Value);
    TTiffOrientation OrientationOf(TExifSectionKind Kind) const;
    void XMPUpdate(TXMPKnownNamespace Schema, const std::string& Name, TXMPPropertyKind Kind,
                   std::string_view Value);
    void XMPUpdate(TXMPKnownNamespace Schema, const std::string& Name, std::int64_t Value);
    TXMPPacket& MirrorPacket(TXMPKnownNamespace Schema, const std::string& Name);
    // Brings the XMP mirrors of tag ID of Section (XMPMirrorsOf) in line with
    // Values: one for every mirror, or one each in the mirrors' order.
    void UpdateMirrors(TExifSectionKind Section, std::uint16_t ID, std::initializer_list<std::string_view> Values);
    // Removes them from the main packet.
    void RemoveMirrors(TExifSectionKind Section, std::uint16_t ID);

    const TExifSection::TSectionClass* FSectionClass;
    bool FAlwaysWritePreciseTimes = false;
    bool FChangedWhileUpdating = false;
    bool FCreatingMakerNote = false;
    bool FEnforceASCII = true;
    bool FEnsureEnumsInRange = true;
    bool FModified = false;
    bool FTagsModified = false;
    bool FXMPModified = false;
    TTiffByteOrder FByteOrder = boLittleEndian;
    std::int32_t FUpdateCount = 0;
    TNotifyEvent FOnChange;
    std::unique_ptr<TIPTCData> FEmbeddedIPTC;
    std::unique_ptr<TExifVersion> FExifVersion;
    std::unique_ptr<TFlashPixVersion> FFlashPixVersion;
    std::unique_ptr<TGPSVersion> FGPSVersion;
    std::unique_ptr<TGPSLatitude> FGPSLatitude;
    std::unique_ptr<TGPSLongitude> FGPSLongitude;
    std::unique_ptr<TGPSLatitude> FGPSDestLatitude;
    std::unique_ptr<TGPSLongitude> FGPSDestLongitude;
    std::array<std::unique_ptr<TExifSection>, 6> FSections;
    std::unique_ptr<TExifFlashInfo> FFlash;
    std::unique_ptr<TFocalPlaneResolution> FFocalPlaneResolution;
    std::unique_ptr<TInteropVersion> FInteropVersion;
    std::unique_ptr<TISOSpeedRatings> FISOSpeedRatings;
    std::unique_ptr<TImageResolution> FResolution;
    std::unique_ptr<TThumbnailResolution> FThumbnailResolution;
    std::unique_ptr<TContainedXMPPacket> FXMPPacket;
    // Refers to FXMPPacket, so it comes after it (and goes before it).
    std::unique_ptr<TXMPExtension> FExtendedXMP;
    const TMakerNoteClass* FMakerNoteClass = &TUnrecognizedMakerNote::Class;
    std::unique_ptr<TExifMakerNote> FMakerNote;
    std::shared_ptr<const TLoadedExifBlock> FLoadedExifBlock;
};

// ---------------------------------------------------------------- TExifData

// Thrown before anything is written when the Exif block would not fit one
// JPEG APP1 segment together with its 6-byte "Exif" header.
class EExifBlockTooLarge : public ETavoExifException {
public:
    // MaxSize: what the block had to fit (TExifData::MaxBlockSize, one APP1
    // segment, unless the block goes elsewhere).
    EExifBlockTooLarge(std::int64_t BlockSize, std::int64_t MaxSize);
    std::int64_t BlockSize() const { return FBlockSize; }

private:
    std::int64_t FBlockSize;
};

// The tags of IFD1 that describe an uncompressed thumbnail only: its strips
// or tiles and their pixel layout (TIFF 6.0, sections 8 and 15; Exif 2.32
// 4.6.5 leaves them unrecorded for a JPEG thumbnail). When a JPEG thumbnail
// is written in place of such a thumbnail, they go.
inline constexpr std::array<std::uint16_t, 18> StripThumbnailTags{
    TagIDs::ttImageWidth,     TagIDs::ttImageHeight,   TagIDs::ttBitsPerSample,
    TagIDs::ttPhotometricInterpretation, TagIDs::ttFillOrder, TagIDs::ttStripOffsets,
    TagIDs::ttSamplesPerPixel, TagIDs::ttRowsPerStrip, TagIDs::ttStripByteCounts,
    TagIDs::ttPlanarConfiguration, TagIDs::ttPredictor, TagIDs::ttColorMap,
    TagIDs::ttTileWidth,      TagIDs::ttTileLength,    TagIDs::ttTileOffsets,
    TagIDs::ttTileByteCounts, TagIDs::ttExtraSamples,  TagIDs::ttYCbCrSubSampling};
// IFD1 holds a thumbnail in strips or tiles (it has their offsets or counts).
bool HasStripThumbnail(const TExifSection& IFD1);
// The tags a save gives a directory of that kind that the data object
// creates (TExifData::CompleteNewDirectoriesOnSave); none for the others.
// A TIFF page's new Exif directory lacks the tags that describe a
// compressed picture (TExifData::DescribesTiffPage).
std::span<const std::uint16_t> RequiredNewDirectoryTags(TExifSectionKind Kind, bool TiffPage = false);

class TExifData : public TCustomExifData,
                  public virtual IStreamPersistEx,
                  public virtual ITiffRewriteCallback {
public:
    // The most a block may hold: a segment's 65533 data bytes less the header.
    static constexpr std::int64_t MaxBlockSize = 65533 - 6;
    // A thumbnail is shrunk when its JPEG bytes exceed this (unless
    // ShrinkLargeThumbnailOnSave is off).
    static constexpr std::int64_t MaxThumbnailSize = 0xF000;
    static constexpr int StandardThumbnailWidth = 160;
    static constexpr int StandardThumbnailHeight = 120;

    explicit TExifData(TComponent* AOwner = nullptr);
    ~TExifData() override;

    // ---- reading (Tavo.Exif.Reader.cpp)
    // A JPEG, Photoshop, TIFF, PNG or WebP file; false (and an empty object)
    // for anything else. Fires no change event and leaves Modified false.
    bool LoadFromGraphic(TStream& Stream);
    bool LoadFromGraphic(const std::string& FileName);
    // The damage LoadFromGraphic met in the structure of a PNG or WebP file
    // (a chunk whose CRC fails, a size past the end), one description each;
    // the blocks of such chunks are not read.
    const std::vector<std::string>& ContainerProblems() const { return FContainerProblems; }
    // The tags of a TIFF file's first directory that describe its picture
    // rather than belong to the Exif model (sizes, compression, strips, tiles,
    // DNG colour data...), read for listings. Empty for other files. They are
    // not edited or written through this object: a rewrite of the page
    // carries its own entries.
    TExifSection& PageStructure() { return *FPageStructure; }
    // The block is a TIFF page's own directories: a new Exif directory gets
    // no ComponentsConfiguration and no pixel dimensions, which Exif keeps
    // for compressed pictures and peers refuse in TIFF.
    bool DescribesTiffPage() const { return FPageStructure->Count() > 0; }
    // One Exif block, with or without the "Exif\0\0" header. Keeps the XMP packet.
    void LoadFromStream(TStream& Stream) override;
    // One TIFF structure from the stream's position into the (cleared) sections.
    void ReadExifBlock(TStream& Stream, bool IsTiffFile);
    // A TCustomExifData source is copied tag by tag; null clears.
    void Assign(TPersistent* Source) override;
    void DefineProperties(Platform::TFiler& Filer) override;

    // ---- writing (Tavo.Exif.Writer.cpp)
    // The whole block from the stream's position. Updates pointer tags, the
    // thumbnail tags and the offset schema; EExifBlockTooLarge, before any
    // byte is written, when the block would not fit one APP1 segment.
    void SaveToStream(TStream& Stream) override;
    // The same with another limit, for files whose Exif block is not held
    // in a JPEG segment (at most MaxTiffBlockSize: TIFF offsets are 32 bits).
    void SaveBlockToStream(TStream& Stream, std::int64_t MaxSize);
    static constexpr std::int64_t MaxTiffBlockSize = 0xFFFFFFFF;
    // What SaveToJPEG takes from a JPEG file for an Exif directory this
    // object creates (with CompleteNewDirectoriesOnSave), for a block saved
    // elsewhere: the picture's size (Width or Height negative: unknown) as
    // its pixel dimensions where it lacks either tag, and an uncalibrated
    // colour space when the file's ICC profile does not name sRGB. The XMP
    // copies of the size are left as they are. Nothing for a directory that
    // was loaded.
    void CompleteNewExifDirectory(std::int64_t Width, std::int64_t Height, bool OtherICCProfile);
    // Copies JPEGStream (a whole JPEG file at its start) to Output with this
    // block and the XMP packet in new APP1 segments; the pixel dimensions
    // are first taken from the frame header when either tag exists (unless
    // UpdatePixelDimensionsOnSave is off). Images after the first keep
    // being found through the MPF index (WriteFollowingMPIndex).
    void SaveToJPEG(TCustomMemoryStream& JPEGStream, TStream& Output);
    // The same for any stream, read from its position (copied to memory
    // first unless it is a memory stream).
    void SaveToJPEG(TStream& JPEGStream, TStream& Output);
    bool GetEmpty() override { return Empty(); }

    // ---- rewriting a TIFF file's first page (Tavo.Exif.TiffRewrite.cpp)
    // The main section's metadata tags replace the page's old ones and the
    // Exif and GPS sections become its sub-directories. The embedded IPTC
    // data and XMP packet are callbacks of their own (tags 33723 and 700).
    // Other pages and sub-directories keep their tags.
    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override;
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override;

    // ---- thumbnail
    // Created (empty) on first use.
    TJPEGImage& Thumbnail();
    bool HasThumbnail() const { return FThumbnailImage != nullptr && !FThumbnailImage->Empty(); }
    // A copy of Value; null or empty frees the thumbnail. No change event.
    void SetThumbnail(TJPEGImage* Value);
    // Change handler of the thumbnail image: marks the object changed and
    // keeps tags 256/257 of IFD1 in step with the image when they exist.
    void ThumbnailChanged(TObject* Sender);
    // Fits a thumbnail larger than 160 x 120 into that box.
    void StandardizeThumbnail();
    // At most one padding tag per section.
    void RemovePaddingTags();
    bool RemovePaddingTagsOnSave() const { return FRemovePaddingTagsOnSave; }
    void SetRemovePaddingTagsOnSave(bool Value) { FRemovePaddingTagsOnSave = Value; }
    // Whether SaveToJPEG sets existing pixel-dimension tags (40962, 40963)
    // to the frame header's size; on by default. An edit of other metadata
    // turns it off, so that it changes nothing it was not asked to.
    bool UpdatePixelDimensionsOnSave() const { return FUpdatePixelDimensionsOnSave; }
    void SetUpdatePixelDimensionsOnSave(bool Value) { FUpdatePixelDimensionsOnSave = Value; }
    // Whether a save shrinks and compresses again a thumbnail of more than
    // MaxThumbnailSize bytes; on by default. Off, the thumbnail's bytes are
    // written as they are (an edit keeps them, and never decodes them); a
    // block that then does not fit one APP1 segment raises
    // EExifBlockTooLarge before anything is written.
    bool ShrinkLargeThumbnailOnSave() const { return FShrinkLargeThumbnailOnSave; }
    void SetShrinkLargeThumbnailOnSave(bool Value) { FShrinkLargeThumbnailOnSave = Value; }
    // Whether a save gives the directories this object creates (not read
    // from a file) the tags Exif requires of them: IFD0 its resolution and
    // YCbCrPositioning, the Exif IFD its versions, components and colour
    // space (and, saved into a JPEG file, the picture's pixel dimensions),
    // the GPS IFD its version, a new IFD1 its resolution. On by default.
    bool CompleteNewDirectoriesOnSave() const { return FCompleteNewDirectoriesOnSave; }
    void SetCompleteNewDirectoriesOnSave(bool Value) { FCompleteNewDirectoriesOnSave = Value; }

private:
    struct TLayout;
    struct TPointerTag {
        TExifSectionKind Target;
        std::uint16_t ID;
    };

    // Reading.
    void LoadFromJPEG(TStream& Stream);
    void LoadFromPSD(TStream& Stream);
    void LoadFromHEIF(TStream& Stream);
    void LoadFromReadOnlyContainer(TStream& Stream);
    void LoadEmbeddedBlocks(IFoundTiffDirectory& Directory, bool IsTiffFile);
    void LoadSubDirectories(ITiffParser& Parser, bool IsTiffFile);
    // Deletes the copies of a pointer tag at First..Followed-1 of Owner, which
    // came before the copy that was followed and lead to no directory.
    static void DropCopiesBefore(TExifSection& Owner, std::int32_t First, std::int32_t Followed);
    void LoadThumbnail(IFoundTiffDirectory& Directory);
    void KeepThumbnailData(IFoundTiffDirectory& Directory);
    void ChooseMakerNoteClass();
    void KeepBlockAroundMakerNote(TStream& Stream, std::int64_t BlockStart);

    // Writing.
    void PlanLayout(TLayout& Layout);
    void Prepare(TLayout& Layout, TExifSectionKind Kind, std::initializer_list<TPointerTag> Pointers);
    void PlaceMakerNote(TLayout& Layout);
    void PlaceSections(TLayout& Layout);
    void PlanIFD1(TLayout& Layout);
    bool IsKeptThumbnail(TMemoryStream& Saved) const;
    void SetImageOffsets(TLayout& Layout, std::int64_t Start);
    void CompleteNewDirectories();
    bool CreatesExifDirectory() const;
    void CompleteNewIFD1();
    std::int64_t BlockSizeOf(const TLayout& Layout) const;
    void WriteLayout(TStream& Stream, TLayout& Layout);
    void WriteSection(TStream& Stream, TLayout& Layout, TExifSectionKind Kind);
    void UpdatePixelDimensions(TCustomMemoryStream& JPEGStream, bool Mirror);
    void BindThumbnail();
    void PrepareThumbnail(TMemoryStream& Bytes);

    bool FRemovePaddingTagsOnSave = true;
    bool FShrinkLargeThumbnailOnSave = true;
    bool FUpdatePixelDimensionsOnSave = true;
    bool FCompleteNewDirectoriesOnSave = true;
    std::vector<std::string> FContainerProblems;
    std::unique_ptr<TExifSection> FPageStructure;
};

} // namespace Tavo::Exif

TAVO_API_END
