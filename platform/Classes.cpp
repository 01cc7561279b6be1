#include "platform/Classes.h"

#include <algorithm>
#include <cxxabi.h>
#include <map>
#include <typeinfo>

#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace Tavo::Platform {

// ---------------------------------------------------------------- TObject

std::string TObject::ClassName() const {
    const char* Mangled = typeid(*this).name();
    int Status = 0;
    std::unique_ptr<char, void (*)(void*)> Demangled(abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status),
                                                     std::free);
    std::string Name = Status == 0 && Demangled ? Demangled.get() : Mangled;
    const auto Colon = Name.rfind("::");
    return Colon == std::string::npos ? Name : Name.substr(Colon + 2);
}

// ---------------------------------------------------------------- TPersistent

void TPersistent::Assign(TPersistent* Source) {
    if (Source != nullptr)
        Source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) {
    Dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent* Source) {
    const std::string SourceName = Source != nullptr ? Source->ClassName() : "nil";
    throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

// ---------------------------------------------------------------- TWriter / TReader
// Values are tagged so that a reader can tell a damaged stream from a good one.

namespace {

enum TValueKind : std::uint8_t { vaBoolean = 1, vaInteger = 2, vaString = 3, vaBinary = 4 };

void WriteTag(TStream& Stream, TValueKind Kind) {
    Stream.WriteBuffer(&Kind, 1);
}

void ExpectTag(TStream& Stream, TValueKind Kind) {
    std::uint8_t Got = 0;
    Stream.ReadBuffer(&Got, 1);
    if (Got != Kind)
        throw EReadError("Invalid property value in stream");
}

void WriteRawInteger(TStream& Stream, std::int64_t Value) {
    std::uint8_t Bytes[8];
    for (int I = 0; I < 8; ++I)
        Bytes[I] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(Value) >> (8 * I));
    Stream.WriteBuffer(Bytes, 8);
}

std::int64_t ReadRawInteger(TStream& Stream) {
    std::uint8_t Bytes[8];
    Stream.ReadBuffer(Bytes, 8);
    std::uint64_t Value = 0;
    for (int I = 7; I >= 0; --I)
        Value = (Value << 8) | Bytes[I];
    return static_cast<std::int64_t>(Value);
}

void WriteRawString(TStream& Stream, std::string_view Text) {
    WriteRawInteger(Stream, static_cast<std::int64_t>(Text.size()));
    Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// Reads a length-prefixed block, refusing lengths the stream cannot hold.
std::int64_t ReadCheckedLength(TStream& Stream) {
    const std::int64_t Length = ReadRawInteger(Stream);
    if (Length < 0 || Length > Stream.Size() - Stream.Position())
        throw EReadError("Invalid property length in stream");
    return Length;
}

std::string ReadRawString(TStream& Stream) {
    std::string Text(static_cast<std::size_t>(ReadCheckedLength(Stream)), '\0');
    Stream.ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    return Text;
}

} // namespace

void TWriter::WriteBoolean(bool Value) {
    WriteTag(FStream, vaBoolean);
    const std::uint8_t Byte = Value ? 1 : 0;
    FStream.WriteBuffer(&Byte, 1);
}

void TWriter::WriteInteger(std::int64_t Value) {
    WriteTag(FStream, vaInteger);
    WriteRawInteger(FStream, Value);
}

void TWriter::WriteString(std::string_view Value) {
    WriteTag(FStream, vaString);
    WriteRawString(FStream, Value);
}

bool TReader::ReadBoolean() {
    ExpectTag(FStream, vaBoolean);
    std::uint8_t Byte = 0;
    FStream.ReadBuffer(&Byte, 1);
    return Byte != 0;
}

std::int64_t TReader::ReadInteger() {
    ExpectTag(FStream, vaInteger);
    return ReadRawInteger(FStream);
}

std::string TReader::ReadString() {
    ExpectTag(FStream, vaString);
    return ReadRawString(FStream);
}

// ---------------------------------------------------------------- TFiler

void TFiler::DefineBoolean(std::string_view Name, const std::function<bool()>& Get,
                           const std::function<void(bool)>& Set, bool Default) {
    DefineProperty(
        Name, [&Set](TReader& Reader) { Set(Reader.ReadBoolean()); },
        [&Get](TWriter& Writer) { Writer.WriteBoolean(Get()); }, Get() != Default);
}

void TFiler::DefineInteger(std::string_view Name, const std::function<std::int64_t()>& Get,
                           const std::function<void(std::int64_t)>& Set, std::int64_t Default) {
    DefineProperty(
        Name, [&Set](TReader& Reader) { Set(Reader.ReadInteger()); },
        [&Get](TWriter& Writer) { Writer.WriteInteger(Get()); }, Get() != Default);
}

// ---------------------------------------------------------------- TComponent

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner != nullptr)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
    // Owned components go first, newest first, while this object still stands.
    while (!FOwned.empty()) {
        std::unique_ptr<TComponent> Last = std::move(FOwned.back());
        FOwned.pop_back();
        Last.reset();
    }
    for (TComponent* Child : FComponents)
        Child->FOwner = nullptr;
    if (FOwner != nullptr) {
        auto& Siblings = FOwner->FComponents;
        Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), this), Siblings.end());
    }
}

