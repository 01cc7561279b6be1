// Unit Tavo.Exif.IPTC: IPTC-IIM datasets (TIPTCTag) grouped in records
// (TIPTCSection), and the data object TIPTCData that reads and writes the IIM
// dataset stream, keeps its texts in UTF-8 or Windows-1252, offers the common
// datasets as typed properties, and stores them in a JPEG APP13 segment.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "platform/Classes.h"
#include "platform/Streams.h"

namespace Tavo::Exif {

using Platform::TComponent;
using Platform::TPersistent;
using Platform::TStringList;

class TIPTCSection;
class TIPTCData;

// A priority is stored as one ASCII digit: "8" lowest to "1" highest, "9"
// user defined, "0" reserved (IIM 4.2, datasets 1:60 and 2:10).
enum TIPTCPriority : std::uint8_t {
    ipTagMissing,
    ipLowest,
    ipVeryLow,
    ipLow,
    ipNormal,
    ipNormalHigh,
    ipHigh,
    ipVeryHigh,
    ipHighest,
    ipUserDefined,
    ipReserved
};

// Dataset 2:42, stored as two decimal digits. Numbers up to 99 read back as
// they are, even those without a name here.
enum TIPTCActionAdvised : std::uint8_t {
    iaTagMissing,
    iaObjectKill,
    iaObjectReplace,
    iaObjectAppend,
    iaObjectReference
};

// A set of dataset numbers.
using TIPTCTagIDs = std::bitset<256>;
TIPTCTagIDs IPTCTagIDs(std::initializer_list<std::uint8_t> IDs);

// The record and dataset numbers of the typed properties (IIM 4.2).
namespace IPTC {
inline constexpr std::uint8_t EnvelopeRecord = 1;
inline constexpr std::uint8_t ApplicationRecord = 2;
inline constexpr std::uint8_t MaxRecord = 9;

inline constexpr std::uint8_t RecordVersion = 0;
inline constexpr std::uint8_t Destination = 5;
inline constexpr std::uint8_t FileFormat = 20;
inline constexpr std::uint8_t FileFormatVersion = 22;
inline constexpr std::uint8_t ServiceIdentifier = 30;
inline constexpr std::uint8_t EnvelopeNumber = 40;
inline constexpr std::uint8_t ProductID = 50;
inline constexpr std::uint8_t EnvelopePriority = 60;
inline constexpr std::uint8_t TimeSent = 80;
inline constexpr std::uint8_t CodedCharacterSet = 90;
inline constexpr std::uint8_t UNOCode = 100;
inline constexpr std::uint8_t ARMIdentifier = 120;
inline constexpr std::uint8_t ARMVersion = 122;

inline constexpr std::uint8_t ObjectTypeRef = 3;
inline constexpr std::uint8_t ObjectAttributeRef = 4;
inline constexpr std::uint8_t ObjectName = 5;
inline constexpr std::uint8_t EditStatus = 7;
inline constexpr std::uint8_t Urgency = 10;
inline constexpr std::uint8_t SubjectRef = 12;
inline constexpr std::uint8_t CategoryCode = 15;
inline constexpr std::uint8_t SupplementaryCategory = 20;
inline constexpr std::uint8_t FixtureIdentifier = 22;
inline constexpr std::uint8_t Keyword = 25;
inline constexpr std::uint8_t ContentLocationCode = 26;
inline constexpr std::uint8_t ContentLocationName = 27;
inline constexpr std::uint8_t SpecialInstructions = 40;
inline constexpr std::uint8_t ActionAdvised = 42;
inline constexpr std::uint8_t OriginatingProgram = 65;
inline constexpr std::uint8_t ProgramVersion = 70;
inline constexpr std::uint8_t ObjectCycleCode = 75;
inline constexpr std::uint8_t Byline = 80;
inline constexpr std::uint8_t BylineTitle = 85;
inline constexpr std::uint8_t City = 90;
inline constexpr std::uint8_t SubLocation = 92;
inline constexpr std::uint8_t ProvinceOrState = 95;
inline constexpr std::uint8_t CountryCode = 100;
inline constexpr std::uint8_t CountryName = 101;
inline constexpr std::uint8_t OriginalTransmissionRef = 103;
inline constexpr std::uint8_t Headline = 105;
inline constexpr std::uint8_t Credit = 110;
inline constexpr std::uint8_t Source = 115;
inline constexpr std::uint8_t CopyrightNotice = 116;
inline constexpr std::uint8_t Contact = 118;
inline constexpr std::uint8_t CaptionOrAbstract = 120;
inline constexpr std::uint8_t WriterOrEditor = 122;
inline constexpr std::uint8_t ImageTypeCode = 130;
inline constexpr std::uint8_t LanguageIdentifier = 135;
inline constexpr std::uint8_t AudioTypeCode = 150;

// Dataset 1:90 holding ESC % G marks the texts as UTF-8 (ISO 2022 escape).
inline constexpr std::string_view UTF8Marker{"\x1B%G", 3};
} // namespace IPTC

// Record 1 datasets 0, 20, 22, 120, 122 and record 2 dataset 0 hold numbers;
// every other dataset holds text.
bool IsBinaryIPTCDataset(std::uint8_t RecordNumber, std::uint8_t DatasetNumber);

// One dataset as a file stores it: record, dataset number and its bytes.
struct TStoredIPTCDataset {
    std::uint8_t Record = 0;
    std::uint8_t Dataset = 0;
    TByteView Data;
};
// The datasets of an IIM stream as stored, in stored order, read with the
// header rules TIPTCData::LoadFromStream reads with but left as bytes (no
// text decoding, no ordering, nothing written). Complete is false when the
// stream does not read to its end: a header that is not valid or data cut
// short, not counting zero bytes after the last dataset (padding).
struct TStoredIPTCDatasets {
    std::vector<TStoredIPTCDataset> Datasets;
    bool Complete = true;
};
TStoredIPTCDatasets StoredIPTCDatasets(TByteView Block);

// Photoshop's IPTC digest (resource 0x0425) of an IIM block: the MD5 of its
// bytes, 16 bytes.
std::vector<std::uint8_t> IPTCDigest(std::span<const std::uint8_t> IIM);

// What Photoshop's IPTC digest Digest holds once the IIM block goes from
// OldIIM to NewIIM (nullopt: no IPTC block), nullopt when it goes. Readers
// take a digest that matches the IPTC as the sign that the XMP was written
// together with it. A digest that matched is made anew for the new data
// (and goes with the IPTC block); one that did not match stays as it was,
// still telling that the XMP may be out of step, unless the file had no
// IPTC to match, where it would call new datasets stale.
std::optional<std::vector<std::uint8_t>> FollowingIPTCDigest(
    std::span<const std::uint8_t> Digest, const std::optional<std::vector<std::uint8_t>>& OldIIM,
    const std::optional<std::vector<std::uint8_t>>& NewIIM);

// True when what follows the first image of File ends in FotoWare
// FotoStation records, one of them holding IIM datasets.
bool HoldsFotoStationIPTC(TByteView File);

// Raised by TIPTCData::SaveToJPEG (SIPTCInFotoStationTrailer) when datasets
// would go into a new IPTC block of a file whose IPTC data is in a
// FotoStation trailer: readers would find two IPTC blocks.
class EIPTCInTrailer : public ETavoExifException {
public:
    EIPTCInTrailer();
};

// One dataset: its number and its bytes.
class TIPTCTag : public Platform::TObject {
public:
    TIPTCTag(TIPTCSection* Section, std::uint8_t ID) : FID(ID), FSection(Section) {}
    TIPTCTag(const TIPTCTag&) = delete;
    TIPTCTag& operator=(const TIPTCTag&) = delete;

