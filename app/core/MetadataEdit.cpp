#include "app/core/MetadataEdit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>

#include "app/core/ContainerEdit.h"
#include "app/core/DateText.h"
#include "app/core/EditVerification.h"
#include "app/core/UnreadDirectories.h"
#include "exif/Tavo.Exif.BaseUtils.JPEG.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.Edit.h"
#include "exif/Tavo.Exif.HeadSegments.h"
#include "exif/Tavo.Exif.TagIDs.h"
#include "platform/SafeSave.h"
#include "platform/Text.h"

namespace Tavo::App {

using namespace Exif::TagIDs;
using Exif::TExifData;
using Exif::TExifSection;
using Exif::TExifSectionKind;
using Exif::TExifTag;
using Platform::Format;

namespace {

[[noreturn]] void Refuse(std::string_view Message, std::initializer_list<Platform::TFormatArg> Args) {
    throw EEditError(Format(Message, Args));
}


// ---------------------------------------------------------------- collecting the arguments

std::vector<TMetadataEdit> GroupEdits(const std::vector<std::string>& Tags,
                                      const std::vector<std::string>& Deletes) {
    std::vector<TMetadataEdit> Edits;
    std::map<std::string, std::size_t> Index;
    const auto EditOf = [&](const std::string& Name) -> TMetadataEdit& {
        const auto [Found, Inserted] = Index.emplace(Name, Edits.size());
        if (Inserted)
            Edits.push_back({Name, {}, false, {}});
        return Edits[Found->second];
    };
    for (const std::string& Tag : Tags) {
        const std::size_t Equals = Tag.find('=');
        if (Equals == std::string::npos || Equals == 0)
            Refuse(SEditNoEquals, {Tag});
        EditOf(Tag.substr(0, Equals)).Values.push_back(Tag.substr(Equals + 1));
    }
    for (const std::string& Name : Deletes) {
        TMetadataEdit& Edit = EditOf(Name);
        if (!Edit.Values.empty())
            Refuse(SEditSetAndDeleted, {Name});
        Edit.Delete = true;
    }
    // Deletions go first, so that "--delete GPS --tag GPSLatitude=..." sets
    // a new position in place of the old one.
    std::stable_partition(Edits.begin(), Edits.end(), [](const TMetadataEdit& Edit) { return Edit.Delete; });
    return Edits;
}

// ---------------------------------------------------------------- names

// tkGPS, tkAllXMP, tkAllIPTC, tkThumbnail, tkAllExif, tkICCProfile and
// tkAllMetadata are groups, which can only be deleted; tkAllDates is set and
// deleted as one.
enum TTargetKind : std::uint8_t {
    tkExif, tkXMP, tkIPTC, tkGPS, tkAllXMP, tkAllIPTC, tkThumbnail, tkAllExif, tkICCProfile, tkAllMetadata, tkAllDates
};

// What a name addresses.
struct TTarget {
    TTargetKind Kind = tkExif;
    TExifSectionKind Section = Exif::skMain;
    std::uint16_t ID = 0;
    // The tag's entry in the name table; null for a tag addressed by number
    // that has no name.
    const Exif::TExifTagName* Entry = nullptr;
    std::string Prefix;
    std::string Property;
    std::uint8_t Record = 0;
    std::uint8_t Dataset = 0;
    bool Repeatable = false;
};

bool ParseNumber(std::string_view Text, unsigned Base, std::uint32_t Max, std::uint32_t& Value) {
    if (Text.empty())
        return false;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, static_cast<int>(Base));
    return Error == std::errc() && End == Text.data() + Text.size() && Value <= Max;
}

bool StartsWithText(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && Platform::SameText(Text.substr(0, Prefix.size()), Prefix);
}

// "Exif.SECTION.0xIIII" with a section of the listing (the maker note's tags
// are not edited one by one).
bool ResolveExifNumber(std::string_view Name, TTarget& Target) {
    if (!StartsWithText(Name, "Exif."))
        return false;
    const std::string_view Rest = Name.substr(5);
    const std::size_t Dot = Rest.find('.');
    if (Dot == std::string_view::npos)
        return false;
    const std::string_view Section = Rest.substr(0, Dot);
    const std::string_view Number = Rest.substr(Dot + 1);
    std::uint32_t ID = 0;
    if (!StartsWithText(Number, "0x") || Number.size() > 6 || !ParseNumber(Number.substr(2), 16, 0xFFFF, ID))
        return false;
    for (int Kind = Exif::skMain; Kind < Exif::skMakerNote; ++Kind)
        if (Platform::SameText(Exif::ExifSectionName(static_cast<TExifSectionKind>(Kind)), Section)) {
            Target.Kind = tkExif;
            Target.Section = static_cast<TExifSectionKind>(Kind);
            Target.ID = static_cast<std::uint16_t>(ID);
            Target.Entry = Exif::FindExifTagName(Target.Section, Target.ID);
            return true;
        }
    return false;
}

bool ResolveExifName(std::string_view Name, TTarget& Target) {
    const Exif::TExifTagName* Entry = Exif::FindExifTagByName(Name);
    if (Entry == nullptr)
        return false;
    Target.Kind = tkExif;
    Target.Section = Entry->Section;
    Target.ID = Entry->ID;
    Target.Entry = Entry;
    return true;
}

void TakeIPTCEntry(const Exif::TIPTCDatasetName* Entry, std::uint8_t Record, std::uint8_t Dataset,
                   TTarget& Target) {
    Target.Kind = tkIPTC;
    Target.Record = Record;
    Target.Dataset = Dataset;
    // A dataset without a name may repeat as far as we know.
    Target.Repeatable = Entry == nullptr || Entry->Repeatable;
}

// "IPTC.R:D" or an IIM dataset name, with or without "IPTC.".
bool ResolveIPTC(std::string_view Name, TTarget& Target) {
    if (StartsWithText(Name, "IPTC.")) {
        const std::string_view Rest = Name.substr(5);
        const std::size_t Colon = Rest.find(':');
        std::uint32_t Record = 0;
        std::uint32_t Dataset = 0;
        if (Colon != std::string_view::npos) {
            if (!ParseNumber(Rest.substr(0, Colon), 10, Exif::IPTC::MaxRecord, Record) || Record == 0 ||
                !ParseNumber(Rest.substr(Colon + 1), 10, 255, Dataset))
                return false;
            const auto R = static_cast<std::uint8_t>(Record);
            const auto D = static_cast<std::uint8_t>(Dataset);
            TakeIPTCEntry(Exif::FindIPTCDatasetName(R, D), R, D, Target);
            return true;
        }
        Name = Rest;
    }
    const Exif::TIPTCDatasetName* Entry = Exif::FindIPTCDatasetByName(Name);
    if (Entry == nullptr)
        return false;
    TakeIPTCEntry(Entry, Entry->Record, Entry->Dataset, Target);
    return true;
}

// An XML name as the packet writer needs it: a letter or "_", then letters,
// digits, "-", "." or "_" (ASCII only).
bool IsXMLName(std::string_view Name) {
    const auto Letter = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
    if (Name.empty() || !Letter(Name.front()))
        return false;
    return std::all_of(Name.begin(), Name.end(), [&](char C) {
        return Letter(C) || (C >= '0' && C <= '9') || C == '-' || C == '.';
    });
}

bool ResolveXMP(std::string_view Name, TTarget& Target) {
    if (StartsWithText(Name, "XMP."))
        Name = Name.substr(4);
    const std::size_t Colon = Name.find(':');
    if (Colon == std::string_view::npos)
        return false;
    const std::string_view Prefix = Name.substr(0, Colon);
    const std::string_view Property = Name.substr(Colon + 1);
    if (!IsXMLName(Prefix) || !IsXMLName(Property))
        return false;
    Target.Kind = tkXMP;
    Target.Prefix = std::string(Prefix);
    Target.Property = std::string(Property);
    return true;
}

TTarget ResolveName(std::string_view Name) {
    TTarget Target;
    static constexpr std::pair<std::string_view, TTargetKind> Groups[] = {
        {"GPS", tkGPS},      {"XMP", tkAllXMP},     {"IPTC", tkAllIPTC},   {"Thumbnail", tkThumbnail},
        {"Exif", tkAllExif}, {"ICC", tkICCProfile}, {"all", tkAllMetadata}, {"AllDates", tkAllDates}};
    for (const auto& [Group, Kind] : Groups)
        if (Platform::SameText(Name, Group)) {
            Target.Kind = Kind;
            return Target;
        }
    if (ResolveExifNumber(Name, Target) || ResolveIPTC(Name, Target))
        return Target;
    if (StartsWithText(Name, "Exif.") && ResolveExifName(Name.substr(5), Target))
        return Target;
    if (ResolveExifName(Name, Target) || ResolveXMP(Name, Target))
        return Target;
    Refuse(SEditUnknownName, {std::string(Name)});
}

// ---------------------------------------------------------------- Exif tags through typed properties


// ---------------------------------------------------------------- applying edits

class TEditor {
public:
    explicit TEditor(const TEditableMetadata& Metadata)
        : FData(Metadata.Exif), FIPTC(Metadata.IPTC), FIPTCInTrailerOnly(Metadata.IPTCInTrailerOnly) {}