// ---------------------------------------------------------------- component streaming
// Layout: a sequence of (name, tagged value) records ending with an empty name.

namespace {

class TPropertyWriter : public TFiler {
public:
    TPropertyWriter(TStream& Stream, std::string Prefix) : FStream(Stream), FPrefix(std::move(Prefix)) {}

    void DefineProperty(std::string_view Name, const std::function<void(TReader&)>&,
                        const std::function<void(TWriter&)>& WriteData, bool HasData) override {
        if (!HasData || !WriteData)
            return;
        WriteRawString(FStream, FPrefix + std::string(Name));
        TWriter Writer(FStream);
        WriteData(Writer);
    }

    void DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>&,
                              const std::function<void(TStream&)>& WriteData, bool HasData) override {
        if (!HasData || !WriteData)
            return;
        WriteRawString(FStream, FPrefix + std::string(Name));
        WriteTag(FStream, vaBinary);
        TMemoryStream Data;
        WriteData(Data);
        WriteRawInteger(FStream, Data.Size());
        Data.SaveToStream(FStream);
    }

private:
    TStream& FStream;
    std::string FPrefix;
};

class TPropertyReader : public TFiler {
public:
    TPropertyReader(TStream& Stream, std::string Prefix, std::string Wanted)
        : FStream(Stream), FPrefix(std::move(Prefix)), FWanted(std::move(Wanted)) {}

    bool Found() const { return FFound; }

    void DefineProperty(std::string_view Name, const std::function<void(TReader&)>& ReadData,
                        const std::function<void(TWriter&)>&, bool) override {
        if (FFound || FPrefix + std::string(Name) != FWanted || !ReadData)
            return;
        FFound = true;
        TReader Reader(FStream);
        ReadData(Reader);
    }

    void DefineBinaryProperty(std::string_view Name, const std::function<void(TStream&)>& ReadData,
                              const std::function<void(TStream&)>&, bool) override {
        if (FFound || FPrefix + std::string(Name) != FWanted || !ReadData)
            return;
        FFound = true;
        ExpectTag(FStream, vaBinary);
        TMemoryStream Data;
        const std::int64_t Length = ReadCheckedLength(FStream);
        Data.SetSize(Length);
        FStream.ReadBuffer(Data.Memory(), Length);
        Data.SetPosition(0);
        ReadData(Data);
    }

private:
    TStream& FStream;
    std::string FPrefix;
    std::string FWanted;
    bool FFound = false;
};

template <class Visit>
void ForEachStreamedObject(TComponent& Component, const std::string& Prefix, Visit&& Fn) {
    Fn(Component, Prefix);
    for (std::size_t I = 0; I < Component.ComponentCount(); ++I) {
        TComponent* Child = Component.Components(I);
        if (Child->IsSubComponent())
            ForEachStreamedObject(*Child, Prefix + Child->Name() + ".", Fn);
    }
}

void SkipValue(TStream& Stream) {
    std::uint8_t Kind = 0;
    Stream.ReadBuffer(&Kind, 1);
    switch (Kind) {
    case vaBoolean:
        Stream.Seek(1, soCurrent);
        break;
    case vaInteger:
        Stream.Seek(8, soCurrent);
        break;
    case vaString:
    case vaBinary:
        Stream.Seek(ReadCheckedLength(Stream), soCurrent);
        break;
    default:
        throw EReadError("Invalid property value in stream");
    }
}

} // namespace

void WriteComponentProperties(TStream& Stream, TComponent& Component) {
    ForEachStreamedObject(Component, "", [&Stream](TComponent& Object, const std::string& Prefix) {
        TPropertyWriter Writer(Stream, Prefix);
        Object.DefineProperties(Writer);
    });
    WriteRawString(Stream, "");
}

void ReadComponentProperties(TStream& Stream, TComponent& Component) {
    for (;;) {
        const std::string Name = ReadRawString(Stream);
        if (Name.empty())
            return;
        bool Found = false;
        ForEachStreamedObject(Component, "", [&](TComponent& Object, const std::string& Prefix) {
            if (Found || Name.compare(0, Prefix.size(), Prefix) != 0)
                return;
            TPropertyReader Reader(Stream, Prefix, Name);
            Object.DefineProperties(Reader);
            Found = Reader.Found();
        });
        if (!Found)
            SkipValue(Stream);
    }
}