    std::uint8_t ID() const { return FID; }
    // The owning record; nil once the tag is detached.
    TIPTCSection* Section() const { return FSection; }
    const std::uint8_t* Data() const { return FData.data(); }
    std::int32_t DataSize() const { return static_cast<std::int32_t>(FData.size()); }
    bool IsBinary() const;

    // An equal size does nothing; otherwise the bytes are kept up to the
    // smaller size and new bytes are zero.
    void SetDataSize(std::int32_t NewSize);
    void UpdateData(std::int32_t Size, const void* Buffer);
    // Reads up to Size bytes of the stream's remaining bytes; the buffer never
    // grows beyond what the stream actually holds.
    void ReadData(std::int64_t Size, TStream& Stream);

    // Text datasets: decoded text. Binary datasets: hexadecimal digits.
    std::string AsString() const;
    void SetAsString(std::string_view Value);
    // The data decoded as text, in the owning data object's encoding.
    std::string ReadString() const;
    void WriteString(std::string_view Value);

private:
    friend class TIPTCSection;
    bool UsesUTF8() const;
    // Resizes without telling anyone; the caller notifies once it is done.
    void ResizeData(std::int32_t NewSize);
    void Changed() const;
    void CheckEditable() const;

    std::vector<std::uint8_t> FData;
    std::uint8_t FID;
    TIPTCSection* FSection;
};

// One record: its datasets in stored order.
class TIPTCSection : public Platform::TObject {
public:
    class TEnumerator {
    public:
        explicit TEnumerator(const TIPTCSection& Section) : FSection(Section) {}
        bool MoveNext();
        TIPTCTag* Current() const { return FSection.Tags(FIndex); }