    void Apply(const TMetadataEdit& Edit) {
        try {
            ApplyResolved(Edit);
        } catch (const Exif::EInvalidTagValue& Error) {
            // The library says what the value is not; the edit's name goes first.
            throw EEditError(Edit.Name + ": " + Error.Message());
        }
    }

    TEditedItems& Edited() { return FEdited; }

private:
    void ApplyResolved(const TMetadataEdit& Edit) {
        const TTarget Target = ResolveName(Edit.Name);
        if (!Edit.Delete && Target.Kind != tkXMP && !(Target.Kind == tkIPTC && Target.Repeatable) &&
            Edit.Values.size() > 1)
            Refuse(SEditOneValue, {Edit.Name, static_cast<std::int64_t>(Edit.Values.size())});
        switch (Target.Kind) {
        case tkExif:
            ApplyExif(Edit, Target);
            break;
        case tkXMP:
            ApplyXMP(Edit, Target);
            break;
        case tkIPTC:
            ApplyIPTC(Edit, Target);
            break;
        case tkAllDates:
            ApplyAllDates(Edit);
            break;
        case tkGPS:
        case tkAllXMP:
        case tkAllIPTC:
        case tkThumbnail:
        case tkAllExif:
        case tkICCProfile:
        case tkAllMetadata:
            if (!Edit.Delete)
                Refuse(SEditOnlyDeleted, {Edit.Name});
            DeleteGroup(Target.Kind, Edit.Name);
            break;
        }
    }

