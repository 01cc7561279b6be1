#include "exif/Tavo.Exif.Values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>
#include <vector>

#include "exif/Tavo.Exif.Data.h"
#include "platform/SysUtils.h"

namespace Tavo::Exif {

using namespace TagIDs;

namespace {

// Flash bits (Exif 2.32, Flash).
constexpr std::uint16_t FlashFired = 0x01;
constexpr std::uint16_t FlashStrobeDetection = 0x02;
constexpr std::uint16_t FlashStrobeFunction = 0x04;
constexpr std::uint16_t FlashModeLow = 0x08;
constexpr std::uint16_t FlashModeHigh = 0x10;
constexpr std::uint16_t FlashNoFunction = 0x20;
constexpr std::uint16_t FlashRedEye = 0x40;

// The system's decimal separator; the platform formats numbers with a point.
constexpr const char* DecimalSeparator = ".";

// Numerator over denominator as unsigned numbers, 0 for a zero denominator.
double FractionAsDouble(TTiffFraction Value) {
    if (Value.Denominator == 0)
        return 0;
    return static_cast<double>(Value.Numerator) / static_cast<double>(Value.Denominator);
}

// A coordinate as XMP writes it (Adobe XMP's GPSCoordinate value type):
// "DDD,MM,SSk" when every part is whole, else "DDD,MM.mmk". The Exif text
// form's fractions ("2588/100") have no place there: readers of XMP take
// them for other numbers.
std::string XMPCoordinateText(TTiffFraction Degrees, TTiffFraction Minutes, TTiffFraction Seconds, char Letter) {
    const bool Whole = Degrees.Denominator == 1 && Minutes.Denominator == 1 &&
                       (Seconds.Denominator == 0 || Seconds.Denominator == 1);
    if (Whole) {
        std::string Text = std::to_string(Degrees.Numerator) + ',' + std::to_string(Minutes.Numerator);
        if (Seconds.Denominator == 1)
            Text += ',' + std::to_string(Seconds.Numerator);
        return Text + Letter;
    }
    const double Total =
        FractionAsDouble(Degrees) + FractionAsDouble(Minutes) / 60 + FractionAsDouble(Seconds) / 3600;
    auto WholeDegrees = static_cast<long long>(std::floor(Total));
    double DecimalMinutes = (Total - static_cast<double>(WholeDegrees)) * 60;
    if (DecimalMinutes >= 59.9999995) {
        ++WholeDegrees;
        DecimalMinutes = 0;
    }
    char Text[64];
    std::snprintf(Text, sizeof Text, "%lld,%.6f", WholeDegrees, DecimalMinutes);
    std::string Result = Text;
    while (Result.back() == '0')
        Result.pop_back();
    if (Result.back() == '.')
        Result.pop_back();
    return Result + Letter;
}

char UpperCaseLetter(char Value) {
    return (Value >= 'a' && Value <= 'z') ? static_cast<char>(Value - 'a' + 'A') : Value;
}

} // namespace

// ---------------------------------------------------------------- TExifFlashInfo

std::uint16_t TExifFlashInfo::Value() const {
    std::uint16_t Result = 0;
    if (!FOwner.Sections(skExif)->TryGetWordValue(ttFlash, 0, Result))
        return 0;
    return Result;
}

void TExifFlashInfo::SetValue(std::uint16_t Value) {
    TExifSection& Section = *FOwner.Sections(skExif);
    TContainedXMPPacket& Packet = FOwner.XMPPacket();
    if (Value == 0) {
        Section.Remove(ttFlash);
        Packet.RemoveProperty(xsExif, "Flash");
        return;
    }
    Section.SetWordValue(ttFlash, 0, Value);
    UpdateXMP(Value);
}

// The XMP form of the flash value is a structure of its fields, so the
// simple UpdateProperty does not serve.
void TExifFlashInfo::UpdateXMP(std::uint16_t Value) {
    TContainedXMPPacket& Packet = FOwner.XMPPacket();
    const TXMPWritePolicy Policy = Packet.UpdatePolicy();
    if (Packet.SkipWhileUnreadable(xsExif, "Flash"))
        return;
    if (Policy == xwRemove) {
        Packet.RemoveProperty(xsExif, "Flash");
        return;
    }
    TXMPSchema* Schema = Packet.FindOrAddSchema(KnownXMPNamespaceURI(xsExif));
    TXMPProperty* Property = nullptr;
    if (!Schema->FindProperty("Flash", Property)) {
        if (Policy == xwUpdateIfExists)
            return;
        Property = Schema->FindOrAddProperty("Flash");
    }
    Property->SetKind(xpStructure);
    Property->UpdateSubProperty("Fired", (Value & FlashFired) != 0);
    Property->UpdateSubProperty("Function", (Value & FlashNoFunction) != 0);
    Property->UpdateSubProperty("Mode", static_cast<std::int32_t>((Value >> 3) & 3));
    Property->UpdateSubProperty("RedEyeMode", (Value & FlashRedEye) != 0);
    constexpr std::int32_t ReturnValues[] = {0, 2, 3};
    Property->UpdateSubProperty("Return", ReturnValues[StrobeLight()]);
}

void TExifFlashInfo::SetBit(std::uint16_t Mask, bool Set) {
    const std::uint16_t Old = Value();
    SetValue(static_cast<std::uint16_t>(Set ? (Old | Mask) : (Old & ~Mask)));
}

bool TExifFlashInfo::Fired() const {
    return (Value() & FlashFired) != 0;
}

void TExifFlashInfo::SetFired(bool Value) {
    SetBit(FlashFired, Value);
}

TExifFlashMode TExifFlashInfo::Mode() const {
    return static_cast<TExifFlashMode>((Value() >> 3) & 3);
}

void TExifFlashInfo::SetMode(TExifFlashMode Value) {
    std::uint16_t New = this->Value() & ~(FlashModeLow | FlashModeHigh);
    if (Value == efCompulsorySuppression || Value == efAuto)
        New |= FlashModeHigh;
    if (Value == efCompulsoryFire || Value == efAuto)
        New |= FlashModeLow;
    SetValue(New);
}

bool TExifFlashInfo::Present() const {
    return (Value() & FlashNoFunction) == 0;
}

void TExifFlashInfo::SetPresent(bool Value) {
    SetBit(FlashNoFunction, !Value);
}

bool TExifFlashInfo::RedEyeReduction() const {
    return (Value() & FlashRedEye) != 0;
}

void TExifFlashInfo::SetRedEyeReduction(bool Value) {
    SetBit(FlashRedEye, Value);
}

TExifStrobeLight TExifFlashInfo::StrobeLight() const {
    const std::uint16_t Bits = Value();
    if ((Bits & FlashStrobeFunction) == 0)
        return esNoDetectionFunction;
    return (Bits & FlashStrobeDetection) != 0 ? esDetected : esUndetected;
}

void TExifFlashInfo::SetStrobeLight(TExifStrobeLight Value) {
    std::uint16_t New = this->Value() & ~(FlashStrobeDetection | FlashStrobeFunction);
    if (Value == esUndetected)
        New |= FlashStrobeFunction;
    else if (Value == esDetected)
        New |= FlashStrobeFunction | FlashStrobeDetection;
    SetValue(New);
}

TTiffFraction TExifFlashInfo::Energy() const {
    return FOwner.Sections(skExif)->GetFractionValue(ttFlashEnergy, 0);
}

void TExifFlashInfo::SetEnergy(TTiffFraction Value) {
    FOwner.Sections(skExif)->SetFractionValue(ttFlashEnergy, 0, Value);
    FOwner.XMPPacket().UpdateProperty(xsExif, "FlashEnergy", xpSimple, FractionToStr(Value));
}

void TExifFlashInfo::Assign(TPersistent* Source) {
    const auto* From = dynamic_cast<TExifFlashInfo*>(Source);
    if (Source != nullptr && From == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    TExifUpdateBracket Bracket(&FOwner);
    SetValue(From != nullptr ? From->Value() : 0);
    SetEnergy(From != nullptr ? From->Energy() : TTiffFraction{});
}

// ---------------------------------------------------------------- TCustomExifVersion

TExifSection& TCustomExifVersion::Section() const {
    return *FOwner.Sections(FInfo.Section);
}

TExifVersionElement TCustomExifVersion::GetValue(std::int32_t Offset) const {
    std::uint8_t Byte = 0;
    if (!Section().TryGetByteValue(FInfo.TagID, FInfo.MajorIndex + Offset, Byte))
        return 0;
    // Both character digits and raw bytes read correctly.
    return Byte < '0' ? Byte : static_cast<TExifVersionElement>(Byte - '0');
}

void TCustomExifVersion::SetValue(std::int32_t Offset, TExifVersionElement Value) {
    const std::int32_t Index = FInfo.MajorIndex + Offset;
    const auto Byte = static_cast<std::uint8_t>(FInfo.StoreAsChar ? Value + '0' : Value);
    TExifSection& Section = this->Section();
    // Grow the tag (new bytes are 0) and give it the layout's type, then
    // store the one element.
    TExifTag* Tag = Section.Find(FInfo.TagID);
    if (Tag == nullptr)
        Tag = Section.Add(FInfo.TagID, FInfo.DataType, Index + 1);
    else if (Tag->DataType() != FInfo.DataType || Tag->ElementCount() <= Index)
        Tag->UpdateData(FInfo.DataType, std::max(Tag->ElementCount(), Index + 1));
    std::vector<std::uint8_t> Bytes(Tag->Data(), Tag->Data() + Tag->DataSize());
    if (Bytes[static_cast<std::size_t>(Index)] == Byte)
        return;
    Bytes[static_cast<std::size_t>(Index)] = Byte;
    Tag->SetRawValue(Bytes.data());
}

std::string TCustomExifVersion::AsString() const {
    const TExifVersionElement MajorValue = Major();
    if (MajorValue == 0)
        return {};
    return Platform::Format("%d%s%d%d",
                            {static_cast<std::int64_t>(MajorValue), std::string(DecimalSeparator),
                             static_cast<std::int64_t>(Minor()), static_cast<std::int64_t>(Release())});
}

void TCustomExifVersion::Assign(TPersistent* Source) {
    const auto* From = dynamic_cast<TCustomExifVersion*>(Source);
    if (Source != nullptr && From == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    if (From == nullptr || From->Major() == 0) {
        Section().Remove(FInfo.TagID);
        return;
    }
    // Read all three first: the source may be this object.
    const TExifVersionElement NewMajor = From->Major(), NewMinor = From->Minor(),
                              NewRelease = From->Release();
    SetMajor(NewMajor);
    SetMinor(NewMinor);
    SetRelease(NewRelease);
}

TExifVersionInfo TExifVersion::GetVersionInfo() const {
    return {skExif, ttExifVersion, ttUndefined, 1, true};
}

TExifVersionInfo TFlashPixVersion::GetVersionInfo() const {
    return {skExif, ttFlashPixVersion, ttUndefined, 1, true};
}

TExifVersionInfo TInteropVersion::GetVersionInfo() const {
    return {skInterop, ttInteropVersion, ttUndefined, 1, true};
}

TExifVersionInfo TGPSVersion::GetVersionInfo() const {
    return {skGPS, ttGPSVersionID, ttByte, 0, false};
}

// ---------------------------------------------------------------- TCustomExifResolution

void TCustomExifResolution::Setup() {
    FInfo = GetResolutionInfo();
    FSection = FOwner.Sections(FInfo.Section);
}

bool TCustomExifResolution::MissingOrInvalid() const {
    const TTiffDataTypes Rational{ttRational};
    return !(FSection->TagExists(FInfo.XTagID, Rational) && FSection->TagExists(FInfo.YTagID, Rational));
}

TTiffFraction TCustomExifResolution::X() const {
    return FSection->GetFractionValue(FInfo.XTagID, 0);
}

TTiffFraction TCustomExifResolution::Y() const {
    return FSection->GetFractionValue(FInfo.YTagID, 0);
}

std::uint16_t TCustomExifResolution::Unit() const {
    std::uint16_t Result = trNone;
    if (!FSection->TryGetWordValue(FInfo.UnitTagID, 0, Result))
        return trNone;
    return Result;
}

void TCustomExifResolution::SetFraction(std::uint16_t ID, const std::string& XMPName, TTiffFraction Value) {
    FSection->SetFractionValue(ID, 0, Value);
    if (FInfo.Schema != xsNone)
        FOwner.XMPPacket().UpdateProperty(FInfo.Schema, XMPName, xpSimple, FractionToStr(Value));
}

void TCustomExifResolution::SetX(TTiffFraction Value) {
    SetFraction(FInfo.XTagID, FInfo.XName, Value);
}

void TCustomExifResolution::SetY(TTiffFraction Value) {
    SetFraction(FInfo.YTagID, FInfo.YName, Value);
}

void TCustomExifResolution::SetUnit(std::uint16_t Value) {
    FSection->SetWordValue(FInfo.UnitTagID, 0, Value);
    if (FInfo.Schema == xsNone)
        return;
    if (Value == trNone)
        FOwner.XMPPacket().RemoveProperty(FInfo.Schema, FInfo.UnitName);
    else
        FOwner.XMPPacket().UpdateProperty(FInfo.Schema, FInfo.UnitName, static_cast<std::int64_t>(Value));
}

void TCustomExifResolution::Assign(TPersistent* Source) {
    const auto* From = dynamic_cast<TCustomExifResolution*>(Source);
    if (Source != nullptr && From == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    TExifUpdateBracket Bracket(&FOwner);
    if (From == nullptr || From->MissingOrInvalid()) {
        FSection->Remove({FInfo.XTagID, FInfo.YTagID, FInfo.UnitTagID});
        if (FInfo.Schema != xsNone)
            FOwner.XMPPacket().RemoveProperties(FInfo.Schema, {FInfo.XName, FInfo.YName, FInfo.UnitName});
        return;
    }
    const TTiffFraction NewX = From->X(), NewY = From->Y();
    const std::uint16_t NewUnit = From->Unit();
    SetX(NewX);
    SetY(NewY);
    SetUnit(NewUnit);
}

std::string TCustomExifResolution::ToString() const {
    if (MissingOrInvalid())
        return {};
    std::string Suffix;
    switch (Unit()) {
    case trInch:
        Suffix = "\"";
        break;
    case trCentimetre:
        Suffix = "cm";
        break;
    default:
        break;
    }
    return Platform::Format("%g%s x %g%1:s", {FractionAsDouble(X()), Suffix, FractionAsDouble(Y())});
}

TExifResolutionInfo TImageResolution::GetResolutionInfo() const {
    return {skMain, ttXResolution, ttYResolution, ttResolutionUnit,
            xsTIFF, "XResolution", "YResolution", "ResolutionUnit"};
}

TExifResolutionInfo TFocalPlaneResolution::GetResolutionInfo() const {
    return {skExif, ttFocalPlaneXResolution, ttFocalPlaneYResolution, ttFocalPlaneResolutionUnit,
            xsExif, "FocalPlaneXResolution", "FocalPlaneYResolution", "FocalPlaneResolutionUnit"};
}

TExifResolutionInfo TThumbnailResolution::GetResolutionInfo() const {
    return {skThumbnail, ttXResolution, ttYResolution, ttResolutionUnit, xsNone, {}, {}, {}};
}

// ---------------------------------------------------------------- TISOSpeedRatings

TExifSection& TISOSpeedRatings::Section() const {
    return *FOwner.Sections(skExif);
}

TExifTag* TISOSpeedRatings::ReadableTag() const {
    TExifTag* Tag = Section().Find(ttISOSpeedRatings);
    if (Tag == nullptr || (Tag->DataType() != ttShort && Tag->DataType() != ttSByte))
        return nullptr;
    return Tag;
}

void TISOSpeedRatings::Clear() {
    Section().Remove(ttISOSpeedRatings);
    FOwner.XMPPacket().RemoveProperty(xsExif, "ISOSpeedRatings");
}

std::string TISOSpeedRatings::AsString() const {
    const TExifTag* Tag = ReadableTag();
    return Tag != nullptr ? Tag->AsString() : std::string();
}

void TISOSpeedRatings::SetAsString(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    TExifTag* Tag = Section().Find(ttISOSpeedRatings);
    if (Tag == nullptr)
        Tag = Section().Add(ttISOSpeedRatings, ttShort, 0);
    Tag->SetAsString(Value);
    FOwner.XMPPacket().UpdateProperty(xsExif, "ISOSpeedRatings", xpSeqArray, Value);
}

std::int32_t TISOSpeedRatings::Count() const {
    const TExifTag* Tag = ReadableTag();
    return Tag != nullptr ? Tag->ElementCount() : 0;
}

void TISOSpeedRatings::SetCount(std::int32_t Value) {
    if (Value <= 0) {
        Clear();
        return;
    }
    if (TExifTag* Tag = Section().Find(ttISOSpeedRatings))
        Tag->SetElementCount(Value);
    else
        Section().Add(ttISOSpeedRatings, ttShort, Value);
}

void TISOSpeedRatings::Assign(TPersistent* Source) {
    const auto* From = dynamic_cast<TISOSpeedRatings*>(Source);
    if (Source != nullptr && From == nullptr) {
        TPersistent::Assign(Source);
        return;
    }
    const TExifTag* SourceTag = From != nullptr ? From->ReadableTag() : nullptr;
    if (SourceTag == nullptr) {
        Clear();
        return;
    }
    if (SourceTag->Section() == &Section())
        return; // the same tag: nothing to copy
    // The values become SHORTs whatever the source type: an SBYTE tag
    // (which readers accept too) is widened element by element, since its
    // bytes are no SHORT data.
    std::vector<std::uint16_t> Values(static_cast<std::size_t>(SourceTag->ElementCount()));
    const TByteView Bytes = SourceTag->View();
    for (std::size_t I = 0; I < Values.size(); ++I) {
        const auto Index = static_cast<std::int64_t>(I);
        if (SourceTag->DataType() == ttShort) {
            Values[I] = Bytes.Word(2 * Index);
        } else {
            // A negative speed makes no sense; keep the byte's signed value
            // as a 16-bit two's complement number, as a SSHORT would hold it.
            Values[I] = static_cast<std::uint16_t>(
                static_cast<std::int16_t>(static_cast<std::int8_t>(Bytes.Byte(Index))));
        }
    }
    const auto Count = static_cast<std::int32_t>(Values.size());
    if (TExifTag* Tag = Section().Find(ttISOSpeedRatings))
        Tag->UpdateData(ttShort, Count, Values.data());
    else
        Section().Add(ttISOSpeedRatings, ttShort, Count)->SetRawValue(Values.data());
    FOwner.XMPPacket().UpdateProperty(xsExif, "ISOSpeedRatings", xpSeqArray,
                                      Section().Find(ttISOSpeedRatings)->AsString());
}

// ---------------------------------------------------------------- TGPSCoordinate

TGPSCoordinate::TGPSCoordinate(TCustomExifData& Owner, std::uint16_t TagID)
    : FOwner(Owner), FCoordinateTagID(TagID) {
    GPSXMPName(TagID, FXMPName);
}

TExifSection& TGPSCoordinate::Section() const {
    return *FOwner.Sections(skGPS);
}

TTiffFraction TGPSCoordinate::Element(std::int32_t Index) const {
    return Section().GetFractionValue(FCoordinateTagID, Index);
}

char TGPSCoordinate::Direction() const {
    const TExifTag* Tag = Section().Find(RefTagID());
    if (Tag == nullptr || Tag->DataType() != ttAscii || Tag->ElementCount() < 2)
        return '\0';
    return UpperCaseLetter(static_cast<char>(Tag->Data()[0]));
}

void TGPSCoordinate::SetDirection(char Value) {
    if (Value == '\0') {
        Section().Remove(RefTagID());
        FOwner.XMPPacket().RemoveProperty(xsExif, FXMPName);
        return;
    }
    const char Letter = UpperCaseLetter(Value);
    const bool HasCoordinate = !AsString().empty();
    Section().SetStringValue(RefTagID(), std::string_view(&Letter, 1));
    if (!HasCoordinate)
        return;
    FOwner.XMPPacket().UpdateProperty(xsExif, FXMPName, xpSimple,
                                      XMPCoordinateText(Degrees(), Minutes(), Seconds(), Letter));
}

std::string TGPSCoordinate::AsString() const {
    const TTiffFraction DegreesValue = Degrees(), MinutesValue = Minutes(), SecondsValue = Seconds();
    if (DegreesValue.Denominator == 0 || MinutesValue.Denominator == 0)
        return {};
    const std::string Ref = Section().GetStringValue(RefTagID());
    if (SecondsValue.Denominator != 0)
        return Platform::Format("%s,%s,%s%s", {FractionToStr(DegreesValue), FractionToStr(MinutesValue),
                                               FractionToStr(SecondsValue), Ref});
    return Platform::Format("%s,%g%s", {FractionToStr(DegreesValue), FractionAsDouble(MinutesValue), Ref});
}

void TGPSCoordinate::Assign(TPersistent* Source) {
    if (Source != nullptr && typeid(*Source) != typeid(*this)) {
        TPersistent::Assign(Source);
        return;
    }
    const auto* From = static_cast<TGPSCoordinate*>(Source);
    if (From == this)
        return;
    const TExifTag* SourceTag = From != nullptr ? From->Section().Find(From->FCoordinateTagID) : nullptr;
    if (SourceTag == nullptr) {
        Section().Remove({FCoordinateTagID, RefTagID()});
        FOwner.XMPPacket().RemoveProperty(xsExif, FXMPName);
        return;
    }
    TExifUpdateBracket Bracket(&FOwner);
    // The type, count and bytes are copied; the tag keeps its own ID (the
    // source may be the destination coordinate of the same kind).
    TExifTag* Tag = Section().Find(FCoordinateTagID);
    if (Tag == nullptr)
        Tag = Section().Add(FCoordinateTagID, SourceTag->DataType(), SourceTag->ElementCount());
    Tag->UpdateData(SourceTag->DataType(), SourceTag->ElementCount(), SourceTag->Data());
    SetDirection(From->Direction());
}

} // namespace Tavo::Exif