    private:
        const TIPTCSection& FSection;
        int FIndex = -1;
    };

    TIPTCSection(TIPTCData* Owner, std::uint8_t RecordNumber) : FRecordNumber(RecordNumber), FOwner(Owner) {}
    ~TIPTCSection() override;
    TIPTCSection(const TIPTCSection&) = delete;
    TIPTCSection& operator=(const TIPTCSection&) = delete;

    int Count() const { return static_cast<int>(FTags.size()); }
    bool Empty() const { return FTags.empty(); }
    // ERangeError for an index outside 0..Count-1.
    TIPTCTag* Tags(int Index) const;
    TEnumerator GetEnumerator() const { return TEnumerator(*this); }
    auto begin() const { return TagPtrIterator{FTags.begin()}; }
    auto end() const { return TagPtrIterator{FTags.end()}; }

    std::uint8_t RecordNumber() const { return FRecordNumber; }
    TIPTCData* Owner() const { return FOwner; }
    // True when the tags are known to be in ascending ID order, which lets
    // Find stop at the first higher ID.
    bool Ordered() const { return FOrdered; }
    void SetOrdered(bool Value) { FOrdered = Value; }

    bool Find(std::uint8_t ID, TIPTCTag*& Tag) const;
    TIPTCTag* Find(std::uint8_t ID) const;
    // Every dataset added, removed or changed tells the data object.
    void Changed() const;
    // Asks the data object whether its datasets may be edited (they may not
    // while an unreadable block is kept).
    void CheckEditable() const;
    // Inserts after every lower ID and before existing tags with the same ID.
    TIPTCTag* Add(std::uint8_t ID);
    TIPTCTag* Append(std::uint8_t ID);
    TIPTCTag* Insert(int Index, std::uint8_t ID);
    TIPTCTag* AddOrUpdate(std::uint8_t ID, std::int32_t Size, const void* Buffer);
    void Delete(int Index);
    // Deletes every tag whose ID is in the set and answers the lowest index
    // deleted, or -1 when none was.
    int Remove(const TIPTCTagIDs& IDs);
    int Remove(std::uint8_t ID) { return Remove(IPTCTagIDs({ID})); }
    void Clear();

    std::string GetDataAsString(std::uint8_t ID) const;
    void SetDataAsString(std::uint8_t ID, std::string_view Value);
    TIPTCPriority GetPriorityValue(std::uint8_t ID) const;
    void SetPriorityValue(std::uint8_t ID, TIPTCPriority Value);
    std::vector<std::string> GetRepeatableValue(std::uint8_t ID) const;
    void GetRepeatableValue(std::uint8_t ID, TStringList& Dest, bool ClearDestFirst = true) const;
    void SetRepeatableValue(std::uint8_t ID, const std::vector<std::string>& Values);
    void SetRepeatableValue(std::uint8_t ID, const TStringList& Values);
    // Lines "key=value" (with Dest's separator) pairing the n-th key dataset
    // with the n-th value dataset; the shorter list is padded with empty texts.
    void GetRepeatablePairs(std::uint8_t KeyID, std::uint8_t ValueID, TStringList& Dest,
                            bool ClearDestFirst = true) const;
    void SetRepeatablePairs(std::uint8_t KeyID, std::uint8_t ValueID, const TStringList& Source);

private:
    struct TagPtrIterator {
        std::vector<std::unique_ptr<TIPTCTag>>::const_iterator It;
        TIPTCTag* operator*() const { return It->get(); }
        TagPtrIterator& operator++() {
            ++It;
            return *this;
        }
        bool operator==(const TagPtrIterator&) const = default;
    };

