// Unit Tavo.Exif.XMPUtils: the in-memory model of an XMP packet (schemas
// keyed by namespace URI, properties with sub-properties), the table of
// built-in namespaces, the reader from RDF/XML text and the writer back to it.
//
// Ownership: a packet owns its schemas, a schema its properties, a property
// its sub-properties, and each schema and property its namespace info. They
// are handed out as raw pointers whose lifetime is that of their owner.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exif/Tavo.Exif.BaseUtils.h"
#include "exif/Tavo.Exif.TiffUtils.h"
#include "platform/Classes.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/Text.h"
#include "platform/XmlDom.h"

namespace Tavo::Exif {

using Platform::TComponent;
using Platform::TNotifyEvent;
using Platform::TObject;
using Platform::TPersistent;
using Platform::TStream;

// ---------------------------------------------------------------- enumerations

enum TXMPPropertyKind : std::uint8_t { xpSimple, xpStructure, xpAltArray, xpBagArray, xpSeqArray };

inline bool SupportsSubProperties(TXMPPropertyKind Kind) {
    return Kind != xpSimple;
}
inline bool NamedSubProperties(TXMPPropertyKind Kind) {
    return Kind == xpStructure || Kind == xpAltArray;
}

enum TXMPKnownNamespace : std::uint8_t {
    xsNone,
    xsRDF,
    xsCameraRaw,
    xsColorant,
    xsDimensions,
    xsDublinCore,
    xsFont,
    xsExif,
    xsExifAux,
    xsIPTC,
    xsJob,
    xsMicrosoftPhoto,
    xsPDF,
    xsPhotoshop,
    xsResourceEvent,
    xsResourceRef,
    xsThumbnail,
    xsTIFF,
    xsVersion,
    xsXMPBasic,
    xsXMPBasicJobTicket,
    xsXMPDynamicMedia,
    xsXMPMediaManagement,
    xsXMPPagedText,
    xsXMPRights,
};

// The last built-in namespace: they run from xsRDF (1) to here.
inline constexpr TXMPKnownNamespace LastKnownXMPNamespace = xsXMPRights;

// How the Exif data object mirrors its tags into the packet:
// xwAlwaysUpdate creates schemas and properties as needed, xwUpdateIfExists
// only changes what is there, xwRemove removes the mirrored properties.
enum TXMPWritePolicy : std::uint8_t { xwAlwaysUpdate, xwUpdateIfExists, xwRemove };

// The namespace URI and preferred prefix of a built-in namespace (xsRDF to
// xsXMPRights); any other value raises EAssertionFailed.
const std::string& KnownXMPNamespaceURI(TXMPKnownNamespace Value);
const std::string& KnownXMPNamespacePrefix(TXMPKnownNamespace Value);
// Looks a URI up without regard to case; xsNone and false when it is unknown.
bool FindKnownXMPNamespace(std::string_view URI, TXMPKnownNamespace& Value);
// The kind XMP gives a property of its own schemas that is not simple (the
// arrays of Adobe's property lists for Dublin Core, XMP basic and rights,
// Photoshop, IPTC Core, Exif and Microsoft Photo); xpSimple for every other
// name: what a new property of that name is made as.
TXMPPropertyKind StandardXMPPropertyKind(std::string_view URI, std::string_view Name);
// Some writers spell TIFF and XMP basic property names in lower case
// (tiff:make, xmp:creatortool): the twin of a simple property of those
// schemas whose name does not start in lower case, which an update keeps in
// step (or removes) but never creates; empty for every other property.
std::string XMPLowerCaseTwin(TXMPKnownNamespace Schema, std::string_view Name, TXMPPropertyKind Kind);

// Element text as XML 1.0 can carry it: < > & ' " become their entities,
// CR a character reference (so that it reads back as CR), and characters XML
// cannot carry (U+0000 to U+0008, U+000B, U+000C, U+000E to U+001F, U+FFFE,
// U+FFFF) as well as malformed UTF-8 become U+FFFD; everything else is copied.
std::string EscapeXML(std::string_view Text);
// The same for an attribute value; TAB and LF also become character
// references, which attribute-value normalisation leaves alone.
std::string EscapeXMLAttribute(std::string_view Text);

// True for a namespace whose prefix is "rdf" but whose URI is another
// (<rdf:D xmlns:rdf="6"/>): it cannot be declared where rdf:Description
// must still mean the RDF namespace.
bool SchemaClashesWithRDF(const class TXMPNamespaceInfo& Namespace);

// ---------------------------------------------------------------- exceptions

class EInvalidXMPPacket : public Platform::Exception {
public:
    using Platform::Exception::Exception;
};

class EInvalidXMPOperation : public Platform::EInvalidOperation {
public:
    using Platform::EInvalidOperation::EInvalidOperation;
};

// ---------------------------------------------------------------- namespace info

class TXMPNamespaceInfo : public TPersistent {
public:
    explicit TXMPNamespaceInfo(TXMPKnownNamespace KnownNamespace = xsNone);
    TXMPNamespaceInfo(std::string Prefix, std::string URI);
    explicit TXMPNamespaceInfo(const TXMPNamespaceInfo& Source);
    TXMPNamespaceInfo& operator=(const TXMPNamespaceInfo&) = delete;

