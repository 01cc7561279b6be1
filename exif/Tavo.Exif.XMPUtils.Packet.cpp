// TXMPPacket: schema list, lazy loading, raw XML cache, change notification,
// persistence and the updates under the write policy.
#include "exif/Tavo.Exif.TiffUtils.Rewriter.h"
#include "exif/Tavo.Exif.XMPUtils.h"

#include <algorithm>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.TagIDs.h"

namespace Tavo::Exif {

// ---------------------------------------------------------------- TXMPSchemaEnumerator

bool TXMPSchemaEnumerator::MoveNext() {
    return ++FIndex < FPacket->SchemaCount();
}

TXMPSchema* TXMPSchemaEnumerator::Current() const {
    return FPacket->Schemas(FIndex);
}

TXMPSchema& TXMPSchemaIterator::operator*() const {
    return *FPacket->Schemas(FIndex);
}

// ---------------------------------------------------------------- TXMPPacket

TXMPPacket::TXMPPacket(TComponent* AOwner)
    : TComponent(AOwner),
      FRewriteCallback(std::make_unique<TSimpleTiffRewriteCallbackImpl>(*this, TagIDs::ttXMP)) {}

TXMPPacket::~TXMPPacket() {
    FSchemas.Clear();
}

std::unique_ptr<TXMPPacket> TXMPPacket::CreateAsSubComponent(TComponent* AOwner) {
    return MakeSubComponent<TXMPPacket>(AOwner);
}

void TXMPPacket::Clear(bool SuppressNotification) {
    FSource = TSourceForm{};
    FSource.Padding = FNewPacketPadding;
    FDataToLazyLoad.reset();
    FUnreadable.reset();
    FSkippedUpdates.clear();
    if (FSchemas.Empty() && FAboutAttributeValue.empty())
        return;
    FAboutAttributeValue.clear();
    FSchemas.Clear();
    FSourceDocument.reset();
    if (!SuppressNotification)
        Changed(true);
}

void TXMPPacket::Changed(bool ResetRawXMLCache) {
    if (ResetRawXMLCache)
        FRawXMLCache.clear();
    if (FOnChange)
        FOnChange(this);
}

void TXMPPacket::DoLoadError(TStream& Source) {
    if (FOnLoadError) {
        FOnLoadError(this, Source);
        return;
    }
    throw EInvalidXMPPacket(std::string(SInvalidXMPPacket));
}

bool TXMPPacket::FindSchema(std::string_view URI, TXMPSchema*& Schema) {
    LoadPendingData();
    std::size_t Index = 0;
    if (FSchemas.Find(URI, Index)) {
        Schema = FSchemas.Objects(Index);
        return true;
    }
    Schema = nullptr;
    return false;
}

TXMPSchema* TXMPPacket::FindOrAddSchema(std::string_view URI) {
    TXMPSchema* Schema = nullptr;
    if (FindSchema(URI, Schema))
        return Schema;
    // A schema added to text that was kept unread would never be written.
    if (FUnreadable)
        throw EInvalidXMPOperation(std::string(SXMPPacketUnreadable));
    std::string Key(URI);
    auto Added = std::make_unique<TXMPSchema>(this, Key);
    return FSchemas.Add(std::move(Key), std::move(Added));
}

TXMPSchema* TXMPPacket::Schemas(int Index) {
    LoadPendingData();
    return FSchemas.Objects(static_cast<std::size_t>(Index));
}

int TXMPPacket::SchemaCount() {
    LoadPendingData();
    return static_cast<int>(FSchemas.Count());
}

bool TXMPPacket::Empty() const {
    return FDataToLazyLoad || FUnreadable ? false : FSchemas.Empty();
}

void TXMPPacket::SetAboutAttributeValue(const std::string& Value) {
    LoadPendingData();
    if (Value == FAboutAttributeValue)
        return;
    FAboutAttributeValue = Value;
    Changed(true);
}

std::string TXMPPacket::RawXML() {
    if (FRawXMLCache.empty()) {
        Platform::TMemoryStream Stream;
        SaveToStream(Stream);
        FRawXMLCache.assign(reinterpret_cast<const char*>(Stream.Memory()),
                            static_cast<std::size_t>(Stream.Size()));
    }
    return FRawXMLCache;
}

void TXMPPacket::SetRawXML(std::string_view Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    TUserMemoryStream Stream(Value.data(), static_cast<std::int64_t>(Value.size()));
    LoadFromStream(Stream);
}

void TXMPPacket::LoadFromStream(TStream& Stream) {
    const std::int64_t Start = Stream.Position();
    if (TryLoadFromStream(Stream))
        return;
    Stream.SetPosition(Start);
    DoLoadError(Stream);
}

void TXMPPacket::KeepUnreadable(TStream& Source) {
    std::string Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Source.Size() - Source.Position(), 0)), '\0');
    if (!Bytes.empty())
        Source.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    // Whatever the packet held before is replaced, as by text that reads.
    Clear(true);
    FRawXMLCache.clear();
    FUnreadable = std::move(Bytes);
    Changed(false);
}

bool TXMPPacket::SkipWhileUnreadable(TXMPKnownNamespace Schema, const std::string& PropName) {
    LoadPendingData();
    if (!FUnreadable)
        return false;
    const std::string Name = KnownXMPNamespacePrefix(Schema) + ":" + PropName;
    if (std::find(FSkippedUpdates.begin(), FSkippedUpdates.end(), Name) == FSkippedUpdates.end())
        FSkippedUpdates.push_back(Name);
    return true;
}