    // Where new datasets with this ID go when none exists: after the last
    // tag with a lower ID.
    int IndexAfterLowerIDs(std::uint8_t ID) const;
    void CheckIndex(int Index, int Limit) const;

    bool FOrdered = true;
    std::uint8_t FRecordNumber;
    TIPTCData* FOwner;
    std::vector<std::unique_ptr<TIPTCTag>> FTags;
};

// The IPTC data of one file: records 1 to 9, read and written as an IIM
// dataset stream.
class TIPTCData : public TComponent, public virtual IStreamPersistEx, public virtual ITiffRewriteCallback {
public:
    explicit TIPTCData(TComponent* AOwner = nullptr);
    // Tells nobody about the datasets it frees.
    ~TIPTCData() override;
    // An instance named "IPTCData" and flagged as a sub-component of AOwner.
    // The caller keeps it as long as AOwner lives.
    static std::unique_ptr<TIPTCData> CreateAsSubComponent(TComponent* AOwner);

    // Record 1 to 9 (ERangeError otherwise). Parses a pending block first.
    TIPTCSection& Sections(int RecordNumber);
    TIPTCSection& EnvelopeSection() { return Sections(IPTC::EnvelopeRecord); }
    TIPTCSection& ApplicationSection() { return Sections(IPTC::ApplicationRecord); }

    // True when nothing is pending and all records are empty; never parses.
    bool Empty() const;
    bool GetEmpty() override { return Empty(); }
    // Drops a pending block and every dataset; UTF8Encoded stays as it is.
    void Clear();

    // Reads datasets from the stream's position to its end. A stream that
    // does not read to its end (a header that is not valid, data cut short;
    // zero bytes after the last dataset are padding) keeps the datasets read
    // before the damage and calls OnLoadError when it is set.
    void LoadFromStream(TStream& Stream) override;
    // A kept unreadable block goes back byte for byte while the records are
    // as they were read; otherwise the records are written.
    void SaveToStream(TStream& Stream) override;

    // Sender is the data object, Source the stream that did not read to its
    // end, standing where the datasets began.
    using TLoadErrorEvent = std::function<void(TIPTCData* Sender, TStream& Source)>;
    const TLoadErrorEvent& OnLoadError() const { return FOnLoadError; }
    void SetOnLoadError(TLoadErrorEvent Value) { FOnLoadError = std::move(Value); }
    // Keeps Source's bytes from its position to its end, to be written back
    // as they are instead of the datasets, which stay readable as far as
    // they were read. While they are kept the datasets cannot be edited:
    // every change of a dataset, of a record's list or of the encoding
    // raises EInvalidOperation (SIPTCBlockUnreadable) before anything
    // changes, since writing the datasets read would drop what follows the
    // damage. Clear, Assign and every load replace the kept bytes. Handing
    // KeepUnreadableBlock to SetOnLoadError asks for this; without a handler
    // only the datasets read are kept.
    void KeepUnreadable(TStream& Source);
    static void KeepUnreadableBlock(TIPTCData* Sender, TStream& Source) { Sender->KeepUnreadable(Source); }
    bool Unreadable() const { return FUnreadable.has_value(); }
    // Raises EInvalidOperation (SIPTCBlockUnreadable) while an unreadable
    // block is kept; every edit of the datasets asks first.
    void CheckEditable() const;
    // The kept bytes; empty when none are kept.
    std::span<const std::uint8_t> UnreadableBytes() const {
        return FUnreadable ? std::span<const std::uint8_t>(*FUnreadable) : std::span<const std::uint8_t>();
    }
    // Called with this object after every change of the datasets, of the
    // encoding or of the block kept for later, once per loaded stream, but
    // not while that block is parsed (which is reading, not editing).
    const Platform::TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(Platform::TNotifyEvent Value) { FOnChange = std::move(Value); }
    void Changed();