// ---------------------------------------------------------------- TStringList

void TStringList::Insert(std::size_t Index, std::string Line) {
    if (Index > FLines.size())
        throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(Index), std::move(Line));
}

void TStringList::Delete(std::size_t Index) {
    if (Index >= FLines.size())
        throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Index));
}

int TStringList::IndexOf(std::string_view Line) const {
    for (std::size_t I = 0; I < FLines.size(); ++I)
        if (FLines[I] == Line)
            return static_cast<int>(I);
    return -1;
}

std::string TStringList::Text() const {
    std::string Result;
    for (const auto& Line : FLines) {
        Result += Line;
        Result += '\n';
    }
    return Result;
}

void TStringList::SetText(std::string_view Value) {
    FLines.clear();
    std::size_t Start = 0;
    while (Start < Value.size()) {
        std::size_t End = Start;
        while (End < Value.size() && Value[End] != '\n' && Value[End] != '\r')
            ++End;
        FLines.emplace_back(Value.substr(Start, End - Start));
        if (End < Value.size() && Value[End] == '\r')
            ++End;
        if (End < Value.size() && Value[End] == '\n')
            ++End;
        Start = End;
    }
}

std::string TStringList::CommaText() const {
    return JoinCommaText(FLines);
}

void TStringList::SetCommaText(std::string_view Value) {
    FLines = SplitCommaText(Value);
}

std::string TStringList::Names(std::size_t Index) const {
    const std::string& Line = Strings(Index);
    const auto Separator = Line.find(FNameValueSeparator);
    return Separator == std::string::npos ? std::string() : Line.substr(0, Separator);
}

std::string TStringList::ValueFromIndex(std::size_t Index) const {
    const std::string& Line = Strings(Index);
    const auto Separator = Line.find(FNameValueSeparator);
    return Separator == std::string::npos ? std::string() : Line.substr(Separator + 1);
}

void TStringList::Assign(TPersistent* Source) {
    if (auto* List = dynamic_cast<TStringList*>(Source)) {
        FLines = List->FLines;
        FNameValueSeparator = List->FNameValueSeparator;
        return;
    }
    TPersistent::Assign(Source);
}

std::vector<std::string> SplitCommaText(std::string_view Value) {
    std::vector<std::string> Items;
    auto IsBlank = [](char C) { return C != '\0' && static_cast<unsigned char>(C) <= ' '; };
    std::size_t Pos = 0;
    while (Pos < Value.size() && IsBlank(Value[Pos]))
        ++Pos;
    while (Pos < Value.size()) {
        std::string Item;
        if (Value[Pos] == '"') {
            ++Pos;
            while (Pos < Value.size()) {
                if (Value[Pos] == '"') {
                    if (Pos + 1 < Value.size() && Value[Pos + 1] == '"') {
                        Item += '"';
                        Pos += 2;
                        continue;
                    }
                    ++Pos;
                    break;
                }
                Item += Value[Pos++];
            }
        } else {
            const std::size_t Start = Pos;
            while (Pos < Value.size() && static_cast<unsigned char>(Value[Pos]) > ' ' && Value[Pos] != ',')
                ++Pos;
            Item.assign(Value.substr(Start, Pos - Start));
        }
        Items.push_back(std::move(Item));
        while (Pos < Value.size() && IsBlank(Value[Pos]))
            ++Pos;
        if (Pos < Value.size() && Value[Pos] == ',') {
            if (Pos + 1 == Value.size())
                Items.emplace_back();
            do
                ++Pos;
            while (Pos < Value.size() && IsBlank(Value[Pos]));
        }
    }
    return Items;
}

std::string JoinCommaText(const std::vector<std::string>& Items) {
    if (Items.size() == 1 && Items[0].empty())
        return "\"\"";
    std::string Result;
    for (std::size_t I = 0; I < Items.size(); ++I) {
        if (I > 0)
            Result += ',';
        const std::string& Item = Items[I];
        const bool NeedsQuotes = std::any_of(Item.begin(), Item.end(), [](char C) {
            return static_cast<unsigned char>(C) <= ' ' || C == '"' || C == ',';
        });
        if (!NeedsQuotes) {
            Result += Item;
            continue;
        }
        Result += '"';
        for (const char C : Item) {
            if (C == '"')
                Result += '"';
            Result += C;
        }
        Result += '"';
    }
    return Result;
}

} // namespace Tavo::Platform
