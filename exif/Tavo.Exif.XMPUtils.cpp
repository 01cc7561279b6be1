// The known-namespace table, namespace infos, properties and schemas.
#include "exif/Tavo.Exif.XMPUtils.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "exif/Tavo.Exif.Consts.h"
#include "platform/Text.h"

namespace Tavo::Exif {

using Platform::RaiseAssertion;

// ---------------------------------------------------------------- known namespaces

namespace {

struct TKnownNamespaceEntry {
    TXMPKnownNamespace Namespace;
    const char* URI;
    const char* Prefix;
};

// One entry per built-in namespace, in the order of TXMPKnownNamespace (the
// static_assert below checks it). These are the namespace names the XMP,
// Dublin Core, IPTC Core and W3C RDF publications give; the colorant type is
// kept without the final slash, as files written by this library carry it.
constexpr std::array<TKnownNamespaceEntry, LastKnownXMPNamespace> KnownNamespaceTable = {{
    {xsRDF, "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {xsCameraRaw, "http://ns.adobe.com/camera-raw-settings/1.0/", "crs"},
    {xsColorant, "http://ns.adobe.com/xap/1.0/g", "xmpG"},
    {xsDimensions, "http://ns.adobe.com/xap/1.0/sType/Dimensions#", "stDim"},
    {xsDublinCore, "http://purl.org/dc/elements/1.1/", "dc"},
    {xsFont, "http://ns.adobe.com/xap/1.0/sType/Font#", "stFnt"},
    {xsExif, "http://ns.adobe.com/exif/1.0/", "exif"},
    {xsExifAux, "http://ns.adobe.com/exif/1.0/aux/", "aux"},
    {xsIPTC, "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"},
    {xsJob, "http://ns.adobe.com/xap/1.0/sType/Job#", "stJob"},
    {xsMicrosoftPhoto, "http://ns.microsoft.com/photo/1.0", "MicrosoftPhoto"},
    {xsPDF, "http://ns.adobe.com/pdf/1.3/", "pdf"},
    {xsPhotoshop, "http://ns.adobe.com/photoshop/1.0/", "photoshop"},
    {xsResourceEvent, "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "stEvt"},
    {xsResourceRef, "http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "stRef"},
    {xsThumbnail, "http://ns.adobe.com/xap/1.0/g/img/", "xmpGImg"},
    {xsTIFF, "http://ns.adobe.com/tiff/1.0/", "tiff"},
    {xsVersion, "http://ns.adobe.com/xap/1.0/sType/Version#", "stVer"},
    {xsXMPBasic, "http://ns.adobe.com/xap/1.0/", "xmp"},
    {xsXMPBasicJobTicket, "http://ns.adobe.com/xap/1.0/bj/", "xmpBJ"},
    {xsXMPDynamicMedia, "http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM"},
    {xsXMPMediaManagement, "http://ns.adobe.com/xap/1.0/mm/", "xmpMM"},
    {xsXMPPagedText, "http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg"},
    {xsXMPRights, "http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
}};

constexpr bool TableFollowsTheEnum() {
    for (std::size_t I = 0; I < KnownNamespaceTable.size(); ++I)
        if (KnownNamespaceTable[I].Namespace != static_cast<TXMPKnownNamespace>(I + 1))
            return false;
    return true;
}
static_assert(TableFollowsTheEnum(), "KnownNamespaceTable must list the namespaces in the enum's order");

// Known URIs match in any ASCII letter case: the hash folds case as the
// comparison does, and both take a string_view, so a lookup allocates nothing.
struct TCaseFoldHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view Text) const {
        std::size_t Hash = 14695981039346656037ull; // FNV-1a
        for (const char C : Text) {
            const char Folded = C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
            // The cast keeps each step to the low eight bits: where char is signed, a byte above
            // 0x7F would otherwise be sign-extended and change the upper bits too.
            Hash = (Hash ^ static_cast<unsigned char>(Folded)) * 1099511628211ull;
        }
        return Hash;
    }
};

struct TCaseFoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const { return Platform::SameText(A, B); }
};

// The table's texts as strings, and the URIs by hash for lookups. Built on
// first use and kept for the life of the process.
struct TKnownNamespaceLookup {
    // Kept as std::string because the accessors return references to these elements, which stay
    // valid as the lookup is never changed after it is built.
    std::array<std::string, KnownNamespaceTable.size()> URIs;
    std::array<std::string, KnownNamespaceTable.size()> Prefixes;
    std::unordered_map<std::string, TXMPKnownNamespace, TCaseFoldHash, TCaseFoldEqual> ByURI;

    TKnownNamespaceLookup() {
        for (std::size_t I = 0; I < KnownNamespaceTable.size(); ++I) {
            URIs[I] = KnownNamespaceTable[I].URI;
            Prefixes[I] = KnownNamespaceTable[I].Prefix;
            // emplace refuses a key that equals an earlier one in any letter case, so two rows
            // whose URIs differ only in case also raise here.
            if (!ByURI.emplace(URIs[I], KnownNamespaceTable[I].Namespace).second)
                RaiseAssertion("Two built-in XMP namespaces share a URI");
        }
    }
};

const TKnownNamespaceLookup& KnownNamespaces() {
    // The language makes this initialisation run once even when several threads arrive together.
    // If the constructor throws, the next call tries again.
    static const TKnownNamespaceLookup Lookup;
    return Lookup;
}

// The range is checked before the subtraction: xsNone (0) minus one would wrap to a huge index.
std::size_t TableIndex(TXMPKnownNamespace Value) {
    if (Value < xsRDF || Value > LastKnownXMPNamespace)
        RaiseAssertion("Not a built-in XMP namespace");
    return static_cast<std::size_t>(Value) - 1;
}

} // namespace

const std::string& KnownXMPNamespaceURI(TXMPKnownNamespace Value) {
    return KnownNamespaces().URIs[TableIndex(Value)];
}

const std::string& KnownXMPNamespacePrefix(TXMPKnownNamespace Value) {
    return KnownNamespaces().Prefixes[TableIndex(Value)];
}

// Value is written on failure too, as xsNone. UpdatePrefixAndURI depends on this when it passes
// its own FKnownNamespace to be overwritten.
bool FindKnownXMPNamespace(std::string_view URI, TXMPKnownNamespace& Value) {
    const auto& ByURI = KnownNamespaces().ByURI;
    const auto It = ByURI.find(URI);
    Value = It != ByURI.end() ? It->second : xsNone;
    return It != ByURI.end();
}

// With xsTIFF, "Make" gives "make", and "make" gives an empty text because it already starts in
// lower case. The same name under any schema other than TIFF and XMP basic, or with an array or
// structure kind, gives an empty text as well.
std::string XMPLowerCaseTwin(TXMPKnownNamespace Schema, std::string_view Name, TXMPPropertyKind Kind) {
    const bool HasTwin = (Schema == xsTIFF || Schema == xsXMPBasic) && Kind == xpSimple && !Name.empty() &&
                         !(Name.front() >= 'a' && Name.front() <= 'z');
    return HasTwin ? Platform::LowerCase(Name) : std::string();
}

// Names are compared first, so a URI is only looked up for rows whose name fits. Both comparisons
// are exact: "Creator" in the Dublin Core namespace is not "creator" and comes out as xpSimple.
TXMPPropertyKind StandardXMPPropertyKind(std::string_view URI, std::string_view Name) {
    struct TKind {
        TXMPKnownNamespace Namespace;
        std::string_view Name;
        TXMPPropertyKind Kind;
    };
    static constexpr TKind Kinds[] = {
        {xsDublinCore, "contributor", xpBagArray},
        {xsDublinCore, "creator", xpSeqArray},
        {xsDublinCore, "date", xpSeqArray},
        {xsDublinCore, "description", xpAltArray},
        {xsDublinCore, "language", xpBagArray},
        {xsDublinCore, "publisher", xpBagArray},
        {xsDublinCore, "relation", xpBagArray},
        {xsDublinCore, "rights", xpAltArray},
        {xsDublinCore, "subject", xpBagArray},
        {xsDublinCore, "title", xpAltArray},
        {xsDublinCore, "type", xpBagArray},
        {xsXMPBasic, "Identifier", xpBagArray},
        {xsXMPRights, "Owner", xpBagArray},
        {xsXMPRights, "UsageTerms", xpAltArray},
        {xsPhotoshop, "SupplementalCategories", xpBagArray},
        {xsIPTC, "Scene", xpBagArray},
        {xsIPTC, "SubjectCode", xpBagArray},
        {xsExif, "UserComment", xpAltArray},
        {xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray},
    };
    // The namespace as written, case and all: another spelling is another namespace.
    for (const TKind& Kind : Kinds)
        if (Kind.Name == Name && KnownXMPNamespaceURI(Kind.Namespace) == URI)
            return Kind.Kind;
    return xpSimple;
}

namespace {

// XML 1.0 (section 2.2) carries TAB, LF, CR and every character from U+0020
// on except U+FFFE and U+FFFF (surrogate halves only as pairs).
bool XMLCanCarry(char16_t Unit) {
    // The test sees one UTF-16 unit at a time, so both halves of a surrogate pair pass it and
    // characters above U+FFFF come through unchanged.
    return Unit == u'\t' || Unit == u'\n' || Unit == u'\r' ||
           (Unit >= 0x20 && Unit != 0xFFFE && Unit != 0xFFFF);
}

// Text as XML can hold it and gives it back. Characters XML cannot carry, and
// malformed UTF-8, become U+FFFD. A CR is written as a character reference,
// which line-end normalisation leaves alone; in attribute values TAB and LF
// too, which attribute-value normalisation would turn into spaces.
std::string EscapeForXML(std::string_view Text, bool InAttribute) {
    constexpr char16_t ReplacementCharacter = 0xFFFD;
    const std::u16string Units = Platform::Utf8ToUtf16(Text); // malformed sequences become U+FFFD
    std::u16string Escaped;
    Escaped.reserve(Units.size());
    // The entity texts are plain ASCII, so each char can be widened to one UTF-16 unit without
    // conversion.
    const auto Append = [&Escaped](std::string_view Ascii) { Escaped.append(Ascii.begin(), Ascii.end()); };
    for (const char16_t Unit : Units) {
        switch (Unit) {
        case u'<':
            Append("&lt;");
            break;
        case u'>':
            Append("&gt;");
            break;
        case u'&':
            Append("&amp;");
            break;
        case u'\'':
            Append("&apos;");
            break;
        case u'"':
            Append("&quot;");
            break;
        case u'\r':
            Append("&#xD;");
            break;
        case u'\t':
            // A TAB in an attribute is written as "&#x9;" and in element text stays a raw TAB,
            // since a parser turns it into a space only in attributes.
            InAttribute ? Append("&#x9;") : Escaped.push_back(Unit);
            break;
        case u'\n':
            InAttribute ? Append("&#xA;") : Escaped.push_back(Unit);
            break;
        default:
            Escaped.push_back(XMLCanCarry(Unit) ? Unit : ReplacementCharacter);
        }
    }
    return Platform::Utf16ToUtf8(Escaped);
}

} // namespace

std::string EscapeXML(std::string_view Text) {
    return EscapeForXML(Text, false);
}

std::string EscapeXMLAttribute(std::string_view Text) {
    return EscapeForXML(Text, true);
}

// ---------------------------------------------------------------- TXMPNamespaceInfo

TXMPNamespaceInfo::TXMPNamespaceInfo(TXMPKnownNamespace KnownNamespace) : FKnownNamespace(KnownNamespace) {}

// No lookup is made here: FKnownNamespace stays xsNone even when URI is a built-in one.
// NamespaceForURI and UpdatePrefixAndURI do look it up.
TXMPNamespaceInfo::TXMPNamespaceInfo(std::string Prefix, std::string URI)
    : FCustomPrefix(std::move(Prefix)), FCustomURI(std::move(URI)) {}

// The copy starts without a listener. The source's listener belongs to the schema or property
// holding the source and must not be called for changes to the copy.
TXMPNamespaceInfo::TXMPNamespaceInfo(const TXMPNamespaceInfo& Source) : TPersistent() {
    CopyFrom(Source);
}

void TXMPNamespaceInfo::Assign(TPersistent* Source) {
    if (auto* Info = dynamic_cast<TXMPNamespaceInfo*>(Source)) {
        CopyFrom(*Info);
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// FOnChange is left alone, so the target keeps its own listener. The inheritance updates below
// depend on the silence: a notification would mark the receiving property as having a namespace of
// its own.
void TXMPNamespaceInfo::CopyFrom(const TXMPNamespaceInfo& Source) {
    FCustomPrefix = Source.FCustomPrefix;
    FCustomURI = Source.FCustomURI;
    FKnownNamespace = Source.FKnownNamespace;
}

void TXMPNamespaceInfo::Changed() {
    if (FOnChange)
        FOnChange(this);
}

// An unknown namespace without a custom prefix gives an empty text, which TXMPSchema::AddProperty
// refuses.
const std::string& TXMPNamespaceInfo::PreferredPrefix() const {
    if (!FCustomPrefix.empty() || FKnownNamespace == xsNone)
        return FCustomPrefix;
    return KnownXMPNamespacePrefix(FKnownNamespace);
}

// The comparison is with the prefix in effect, not with FCustomPrefix: setting "dc" on an
// unmodified Dublin Core info does nothing. Setting an empty text on a built-in namespace drops
// the custom prefix, and the built-in one applies again.
void TXMPNamespaceInfo::SetPreferredPrefix(const std::string& Value) {
    if (Value == PreferredPrefix())
        return;
    FCustomPrefix = Value;
    Changed();
}

// For a built-in namespace the table's spelling is returned, even when FCustomURI holds the same
// URI in another letter case.
const std::string& TXMPNamespaceInfo::URI() const {
    return FKnownNamespace != xsNone ? KnownXMPNamespaceURI(FKnownNamespace) : FCustomURI;
}

// The caller gets true when something stored has changed and must then notify by itself. Neither
// view may point into this info's own strings, since those are moved out before the views are
// read.
bool TXMPNamespaceInfo::UpdatePrefixAndURI(std::string_view Prefix, std::string_view URI) {
    if (URI == this->URI() && Prefix == PreferredPrefix())
        return false;
    const TXMPKnownNamespace OldKnownNamespace = FKnownNamespace;
    std::string OldPrefix = std::move(FCustomPrefix);
    std::string OldURI = std::move(FCustomURI);
    FindKnownXMPNamespace(URI, FKnownNamespace);
    // A built-in namespace under its usual prefix stores no custom texts, so "dc" with the Dublin
    // Core URI leaves both empty. With another prefix, both texts are kept as given beside the
    // known namespace.
    if (FKnownNamespace != xsNone && Prefix == KnownXMPNamespacePrefix(FKnownNamespace)) {
        FCustomPrefix.clear();
        FCustomURI.clear();
    } else {
        FCustomPrefix = Prefix;
        FCustomURI = URI;
    }
    // Known namespaces match their URI in any letter case, so a URI spelt
    // differently may still name the namespace already in use.
    return FKnownNamespace != OldKnownNamespace || FCustomPrefix != OldPrefix || FCustomURI != OldURI;
}

// ---------------------------------------------------------------- TXMPProperty

namespace {

// A sub-property starts from its parent's namespace, which may differ from the schema's. The
// schema is therefore only needed, and only checked, when there is no parent.
const TXMPNamespaceInfo& InheritedNamespace(TXMPSchema* Schema, TXMPProperty* Parent) {
    if (Parent != nullptr)
        return Parent->NamespaceInfo();
    if (Schema == nullptr)
        RaiseAssertion("An XMP property needs a schema");
    return Schema->NamespaceInfo();
}

// Array values are written as one text: each "," or ";" ends an item, and
// the text after the last separator is an item only when it is not empty.
std::vector<std::string> SplitArrayValue(const std::string& Value) {
    // "a,b;" gives "a" and "b"; ",a" gives an empty item and "a"; an empty text gives no items.
    // Spaces are not trimmed, so "a, b" gives "a" and " b".
    std::vector<std::string> Pieces;
    std::size_t Start = 0;
    for (std::size_t I = 0; I < Value.size(); ++I) {
        if (Value[I] == ',' || Value[I] == ';') {
            Pieces.push_back(Value.substr(Start, I - Start));
            Start = I + 1;
        }
    }
    // After a closing separator Start equals the size, and no further item is added.
    if (Start < Value.size())
        Pieces.push_back(Value.substr(Start));
    return Pieces;
}

std::string SubPropName(std::size_t Index) {
    return Platform::Format("SubProp%d", {std::int64_t(Index)});
}

} // namespace

TXMPProperty::TXMPProperty(TXMPSchema* Schema, TXMPProperty* ParentProperty, Platform::TXmlNode SourceNode)
    : FNamespaceInfo(InheritedNamespace(Schema, ParentProperty)), FParentProperty(ParentProperty),
      FSchema(Schema) {
    // The node is read before the listener is set, so changes made to the namespace info while
    // reading do not run NamespaceInfoChanged.
    if (SourceNode)
        LoadFromNode(SourceNode);
    // Every property listens to its namespace info, so that a prefix or URI
    // set on it later is both declared when written and reaches the packet.
    FNamespaceInfo.SetOnChange([this](TObject*) { NamespaceInfoChanged(); });
}

// The listener holds this object's address, so it goes first. Popping from the back then fixes the
// order in which the items are freed, last to first, which a vector's own destruction does not
// promise.
TXMPProperty::~TXMPProperty() {
    FNamespaceInfo.SetOnChange(nullptr);
    while (!FSubProperties.empty())
        FSubProperties.pop_back();
}

// The walk goes up through the parents only; siblings keep their source nodes and can still be
// written from them. After that the change passes to the schema and on to the packet.
void TXMPProperty::Changed() {
    // The text as read no longer tells this property, nor those around it.
    for (TXMPProperty* Property = this; Property != nullptr; Property = Property->FParentProperty)
        Property->FSourceNode = {};
    if (FSchema != nullptr)
        FSchema->Changed();
}

// The order matters: the property is first marked as having its own namespace, then the items that
// follow it are brought into line, and only then do listeners hear of it, with the whole subtree
// already consistent.
void TXMPProperty::NamespaceInfoChanged() {
    FNamespaceInherited = false;
    UpdateInheritingSubProperties();
    Changed();
}

void TXMPProperty::UpdateInheritingSubProperties() {
    for (auto& Sub : FSubProperties) {
        // An item with its own namespace is passed over together with everything below it, since
        // its items inherit from it and not from here.
        if (!Sub->FNamespaceInherited)
            continue;
        Sub->FNamespaceInfo.CopyFrom(FNamespaceInfo);
        Sub->UpdateInheritingSubProperties();
    }
}

// Only named changes go through here. SetKind and the sub-property methods write FName directly,
// because the items of a bag or sequence have an empty name and those methods notify once for the
// whole operation.
void TXMPProperty::SetName(const std::string& Value) {
    Platform::Assert(!Value.empty(), "An XMP property name cannot be empty");
    if (Value == FName)
        return;
    FName = Value;
    Changed();
}

// Turning a bag of two items into a structure names them "SubProp0" and "SubProp1"; the way back
// clears the names. Between structure and alternative existing names are kept. FValue is not
// touched, so a simple value is out of sight while the kind is another and shows again when it
// returns to xpSimple.
void TXMPProperty::SetKind(TXMPPropertyKind NewKind) {
    if (NewKind == FKind)
        return;
    if (SupportsSubProperties(NewKind)) {
        for (std::size_t I = FSubProperties.size(); I-- > 0;) {
            TXMPProperty& Sub = *FSubProperties[I];
            if (NewKind == xpBagArray || NewKind == xpSeqArray)
                Sub.FName.clear();
            else if (Sub.FName.empty())
                Sub.FName = SubPropName(I);
        }
    } else {
        // This must run while FKind is still the old kind, because SetSubPropertyCount raises for
        // a simple property that is asked to change its count.
        SetSubPropertyCount(0);
    }
    FKind = NewKind;
    Changed();
}

std::unique_ptr<TXMPProperty> TXMPProperty::NewSubProperty() {
    return std::make_unique<TXMPProperty>(FSchema, this);
}

// A negative count means zero. The equal-count test comes before the kind test, so setting zero on
// a simple property is accepted and does nothing.
void TXMPProperty::SetSubPropertyCount(int Value) {
    const std::size_t NewCount = Value < 0 ? 0 : static_cast<std::size_t>(Value);
    if (NewCount == FSubProperties.size())
        return;
    if (!SupportsSubProperties(FKind))
        throw EInvalidXMPOperation(std::string(SSubPropertiesNotSupported));
    while (FSubProperties.size() > NewCount)
        FSubProperties.pop_back();
    while (FSubProperties.size() < NewCount) {
        auto Sub = NewSubProperty();
        // The size before the insertion is the new item's index: with two items present the next
        // is named "SubProp2".
        if (NamedSubProperties(FKind))
            Sub->FName = SubPropName(FSubProperties.size());
        FSubProperties.push_back(std::move(Sub));
    }
    Changed();
}

// Names are not checked for duplicates, and a bag or sequence ignores the name given. The returned
// pointer stays valid as the list grows, because the vector moves only the owning pointers, not
// the items.
TXMPProperty* TXMPProperty::AddSubProperty(const std::string& Name) {
    if (!SupportsSubProperties(FKind))
        throw EInvalidXMPOperation(std::string(SSubPropertiesNotSupported));
    if (NamedSubProperties(FKind) && Name.empty())
        throw EInvalidXMPOperation(std::string(SSubPropertiesMustBeNamed));
    auto Sub = NewSubProperty();
    if (NamedSubProperties(FKind))
        Sub->FName = Name;
    TXMPProperty* Result = Sub.get();
    FSubProperties.push_back(std::move(Sub));
    Changed();
    return Result;
}

bool TXMPProperty::FindSubProperty(std::string_view Name, TXMPProperty*& Property) const {
    for (std::size_t I = FSubProperties.size(); I-- > 0;) {
        if (FSubProperties[I]->FName == Name) {
            Property = FSubProperties[I].get();
            return true;
        }
    }
    Property = nullptr;
    return false;
}

TXMPProperty* TXMPProperty::FindOrAddSubProperty(const std::string& Name) {
    TXMPProperty* Sub = nullptr;
    if (FindSubProperty(Name, Sub))
        return Sub;
    return AddSubProperty(Name);
}

bool TXMPProperty::RemoveSubProperty(std::string_view Name) {
    for (std::size_t I = 0; I < FSubProperties.size(); ++I) {
        if (FSubProperties[I]->FName == Name) {
            FSubProperties.erase(FSubProperties.begin() + static_cast<std::ptrdiff_t>(I));
            Changed();
            return true;
        }
    }
    return false;
}

// Default stands in for a missing or empty value, and a structure has no single text, so it gives
// Default as well. An array with one item passes Default on to that item.
std::string TXMPProperty::ReadValue(const std::string& Default) {
    switch (FKind) {
    case xpSimple:
        return FValue.empty() ? Default : FValue;
    case xpStructure:
        return Default;
    case xpAltArray: {
        // Reading adds nothing: without an "x-default" item there is no value.
        TXMPProperty* Item = nullptr;
        return FindSubProperty("x-default", Item) ? Item->ReadValue(Default) : Default;
    }
    case xpBagArray:
    case xpSeqArray:
        break;
    }
    if (FSubProperties.empty())
        return Default;
    if (FSubProperties.size() == 1)
        return FSubProperties.front()->ReadValue(Default);
    // From two items on, Default is no longer used: "a", an empty item and "c" read as "a,,c".
    // Commas inside an item are not marked, so such an item comes back as two when the text is
    // written again.
    std::string Result = FSubProperties.front()->ReadValue("");
    for (std::size_t I = 1; I < FSubProperties.size(); ++I) {
        Result += ',';
        Result += FSubProperties[I]->ReadValue("");
    }
    return Result;
}

// An equal simple value raises no change. An alternative gets its "x-default" item created when it
// is missing, while its other items stay as they are.
void TXMPProperty::WriteValue(const std::string& Value) {
    switch (FKind) {
    case xpSimple:
        if (Value != FValue) {
            FValue = Value;
            Changed();
        }
        return;
    case xpStructure:
        throw EInvalidXMPOperation(std::string(SCannotWriteSingleValueToStructureProperty));
    case xpAltArray:
        FindOrAddSubProperty("x-default")->WriteValue(Value);
        return;
    case xpBagArray:
    case xpSeqArray:
        break;
    }
    const std::vector<std::string> Pieces = SplitArrayValue(Value);
    // Existing items are reused and keep their kind and namespace. Writing "a;b" to three items
    // drops the third and rewrites the first two; an empty text removes all items.
    SetSubPropertyCount(static_cast<int>(Pieces.size()));
    for (std::size_t I = 0; I < Pieces.size(); ++I)
        FSubProperties[I]->WriteValue(Pieces[I]);
}

// A property whose schema has no packet has no policy to follow and is updated freely.
TXMPWritePolicy TXMPProperty::WritePolicy() const {
    if (FSchema != nullptr && FSchema->Owner() != nullptr)
        return FSchema->Owner()->UpdatePolicy();
    return xwAlwaysUpdate;
}

// An empty value removes the item under each policy, and xwRemove does so whatever the value is.
// Otherwise an existing item is overwritten, and a missing one is created only under
// xwAlwaysUpdate.
void TXMPProperty::UpdateSubProperty(const std::string& Name, TXMPPropertyKind Kind,
                                     const std::string& NewValue) {
    const TXMPWritePolicy Policy = WritePolicy();
    if (Policy == xwRemove || NewValue.empty()) {
        RemoveSubProperty(Name);
        return;
    }
    TXMPProperty* Sub = nullptr;
    if (!FindSubProperty(Name, Sub)) {
        if (Policy == xwUpdateIfExists)
            return;
        // Only structures and alternatives have named items, so a property of another kind becomes
        // a structure before the item is added. Items of a former bag or sequence stay and receive
        // "SubProp" names.
        if (FKind != xpStructure && FKind != xpAltArray)
            SetKind(xpStructure);
        Sub = AddSubProperty(Name);
    }
    // The kind is set before the value because WriteValue acts by kind: "a,b" becomes two items in
    // a bag but one text in a simple property. With xpStructure as the kind, WriteValue raises.
    Sub->SetKind(Kind);
    Sub->WriteValue(NewValue);
}

void TXMPProperty::UpdateSubProperty(const std::string& Name, bool NewValue) {
    UpdateSubProperty(Name, xpSimple, NewValue ? "True" : "False");
}

// ---------------------------------------------------------------- TXMPSchema

namespace {

// An unknown URI gets an empty prefix, so properties can be added to its schema only once a prefix
// is set. Each return builds the result in place; a named local could not be returned, as the copy
// constructor is explicit.
TXMPNamespaceInfo NamespaceForURI(const std::string& URI) {
    TXMPKnownNamespace Known = xsNone;
    if (FindKnownXMPNamespace(URI, Known))
        return TXMPNamespaceInfo(Known);
    return TXMPNamespaceInfo("", URI);
}

} // namespace

TXMPSchema::TXMPSchema(TXMPPacket* Owner, const std::string& URI)
    : FNamespaceInfo(NamespaceForURI(URI)), FOwner(Owner) {
    FNamespaceInfo.SetOnChange([this](TObject*) { NamespaceInfoChanged(); });
}

// As with a property, the listener is removed before the properties are freed, last to first.
TXMPSchema::~TXMPSchema() {
    FNamespaceInfo.SetOnChange(nullptr);
    while (!FProperties.empty())
        FProperties.pop_back();
}

// Passing true makes the packet drop its cached text, which no longer matches the model.
void TXMPSchema::Changed() {
    if (FOwner != nullptr)
        FOwner->Changed(true);
}

// Properties with a namespace of their own are left out. CopyFrom does not notify, so the others
// stay marked as inheriting and follow the next change too.
void TXMPSchema::NamespaceInfoChanged() {
    for (auto& Property : FProperties) {
        if (!Property->FNamespaceInherited)
            continue;
        Property->FNamespaceInfo.CopyFrom(FNamespaceInfo);
        Property->UpdateInheritingSubProperties();
    }
    // While FLoadingProperty is set the properties are still brought into line, but the packet is
    // not told.
    if (!FLoadingProperty)
        Changed();
}

// The prefix is checked before the list is touched, so a refused call leaves the schema as it was.
// The new property takes over the schema's namespace.
TXMPProperty* TXMPSchema::AddProperty(const std::string& Name) {
    if (FNamespaceInfo.PreferredPrefix().empty())
        throw EInvalidXMPOperation(std::string(SPreferredPrefixMustBeSet));
    FProperties.push_back(std::make_unique<TXMPProperty>(this, nullptr));
    TXMPProperty* Property = FProperties.back().get();
    // SetName notifies by itself, so each branch reports the addition exactly once. An empty name
    // is allowed here and leaves the property unnamed.
    if (!Name.empty())
        Property->SetName(Name);
    else
        Changed();
    return Property;
}

bool TXMPSchema::FindProperty(std::string_view Name, TXMPProperty*& Property) const {
    for (const auto& Candidate : FProperties) {
        if (Candidate->Name() == Name) {
            Property = Candidate.get();
            return true;
        }
    }
    Property = nullptr;
    return false;
}

TXMPProperty* TXMPSchema::FindOrAddProperty(const std::string& Name) {
    TXMPProperty* Property = nullptr;
    if (FindProperty(Name, Property))
        return Property;
    return AddProperty(Name);
}

bool TXMPSchema::RemoveProperty(const std::string& Name) {
    return RemoveProperties({Name});
}

// Going from the last index down, an erase moves only entries already visited. Every property with
// a listed name goes, duplicates included, and the packet hears of it once at the end, or not at
// all when nothing matched.
bool TXMPSchema::RemoveProperties(const std::vector<std::string>& Names) {
    bool Removed = false;
    for (std::size_t I = FProperties.size(); I-- > 0;) {
        if (std::find(Names.begin(), Names.end(), FProperties[I]->Name()) != Names.end()) {
            FProperties.erase(FProperties.begin() + static_cast<std::ptrdiff_t>(I));
            Removed = true;
        }
    }
    if (Removed)
        Changed();
    return Removed;
}

} // namespace Tavo::Exif
