// Reading packet text (RDF/XML) into the model through the XML DOM.
#include "exif/Tavo.Exif.XMPUtils.h"

#include <algorithm>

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
    return Attribute.Prefix() == "xmlns" || Attribute.NamespaceURI() == XmlnsNamespace;
}

// xml:lang qualifies the element's value (the items of a language
// alternative carry it); it is never a field of a structure.
bool IsPropertyAttribute(const TXmlNode& Attribute) {
    return !IsNamespaceDeclaration(Attribute) && Attribute.NodeName() != "xml:lang";
}

bool HasPropertyAttributes(const TXmlNode& Node) {
    for (const TXmlNode Attribute : Node.Attributes())
        if (IsPropertyAttribute(Attribute))
            return true;
    return false;
}

TXMPPropertyKind KindOfContainer(const std::string& QualifiedName) {
    if (QualifiedName == "rdf:Alt")
        return xpAltArray;
    if (QualifiedName == "rdf:Bag")
        return xpBagArray;
    if (QualifiedName == "rdf:Seq")
        return xpSeqArray;
    if (QualifiedName == "rdf:Description")
        return xpStructure;
    return xpSimple;
}

// Which element children of a container are its items.
bool IsItemOf(TXMPPropertyKind Kind, const TXmlNode& Child) {
    if (!IsElement(Child))
        return false;
    if (Kind == xpStructure)
        return true;
    if (Child.NodeName() != "rdf:li")
        return false;
    // A language alternative only knows items by their language.
    return Kind != xpAltArray || static_cast<bool>(Child.Attributes().GetNamedItem("xml:lang"));
}

// The packet root: an element with the local name "RDF" at the top, or the
// "rdf:RDF" child of an x:xmpmeta (older files: x:xapmeta) wrapper.
TXmlNode FindRDFElement(const Platform::TXmlDocument& Document) {
    for (TXmlNode Node = Document.FirstChild(); Node; Node = Node.NextSibling()) {
        if (!IsElement(Node))
            continue;
        const std::string Local = Node.LocalName();
        if (Local == "RDF")
            return Node;
        if (Local != "xmpmeta" && Local != "xapmeta")
            continue;
        for (TXmlNode Child = Node.FirstChild(); Child; Child = Child.NextSibling())
            if (IsElement(Child) && Child.NodeName() == "rdf:RDF")
                return Child;
        return {};
    }
    return {};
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
    std::replace(Text.begin(), Text.end(), '\0', ' ');
    return Text;
}

} // namespace

// ---------------------------------------------------------------- TXMPProperty from a node

void TXMPProperty::LoadFromNode(TXmlNode Node) {
    const bool IsResource = IsElement(Node) && Node.GetAttributeNS(RDFNamespace(), "parseType") == "Resource";
    TXmlNode ValueNode;
    if (IsResource) {
        FKind = xpStructure;
        ValueNode = Node;
    } else {
        // The first element child says what the property holds; before it,
        // the last text child is the value.
        for (TXmlNode Child = Node.FirstChild(); Child; Child = Child.NextSibling()) {
            if (Child.NodeType() == Platform::ntText) {
                ValueNode = Child;
            } else if (IsElement(Child)) {
                ValueNode = Child;
                FKind = KindOfContainer(Child.NodeName());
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
        if (FNamespaceInfo.UpdatePrefixAndURI(Node.Prefix(), Node.NamespaceURI()))
            FNamespaceInherited = false;
    }

    if (SupportsSubProperties(FKind))
        LoadSubProperties(ValueNode, IsResource);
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
    const std::string Text = ReadPacketText(Stream);
    Platform::TXmlDocument Document;
    if (!Document.LoadFromBuffer(Text.data(), Text.size()))
        return false;
    const TXmlNode RDF = FindRDFElement(Document);
    if (!RDF)
        return false;
    Clear(true);
    // Text that starts as a packet is kept as it stands, so that an unchanged
    // packet is written back byte for byte. Other text (a bare x:xmpmeta or
    // rdf:RDF) is written from the model in the packet wrapper, which readers
    // (this one among them) look for to tell an XMP segment.
    if (Text.starts_with(XPacketStart))
        FRawXMLCache = Text;
    else
        FRawXMLCache.clear();
    ReadDescriptions(RDF);
    Changed(false);
    return true;
}

void TXMPPacket::ReadDescriptions(TXmlNode RDF) {
    for (TXmlNode Child = RDF.FirstChild(); Child; Child = Child.NextSibling())
        if (IsElement(Child) && IsRDFNamespace(Child.NamespaceURI()) &&
            Platform::SameText(Child.NodeName(), "rdf:Description"))
            ReadDescription(Child);
}

void TXMPPacket::ReadDescription(TXmlNode Description) {
    if (FAboutAttributeValue.empty()) {
        FAboutAttributeValue = Description.GetAttributeNS(RDFNamespace(), "about");
        if (FAboutAttributeValue.empty())
            FAboutAttributeValue = Description.GetAttribute("about");
    }
    // Simple properties may be written as attributes of the description.
    for (const TXmlNode Attribute : Description.Attributes()) {
        const std::string URI = Attribute.NamespaceURI();
        if (!IsNamespaceDeclaration(Attribute) && !URI.empty() && !IsRDFNamespace(URI))
            FindOrAddSchema(URI)->LoadProperty(Attribute);
    }
    for (TXmlNode Child = Description.FirstChild(); Child; Child = Child.NextSibling()) {
        const std::string URI = Child.NamespaceURI();
        if (!URI.empty() && IsElement(Child))
            FindOrAddSchema(URI)->LoadProperty(Child);
    }
}

} // namespace Tavo::Exif
