// Reading packet text (RDF/XML) into the model through the XML DOM.
#include "exif/Tavo.Exif.XMPUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "exif/Tavo.Exif.Consts.h"
#include "exif/Tavo.Exif.StreamHelper.h"

namespace Tavo::Exif {

using Platform::TXmlNode;

namespace {

// The namespace the XML Namespaces recommendation reserves for xmlns attributes.
constexpr std::string_view XmlnsNamespace = "http://www.w3.org/2000/xmlns/";

const std::string& RDFNamespace() {
    return KnownXMPNamespaceURI(xsRDF);
}

bool IsRDFNamespace(std::string_view URI) {
    return Platform::SameText(URI, RDFNamespace());
}

bool IsElement(const TXmlNode& Node) {
    return Node.NodeType() == Platform::ntElement;
}

bool IsNamespaceDeclaration(const TXmlNode& Attribute) {
    return Attribute.PrefixView() == "xmlns" || Attribute.NamespaceURIView() == XmlnsNamespace;
}

// xml:lang qualifies the element's value (the items of a language
// alternative carry it); it is never a field of a structure.
bool IsPropertyAttribute(const TXmlNode& Attribute) {
    return !IsNamespaceDeclaration(Attribute) && !Attribute.HasName("xml:lang");
}

bool HasPropertyAttributes(const TXmlNode& Node) {
    for (const TXmlNode Attribute : Node.Attributes())
        if (IsPropertyAttribute(Attribute))
            return true;
    return false;
}

TXMPPropertyKind KindOfContainer(const TXmlNode& Element) {
    if (Element.HasName("rdf:Alt"))
        return xpAltArray;
    if (Element.HasName("rdf:Bag"))
        return xpBagArray;
    if (Element.HasName("rdf:Seq"))
        return xpSeqArray;
    if (Element.HasName("rdf:Description"))
        return xpStructure;
    return xpSimple;
}

// Which element children of a container are its items.
bool IsItemOf(TXMPPropertyKind Kind, const TXmlNode& Child) {
    if (!IsElement(Child))
        return false;
    if (Kind == xpStructure)
        return true;
    if (!Child.HasName("rdf:li"))
        return false;
    // A language alternative only knows items by their language.
    return Kind != xpAltArray || static_cast<bool>(Child.Attributes().GetNamedItem("xml:lang"));
}

// The packet root: an element named RDF at the top, or the rdf:RDF child of
// an x:xmpmeta (older files: x:xapmeta) wrapper. One that neither stands in
// the RDF namespace nor holds a description that does (an rdf namespace URI
// with a typo) is no packet: read as one it would give nothing, and its text
// would be lost.
bool IsDescription(const TXmlNode& Node) {
    return IsElement(Node) && IsRDFNamespace(Node.NamespaceURIView()) &&
           Platform::SameText(Node.NodeName(), "rdf:Description");
}

bool ReadsAsRDF(const TXmlNode& RDF) {
    if (IsRDFNamespace(RDF.NamespaceURIView()))
        return true;
    for (TXmlNode Child = RDF.FirstChild(); Child; Child = Child.NextSibling())
        if (IsDescription(Child))
            return true;
    return false;
}

TXmlNode FindRDFElement(const Platform::TXmlDocument& Document) {
    for (TXmlNode Node = Document.FirstChild(); Node; Node = Node.NextSibling()) {
        if (!IsElement(Node))
            continue;
        const std::string Local = Node.LocalName();
        if (Local == "RDF")
            return ReadsAsRDF(Node) ? Node : TXmlNode();
        if (Local != "xmpmeta" && Local != "xapmeta")
            continue;
        for (TXmlNode Child = Node.FirstChild(); Child; Child = Child.NextSibling())
            if (IsElement(Child) && Child.NodeName() == "rdf:RDF")
                return ReadsAsRDF(Child) ? Child : TXmlNode();
        return {};
    }
    return {};
}

// The x:xmpmeta (or x:xapmeta) element around rdf:RDF, if any.
TXmlNode FindMetaElement(const Platform::TXmlDocument& Document) {
    const TXmlNode Root = Document.DocumentElement();
    const std::string Local = Root.LocalName();
    return Local == "xmpmeta" || Local == "xapmeta" ? Root : TXmlNode();
}

// The white space that pads a wrapped packet: what stands between the end of
// its markup and the trailer "<?xpacket end=...?>".
constexpr std::string_view XPacketTrailerTarget = "<?xpacket";

bool IsPaddingSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

// How much white space ends Text[0, End). Padding is kilobytes of spaces, so
// it is passed eight bytes at a time while they are all spaces.
std::size_t WhiteSpaceBefore(std::string_view Text, std::size_t End) {
    constexpr std::uint64_t EightSpaces = 0x2020202020202020;
    std::size_t Start = End;
    for (;;) {
        std::uint64_t Word = 0;
        if (Start >= sizeof Word) {
            std::memcpy(&Word, Text.data() + Start - sizeof Word, sizeof Word);
            if (Word == EightSpaces) {
                Start -= sizeof Word;
                continue;
            }
        }
        if (Start == 0 || !IsPaddingSpace(Text[Start - 1]))
            return End - Start;
        --Start;
    }
}

std::size_t PaddingBeforeTrailer(std::string_view Text) {
    const std::size_t Trailer = Text.rfind("<?xpacket end");
    return Trailer == std::string_view::npos ? 0 : WhiteSpaceBefore(Text, Trailer);
}

// The white space after the trailer's "?>" (a space, a line break), or
// nothing when anything else stands there.
std::string WhiteSpaceAfterTrailer(std::string_view Text) {
    const std::size_t Trailer = Text.rfind("<?xpacket end");
    const std::size_t End = Trailer == std::string_view::npos ? Trailer : Text.find("?>", Trailer);
    if (End == std::string_view::npos)
        return {};
    const std::string_view After = Text.substr(End + 2);
    return After.find_first_not_of(" \t\r\n") == std::string_view::npos ? std::string(After) : std::string();
}

// The byte-order mark as the value of the wrapper's "begin" attribute.
bool BeginsWithByteOrderMark(std::string_view Text) {
    const std::size_t End = Text.find("?>");
    const std::string_view Head = Text.substr(0, End);
    for (const std::string_view Quote : {"\"", "'"}) {
        const std::string Attribute = "begin=" + std::string(Quote) + std::string(Utf8ByteOrderMark);
        if (Head.find(Attribute) != std::string_view::npos)
            return true;
    }
    return false;
}

// Skips the APP1 signature when the stream starts with it.
void SkipXMPSignature(TStream& Stream) {
    TryReadHeader(Stream, XMPSignature);
}

// The rest of the stream as text. Packets are often padded with zero bytes,
// which XML does not allow anywhere; they become spaces.
std::string ReadPacketText(TStream& Stream) {
    std::string Text(static_cast<std::size_t>(BytesLeft(Stream)), '\0');
    Stream.ReadBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
    // Most packets hold none; from the first on, one pass without branches,
    // which the compiler turns into vector code.
    const std::size_t FirstZero = Text.find('\0');
    if (FirstZero == std::string::npos)
        return Text;
    for (char& C : std::span(Text).subspan(FirstZero))
        C = C == '\0' ? ' ' : C;
    return Text;
}

// The markup to parse: an XML declaration must be the first thing in a
// document, so the white space (and byte-order mark) some writers put before
// it is left out; the encoding is UTF-8 either way.
std::string_view MarkupOf(std::string_view Text) {
    const auto Start = static_cast<std::size_t>(
        XMPMarkupStart(TByteView(reinterpret_cast<const std::uint8_t*>(Text.data()),
                                 static_cast<std::int64_t>(Text.size()))));
    return Text.substr(Start);
}

// The processing instruction that ends a wrapped packet, when it is the last
// node of Document and holds exactly the data of the trailer text Trailer
// ("<?xpacket end=...?>"): then it stood at the top of the document, where
// white space before it is no node of the tree.
bool EndsWithTrailer(const Platform::TXmlDocument& Document, std::string_view Trailer) {
    TXmlNode Last;
    for (TXmlNode Node = Document.FirstChild(); Node; Node = Node.NextSibling())
        Last = Node;
    const std::size_t DataEnd = Trailer.find("?>");
    if (!Last || Last.NodeType() != Platform::ntProcessingInstruction || Last.NodeName() != "xpacket" ||
        DataEnd == std::string_view::npos)
        return false;
    std::string_view Data = Trailer.substr(0, DataEnd).substr(XPacketTrailerTarget.size());
    while (!Data.empty() && IsPaddingSpace(Data.front()))
        Data.remove_prefix(1);
    return Last.NodeValue() == Data;
}

// Parses the markup into Document. The padding of a wrapped packet (often
// kilobytes of spaces before the trailer) is left out when the trailer then
// proves to stand at the top of the document: the tree is the same, and the
// parser does not walk the padding byte by byte. Any doubt parses the markup
// as it stands.
bool ParseMarkup(std::string_view Markup, Platform::TXmlDocument& Document) {
    constexpr std::size_t PaddingWorthLeavingOut = 256;
    const std::size_t Trailer = Markup.rfind("<?xpacket end");
    const std::size_t Padding = PaddingBeforeTrailer(Markup);
    if (Trailer != std::string_view::npos && Padding >= PaddingWorthLeavingOut) {
        std::string Unpadded;
        Unpadded.reserve(Markup.size() - Padding);
        Unpadded.append(Markup.substr(0, Trailer - Padding)).append(Markup.substr(Trailer));
        if (Document.LoadFromBuffer(Unpadded.data(), Unpadded.size()) &&
            EndsWithTrailer(Document, Markup.substr(Trailer)))
            return true;
    }
    return Document.LoadFromBuffer(Markup.data(), Markup.size());
}

} // namespace

// ---------------------------------------------------------------- TXMPProperty from a node

void TXMPProperty::LoadFromNode(TXmlNode Node) {
    const bool IsResource = IsElement(Node) && Node.GetAttributeNS(RDFNamespace(), "parseType") == "Resource";
    TXmlNode ValueNode;
    if (IsResource) {
        FKind = xpStructure;
        FStructureForm = sfResource;
        ValueNode = Node;
    } else {
        // The first element child says what the property holds; before it,
        // the last text child is the value.
        for (TXmlNode Child = Node.FirstChild(); Child; Child = Child.NextSibling()) {
            if (Child.NodeType() == Platform::ntText) {
                ValueNode = Child;
            } else if (IsElement(Child)) {
                ValueNode = Child;
                FKind = KindOfContainer(Child);
                break;
            }
        }
    }
    if (FKind == xpSimple) {
        if (ValueNode) {
            FValue = ValueNode.NodeValue();
        } else if (HasPropertyAttributes(Node)) {
            // <ns:Prop ns:field="..."/>: a structure written in attribute form.
            FKind = xpStructure;
            FStructureForm = sfAttributes;
            ValueNode = Node;
        }
    }

    const TXMPPropertyKind ParentKind = FParentProperty != nullptr ? FParentProperty->Kind() : xpSimple;
    if (ParentKind == xpAltArray) {
        FName = IsElement(Node) ? Node.GetAttribute("xml:lang") : "";
    } else if (ParentKind == xpBagArray || ParentKind == xpSeqArray) {
        FName.clear();
    } else {
        FName = Node.LocalName();
        if (FNamespaceInfo.UpdatePrefixAndURI(Node.PrefixView(), Node.NamespaceURIView()))
            FNamespaceInherited = false;
    }

    if (SupportsSubProperties(FKind))
        LoadSubProperties(ValueNode, IsResource);
    if (FParentProperty == nullptr)
        KeepSourceXml(Node);
}

// Kept for an element in the schema's own namespace, spelt as the schema
// spells it (a known URI in other letter case is written the table's way).
void TXMPProperty::KeepSourceXml(TXmlNode Node) {
    if (IsElement(Node) && Node.NamespaceURIView() == FSchema->NamespaceInfo().URI())
        FSourceNode = Node;
}

// The namespaces the writer declares around a schema's properties: rdf on
// rdf:RDF, the schema's own on its description.
std::string TXMPProperty::SourceXml() const {
    if (!FSourceNode)
        return "";
    const TXMPNamespaceInfo& Namespace = FSchema->NamespaceInfo();
    Platform::TXmlNode::TNamespaceDeclarations InScope = {{"rdf", RDFNamespace()}};
    if (!SchemaClashesWithRDF(Namespace))
        InScope.emplace_back(Namespace.PreferredPrefix(), Namespace.URI());
    return FSourceNode.OuterXml(InScope);
}

void TXMPProperty::LoadSubProperties(TXmlNode ValueNode, bool IsResource) {
    if (FKind == xpStructure && !IsResource) {
        for (const TXmlNode Attribute : ValueNode.Attributes()) {
            if (IsPropertyAttribute(Attribute))
                FSubProperties.push_back(std::make_unique<TXMPProperty>(FSchema, this, Attribute));
        }
    }
    for (TXmlNode Child = ValueNode.FirstChild(); Child; Child = Child.NextSibling())
        if (IsItemOf(FKind, Child))
            FSubProperties.push_back(std::make_unique<TXMPProperty>(FSchema, this, Child));
}

// ---------------------------------------------------------------- TXMPSchema::LoadProperty

TXMPProperty* TXMPSchema::LoadProperty(TXmlNode Node) {
    // Namespace changes made while loading must not mark the packet changed.
    struct TLoadingScope {
        bool& Flag;
        bool Saved;
        explicit TLoadingScope(bool& AFlag) : Flag(AFlag), Saved(AFlag) { Flag = true; }
        ~TLoadingScope() { Flag = Saved; }
    } Scope(FLoadingProperty);
    if (FProperties.empty())
        FNamespaceInfo.SetPreferredPrefix(Node.Prefix());
    FProperties.push_back(std::make_unique<TXMPProperty>(this, nullptr, Node));
    return FProperties.back().get();
}

// ---------------------------------------------------------------- TXMPPacket reading

bool TXMPPacket::TryLoadFromStream(TStream& Stream) {
    SkipXMPSignature(Stream);
    std::string Text = ReadPacketText(Stream);
    const std::string_view Markup = MarkupOf(Text);
    auto Document = std::make_unique<Platform::TXmlDocument>();
    if (!ParseMarkup(Markup, *Document))
        return false;
    const TXmlNode RDF = FindRDFElement(*Document);
    if (!RDF)
        return false;
    Clear(true);
    FSourceDocument = std::move(Document);
    ReadSourceForm(Text, *FSourceDocument);
    // The text is kept as it stands, so that an unchanged packet is written
    // back byte for byte, with its wrapper or without one.
    FRawXMLCache = std::move(Text);
    ReadDescriptions(RDF);
    Changed(false);
    return true;
}

void TXMPPacket::ReadSourceForm(std::string_view Text, const Platform::TXmlDocument& Document) {
    FSource.Wrapped = Text.starts_with(XPacketStart);
    FSource.ByteOrderMark = FSource.Wrapped && BeginsWithByteOrderMark(Text);
    FSource.Toolkit = FindMetaElement(Document).GetAttributeNS(XMPMetaNamespace, "xmptk");
    // A packet without the wrapper has no padding; one that gets a wrapper
    // when it is written keeps that (it is the file's own form).
    FSource.Padding = FSource.Wrapped ? PaddingBeforeTrailer(Text) : 0;
    FSource.AfterTrailer = WhiteSpaceAfterTrailer(Text);
}

void TXMPPacket::ReadDescriptions(TXmlNode RDF) {
    for (TXmlNode Child = RDF.FirstChild(); Child; Child = Child.NextSibling())
        if (IsDescription(Child))
            ReadDescription(Child);
}

void TXMPPacket::ReadDescription(TXmlNode Description) {
    if (FAboutAttributeValue.empty()) {
        FAboutAttributeValue = Description.GetAttributeNS(RDFNamespace(), "about");
        if (FAboutAttributeValue.empty())
            FAboutAttributeValue = Description.GetAttribute("about");
    }
    // Properties of one schema mostly follow each other: the last one's
    // schema is taken again while the namespace URI is the very same.
    std::string_view LastURI;
    TXMPSchema* LastSchema = nullptr;
    const auto SchemaOf = [&](std::string_view URI) {
        if (LastSchema == nullptr || URI != LastURI) {
            LastSchema = FindOrAddSchema(URI);
            LastURI = URI;
        }
        return LastSchema;
    };
    // Simple properties may be written as attributes of the description.
    for (const TXmlNode Attribute : Description.Attributes()) {
        const std::string_view URI = Attribute.NamespaceURIView();
        if (!IsNamespaceDeclaration(Attribute) && !URI.empty() && !IsRDFNamespace(URI))
            SchemaOf(URI)->LoadProperty(Attribute);
    }
    for (TXmlNode Child = Description.FirstChild(); Child; Child = Child.NextSibling()) {
        const std::string_view URI = Child.NamespaceURIView();
        if (!URI.empty() && IsElement(Child))
            SchemaOf(URI)->LoadProperty(Child);
    }
}

} // namespace Tavo::Exif
