#include "app/core/DateShift.h"

#include <optional>
#include <utility>

#include "app/core/DateText.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/SysUtils.h"

namespace Tavo::App {

namespace {

constexpr std::int64_t SecondsPerDay = 86400;

// Date and time datasets that go together (IIM 4.2): date sent (1:70, 1:80),
// release (2:30, 2:35), expiration (2:37, 2:38), creation (2:55, 2:60) and
// digital creation (2:62, 2:63).
struct TIPTCDatePair {
    std::uint8_t Record;
    std::uint8_t Date;
    std::uint8_t Time;
};
constexpr TIPTCDatePair DatedIPTCDatasets[] = {{1, 70, 80}, {2, 30, 35}, {2, 37, 38}, {2, 55, 60}, {2, 62, 63}};

// Whole days of a shift, towards zero: what a value without a time moves by.
std::int64_t WholeDays(std::int64_t Seconds) {
    return Seconds / SecondsPerDay * SecondsPerDay;
}

class TDatePlanner {
public:
    TDatePlanner(const TEditableMetadata& Metadata, const TDateShift& Shift) : FMetadata(Metadata), FShift(Shift) {}

    TPlannedEdits Plan() {
        PlanExif();
        PlanXMP(FMetadata.Exif.XMPPacket());
        PlanXMP(FMetadata.Exif.ExtendedXMP().Packet());
        PlanIPTC();
        return std::move(FPlan);
    }

private:
    void Set(const std::string& Name, const std::string& Value) { FPlan.Edits.push_back({Name, {Value}, false}); }

    void Warn(const std::string& Name, const std::string& Value, std::string_view Why) {
        FPlan.Warnings.push_back(Name + ": \"" + Value + "\" " + std::string(Why) + "; left as it is");
    }

    // The moment By after Moment, or a warning naming Name.
    std::optional<TCalendarMoment> Moved(const TCalendarMoment& Moment, std::int64_t By, const std::string& Name,
                                         const std::string& Value) {
        std::optional<TCalendarMoment> Result = Moment.Shifted(By);
        if (!Result)
            Warn(Name, Value, "would move out of the years 1 to 9999");
        return Result;
    }

    void PlanExif() {
        Exif::TExifData& Data = FMetadata.Exif;
        bool Zoned = false;
        for (const TDateMirror& Date : DateMirrors) {
            const Exif::TExifTag* Tag = Data[Date.Section].Find(Date.ID);
            if (Tag == nullptr)
                continue;
            const std::string Name(Date.Name);
            if (!FShift.Zone.empty()) {
                Set(std::string(Date.OffsetName), FShift.Zone);
                Zoned = true;
            }
            const std::string Value = AsciiText(*Tag);
            const std::optional<TCalendarMoment> Moment = ParseExifDate(Value);
            if (!Moment) {
                Warn(Name, Value, "is not a date");
                continue;
            }
            if (const auto Shifted = Moved(*Moment, FShift.Seconds, Name, Value))
                Set(Name, FormatExifDate(*Shifted));
        }
        if (Zoned)
            RaiseExifVersion(Data);
    }

    // The Offset tags came with Exif 2.31: a file that says it follows an
    // older version would hold tags its version does not have, which
    // validators report.
    void RaiseExifVersion(Exif::TExifData& Data) {
        constexpr std::string_view Version231 = "0231";
        const Exif::TExifTag* Tag = Data[Exif::skExif].Find(Exif::TagIDs::ttExifVersion);
        if (Tag != nullptr && Tag->DataSize() == 4 &&
            std::string_view(reinterpret_cast<const char*>(Tag->Data()), 4) >= Version231)
            return;
        // As set takes an UNDEFINED value: hexadecimal digits, two per byte.
        Set("ExifVersion", "30323331");
    }

    // The text of an ASCII tag without its terminating zeros; other types as
    // the tag lists them.
    static std::string AsciiText(const Exif::TExifTag& Tag) {
        if (Tag.DataType() != Exif::ttAscii)
            return Tag.AsString();
        std::string Text(reinterpret_cast<const char*>(Tag.Data()), static_cast<std::size_t>(Tag.DataSize()));
        while (!Text.empty() && Text.back() == '\0')
            Text.pop_back();
        return Text;
    }

    // The XMP properties that hold a date: the counterparts of the Exif dates
    // and the metadata date. GPS times are UTC and stay.
    void PlanXMP(Exif::TXMPPacket& Packet) {
        for (const TDateMirror& Date : DateMirrors)
            for (const auto& [Namespace, PropertyName] : Date.XMP)
                PlanXMPDate(Packet, Namespace, PropertyName);
        PlanXMPDate(Packet, Exif::XMPMetadataDate.first, Exif::XMPMetadataDate.second);
    }