    // Copies from another namespace info (then Changed); other sources go to
    // the platform's assign.
    void Assign(TPersistent* Source) override;
    // Copies prefix, URI and known namespace without any notification.
    void CopyFrom(const TXMPNamespaceInfo& Source);
    void Changed();

    TXMPKnownNamespace KnownNamespace() const { return FKnownNamespace; }
    // The custom prefix when set (or for an unknown namespace), else the
    // built-in one. References stay valid until the info is next changed.
    const std::string& PreferredPrefix() const;
    // A different prefix becomes the custom prefix and raises Changed.
    void SetPreferredPrefix(const std::string& Value);
    const std::string& URI() const;
    // Points the info at another prefix and URI without notification; false
    // when both are already current.
    bool UpdatePrefixAndURI(std::string_view Prefix, std::string_view URI);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    std::string FCustomPrefix;
    std::string FCustomURI;
    TXMPKnownNamespace FKnownNamespace = xsNone;
    TNotifyEvent FOnChange;
};

// ---------------------------------------------------------------- collections

class TXMPProperty;
class TXMPSchema;
class TXMPPacket;

using TXMPPropertyList = std::vector<std::unique_ptr<TXMPProperty>>;

// Walks the properties of a schema or the sub-properties of a property:
// the index starts before the first item.
class IXMPPropertyEnumerator : public virtual Platform::IInterface {
public:
    virtual bool MoveNext() = 0;
    virtual TXMPProperty* Current() const = 0;
};

class TXMPPropertyEnumerator : public IXMPPropertyEnumerator {
public:
    explicit TXMPPropertyEnumerator(const TXMPPropertyList& List) : FList(&List) {}
    bool MoveNext() override { return ++FIndex < static_cast<std::ptrdiff_t>(FList->size()); }
    TXMPProperty* Current() const override { return (*FList)[static_cast<std::size_t>(FIndex)].get(); }

private:
    const TXMPPropertyList* FList;
    std::ptrdiff_t FIndex = -1;
};

// Range-for over an owning list, yielding references to the items.
template <class T> class TOwnedItemIterator {
public:
    using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
    explicit TOwnedItemIterator(Base It) : FIt(It) {}
    T& operator*() const { return **FIt; }
    TOwnedItemIterator& operator++() {
        ++FIt;
        return *this;
    }
    bool operator!=(const TOwnedItemIterator& Other) const { return FIt != Other.FIt; }

private:
    Base FIt;
};

// The common face of schemas and properties, which the writer walks.
class IXMPPropertyCollection : public virtual Platform::IInterface {
public:
    virtual TXMPNamespaceInfo& NamespaceInfo() = 0;
    virtual TXMPProperty* GetProperty(int Index) = 0;
    virtual int GetPropertyCount() = 0;
    virtual TXMPPropertyEnumerator GetEnumerator() = 0;
};

// ---------------------------------------------------------------- property

class TXMPProperty : public TPersistent, public IXMPPropertyCollection {
public:
    // How a structure stood in the text it was read from: its fields as
    // elements of an rdf:Description, as attributes of its own element
    // (<xmpMM:DerivedFrom stRef:documentID="..."/>, <ns:P rdf:resource="..."/>),
    // or as elements under rdf:parseType="Resource". The writer keeps the form
    // where it can carry the fields, because some readers know only that one.
    enum TStructureForm : std::uint8_t { sfElements, sfAttributes, sfResource };