    void TouchExif(TExifSectionKind Section, std::uint32_t ID) {
        if (ID <= 0xFFFF)
            FEdited.ExifTags.insert({Section, static_cast<std::uint16_t>(ID)});
    }

    // The tag's XMP mirrors, and the lower-case twins an update keeps in step.
    void TouchMirrors(TExifSectionKind Section, std::uint16_t ID) {
        for (const Exif::TXMPMirror& Mirror : Exif::XMPMirrorsOf(Section, ID)) {
            if (!Mirror.Exists())
                continue;
            const std::string& URI = Exif::KnownXMPNamespaceURI(Mirror.Namespace);
            FEdited.XMPProperties.insert({URI, std::string(Mirror.Name)});
            const std::string Twin = Exif::XMPLowerCaseTwin(
                Mirror.Namespace, Mirror.Name, Exif::StandardXMPPropertyKind(URI, Mirror.Name));
            if (!Twin.empty())
                FEdited.XMPProperties.insert({URI, Twin});
        }
    }

    void ApplyExif(const TMetadataEdit& Edit, const TTarget& Target) {
        Exif::CheckTagEditable(Target.Section, Target.ID, Edit.Delete);
        TouchExif(Target.Section, Target.ID);
        if (const Exif::TTypedTag* Typed = Exif::FindTypedTag(Target.Section, Target.ID)) {
            TouchExif(Target.Section, Typed->Companion);
            TouchMirrors(Target.Section, Target.ID);
        }
        // A reference letter set alone moves its coordinate's XMP mirror.
        if (const Exif::TTypedTag* Coordinate = Exif::FindTypedTagWithCompanion(Target.Section, Target.ID)) {
            TouchExif(Target.Section, Coordinate->ID);
            TouchMirrors(Target.Section, Coordinate->ID);
        }
        if (Edit.Delete) {
            Exif::RemoveTag(FData, Target.Section, Target.ID);
            return;
        }
        const std::string& Value = Edit.Values.front();
        if (Value.empty())
            Refuse(SEditEmptyValue, {Edit.Name, Edit.Name});
        const bool Text = Exif::TakesText(FData, Target.Section, Target.ID);
        Exif::SetTagText(FData, Target.Section, Target.ID, Value);
        CheckExifReadsBack(*FData.Sections(Target.Section), Edit.Name, Target, Value, Text);
    }

    // Text reaches the tag as given, or the edit fails: an ASCII tag holds
    // the text and its terminating zero, a Windows string reads back whole.
    void CheckExifReadsBack(TExifSection& Section, const std::string& Name, const TTarget& Target,
                            const std::string& Value, bool Text) {
        std::string Stored;
        if (Exif::IsWindowsTextTag(Target.Section, Target.ID))
            Stored = Section.GetWindowsStringValue(Target.ID);
        else if (Text) {
            const TExifTag* Tag = Section.Find(Target.ID);
            if (Tag != nullptr && Tag->DataType() == Exif::ttAscii && Tag->DataSize() > 0 &&
                Tag->Data()[Tag->DataSize() - 1] == 0)
                Stored.assign(reinterpret_cast<const char*>(Tag->Data()), static_cast<std::size_t>(Tag->DataSize() - 1));
        } else
            return;
        // A one-letter choice given in lower case is stored in upper case.
        if (Stored != Exif::StoredTagText(Target.Section, Target.ID, Value))
            Refuse(SEditNotStored, {Name, Stored, Value, std::string()});
    }

    void DeleteGroup(TTargetKind Group, const std::string& Name) {
        if (Group == tkGPS)
            DeleteGPS(Name);
        else if (Group == tkAllXMP)
            DeleteXMP(Name);
        else if (Group == tkAllIPTC)
            DeleteIPTC(Name);
        else if (Group == tkThumbnail)
            DeleteThumbnail();
        else if (Group == tkAllExif)
            DeleteExif();
        else if (Group == tkICCProfile)
            FEdited.ICCProfileDeleted = true; // the segments go when the file is written
        else
            DeleteAllMetadata(Name);
    }

    // Exif, XMP and IPTC; the segments the picture is shown with (JFIF,
    // the ICC profile, Adobe's colour transform in APP14) are not metadata
    // set edits, and stay, as do comments and other programs' segments.
    void DeleteAllMetadata(const std::string& Name) {
        DeleteIPTC(Name);
        DeleteXMP(Name);
        DeleteExif();
    }

    // Every directory, the maker note and the thumbnail with them. The XMP
    // packet and its copies of Exif values stay: --delete XMP removes those.
    void DeleteExif() {
        DeleteThumbnail();
        TouchExif(Exif::skExif, ttMakerNote);
        for (const TExifSectionKind Kind : {Exif::skMain, Exif::skExif, Exif::skInterop, Exif::skGPS}) {
            FEdited.ExifSections.insert(Kind);
            FData.Sections(Kind)->Clear();
        }
    }

    // The thumbnail's picture and its directory (IFD1) with it.
    void DeleteThumbnail() {
        FEdited.ExifSections.insert(Exif::skThumbnail);
        FData.SetThumbnail(nullptr);
        FData.Sections(Exif::skThumbnail)->Clear();
    }

