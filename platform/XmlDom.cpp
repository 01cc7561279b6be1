#include "platform/XmlDom.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlerror.h>

namespace Tavo::Platform {

namespace {

std::string FromXmlChar(const xmlChar* Text) {
    return Text != nullptr ? reinterpret_cast<const char*>(Text) : "";
}

std::string_view ViewOfXmlChar(const xmlChar* Text) {
    return Text != nullptr ? std::string_view(reinterpret_cast<const char*>(Text)) : std::string_view();
}

bool IsAttribute(const xmlNode* Node) {
    return Node->type == XML_ATTRIBUTE_NODE;
}

// libxml2 hands out attributes as xmlAttr; they share the leading fields with
// xmlNode, but we only read them through their own type.
const xmlAttr* AsAttribute(const xmlNode* Node) {
    return reinterpret_cast<const xmlAttr*>(Node);
}
xmlNode* AsNode(xmlAttr* Attribute) {
    return reinterpret_cast<xmlNode*>(Attribute);
}

const xmlNs* NamespaceOf(const xmlNode* Node) {
    if (IsAttribute(Node))
        return AsAttribute(Node)->ns;
    if (Node->type == XML_ELEMENT_NODE)
        return Node->ns;
    return nullptr;
}

bool IsBlank(const xmlChar* Text) {
    if (Text == nullptr)
        return true;
    for (; *Text != 0; ++Text)
        if (*Text != ' ' && *Text != '\t' && *Text != '\r' && *Text != '\n')
            return false;
    return true;
}

// White space between elements is layout, not content: such text nodes are
// hidden from the walk. Attribute values keep every character.
bool IsIgnorableWhiteSpace(const xmlNode* Node) {
    return Node->type == XML_TEXT_NODE && Node->parent != nullptr && Node->parent->type == XML_ELEMENT_NODE &&
           IsBlank(Node->content);
}

xmlNode* SkipIgnorable(xmlNode* Node) {
    while (Node != nullptr && IsIgnorableWhiteSpace(Node))
        Node = Node->next;
    return Node;
}

xmlNode* FirstChildOf(const xmlNode* Node) {
    return SkipIgnorable(IsAttribute(Node) ? AsAttribute(Node)->children : Node->children);
}

xmlNode* NextSiblingOf(const xmlNode* Node) {
    return IsAttribute(Node) ? nullptr : SkipIgnorable(Node->next);
}

xmlAttr* FirstAttributeOf(const xmlNode* Node) {
    return Node != nullptr && Node->type == XML_ELEMENT_NODE ? Node->properties : nullptr;
}

std::string QualifiedName(const xmlNode* Node) {
    const xmlNs* Ns = NamespaceOf(Node);
    std::string Name = FromXmlChar(Node->name);
    if (Ns != nullptr && Ns->prefix != nullptr)
        return FromXmlChar(Ns->prefix) + ":" + Name;
    return Name;
}

// QualifiedName(Node) == Name, without building the name: readers ask this
// of every node and attribute.
bool HasQualifiedName(const xmlNode* Node, std::string_view Name) {
    const xmlNs* Ns = NamespaceOf(Node);
    const std::string_view Local = ViewOfXmlChar(Node->name);
    if (Ns == nullptr || Ns->prefix == nullptr)
        return Local == Name;
    const std::string_view Prefix = ViewOfXmlChar(Ns->prefix);
    return Name.size() == Prefix.size() + 1 + Local.size() && Name.starts_with(Prefix) &&
           Name[Prefix.size()] == ':' && Name.ends_with(Local);
}

// ---------------------------------------------------------------- parsing

void IgnoreStructuredError(void*, xmlErrorPtr) {}
void IgnoreError(void*, const char*, ...) {}

// Called for any <!DOCTYPE ...>, with or without an internal subset. A
// packet never needs one, and a DTD is where entity bombs and external
// entities live, so the parse is stopped here and the document refused.
void RefuseDocumentType(void* Context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* Parser = static_cast<xmlParserCtxtPtr>(Context);
    Parser->wellFormed = 0;
    xmlStopParser(Parser);
}

// libxml2 builds its global tables (character classes, encoding handlers)
// on first use. Doing that once, before any parse, lets documents be parsed
// on several threads at the same time.
void InitialiseLibXml() {
    static std::once_flag Once;
    std::call_once(Once, xmlInitParser);
}

struct TParserDeleter {
    void operator()(xmlParserCtxt* Parser) const { xmlFreeParserCtxt(Parser); }
};

// XML_PARSE_COMPACT keeps short texts inside their node instead of a block
// of their own; it forbids changing the tree afterwards, and nothing here
// does: a document is only read, and copied into new documents to be written.
constexpr int ParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;

void SilenceAndGuard(xmlParserCtxt& Parser) {
    xmlCtxtUseOptions(&Parser, ParseOptions);
    // Options are applied first: they reset some of the handlers set here.
    Parser.sax->serror = IgnoreStructuredError;
    Parser.sax->error = IgnoreError;
    Parser.sax->warning = IgnoreError;
    Parser.sax->fatalError = IgnoreError;
    Parser.sax->internalSubset = RefuseDocumentType;
    Parser.sax->externalSubset = RefuseDocumentType;
    Parser.vctxt.error = IgnoreError;
    Parser.vctxt.warning = IgnoreError;
}

} // namespace

// ---------------------------------------------------------------- TXmlNode

TXmlNodeType TXmlNode::NodeType() const {
    if (FNode == nullptr)
        return ntNone;
    switch (FNode->type) {
    case XML_ELEMENT_NODE:
        return ntElement;
    case XML_ATTRIBUTE_NODE:
        return ntAttribute;
    case XML_TEXT_NODE:
        return ntText;
    case XML_CDATA_SECTION_NODE:
        return ntCData;
    case XML_ENTITY_REF_NODE:
        return ntEntityReference;
    case XML_PI_NODE:
        return ntProcessingInstruction;
    case XML_COMMENT_NODE:
        return ntComment;
    case XML_DOCUMENT_NODE:
        return ntDocument;
    default:
        return ntOther;
    }
}

std::string TXmlNode::NodeName() const {
    switch (NodeType()) {
    case ntNone:
        return "";
    case ntElement:
    case ntAttribute:
        return QualifiedName(FNode);
    case ntText:
        return "#text";
    case ntCData:
        return "#cdata-section";
    case ntComment:
        return "#comment";
    case ntDocument:
        return "#document";
    default:
        return FromXmlChar(FNode->name);
    }
}

bool TXmlNode::HasName(std::string_view Name) const {
    const TXmlNodeType Type = NodeType();
    return Type == ntElement || Type == ntAttribute ? HasQualifiedName(FNode, Name) : NodeName() == Name;
}

std::string TXmlNode::LocalName() const {
    const TXmlNodeType Type = NodeType();
    return Type == ntElement || Type == ntAttribute ? FromXmlChar(FNode->name) : "";
}

std::string TXmlNode::Prefix() const {
    const xmlNs* Ns = FNode != nullptr ? NamespaceOf(FNode) : nullptr;
    return Ns != nullptr ? FromXmlChar(Ns->prefix) : "";
}

std::string_view TXmlNode::PrefixView() const {
    const xmlNs* Ns = FNode != nullptr ? NamespaceOf(FNode) : nullptr;
    return Ns != nullptr ? ViewOfXmlChar(Ns->prefix) : std::string_view();
}

std::string TXmlNode::NamespaceURI() const {
    return std::string(NamespaceURIView());
}

std::string_view TXmlNode::NamespaceURIView() const {
    const xmlNs* Ns = FNode != nullptr ? NamespaceOf(FNode) : nullptr;
    return Ns != nullptr && Ns->href != nullptr ? std::string_view(reinterpret_cast<const char*>(Ns->href))
                                                : std::string_view();
}

std::string TXmlNode::NodeValue() const {
    switch (NodeType()) {
    case ntText:
    case ntCData:
    case ntComment:
    case ntProcessingInstruction:
        return FromXmlChar(FNode->content);
    case ntAttribute: {
        std::unique_ptr<xmlChar, decltype(xmlFree)> Value(xmlNodeGetContent(FNode), xmlFree);
        return FromXmlChar(Value.get());
    }
    default:
        return "";
    }
}

TXmlNode TXmlNode::FirstChild() const {
    return TXmlNode(FNode != nullptr ? FirstChildOf(FNode) : nullptr);
}

TXmlNode TXmlNode::NextSibling() const {
    return TXmlNode(FNode != nullptr ? NextSiblingOf(FNode) : nullptr);
}

std::size_t TXmlNode::ChildCount() const {
    std::size_t Count = 0;
    for (TXmlNode Child = FirstChild(); Child; Child = Child.NextSibling())
        ++Count;
    return Count;
}

TXmlNamedNodeMap TXmlNode::Attributes() const {
    return TXmlNamedNodeMap(NodeType() == ntElement ? FNode : nullptr);
}

std::string TXmlNode::GetAttribute(std::string_view Name) const {
    return Attributes().GetNamedItem(Name).NodeValue();
}

std::string TXmlNode::GetAttributeNS(std::string_view NamespaceURI, std::string_view LocalName) const {
    for (xmlAttr* Attribute = FirstAttributeOf(FNode); Attribute != nullptr; Attribute = Attribute->next) {
        TXmlNode Node(AsNode(Attribute));
        if (ViewOfXmlChar(Attribute->name) == LocalName && Node.NamespaceURIView() == NamespaceURI)
            return Node.NodeValue();
    }
    return "";
}

// ---------------------------------------------------------------- TXmlNamedNodeMap

std::size_t TXmlNamedNodeMap::Length() const {
    std::size_t Count = 0;
    for (xmlAttr* Attribute = FirstAttributeOf(FElement); Attribute != nullptr; Attribute = Attribute->next)
        ++Count;
    return Count;
}

TXmlNode TXmlNamedNodeMap::Item(std::size_t Index) const {
    xmlAttr* Attribute = FirstAttributeOf(FElement);
    for (; Attribute != nullptr && Index > 0; --Index)
        Attribute = Attribute->next;
    return TXmlNode(Attribute != nullptr ? AsNode(Attribute) : nullptr);
}

TXmlNamedNodeMap::TIterator& TXmlNamedNodeMap::TIterator::operator++() {
    FAttribute = AsNode(AsAttribute(FAttribute)->next);
    return *this;
}

TXmlNamedNodeMap::TIterator TXmlNamedNodeMap::begin() const {
    return TIterator(AsNode(FirstAttributeOf(FElement)));
}

TXmlNode TXmlNamedNodeMap::GetNamedItem(std::string_view Name) const {
    for (xmlAttr* Attribute = FirstAttributeOf(FElement); Attribute != nullptr; Attribute = Attribute->next)
        if (HasQualifiedName(AsNode(Attribute), Name))
            return TXmlNode(AsNode(Attribute));
    return TXmlNode();
}

// ---------------------------------------------------------------- TXmlDocument

void TXmlDocument::TDocDeleter::operator()(_xmlDoc* Doc) const {
    xmlFreeDoc(Doc);
}

TXmlDocument::TXmlDocument() = default;
TXmlDocument::~TXmlDocument() = default;

bool TXmlDocument::LoadFromBuffer(const void* Data, std::size_t Size) {
    FDoc.reset();
    if (Size > static_cast<std::size_t>(INT_MAX))
        return false;
    InitialiseLibXml();
    // libxml2 wants a non-null buffer even for no bytes.
    const char* Bytes = Size > 0 ? static_cast<const char*>(Data) : "";
    std::unique_ptr<xmlParserCtxt, TParserDeleter> Parser(
        xmlCreateMemoryParserCtxt(Bytes, static_cast<int>(Size)));
    if (!Parser)
        return false;
    SilenceAndGuard(*Parser);
    xmlParseDocument(Parser.get());
    std::unique_ptr<_xmlDoc, TDocDeleter> Doc(Parser->myDoc);
    Parser->myDoc = nullptr;
    const bool Refused = !Parser->wellFormed || !Parser->nsWellFormed || !Doc || Doc->intSubset != nullptr ||
                         Doc->extSubset != nullptr;
    if (Refused)
        return false;
    FDoc = std::move(Doc);
    return true;
}

TXmlNode TXmlDocument::FirstChild() const {
    return TXmlNode(FDoc ? FDoc->children : nullptr);
}

TXmlNode TXmlDocument::DocumentElement() const {
    return TXmlNode(FDoc ? xmlDocGetRootElement(FDoc.get()) : nullptr);
}

std::string TXmlNode::OuterXml(const TNamespaceDeclarations& InScope) const {
    if (FNode == nullptr || FNode->type != XML_ELEMENT_NODE)
        return "";
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> Doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
    if (!Doc)
        throw std::bad_alloc();
    // Copied into a document of its own, the element declares every
    // namespace of its ancestors that it or its content uses. Those that
    // InScope declares move to a stand-in for the place it will be written,
    // so the text leaves them out.
    xmlNode* Place = xmlNewDocNode(Doc.get(), nullptr, BAD_CAST "place", nullptr);
    if (Place == nullptr)
        throw std::bad_alloc();
    xmlDocSetRootElement(Doc.get(), Place);
    xmlNode* Copy = xmlDocCopyNode(FNode, Doc.get(), 1);
    if (Copy == nullptr)
        throw std::bad_alloc();
    xmlAddChild(Place, Copy);
    xmlNs** Link = &Copy->nsDef;
    while (*Link != nullptr) {
        xmlNs* Declaration = *Link;
        const std::pair<std::string, std::string> Binding{FromXmlChar(Declaration->prefix),
                                                          FromXmlChar(Declaration->href)};
        if (std::find(InScope.begin(), InScope.end(), Binding) == InScope.end()) {
            Link = &Declaration->next;
            continue;
        }
        *Link = Declaration->next;
        Declaration->next = Place->nsDef;
        Place->nsDef = Declaration;
    }
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> Buffer(xmlBufferCreate(), xmlBufferFree);
    if (!Buffer)
        throw std::bad_alloc();
    std::unique_ptr<xmlSaveCtxt, decltype(&xmlSaveClose)> Saver(
        xmlSaveToBuffer(Buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML), xmlSaveClose);
    if (!Saver)
        throw std::bad_alloc();
    xmlSaveTree(Saver.get(), Copy);
    xmlSaveFlush(Saver.get());
    Saver.reset();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(Buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(Buffer.get())));
}

std::string TXmlDocument::Xml() const {
    if (!FDoc)
        return "";
    xmlChar* Text = nullptr;
    int Size = 0;
    xmlDocDumpMemoryEnc(FDoc.get(), &Text, &Size, "UTF-8");
    std::unique_ptr<xmlChar, decltype(xmlFree)> Owned(Text, xmlFree);
    return Text != nullptr && Size > 0
               ? std::string(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(Size))
               : std::string();
}

} // namespace Tavo::Platform