    // With a node, the property is read from it (kind, name, namespace, value
    // and sub-properties); without one it starts as an unnamed simple value.
    TXMPProperty(TXMPSchema* Schema, TXMPProperty* ParentProperty, Platform::TXmlNode SourceNode = {});
    ~TXMPProperty() override;
    TXMPProperty(const TXMPProperty&) = delete;
    TXMPProperty& operator=(const TXMPProperty&) = delete;

    TXMPPropertyKind Kind() const { return FKind; }
    // Renames items as the new kind needs; a simple kind drops all items.
    void SetKind(TXMPPropertyKind NewKind);
    const std::string& Name() const { return FName; }
    // A new name must not be empty; an equal name does nothing.
    void SetName(const std::string& Value);
    TXMPNamespaceInfo& NamespaceInfo() override { return FNamespaceInfo; }
    // True when the property uses its parent's namespace and needs no
    // declaration of its own.
    bool NamespaceInherited() const { return FNamespaceInherited; }
    TXMPProperty* ParentProperty() const { return FParentProperty; }
    TXMPSchema* Schema() const { return FSchema; }
    TStructureForm StructureForm() const { return FStructureForm; }
    // A top-level property's element as it was read, standing on its own
    // inside a description that declares rdf and the schema's namespace;
    // empty when the property was not read from an element or when it or
    // anything in it has changed since. The packet keeps the document read
    // for this, so reading costs nothing; the text is made when written.
    std::string SourceXml() const;

    TXMPProperty* SubProperties(int Index) const {
        return FSubProperties.at(static_cast<std::size_t>(Index)).get();
    }
    int SubPropertyCount() const { return static_cast<int>(FSubProperties.size()); }
    void SetSubPropertyCount(int Value);
    TXMPPropertyEnumerator GetEnumerator() override { return TXMPPropertyEnumerator(FSubProperties); }
    TOwnedItemIterator<TXMPProperty> begin() const {
        return TOwnedItemIterator<TXMPProperty>(FSubProperties.begin());
    }
    TOwnedItemIterator<TXMPProperty> end() const {
        return TOwnedItemIterator<TXMPProperty>(FSubProperties.end());
    }

    TXMPProperty* AddSubProperty(const std::string& Name);
    // The last item of that name.
    bool FindSubProperty(std::string_view Name, TXMPProperty*& Property) const;
    TXMPProperty* FindOrAddSubProperty(const std::string& Name);
    // Removes the first item of that name.
    bool RemoveSubProperty(std::string_view Name);

    // The value as text: arrays join their items with ",", a language
    // alternative gives its "x-default" item (Default when it has none).
    // Reading never changes the property.
    std::string ReadValue(const std::string& Default = "");
    // Arrays split the text at "," and ";" into items.
    void WriteValue(const std::string& Value);

    // Sets or removes a sub-property under the write policy of the packet.
    void UpdateSubProperty(const std::string& Name, TXMPPropertyKind Kind, const std::string& NewValue);
    // Any integer is written as its decimal text; a Boolean as "True" or "False".
    template <std::integral T>
    requires(!std::same_as<T, bool>) void UpdateSubProperty(const std::string& Name, T NewValue) {
        UpdateSubProperty(Name, xpSimple, std::to_string(NewValue));
    }
    void UpdateSubProperty(const std::string& Name, bool NewValue);
    // A text must say its kind; this keeps a literal from turning into a bool.
    void UpdateSubProperty(const std::string& Name, const char* NewValue) = delete;

    void Changed();