    // Every dataset of every record, the character set marker with them; a
    // block kept unread, or datasets in a trailer, are refused as for one
    // dataset. The other Photoshop resource blocks stay.
    void DeleteIPTC(const std::string& Name) {
        Exif::TIPTCData& IPTC = FIPTC;
        if (IPTC.Unreadable())
            Refuse(SEditIPTCUnreadable, {Name});
        if (FIPTCInTrailerOnly)
            Refuse(SEditIPTCInTrailer, {Name});
        for (int Record = 1; Record <= Exif::IPTC::MaxRecord; ++Record)
            for (const Exif::TIPTCTag* Tag : IPTC.Sections(Record))
                FEdited.IPTCDatasets.insert({static_cast<std::uint8_t>(Record), Tag->ID()});
        IPTC.Clear();
    }

    // Every property of the packet counts as edited (to absent), so the check
    // proves that none is left.
    // The extended XMP goes with the main packet: its segments would belong
    // to no packet.
    void DeleteXMP(const std::string& Name) {
        Exif::TXMPExtension& Extension = FData.ExtendedXMP();
        if (Extension.HasSegments()) {
            if (Extension.Unreadable())
                Refuse(SEditExtendedXMPUnreadable, {Name});
            ClearXMPPacket(Extension.Packet());
        }
        ClearXMPPacket(FData.XMPPacket());
    }

    void ClearXMPPacket(Exif::TXMPPacket& Packet) {
        for (Exif::TXMPSchema& Schema : Packet)
            for (Exif::TXMPProperty& Property : Schema)
                FEdited.XMPProperties.insert({Schema.NamespaceInfo().URI(), Property.Name()});
        Packet.Clear();
    }

    void DeleteGPS(const std::string& Name) {
        FEdited.ExifSections.insert(Exif::skGPS);
        // Emptying the directory keeps the XMP copies of its tags in step, as
        // deleting each tag would: the packet may be written anew even when
        // it held none of them, so they count as edited.
        for (const Exif::TTypedTag& Tag : Exif::TypedTags())
            if (Tag.Section == Exif::skGPS)
                TouchMirrors(Tag.Section, Tag.ID);
        FData.Sections(Exif::skGPS)->Clear();
        // The GPS properties go from the extended XMP too; one that does not
        // read may hold some, which could then not be proved gone.
        Exif::TXMPExtension& Extension = FData.ExtendedXMP();
        if (Extension.HasSegments()) {
            if (Extension.Unreadable())
                Refuse(SEditExtendedXMPUnreadable, {Name});
            RemoveGPSProperties(Extension.Packet());
        }
        RemoveGPSProperties(FData.XMPPacket());
    }

    void RemoveGPSProperties(Exif::TXMPPacket& Packet) {
        Exif::TXMPSchema* Schema = nullptr;
        const std::string& URI = Exif::KnownXMPNamespaceURI(Exif::xsExif);
        if (!Packet.FindSchema(URI, Schema))
            return;
        std::vector<std::string> Names;
        for (Exif::TXMPProperty& Property : *Schema)
            if (Property.Name().starts_with("GPS"))
                Names.push_back(Property.Name());
        for (const std::string& Name : Names)
            FEdited.XMPProperties.insert({URI, Name});
        Schema->RemoveProperties(Names);
    }

    // ---- AllDates

    // The three Exif dates take the value; so do their XMP counterparts
    // where the file has an XMP packet (in XMP's form, each keeping the time
    // zone it had), and the IPTC date and time datasets where the file has
    // IPTC datasets (the time keeping its zone).
    void ApplyAllDates(const TMetadataEdit& Edit) {
        std::optional<TCalendarMoment> Moment;
        if (!Edit.Delete) {
            Moment = ParseExifDate(Edit.Values.front());
            if (!Moment)
                Refuse(SEditBadValue, {Edit.Name, Edit.Values.front(), "a date YYYY:MM:DD HH:MM:SS"});
        }
        const bool HasXMP = !FData.XMPPacket().Empty() || !FData.ExtendedXMP().Packet().Empty();
        const bool HasIPTC = !FIPTC.Empty();
        for (const TDateMirror& Date : DateMirrors) {
            ApplyNamed(std::string(Date.Name), Edit.Delete, Moment ? FormatExifDate(*Moment) : std::string());
            if (HasXMP)
                for (std::size_t I = 0; I < Date.XMP.size(); ++I) {
                    const auto& [Namespace, Property] = Date.XMP[I];
                    const std::string Name = Exif::KnownXMPNamespacePrefix(Namespace) + ":" + std::string(Property);
                    const std::string Old = XMPValue(Namespace, std::string(Property));
                    if (Old.empty() && (Edit.Delete || I > 0))
                        continue;
                    ApplyNamed(Name, Edit.Delete, Moment ? XMPDateLike(*Moment, Old) : std::string());
                }
            if (HasIPTC && Date.IPTCDate != 0)
                ApplyIPTCDate(Date, Edit.Delete, Moment);
        }
    }

    void ApplyNamed(const std::string& Name, bool Delete, const std::string& Value) {
        TMetadataEdit Edit{Name, {}, Delete};
        if (!Delete)
            Edit.Values.push_back(Value);
        Apply(Edit);
    }