void TXMPPacket::SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> Block) {
    if (Block == FDataToLazyLoad)
        return;
    Clear(true);
    FDataToLazyLoad = std::move(Block);
    // The packet stands for other data now, even when it held only another
    // unparsed block before. Emptying the cache also keeps text of what it
    // held before from standing in for the new block.
    Changed(true);
}

void TXMPPacket::LoadPendingData() {
    if (!FDataToLazyLoad)
        return;
    struct TParsingScope {
        bool& Flag;
        explicit TParsingScope(bool& AFlag) : Flag(AFlag) { Flag = true; }
        ~TParsingScope() { Flag = false; }
    } Scope(FParsingPendingData);
    LoadPendingBlock(FDataToLazyLoad, *this);
}

void TContainedXMPPacket::Changed(bool ResetRawXMLCache) {
    TXMPPacket::Changed(ResetRawXMLCache);
    if (!ParsingPendingData() && FOnContentChange)
        FOnContentChange();
}

void TXMPPacket::Assign(TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (auto* Packet = dynamic_cast<TXMPPacket*>(Source)) {
        if (Packet->FDataToLazyLoad)
            SetDataToLazyLoad(Packet->FDataToLazyLoad);
        else
            SetRawXML(Packet->RawXML());
        return;
    }
    if (auto* List = dynamic_cast<Platform::TStringList*>(Source)) {
        SetRawXML(List->Text());
        return;
    }
    TComponent::Assign(Source);
}

void TXMPPacket::AssignTo(TPersistent* Dest) {
    if (auto* List = dynamic_cast<Platform::TStringList*>(Dest)) {
        List->SetText(RawXML());
        return;
    }
    TComponent::AssignTo(Dest);
}

// The packet text is stored with its owner as the binary property "RawXML",
// when there is anything to store.
void TXMPPacket::DefineProperties(Platform::TFiler& Filer) {
    Filer.DefineBinaryProperty(
        "RawXML", [this](TStream& Stream) { LoadFromStream(Stream); },
        [this](TStream& Stream) { SaveToStream(Stream); }, !Empty());
}

// ---------------------------------------------------------------- updates under the write policy

bool TXMPPacket::RemoveProperty(TXMPKnownNamespace Schema, const std::string& PropName) {
    if (SkipWhileUnreadable(Schema, PropName))
        return false;
    TXMPSchema* Found = nullptr;
    return FindSchema(KnownXMPNamespaceURI(Schema), Found) && Found->RemoveProperty(PropName);
}

bool TXMPPacket::RemoveProperties(TXMPKnownNamespace Schema, const std::vector<std::string>& PropNames) {
    bool Skipped = false;
    for (const std::string& Name : PropNames)
        Skipped = SkipWhileUnreadable(Schema, Name);
    if (Skipped)
        return false;
    TXMPSchema* Found = nullptr;
    return FindSchema(KnownXMPNamespaceURI(Schema), Found) && Found->RemoveProperties(PropNames);
}

void TXMPPacket::DoUpdateProperty(TXMPWritePolicy Policy, TXMPKnownNamespace Schema,
                                  const std::string& PropName, TXMPPropertyKind Kind,
                                  const std::string& NewValue) {
    if (SkipWhileUnreadable(Schema, PropName))
        return;
    if (Policy == xwRemove || NewValue.empty()) {
        RemoveProperty(Schema, PropName);
        return;
    }
    TXMPSchema* Target = nullptr;
    if (Policy == xwUpdateIfExists) {
        if (!FindSchema(KnownXMPNamespaceURI(Schema), Target))
            return;
    } else {
        Target = FindOrAddSchema(KnownXMPNamespaceURI(Schema));
    }
    TXMPProperty* Property = nullptr;
    if (!Target->FindProperty(PropName, Property)) {
        if (Policy == xwUpdateIfExists)
            return;
        Property = Target->AddProperty(PropName);
    }
    Property->SetKind(Kind);
    Property->WriteValue(Platform::TrimRight(NewValue));
}

void TXMPPacket::UpdateProperty(TXMPKnownNamespace Schema, const std::string& PropName, TXMPPropertyKind Kind,
                                const std::string& NewValue) {
    // Kept text takes no update, nor its lower-case twin.
    if (SkipWhileUnreadable(Schema, PropName))
        return;
    DoUpdateProperty(FUpdatePolicy, Schema, PropName, Kind, NewValue);
    // A lower-case twin is kept in step (or removed) but never created.
    const std::string Twin = XMPLowerCaseTwin(Schema, PropName, Kind);
    if (Twin.empty())
        return;
    const TXMPWritePolicy TwinPolicy = FUpdatePolicy == xwAlwaysUpdate ? xwUpdateIfExists : FUpdatePolicy;
    DoUpdateProperty(TwinPolicy, Schema, Twin, Kind, NewValue);
}

void TXMPPacket::UpdateProperty(TXMPKnownNamespace Schema, const std::string& PropName,
                                std::int64_t NewValue) {
    UpdateProperty(Schema, PropName, xpSimple, Platform::IntToStr(NewValue));
}

void TXMPPacket::AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) {
    FRewriteCallback->AddTagsToWrite(Rewriter);
}

void TXMPPacket::RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                                 bool& Rewrite) {
    FRewriteCallback->RewritingOldTag(Source, TagID, DataType, Rewrite);
}

} // namespace Tavo::Exif