    void PlanXMPDate(Exif::TXMPPacket& Packet, Exif::TXMPKnownNamespace Namespace, std::string_view PropertyName) {
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        if (!Packet.FindSchema(Exif::KnownXMPNamespaceURI(Namespace), Schema) ||
            !Schema->FindProperty(std::string(PropertyName), Property) || Property->Kind() != Exif::xpSimple)
            return;
        const std::string Name = Exif::KnownXMPNamespacePrefix(Namespace) + ":" + std::string(PropertyName);
        const std::string Value = Property->ReadValue();
        // Some writers put Exif's form in XMP; it moves in that form.
        if (const std::optional<TCalendarMoment> ExifForm = ParseExifDate(Value)) {
            if (const auto Shifted = Moved(*ExifForm, FShift.Seconds, Name, Value))
                Set(Name, FormatExifDate(*Shifted));
            return;
        }
        std::optional<TXMPDate> Date = ParseXMPDate(Value);
        if (!Date || Date->DateParts < 3) {
            // A year or a month alone names no day to move.
            Warn(Name, Value, Date ? "gives no day" : "is not a date");
            return;
        }
        const std::int64_t By = Date->HasTime ? FShift.Seconds : WholeDays(FShift.Seconds);
        const auto Shifted = Moved(Date->Moment, By, Name, Value);
        if (!Shifted)
            return;
        Date->Moment = *Shifted;
        Set(Name, FormatXMPDate(*Date));
    }

    void PlanIPTC() {
        Exif::TIPTCData& IPTC = FMetadata.IPTC;
        if (IPTC.Unreadable())
            return;
        for (const TIPTCDatePair& Pair : DatedIPTCDatasets)
            PlanIPTCPair(IPTC.Sections(Pair.Record), Pair);
    }

    static std::string DatasetName(std::uint8_t Record, std::uint8_t Dataset) {
        return Platform::Format("IPTC.%d:%d", {std::int64_t{Record}, std::int64_t{Dataset}});
    }

    void PlanIPTCPair(const Exif::TIPTCSection& Record, const TIPTCDatePair& Pair) {
        const bool HasDate = Record.Find(Pair.Date) != nullptr;
        const bool HasTime = Record.Find(Pair.Time) != nullptr;
        const std::string DateName = DatasetName(Pair.Record, Pair.Date);
        const std::string TimeName = DatasetName(Pair.Record, Pair.Time);
        const std::string DateText = HasDate ? Record.GetDataAsString(Pair.Date) : std::string();
        const std::string TimeText = HasTime ? Record.GetDataAsString(Pair.Time) : std::string();
        std::optional<TCalendarMoment> Moment;
        if (HasDate && !(Moment = ParseIPTCDate(DateText)))
            Warn(DateName, DateText, "is not a date");
        TCalendarMoment Time;
        std::string Zone;
        const bool TimeReads = HasTime && ParseIPTCTime(TimeText, Time, Zone);
        if (HasTime && !TimeReads)
            Warn(TimeName, TimeText, "is not a time");
        if (Moment && TimeReads) {
            Moment->Hour = Time.Hour;
            Moment->Minute = Time.Minute;
            Moment->Second = Time.Second;
            if (const auto Shifted = Moved(*Moment, FShift.Seconds, DateName, DateText + " " + TimeText)) {
                Set(DateName, FormatIPTCDate(*Shifted));
                Set(TimeName, FormatIPTCTime(*Shifted, Zone));
            }
        } else if (Moment && !HasTime) {
            if (const auto Shifted = Moved(*Moment, WholeDays(FShift.Seconds), DateName, DateText))
                Set(DateName, FormatIPTCDate(*Shifted));
        } else if (TimeReads && !HasDate) {
            // Any day will do: only the time of day is written back.
            TCalendarMoment Day = Time;
            Day.Year = 2000;
            if (const auto Shifted = Day.Shifted(FShift.Seconds % SecondsPerDay + SecondsPerDay))
                Set(TimeName, FormatIPTCTime(*Shifted, Zone));
        }
    }

    const TEditableMetadata& FMetadata;
    const TDateShift& FShift;
    TPlannedEdits FPlan;
};

} // namespace

TPlannedEdits PlanDateShift(const TEditableMetadata& Metadata, const TDateShift& Shift) {
    return TDatePlanner(Metadata, Shift).Plan();
}

} // namespace Tavo::App