    // IXMPPropertyCollection
    TXMPProperty* GetProperty(int Index) override { return SubProperties(Index); }
    int GetPropertyCount() override { return SubPropertyCount(); }

private:
    friend class TXMPSchema;
    void LoadFromNode(Platform::TXmlNode Node);
    void LoadSubProperties(Platform::TXmlNode ValueNode, bool IsResource);
    void KeepSourceXml(Platform::TXmlNode Node);
    std::unique_ptr<TXMPProperty> NewSubProperty();
    void NamespaceInfoChanged();
    void UpdateInheritingSubProperties();
    TXMPWritePolicy WritePolicy() const;

    TXMPPropertyKind FKind = xpSimple;
    std::string FName;
    TXMPNamespaceInfo FNamespaceInfo;
    bool FNamespaceInherited = true;
    TXMPProperty* FParentProperty;
    TXMPSchema* FSchema;
    TXMPPropertyList FSubProperties;
    std::string FValue;
    TStructureForm FStructureForm = sfElements;
    // In the packet's source document; null once the property changed.
    Platform::TXmlNode FSourceNode;
};

// ---------------------------------------------------------------- schema

class TXMPSchema : public TPersistent, public IXMPPropertyCollection {
public:
    TXMPSchema(TXMPPacket* Owner, const std::string& URI);
    ~TXMPSchema() override;
    TXMPSchema(const TXMPSchema&) = delete;
    TXMPSchema& operator=(const TXMPSchema&) = delete;

    TXMPPacket* Owner() const { return FOwner; }
    TXMPNamespaceInfo& NamespaceInfo() override { return FNamespaceInfo; }
    TXMPProperty* Properties(int Index) const {
        return FProperties.at(static_cast<std::size_t>(Index)).get();
    }
    int PropertyCount() const { return static_cast<int>(FProperties.size()); }
    TXMPPropertyEnumerator GetEnumerator() override { return TXMPPropertyEnumerator(FProperties); }
    TOwnedItemIterator<TXMPProperty> begin() const {
        return TOwnedItemIterator<TXMPProperty>(FProperties.begin());
    }
    TOwnedItemIterator<TXMPProperty> end() const {
        return TOwnedItemIterator<TXMPProperty>(FProperties.end());
    }

    // Needs a preferred prefix (EInvalidXMPOperation otherwise).
    TXMPProperty* AddProperty(const std::string& Name);
    // The first property of that name.
    bool FindProperty(std::string_view Name, TXMPProperty*& Property) const;
    TXMPProperty* FindOrAddProperty(const std::string& Name);
    bool RemoveProperty(const std::string& Name);
    // Removes every property named in Names; true when any was removed.
    bool RemoveProperties(const std::vector<std::string>& Names);
    // Reads one property from a DOM node and appends it (the reader's step).
    TXMPProperty* LoadProperty(Platform::TXmlNode Node);

    void Changed();

    // IXMPPropertyCollection
    TXMPProperty* GetProperty(int Index) override { return Properties(Index); }
    int GetPropertyCount() override { return PropertyCount(); }

private:
    void NamespaceInfoChanged();

    bool FLoadingProperty = false;
    TXMPNamespaceInfo FNamespaceInfo;
    TXMPPacket* FOwner;
    TXMPPropertyList FProperties;
};

// ---------------------------------------------------------------- owning sorted list

// A list of text keys, each owning an object, kept sorted without regard to
// ASCII case. Deleting an entry, clearing (last to first) and destruction
// free the objects.
template <class T> class TStringListThatOwnsItsObjects {
public:
    TStringListThatOwnsItsObjects() = default;
    ~TStringListThatOwnsItsObjects() { Clear(); }
    TStringListThatOwnsItsObjects(const TStringListThatOwnsItsObjects&) = delete;
    TStringListThatOwnsItsObjects& operator=(const TStringListThatOwnsItsObjects&) = delete;

    std::size_t Count() const { return FItems.size(); }
    bool Empty() const { return FItems.empty(); }
    const std::string& Strings(std::size_t Index) const { return FItems.at(Index).first; }
    T* Objects(std::size_t Index) const { return FItems.at(Index).second.get(); }

    // Binary search; Index is where Key stands or would be inserted.
    bool Find(std::string_view Key, std::size_t& Index) const;
    // Inserts at the sorted place; the key must not be present.
    T* Add(std::string Key, std::unique_ptr<T> Object);
    void Delete(std::size_t Index);
    void Clear();

private:
    std::vector<std::pair<std::string, std::unique_ptr<T>>> FItems;
};

// ---------------------------------------------------------------- packet

class TXMPSchemaEnumerator {
public:
    explicit TXMPSchemaEnumerator(TXMPPacket& Packet) : FPacket(&Packet) {}
    bool MoveNext();
    TXMPSchema* Current() const;

private:
    TXMPPacket* FPacket;
    int FIndex = -1;
};

// Range-for over the schemas of a packet, by index, yielding references.
class TXMPSchemaIterator {
public:
    TXMPSchemaIterator(TXMPPacket& Packet, int Index) : FPacket(&Packet), FIndex(Index) {}
    TXMPSchema& operator*() const;
    TXMPSchemaIterator& operator++() {
        ++FIndex;
        return *this;
    }
    bool operator!=(const TXMPSchemaIterator& Other) const { return FIndex != Other.FIndex; }

private:
    TXMPPacket* FPacket;
    int FIndex;
};

class TXMPPacket : public TComponent, public virtual IStreamPersistEx, public virtual ITiffRewriteCallback {
public:
    // Sender is the packet, Source the stream that could not be read.
    using TLoadErrorEvent = std::function<void(TXMPPacket* Sender, TStream& Source)>;