    // Loads the IPTC block of a JPEG, Photoshop or TIFF stream at its
    // position; without one the object is cleared. Answers false, leaving
    // the object empty, when the stream is none of the three.
    bool LoadFromGraphic(TStream& Stream);
    // Copies the JPEG from InStream's position to OutStream with this
    // object's datasets in the Photoshop resources of its APP13 segment; the
    // other resource blocks stay in their order. An IPTC digest (resource
    // 0x0425) that matched the old datasets is made for the new ones (see
    // the writer for the rest of the rule). Images after the first keep
    // being found through the MPF index (WriteFollowingMPIndex); a stream
    // that is not in memory is copied there first. Every new segment is
    // made before anything is written: ESegmentTooLarge and EIPTCInTrailer
    // leave OutStream untouched.
    void SaveToJPEG(TStream& InStream, TStream& OutStream);

    // Defers parsing of Block until the datasets are first asked for.
    void SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> Block);
    const std::shared_ptr<IMetadataBlock>& DataToLazyLoad() const { return FDataToLazyLoad; }
    void LoadPendingData();

    bool AlwaysAssumeUTF8Encoding() const { return FAlwaysAssumeUTF8Encoding; }
    void SetAlwaysAssumeUTF8Encoding(bool Value) { FAlwaysAssumeUTF8Encoding = Value; }
    bool UTF8Encoded();
    // Re-encodes every text dataset in the new encoding.
    void SetUTF8Encoded(bool Value);

    void Assign(TPersistent* Source) override;
    void DefineProperties(Platform::TFiler& Filer) override;

    // In a rewritten TIFF structure the datasets go into tag 33723 of the
    // first main directory, replacing the old ones.
    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override;
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override;

    // Envelope record.
    std::string Destination() { return Text1(IPTC::Destination); }
    void SetDestination(std::string_view V) { SetText1(IPTC::Destination, V); }
    std::string ServiceIdentifier() { return Text1(IPTC::ServiceIdentifier); }
    void SetServiceIdentifier(std::string_view V) { SetText1(IPTC::ServiceIdentifier, V); }
    std::string EnvelopeNumberString() { return Text1(IPTC::EnvelopeNumber); }
    void SetEnvelopeNumberString(std::string_view V) { SetText1(IPTC::EnvelopeNumber, V); }
    std::string ProductID() { return Text1(IPTC::ProductID); }
    void SetProductID(std::string_view V) { SetText1(IPTC::ProductID, V); }
    TIPTCPriority EnvelopePriority() { return EnvelopeSection().GetPriorityValue(IPTC::EnvelopePriority); }
    void SetEnvelopePriority(TIPTCPriority V) {
        EnvelopeSection().SetPriorityValue(IPTC::EnvelopePriority, V);
    }
    std::string TimeSent() { return Text1(IPTC::TimeSent); }
    void SetTimeSent(std::string_view V) { SetText1(IPTC::TimeSent, V); }
    std::string UNOCode() { return Text1(IPTC::UNOCode); }
    void SetUNOCode(std::string_view V) { SetText1(IPTC::UNOCode, V); }