    // The simple property's value in whichever packet holds it; empty when
    // none does.
    std::string XMPValue(Exif::TXMPKnownNamespace Namespace, const std::string& Name) {
        const std::string& URI = Exif::KnownXMPNamespaceURI(Namespace);
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        Exif::TXMPPacket& Packet = PacketHolding(URI, Name);
        if (!Packet.FindSchema(URI, Schema) || !Schema->FindProperty(Name, Property) ||
            Property->Kind() != Exif::xpSimple)
            return {};
        return Property->ReadValue();
    }

    // Moment to the second, in the time zone the old value gave.
    static std::string XMPDateLike(const TCalendarMoment& Moment, const std::string& Old) {
        TXMPDate Date;
        Date.Moment = Moment;
        Date.HasTime = true;
        Date.HasSeconds = true;
        if (const std::optional<TXMPDate> Previous = ParseXMPDate(Old))
            Date.Zone = Previous->Zone;
        return FormatXMPDate(Date);
    }

    void ApplyIPTCDate(const TDateMirror& Date, bool Delete, const std::optional<TCalendarMoment>& Moment) {
        const std::string DateName = Format("IPTC.2:%d", {std::int64_t{Date.IPTCDate}});
        const std::string TimeName = Format("IPTC.2:%d", {std::int64_t{Date.IPTCTime}});
        if (Delete) {
            ApplyNamed(DateName, true, {});
            ApplyNamed(TimeName, true, {});
            return;
        }
        ApplyNamed(DateName, false, FormatIPTCDate(*Moment));
        ApplyNamed(TimeName, false, FormatIPTCTime(*Moment, IPTCZone(Date)));
    }

    // IIM gives every time a zone: the one the old time had, else the Exif
    // date's Offset tag, else that of an XMP counterpart, else UTC.
    std::string IPTCZone(const TDateMirror& Date) {
        const Exif::TIPTCSection& Record = FIPTC.Sections(Exif::IPTC::ApplicationRecord);
        TCalendarMoment Ignored;
        std::string Zone;
        if (ParseIPTCTime(Record.GetDataAsString(Date.IPTCTime), Ignored, Zone) && !Zone.empty())
            return Zone;
        const Exif::TExifTagName* Offset = Exif::FindExifTagByName(Date.OffsetName);
        const TExifTag* Tag = Offset == nullptr ? nullptr : FData[Exif::skExif].Find(Offset->ID);
        if (Tag != nullptr && Tag->DataType() == Exif::ttAscii && Tag->DataSize() >= 6) {
            const std::string Text(reinterpret_cast<const char*>(Tag->Data()), 6);
            if (IsTimeZoneOffset(Text))
                return Text.substr(0, 3) + Text.substr(4, 2);
        }
        for (const auto& [Namespace, Property] : Date.XMP) {
            const std::optional<TXMPDate> Counterpart = ParseXMPDate(XMPValue(Namespace, std::string(Property)));
            if (Counterpart && Counterpart->Zone.size() == 6)
                return Counterpart->Zone.substr(0, 3) + Counterpart->Zone.substr(4, 2);
        }
        return "+0000";
    }

    // ---- XMP

    std::string NamespaceURI(const std::string& Name, const std::string& Prefix) {
        for (int Value = Exif::xsRDF + 1; Value <= Exif::LastKnownXMPNamespace; ++Value) {
            const auto Known = static_cast<Exif::TXMPKnownNamespace>(Value);
            if (Exif::KnownXMPNamespacePrefix(Known) == Prefix)
                return Exif::KnownXMPNamespaceURI(Known);
        }
        for (Exif::TXMPPacket* Packet :
             {static_cast<Exif::TXMPPacket*>(&FData.XMPPacket()), &FData.ExtendedXMP().Packet()})
            for (Exif::TXMPSchema& Schema : *Packet)
                if (Schema.NamespaceInfo().PreferredPrefix() == Prefix)
                    return Schema.NamespaceInfo().URI();
        Refuse(SEditUnknownName, {Name});
    }

    // The extended XMP when the property lives there (and not in the main
    // packet), else the main packet: edits leave properties where they are.
    Exif::TXMPPacket& PacketHolding(const std::string& URI, const std::string& Name) {
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        if (FData.XMPPacket().FindSchema(URI, Schema) && Schema->FindProperty(Name, Property))
            return FData.XMPPacket();
        Exif::TXMPPacket& Extension = FData.ExtendedXMP().Packet();
        if (Extension.FindSchema(URI, Schema) && Schema->FindProperty(Name, Property))
            return Extension;
        return FData.XMPPacket();
    }