    explicit TXMPPacket(TComponent* AOwner = nullptr);
    ~TXMPPacket() override;

    // A packet stored with its owner: named "XMPPacket", sub-component flag
    // set. The caller keeps the returned object alive for as long as the
    // owner (as a member, or by handing it to Owner.InsertOwned).
    static std::unique_ptr<TXMPPacket> CreateAsSubComponent(TComponent* AOwner);

    void Assign(TPersistent* Source) override;
    void DefineProperties(Platform::TFiler& Filer) override;

    void Clear(bool SuppressNotification = false);
    // The schema list is parsed first when a block is pending.
    bool FindSchema(std::string_view URI, TXMPSchema*& Schema);
    // A new schema is added silently (no change notification).
    TXMPSchema* FindOrAddSchema(std::string_view URI);
    TXMPSchema* Schemas(int Index);
    int SchemaCount();
    TXMPSchemaEnumerator GetEnumerator() { return TXMPSchemaEnumerator(*this); }
    // Parses a pending block first, like every other way to the schemas.
    TXMPSchemaIterator begin() {
        LoadPendingData();
        return TXMPSchemaIterator(*this, 0);
    }
    TXMPSchemaIterator end() { return TXMPSchemaIterator(*this, SchemaCount()); }

    // False while a block is pending or unreadable text is kept, else
    // whether there are no schemas.
    bool Empty() const;
    bool GetEmpty() override { return Empty(); }

    // The packet text last read or produced; produced by SaveToStream when
    // not known. Setting it parses the text (an empty text clears).
    std::string RawXML();
    void SetRawXML(std::string_view Value);

    // IStreamPersist
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Reads packet text from the stream's position; false, with the packet
    // unchanged, when it is not a valid packet.
    bool TryLoadFromStream(TStream& Stream);

    // Keeps Block to be parsed on first use (clearing the packet when it is a
    // different block); SaveToStream writes it back unparsed.
    void SetDataToLazyLoad(std::shared_ptr<IMetadataBlock> Block);
    const std::shared_ptr<IMetadataBlock>& DataToLazyLoad() const { return FDataToLazyLoad; }
    void LoadPendingData();

    const std::string& AboutAttributeValue() const { return FAboutAttributeValue; }
    void SetAboutAttributeValue(const std::string& Value);

    // In a rewritten TIFF structure the packet goes into tag 700 of the
    // first main directory, replacing the old one.
    void AddTagsToWrite(TTiffDirectoryRewriter& Rewriter) override;
    void RewritingOldTag(ITiffDirectory& Source, std::uint16_t TagID, TTiffDataType DataType,
                         bool& Rewrite) override;