    // Application record.
    std::string ObjectTypeRef() { return Text2(IPTC::ObjectTypeRef); }
    void SetObjectTypeRef(std::string_view V) { SetText2(IPTC::ObjectTypeRef, V); }
    std::string ObjectAttributeRef() { return Text2(IPTC::ObjectAttributeRef); }
    void SetObjectAttributeRef(std::string_view V) { SetText2(IPTC::ObjectAttributeRef, V); }
    std::string ObjectName() { return Text2(IPTC::ObjectName); }
    void SetObjectName(std::string_view V) { SetText2(IPTC::ObjectName, V); }
    std::string EditStatus() { return Text2(IPTC::EditStatus); }
    void SetEditStatus(std::string_view V) { SetText2(IPTC::EditStatus, V); }
    TIPTCPriority Urgency() { return ApplicationSection().GetPriorityValue(IPTC::Urgency); }
    void SetUrgency(TIPTCPriority V) { ApplicationSection().SetPriorityValue(IPTC::Urgency, V); }
    std::vector<std::string> SubjectRefs() { return List2(IPTC::SubjectRef); }
    void SetSubjectRefs(const std::vector<std::string>& V) { SetList2(IPTC::SubjectRef, V); }
    std::string CategoryCode() { return Text2(IPTC::CategoryCode); }
    void SetCategoryCode(std::string_view V) { SetText2(IPTC::CategoryCode, V); }
    std::vector<std::string> SupplementaryCategories() { return List2(IPTC::SupplementaryCategory); }
    void SetSupplementaryCategories(const std::vector<std::string>& V) {
        SetList2(IPTC::SupplementaryCategory, V);
    }
    std::string FixtureIdentifier() { return Text2(IPTC::FixtureIdentifier); }
    void SetFixtureIdentifier(std::string_view V) { SetText2(IPTC::FixtureIdentifier, V); }
    std::vector<std::string> Keywords() { return List2(IPTC::Keyword); }
    void SetKeywords(const std::vector<std::string>& V) { SetList2(IPTC::Keyword, V); }
    std::vector<std::string> ContentLocationCodes() { return List2(IPTC::ContentLocationCode); }
    void SetContentLocationCodes(const std::vector<std::string>& V) {
        SetList2(IPTC::ContentLocationCode, V);
    }
    std::vector<std::string> ContentLocationNames() { return List2(IPTC::ContentLocationName); }
    void SetContentLocationNames(const std::vector<std::string>& V) {
        SetList2(IPTC::ContentLocationName, V);
    }
    std::string SpecialInstructions() { return Text2(IPTC::SpecialInstructions); }
    void SetSpecialInstructions(std::string_view V) { SetText2(IPTC::SpecialInstructions, V); }
    TIPTCActionAdvised ActionAdvised();
    void SetActionAdvised(TIPTCActionAdvised Value);
    std::string OriginatingProgram() { return Text2(IPTC::OriginatingProgram); }
    void SetOriginatingProgram(std::string_view V) { SetText2(IPTC::OriginatingProgram, V); }
    std::string ProgramVersion() { return Text2(IPTC::ProgramVersion); }
    void SetProgramVersion(std::string_view V) { SetText2(IPTC::ProgramVersion, V); }
    std::string ObjectCycleCode() { return Text2(IPTC::ObjectCycleCode); }
    void SetObjectCycleCode(std::string_view V) { SetText2(IPTC::ObjectCycleCode, V); }
    std::vector<std::string> Bylines() { return List2(IPTC::Byline); }
    void SetBylines(const std::vector<std::string>& V) { SetList2(IPTC::Byline, V); }
    std::vector<std::string> BylineTitles() { return List2(IPTC::BylineTitle); }
    void SetBylineTitles(const std::vector<std::string>& V) { SetList2(IPTC::BylineTitle, V); }
    std::string City() { return Text2(IPTC::City); }
    void SetCity(std::string_view V) { SetText2(IPTC::City, V); }
    std::string SubLocation() { return Text2(IPTC::SubLocation); }
    void SetSubLocation(std::string_view V) { SetText2(IPTC::SubLocation, V); }
    std::string ProvinceOrState() { return Text2(IPTC::ProvinceOrState); }
    void SetProvinceOrState(std::string_view V) { SetText2(IPTC::ProvinceOrState, V); }
    std::string CountryCode() { return Text2(IPTC::CountryCode); }
    void SetCountryCode(std::string_view V) { SetText2(IPTC::CountryCode, V); }
    std::string CountryName() { return Text2(IPTC::CountryName); }
    void SetCountryName(std::string_view V) { SetText2(IPTC::CountryName, V); }
    std::string OriginalTransmissionRef() { return Text2(IPTC::OriginalTransmissionRef); }
    void SetOriginalTransmissionRef(std::string_view V) { SetText2(IPTC::OriginalTransmissionRef, V); }
    std::string Headline() { return Text2(IPTC::Headline); }
    void SetHeadline(std::string_view V) { SetText2(IPTC::Headline, V); }
    std::string Credit() { return Text2(IPTC::Credit); }
    void SetCredit(std::string_view V) { SetText2(IPTC::Credit, V); }
    std::string Source() { return Text2(IPTC::Source); }
    void SetSource(std::string_view V) { SetText2(IPTC::Source, V); }
    std::string CopyrightNotice() { return Text2(IPTC::CopyrightNotice); }
    void SetCopyrightNotice(std::string_view V) { SetText2(IPTC::CopyrightNotice, V); }
    std::vector<std::string> Contacts() { return List2(IPTC::Contact); }
    void SetContacts(const std::vector<std::string>& V) { SetList2(IPTC::Contact, V); }
    std::string CaptionOrAbstract() { return Text2(IPTC::CaptionOrAbstract); }
    void SetCaptionOrAbstract(std::string_view V) { SetText2(IPTC::CaptionOrAbstract, V); }
    std::vector<std::string> WritersOrEditors() { return List2(IPTC::WriterOrEditor); }
    void SetWritersOrEditors(const std::vector<std::string>& V) { SetList2(IPTC::WriterOrEditor, V); }
    std::string ImageTypeCode() { return Text2(IPTC::ImageTypeCode); }
    void SetImageTypeCode(std::string_view V) { SetText2(IPTC::ImageTypeCode, V); }
    std::string LanguageIdentifier() { return Text2(IPTC::LanguageIdentifier); }
    void SetLanguageIdentifier(std::string_view V) { SetText2(IPTC::LanguageIdentifier, V); }
    std::string AudioTypeCode() { return Text2(IPTC::AudioTypeCode); }
    void SetAudioTypeCode(std::string_view V) { SetText2(IPTC::AudioTypeCode, V); }