    void ApplyXMP(const TMetadataEdit& Edit, const TTarget& Target) {
        const std::string URI = Edit.NamespaceURI.empty() ? NamespaceURI(Edit.Name, Target.Prefix) : Edit.NamespaceURI;
        if (URI == Exif::XMPNoteNamespaceURI && Target.Property == Exif::HasExtendedXMPName)
            Refuse(SEditExtensionGUID, {Edit.Name});
        FEdited.XMPProperties.insert({URI, Target.Property});
        Exif::TXMPPacket& Packet = PacketHolding(URI, Target.Property);
        Exif::TXMPSchema* Schema = nullptr;
        if (Edit.Delete) {
            if (Packet.FindSchema(URI, Schema))
                Schema->RemoveProperty(Target.Property);
            return;
        }
        Schema = Packet.FindOrAddSchema(URI);
        // A namespace known only from the extended XMP is new to the main packet.
        if (Schema->NamespaceInfo().PreferredPrefix().empty())
            Schema->NamespaceInfo().SetPreferredPrefix(Target.Prefix);
        if (Edit.Tree) {
            Schema->RemoveProperty(Target.Property);
            FillXMPProperty(*Schema->AddProperty(Target.Property), *Edit.Tree);
            return;
        }
        Exif::TXMPProperty& Property = Exif::FindOrAddStandardProperty(*Schema, URI, Target.Property);
        if (Property.Kind() == Exif::xpStructure)
            Refuse(SEditXMPStructure, {Edit.Name});
        if ((Property.Kind() == Exif::xpSimple || Property.Kind() == Exif::xpAltArray) && Edit.Values.size() > 1)
            Refuse(SEditOneValue, {Edit.Name, static_cast<std::int64_t>(Edit.Values.size())});
        Exif::WriteXMPValues(Property, Edit.Values);
        const std::vector<std::string> Stored = Exif::ReadXMPValues(Property);
        if (Stored != Edit.Values)
            Refuse(SEditNotStored, {Edit.Name, JoinedValues(Stored), JoinedValues(Edit.Values), std::string()});
    }

    // The check of the saved file compares the whole property with this one.
    static void FillXMPProperty(Exif::TXMPProperty& Property, const TXMPTree& Tree) {
        Property.SetKind(Tree.Kind);
        if (Tree.Kind == Exif::xpSimple) {
            Property.WriteValue(Tree.Value);
            return;
        }
        for (const TXMPTree& Item : Tree.Items) {
            Exif::TXMPProperty& Sub = *Property.AddSubProperty(Item.Name);
            // A field of another namespace than its structure's declares it.
            if (!Item.URI.empty() && Sub.NamespaceInfo().UpdatePrefixAndURI(Item.Prefix, Item.URI))
                Sub.NamespaceInfo().Changed();
            FillXMPProperty(Sub, Item);
        }
    }

    static std::string JoinedValues(const std::vector<std::string>& Values) {
        std::string Text;
        for (const std::string& Value : Values)
            Text += (Text.empty() ? "" : "\", \"") + Value;
        return Text;
    }

    // ---- IPTC

    void ApplyIPTC(const TMetadataEdit& Edit, const TTarget& Target) {
        // The character set marker follows the encoding the datasets are in.
        if (Target.Record == Exif::IPTC::EnvelopeRecord && Target.Dataset == Exif::IPTC::CodedCharacterSet)
            Refuse(SEditStructural, {Edit.Name, std::string(Edit.Delete ? "deleted" : "set")});
        if (FIPTC.Unreadable())
            Refuse(SEditIPTCUnreadable, {Edit.Name});
        if (FIPTCInTrailerOnly)
            Refuse(SEditIPTCInTrailer, {Edit.Name});
        FEdited.IPTCDatasets.insert({Target.Record, Target.Dataset});
        Exif::TIPTCSection& Record = FIPTC.Sections(Target.Record);
        if (Edit.Delete) {
            Record.Remove(Target.Dataset);
            return;
        }
        Record.SetRepeatableValue(Target.Dataset, Edit.Values);
        const std::vector<std::string> Stored = Record.GetRepeatableValue(Target.Dataset);
        if (Stored != Edit.Values)
            Refuse(SEditNotStored,
                   {Edit.Name, JoinedValues(Stored), JoinedValues(Edit.Values),
                    std::string(FIPTC.UTF8Encoded() ? "" : SEditIPTCCharset)});
    }

    TExifData& FData;
    Exif::TIPTCData& FIPTC;
    TEditedItems FEdited;
    bool FIPTCInTrailerOnly;
};

// ---------------------------------------------------------------- mirrors of Exif tags as edits

} // namespace

TXMPTree XMPTreeOf(Exif::TXMPProperty& Property) {
    TXMPTree Tree{Property.Name(), Property.NamespaceInfo().URI(), Property.NamespaceInfo().PreferredPrefix(),
                  Property.Kind(), {}, {}};
    if (Property.Kind() == Exif::xpSimple)
        Tree.Value = Property.ReadValue();
    else
        for (Exif::TXMPProperty& Item : Property)
            Tree.Items.push_back(XMPTreeOf(Item));
    return Tree;
}

std::vector<TMetadataEdit> ExifMirrorEdits(TExifData& Data) {
    std::vector<TMetadataEdit> Edits;
    for (const Exif::TTypedTag& Typed : Exif::TypedTags()) {
        if (!Exif::XMPMirrorsOf(Typed.Section, Typed.ID)[0].Exists())
            continue;
        std::string Text = Exif::TypedTagText(Data, Typed);
        if (Text.empty())
            continue;
        char Number[8];
        std::snprintf(Number, sizeof Number, "0x%04x", static_cast<unsigned>(Typed.ID));
        const std::string Name = "Exif." + std::string(Exif::ExifSectionName(Typed.Section)) + "." + Number;
        Edits.push_back({Name, {std::move(Text)}, false, {}});
    }
    return Edits;
}

std::vector<TMetadataEdit> CollectEdits(const std::vector<std::string>& Tags,
                                        const std::vector<std::string>& Deletes) {
    return GroupEdits(Tags, Deletes);
}