    // Mirroring of Exif values under the write policy.
    bool RemoveProperty(TXMPKnownNamespace Schema, const std::string& PropName);
    bool RemoveProperties(TXMPKnownNamespace Schema, const std::vector<std::string>& PropNames);
    void UpdateProperty(TXMPKnownNamespace Schema, const std::string& PropName, TXMPPropertyKind Kind,
                        const std::string& NewValue);
    void UpdateProperty(TXMPKnownNamespace Schema, const std::string& PropName, std::int64_t NewValue);
    void DoUpdateProperty(TXMPWritePolicy Policy, TXMPKnownNamespace Schema, const std::string& PropName,
                          TXMPPropertyKind Kind, const std::string& NewValue);

    TXMPWritePolicy UpdatePolicy() const { return FUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy Value) { FUpdatePolicy = Value; }

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
    // Called when packet text does not read (a pending block included);
    // Source stands where the text began. Unset, such text raises
    // EInvalidXMPPacket.
    const TLoadErrorEvent& OnLoadError() const { return FOnLoadError; }
    void SetOnLoadError(TLoadErrorEvent Value) { FOnLoadError = std::move(Value); }

    // Keeping text that does not read. KeepUnreadable takes Source's bytes
    // from its position to its end as the packet's content: the packet then
    // has no schemas, is not Empty, and SaveToStream writes those bytes back
    // as they are (less the XMP signature, as for a pending block). While
    // they are kept the updates under the write policy (UpdateProperty,
    // DoUpdateProperty, RemoveProperty, RemoveProperties) change nothing and
    // are listed by SkippedUpdates, and FindOrAddSchema raises
    // EInvalidXMPOperation. Clear, new text that reads, SetRawXML and
    // SetDataToLazyLoad replace them. Handing KeepUnreadableText to
    // SetOnLoadError asks for this instead of the exception.
    void KeepUnreadable(TStream& Source);
    static void KeepUnreadableText(TXMPPacket* Sender, TStream& Source) { Sender->KeepUnreadable(Source); }
    bool Unreadable() const { return FUnreadable.has_value(); }
    // The bytes kept (signature included when the block had one); empty when none are.
    std::string_view UnreadableText() const { return FUnreadable ? std::string_view(*FUnreadable) : std::string_view(); }
    // "prefix:Name" of every update skipped since the text was kept, once each.
    const std::vector<std::string>& SkippedUpdates() const { return FSkippedUpdates; }
    // Parses a pending block; true, noting prefix:PropName in SkippedUpdates,
    // when unreadable text is kept and an update must leave it alone.
    bool SkipWhileUnreadable(TXMPKnownNamespace Schema, const std::string& PropName);

    // The white space written before the packet trailer when the text is
    // produced from the model, room for later editors to grow the packet in
    // place. A packet read from wrapped text keeps the padding it had; the
    // segment limit (65504 bytes) may take some of it.
    // Clear forgets the source's form: the padding is then that of a new
    // packet (none, 2 KB for the packet of an Exif data object).
    std::size_t Padding() const { return FSource.Padding; }
    void SetPadding(std::size_t Value) { FSource.Padding = Value; }

    // Every change of the model ends here; it empties the raw XML cache
    // unless told otherwise and then calls OnChange.
    virtual void Changed(bool ResetRawXMLCache = true);

protected:
    // The padding of a packet not read from text.
    void SetNewPacketPadding(std::size_t Value) {
        FNewPacketPadding = Value;
        FSource.Padding = Value;
    }
    // True while the block kept for later is being parsed: reading, not editing.
    bool ParsingPendingData() const { return FParsingPendingData; }
    void AssignTo(TPersistent* Dest) override;
    // Calls OnLoadError, or raises EInvalidXMPPacket when it is unset.
    virtual void DoLoadError(TStream& Source);

    template <class T> static std::unique_ptr<T> MakeSubComponent(TComponent* AOwner) {
        auto Packet = std::make_unique<T>(AOwner);
        Packet->SetName("XMPPacket");
        Packet->SetSubComponent(true);
        return Packet;
    }

private:
    void ReadDescriptions(Platform::TXmlNode RDF);
    void ReadDescription(Platform::TXmlNode Description);
    void WriteFromModel(TStream& Stream);