    // The names Photoshop shows for five of the datasets above.
    std::string PSDocumentTitle() { return ObjectName(); }
    void SetPSDocumentTitle(std::string_view V) { SetObjectName(V); }
    std::string PSCopyrightNotice() { return CopyrightNotice(); }
    void SetPSCopyrightNotice(std::string_view V) { SetCopyrightNotice(V); }
    std::string PSDescription() { return CaptionOrAbstract(); }
    void SetPSDescription(std::string_view V) { SetCaptionOrAbstract(V); }
    std::string PSCreator() { return Text2(IPTC::Byline); }
    void SetPSCreator(std::string_view V) { SetText2(IPTC::Byline, V); }
    std::string PSCreatorJobTitle() { return Text2(IPTC::BylineTitle); }
    void SetPSCreatorJobTitle(std::string_view V) { SetText2(IPTC::BylineTitle, V); }

    // Dataset lists to and from string lists; the value pairs are
    // "name=value" lines.
    void GetKeywords(TStringList& Dest);
    void SetKeywords(const TStringList& Source);
    void GetBylineValues(TStringList& Dest);
    void SetBylineValues(const TStringList& Source);
    void GetPSCreatorValues(TStringList& Dest) { GetBylineValues(Dest); }
    void SetPSCreatorValues(const TStringList& Source) { SetBylineValues(Source); }
    void GetContentLocationValues(TStringList& Dest);
    void SetContentLocationValues(const TStringList& Source);

private:
    friend class TIPTCTag;

    // SaveToJPEG without regard to an MPF index.
    void WriteSegments(TStream& InStream, TStream& OutStream);

    std::string Text1(std::uint8_t ID) { return EnvelopeSection().GetDataAsString(ID); }
    void SetText1(std::uint8_t ID, std::string_view V) { EnvelopeSection().SetDataAsString(ID, V); }
    std::string Text2(std::uint8_t ID) { return ApplicationSection().GetDataAsString(ID); }
    void SetText2(std::uint8_t ID, std::string_view V) { ApplicationSection().SetDataAsString(ID, V); }
    std::vector<std::string> List2(std::uint8_t ID) { return ApplicationSection().GetRepeatableValue(ID); }
    void SetList2(std::uint8_t ID, const std::vector<std::string>& V) {
        ApplicationSection().SetRepeatableValue(ID, V);
    }

    void ReadDatasets(TStream& Stream);
    void UpdateUTF8Marker();
    void WriteDatasets(TStream& Stream);
    void CopyDatasetsFrom(TIPTCData& Source);

    bool FAlwaysAssumeUTF8Encoding = false;
    std::shared_ptr<IMetadataBlock> FDataToLazyLoad;
    TLoadErrorEvent FOnLoadError;
    // An unreadable block kept to be written back as it is.
    std::optional<std::vector<std::uint8_t>> FUnreadable;
    // Above 0 while changes are not reported one by one: datasets being
    // read, a block kept for later being swapped or parsed.
    int FQuiet = 0;
    Platform::TNotifyEvent FOnChange;
    std::array<std::unique_ptr<TIPTCSection>, IPTC::MaxRecord> FSections;
    bool FUTF8Encoded = true;
    std::unique_ptr<TSimpleTiffRewriteCallbackImpl> FRewriteCallback;
};

} // namespace Tavo::Exif

TAVO_API_END