TEditableMetadata EditableMetadata(Exif::TJPEGImageEx& Image) {
    // The file's IPTC datasets are in a FotoStation trailer after the
    // picture, not in APP13: readers take those, and the writer would add a
    // second block in APP13 instead of editing them.
    const bool IPTCInTrailerOnly =
        Image.IPTCData().Empty() && Image.Data() && Exif::HoldsFotoStationIPTC(Exif::TByteView(*Image.Data()));
    return {Image.ExifData(), Image.IPTCData(), IPTCInTrailerOnly};
}

TEditedItems ApplyEdits(Exif::TJPEGImageEx& Image, const std::vector<TMetadataEdit>& Edits) {
    return ApplyEdits(EditableMetadata(Image), Edits);
}

TEditedItems ApplyEdits(const TEditableMetadata& Metadata, const std::vector<TMetadataEdit>& Edits) {
    TEditor Editor(Metadata);
    for (const TMetadataEdit& Edit : Edits) {
        try {
            Editor.Apply(Edit);
        } catch (const EEditError&) {
            throw;
        } catch (const Platform::Exception& Error) {
            // The library's refusals (text an ASCII tag cannot hold, a
            // number out of range) say what, not which edit.
            throw EEditError(Edit.Name + ": " + Error.Message());
        }
    }
    return Editor.Edited();
}

// The rewritten Exif block would describe a cut thumbnail as whole: its
// length tag would give the bytes the block still holds, and the thumbnail
// would lack its end-of-image marker. The opened file keeps saying that its
// block is short.
void RefuseCutThumbnail(Exif::TExifData& Data) {
    if (!Data.HasThumbnail() || !Data.Thumbnail().Data())
        return;
    const std::vector<std::uint8_t>& Bytes = *Data.Thumbnail().Data();
    const bool EndsWithEOI =
        Bytes.size() >= 2 && Bytes[Bytes.size() - 2] == 0xFF && Bytes.back() == Exif::jmEOI;
    if (!EndsWithEOI)
        throw EEditError(Platform::Format(SEditThumbnailCutShort, {static_cast<std::int64_t>(Bytes.size())}));
}

namespace {

// Room for an edited head larger than the one read.
constexpr std::int64_t EditedHeadSlack = 64 * 1024;

void LoadForEdit(Platform::TMemoryStream& Source, Exif::TJPEGImageEx& Image) {
    // An edit changes nothing it was not asked to: the padding that reserves
    // room for later edits stays, and so do pixel dimensions that differ
    // from the picture's.
    Image.ExifData().SetRemovePaddingTagsOnSave(false);
    Image.ExifData().SetUpdatePixelDimensionsOnSave(false);
    // A thumbnail above the writer's size for new ones is kept byte for byte.
    Image.ExifData().SetShrinkLargeThumbnailOnSave(false);
    // An IPTC block that does not read to its end is written back as it is,
    // not as the datasets read before the damage.
    Image.IPTCData().SetOnLoadError(Exif::TIPTCData::KeepUnreadableBlock);
    Source.SetPosition(0);
    Image.LoadFromStream(Source);
}

// The file in Bytes without its ICC profile; the MPF index follows the
// images that moved.
void DropICCProfile(Platform::TMemoryStream& Bytes) {
    Platform::TMemoryStream Without;
    Bytes.SetPosition(0);
    Exif::WriteWithoutICCProfile(Bytes, Without);
    Bytes.Clear();
    Bytes.WriteBuffer(Without.Memory(), Without.Size());
}

} // namespace

bool EditFile(const std::string& Input, const std::string& Output, const std::vector<TMetadataEdit>& Edits,
              const TEditOutputHook& Hook) {
    TEditFileOptions Options;
    Options.Hook = Hook;
    return EditFile(Input, Output, Edits, Options).Changed;
}

namespace {

// EditBytes from the bytes Options.Prepare makes of Source; the result is
// proved against Source by Options.Check.
TEditOutcome EditPreparedBytes(Platform::TMemoryStream& Source, const std::vector<TMetadataEdit>& Edits,
                               Platform::TMemoryStream& Result, const TEditFileOptions& Options) {
    Platform::TMemoryStream Prepared;
    std::vector<std::string> Warnings;
    Options.Prepare(Source, Prepared, Warnings);
    const TByteSpan SourceBytes(Source.Memory(), static_cast<std::size_t>(Source.Size()));
    TEditFileOptions Rest = Options;
    Rest.Prepare = nullptr;
    Rest.Check = nullptr;
    if (Options.CodeEdits)
        Rest.CodeEdits = [&](TByteSpan, Exif::TJPEGImageEx& Image, TEditedItems& Edited) {
            Options.CodeEdits(SourceBytes, Image, Edited);
        };
    if (Options.CodeContainerEdits)
        Rest.CodeContainerEdits = [&](TByteSpan, TEditableMetadata Metadata, Exif::TPictureSize Size,
                                      TEditedItems& Edited) {
            Options.CodeContainerEdits(SourceBytes, Metadata, Size, Edited);
        };
    TEditOutcome Outcome = EditBytes(Prepared, Edits, Result, Rest);
    if (!Outcome.Changed) {
        Result.Clear();
        Result.WriteBuffer(Prepared.Memory(), Prepared.Size());
        Outcome.Changed = Result.Size() != Source.Size() ||
                          !std::equal(Result.Memory(), Result.Memory() + Result.Size(), Source.Memory());
    }
    if (Outcome.Changed && Options.Check)
        Options.Check(SourceBytes, TByteSpan(Result.Memory(), static_cast<std::size_t>(Result.Size())));
    Warnings.insert(Warnings.end(), Outcome.Warnings.begin(), Outcome.Warnings.end());
    Outcome.Warnings = std::move(Warnings);
    return Outcome;
}

} // namespace