    // What the text written from the model keeps of the text read: the
    // wrapper or its absence, the byte-order mark of "begin", the toolkit
    // named by x:xmptk, the padding and the white space after the trailer
    // (one space in a packet made here).
    struct TSourceForm {
        bool Wrapped = true;
        bool ByteOrderMark = false;
        std::string Toolkit;
        std::size_t Padding = 0;
        std::string AfterTrailer = " ";
    };
    void ReadSourceForm(std::string_view Text, const Platform::TXmlDocument& Document);
    void WriteHeader(TStream& Stream) const;
    void WriteTrailer(TStream& Stream, std::int64_t Written) const;

    std::string FAboutAttributeValue;
    TSourceForm FSource;
    std::size_t FNewPacketPadding = 0;
    // The document the schemas were read from: their properties write
    // themselves from it while unchanged. Freed only after the schemas.
    std::unique_ptr<Platform::TXmlDocument> FSourceDocument;
    std::shared_ptr<IMetadataBlock> FDataToLazyLoad;
    std::optional<std::string> FUnreadable;
    std::vector<std::string> FSkippedUpdates;
    bool FParsingPendingData = false;
    std::string FRawXMLCache;
    TStringListThatOwnsItsObjects<TXMPSchema> FSchemas;
    TXMPWritePolicy FUpdatePolicy = xwAlwaysUpdate;
    TNotifyEvent FOnChange;
    TLoadErrorEvent FOnLoadError;
    std::unique_ptr<TSimpleTiffRewriteCallbackImpl> FRewriteCallback;
};

// The packet class the Exif data object owns. Its owner hears of every
// change of the packet's content (through OnContentChange, which leaves
// OnChange to users), except the parsing of the block kept for later: that
// is reading.
class TContainedXMPPacket : public TXMPPacket {
public:
    // A packet that a file will carry: one created here gets 2 KB of padding.
    explicit TContainedXMPPacket(TComponent* AOwner = nullptr) : TXMPPacket(AOwner) { SetNewPacketPadding(2048); }
    static std::unique_ptr<TContainedXMPPacket> CreateAsSubComponent(TComponent* AOwner) {
        return MakeSubComponent<TContainedXMPPacket>(AOwner);
    }
    void SetOnContentChange(std::function<void()> Value) { FOnContentChange = std::move(Value); }
    void Changed(bool ResetRawXMLCache = true) override;

private:
    std::function<void()> FOnContentChange;
};

// ---------------------------------------------------------------- template bodies

template <class T>
bool TStringListThatOwnsItsObjects<T>::Find(std::string_view Key, std::size_t& Index) const {
    std::size_t Low = 0;
    std::size_t High = FItems.size();
    while (Low < High) {
        const std::size_t Mid = Low + (High - Low) / 2;
        const int Order = Platform::CompareText(FItems[Mid].first, Key);
        if (Order == 0) {
            Index = Mid;
            return true;
        }
        if (Order < 0)
            Low = Mid + 1;
        else
            High = Mid;
    }
    Index = Low;
    return false;
}

template <class T> T* TStringListThatOwnsItsObjects<T>::Add(std::string Key, std::unique_ptr<T> Object) {
    std::size_t Index = 0;
    if (Find(Key, Index))
        Platform::RaiseAssertion("Duplicate key in sorted list");
    T* Raw = Object.get();
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(Index), {std::move(Key), std::move(Object)});
    return Raw;
}

// Properties of Schema (top-level ones, in any packet) written as a
// description of their own with rdf:about About, as a packet's text writes
// them: a packet's text can take them in, beside its own descriptions.
std::string XMPDescriptionText(TXMPSchema& Schema, const std::vector<TXMPProperty*>& Properties,
                               const std::string& About);
// The bytes a top-level property takes in its packet's text.
std::int64_t XMPPropertyTextSize(TXMPProperty& Property);

template <class T> void TStringListThatOwnsItsObjects<T>::Delete(std::size_t Index) {
    std::unique_ptr<T> Object = std::move(FItems.at(Index).second);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Index));
    Object.reset();
}

template <class T> void TStringListThatOwnsItsObjects<T>::Clear() {
    while (!FItems.empty()) {
        std::unique_ptr<T> Object = std::move(FItems.back().second);
        FItems.pop_back();
        Object.reset();
    }
}

} // namespace Tavo::Exif

TAVO_API_END
