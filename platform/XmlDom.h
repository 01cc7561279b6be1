// A small namespace-aware XML DOM over libxml2: a document loaded from a
// memory buffer and read-only node handles with the DOM operations the XMP
// reader walks (node type, names, namespace, value, children, attributes).
//
// Parsing is locked down: no network access, no entity substitution, no DTD
// loading, and any document that carries a document type declaration
// (internal or external subset) is refused. Errors never reach stderr.
#pragma once

#include "platform/Export.h"
TAVO_API_BEGIN

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

namespace Tavo::Platform {

// DOM node types (the DOM Level 1 numbering).
enum TXmlNodeType : int {
    ntNone = 0,
    ntElement = 1,
    ntAttribute = 2,
    ntText = 3,
    ntCData = 4,
    ntEntityReference = 5,
    ntProcessingInstruction = 7,
    ntComment = 8,
    ntDocument = 9,
    ntOther = 99,
};

class TXmlNamedNodeMap;

// A handle on a node of a TXmlDocument; valid while the document lives and is
// not reloaded. A default-constructed handle is the null node ("nil"), on
// which every query answers an empty result.
//
// As in the DOM standard, an attribute's value appears as its text child.
// Text nodes that hold nothing but white space in element content are not
// reported as children (like a DOM that does not preserve white space), so a
// layout of line breaks and indents never counts as a value.
class TXmlNode {
public:
    TXmlNode() = default;
    explicit TXmlNode(_xmlNode* Node) : FNode(Node) {}

    explicit operator bool() const { return FNode != nullptr; }
    friend bool operator==(const TXmlNode& A, const TXmlNode& B) { return A.FNode == B.FNode; }

    TXmlNodeType NodeType() const;
    // The qualified name: "prefix:local" or "local"; "#text", "#comment"...
    // for nodes without a name of their own.
    std::string NodeName() const;
    // NodeName() == Name, without a copy of the name.
    bool HasName(std::string_view Name) const;
    std::string LocalName() const;
    std::string Prefix() const;
    std::string NamespaceURI() const;
    // The same without a copy; valid while the document lives.
    std::string_view PrefixView() const;
    std::string_view NamespaceURIView() const;
    // Text of text, comment and processing-instruction nodes; an attribute's
    // value; empty for elements and documents.
    std::string NodeValue() const;

    TXmlNode FirstChild() const;
    // Null for attributes, as in the DOM; walk them through Attributes().
    TXmlNode NextSibling() const;
    std::size_t ChildCount() const;

    // The attributes of an element (an empty map for other nodes). The map
    // holds the attributes proper; namespace declarations are not in it.
    TXmlNamedNodeMap Attributes() const;
    // The value of the attribute with this qualified name, or empty.
    std::string GetAttribute(std::string_view Name) const;
    // The value of the attribute with this namespace and local name, or empty.
    std::string GetAttributeNS(std::string_view NamespaceURI, std::string_view LocalName) const;

    // An element and everything in it as UTF-8 text that stands on its own
    // where the namespaces of InScope (prefix, URI) are declared around it:
    // the other namespaces it uses that were declared further out are
    // declared on it. Empty for nodes that are not elements.
    using TNamespaceDeclarations = std::vector<std::pair<std::string, std::string>>;
    std::string OuterXml(const TNamespaceDeclarations& InScope = {}) const;

private:
    _xmlNode* FNode = nullptr;
};

// The attributes of one element, in document order.
class TXmlNamedNodeMap {
public:
    TXmlNamedNodeMap() = default;
    explicit TXmlNamedNodeMap(_xmlNode* Element) : FElement(Element) {}

    std::size_t Length() const;
    // The attribute at Index, or the null node when Index is out of range.
    TXmlNode Item(std::size_t Index) const;
    // The attribute whose qualified name is Name, or the null node.
    TXmlNode GetNamedItem(std::string_view Name) const;

    // Walks the attributes in order (Item(I) in a loop would be quadratic).
    class TIterator {
    public:
        explicit TIterator(_xmlNode* Attribute) : FAttribute(Attribute) {}
        TXmlNode operator*() const { return TXmlNode(FAttribute); }
        TIterator& operator++();
        bool operator!=(const TIterator& Other) const { return FAttribute != Other.FAttribute; }

    private:
        _xmlNode* FAttribute;
    };
    TIterator begin() const;
    TIterator end() const { return TIterator(nullptr); }

private:
    _xmlNode* FElement = nullptr;
};

class TXmlDocument {
public:
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Parses Size bytes (encoding detected from a byte-order mark or the XML
    // declaration, UTF-8 otherwise). Answers false, and leaves the document
    // empty, when the text is not well-formed or carries a document type
    // declaration, or when it is not namespace-well-formed (an undeclared
    // prefix). Never raises for bad input.
    bool LoadFromBuffer(const void* Data, std::size_t Size);
    bool Loaded() const { return FDoc != nullptr; }

    // The top-level nodes (processing instructions, comments, the root element).
    TXmlNode FirstChild() const;
    TXmlNode DocumentElement() const;

    // The whole document serialised as UTF-8 text; empty when nothing is loaded.
    std::string Xml() const;

private:
    struct TDocDeleter {
        void operator()(_xmlDoc* Doc) const;
    };
    std::unique_ptr<_xmlDoc, TDocDeleter> FDoc;
};

} // namespace Tavo::Platform

TAVO_API_END