TEditOutcome EditBytes(Platform::TMemoryStream& Source, const std::vector<TMetadataEdit>& Edits,
                       Platform::TMemoryStream& Result, const TEditFileOptions& Options) {
    if (Options.Prepare)
        return EditPreparedBytes(Source, Edits, Result, Options);
    Source.SetPosition(0);
    // Edits are written into containers whose blocks the library writes anew.
    // Containers the library reads but does not write yet are named.
    if (const Exif::TContainerKind Kind = Exif::SniffContainer(Source); !Exif::CanReplaceBlocksIn(Kind)) {
        // The others go through their container's writer.
        if (IsWritableContainer(Exif::ViewOf(Source)))
            return EditContainerBytes(Source, Edits, Result, Options);
        if (Kind != Exif::ckUnknown && Kind != Exif::ckTIFF && Kind != Exif::ckPSD)
            throw EEditError(Platform::Format(SEditNotWritten, {std::string(Exif::ContainerName(Kind))}));
        throw EEditError(std::string(SNotAJPEGFile));
    }
    Exif::TJPEGImageEx Image;
    LoadForEdit(Source, Image);
    TEditOutcome Outcome;
    std::vector<TMetadataEdit> Planned;
    if (Options.Planner) {
        // The planner reads a copy of its own: reading a packet the edits do
        // not touch would have it written from its parsed form.
        Exif::TJPEGImageEx Copy;
        LoadForEdit(Source, Copy);
        TPlannedEdits Plan = Options.Planner(EditableMetadata(Copy));
        Outcome.Warnings = std::move(Plan.Warnings);
        Planned = Edits;
        Planned.insert(Planned.end(), Plan.Edits.begin(), Plan.Edits.end());
    }
    TEditedItems Edited = ApplyEdits(Image, Options.Planner ? Planned : Edits);
    const TByteSpan SourceBytes(Source.Memory(), static_cast<std::size_t>(Source.Size()));
    if (Options.CodeEdits)
        Options.CodeEdits(SourceBytes, Image, Edited);
    const bool ICCProfileGoes =
        Edited.ICCProfileDeleted && !Exif::ICCProfileSegments(Exif::ViewOf(Source)).empty();
    const bool MetadataChanged = Image.ChangedSinceLastLoad();
    if (!MetadataChanged && !ICCProfileGoes)
        return Outcome;
    Result.Clear();
    if (MetadataChanged) {
        // Directories the edits emptied (a deleted GPS directory) no longer count.
        Outcome.Unread = UnreadDirectories(Image.ExifData());
        if (!Outcome.Unread.empty() && !Options.AllowDamaged)
            throw EEditError(DescribeUnread(Outcome.Unread, SUnreadNotSaved) + std::string(SEditAllowDamagedHint));
        RefuseCutThumbnail(Image.ExifData());
        // The edited file is about the source's size: one block for it.
        Result.SetCapacity(Source.Size() + EditedHeadSlack);
        Image.SaveToStream(Result);
    } else {
        // Only the ICC profile goes: the metadata segments stay as they are.
        Result.WriteBuffer(Source.Memory(), Source.Size());
    }
    if (ICCProfileGoes)
        DropICCProfile(Result);
    if (Options.Hook)
        Options.Hook(Result);
    VerifyEdit(SourceBytes, TByteSpan(Result.Memory(), static_cast<std::size_t>(Result.Size())),
               {Edited, Image.ExifData(), Image.IPTCData()});
    Outcome.Changed = true;
    return Outcome;
}

TEditOutcome EditFile(const std::string& Input, const std::string& Output, const std::vector<TMetadataEdit>& Edits,
                      const TEditFileOptions& Options) {
    Platform::TMemoryStream Source;
    Platform::TSaveOptions Save;
    Save.BeforeReplace = Options.BeforeReplace;
    {
        Platform::TFileStream File(Input, Platform::fmOpenRead);
        // Read into one block of the file's size, not a chain of growing ones.
        Source.SetCapacity(File.Size());
        Source.CopyFrom(File, 0);
        // An edit written over the file it read must not undo a change
        // another program (or a second edit) made meanwhile.
        if (Platform::SameSaveTarget(Output, Input))
            Save.Replaces = File.Identity();
    }
    Platform::TMemoryStream Result;
    TEditOutcome Outcome = EditBytes(Source, Edits, Result, Options);
    if (!Outcome.Changed) {
        if (!Platform::SameSaveTarget(Output, Input))
            Outcome.OtherLinks = Platform::SaveBufferToFile(Output, Source.Memory(), Source.Size()).OtherLinks;
        return Outcome;
    }
    Outcome.OtherLinks = Platform::SaveBufferToFile(Output, Result.Memory(), Result.Size(), Save).OtherLinks;
    return Outcome;
}

} // namespace Tavo::App
