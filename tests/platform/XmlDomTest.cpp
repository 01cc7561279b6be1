#include "platform/XmlDom.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tavo::Platform {
namespace {

bool Load(TXmlDocument& Document, const std::string& Text) {
    return Document.LoadFromBuffer(Text.data(), Text.size());
}

TEST(XmlDomTest, ElementNamesNamespacesAndAttributes) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<?pi data?><a:root xmlns:a='urn:a' xmlns:b='urn:b' b:x='1&amp;2' plain='p'>"
                               "<b:child>text</b:child><other/></a:root>"));
    TXmlNode First = Document.FirstChild();
    EXPECT_EQ(First.NodeType(), ntProcessingInstruction);
    TXmlNode Root = First.NextSibling();
    ASSERT_EQ(Root, Document.DocumentElement());
    EXPECT_EQ(Root.NodeType(), ntElement);
    EXPECT_EQ(Root.NodeName(), "a:root");
    EXPECT_EQ(Root.LocalName(), "root");
    EXPECT_EQ(Root.Prefix(), "a");
    EXPECT_EQ(Root.NamespaceURI(), "urn:a");
    EXPECT_EQ(Root.NodeValue(), "");
    EXPECT_EQ(Root.ChildCount(), 2u);

    // Namespace declarations are not attributes here; the two others are.
    TXmlNamedNodeMap Attributes = Root.Attributes();
    ASSERT_EQ(Attributes.Length(), 2u);
    TXmlNode X = Attributes.Item(0);
    EXPECT_EQ(X.NodeType(), ntAttribute);
    EXPECT_EQ(X.NodeName(), "b:x");
    EXPECT_EQ(X.NamespaceURI(), "urn:b");
    EXPECT_EQ(X.NodeValue(), "1&2");
    // The value is also the attribute's text child.
    ASSERT_TRUE(X.FirstChild());
    EXPECT_EQ(X.FirstChild().NodeType(), ntText);
    EXPECT_EQ(X.FirstChild().NodeValue(), "1&2");
    EXPECT_FALSE(X.NextSibling());
    EXPECT_FALSE(Attributes.Item(2));
    EXPECT_EQ(Attributes.GetNamedItem("plain").NodeValue(), "p");
    EXPECT_FALSE(Attributes.GetNamedItem("x"));
    EXPECT_EQ(Root.GetAttribute("b:x"), "1&2");
    EXPECT_EQ(Root.GetAttributeNS("urn:b", "x"), "1&2");
    EXPECT_EQ(Root.GetAttributeNS("urn:a", "x"), "");
    int Walked = 0;
    for (TXmlNode Attribute : Attributes) {
        EXPECT_EQ(Attribute.NodeType(), ntAttribute);
        ++Walked;
    }
    EXPECT_EQ(Walked, 2);

    TXmlNode Child = Root.FirstChild();
    EXPECT_EQ(Child.NodeName(), "b:child");
    EXPECT_EQ(Child.FirstChild().NodeName(), "#text");
    EXPECT_EQ(Child.FirstChild().NodeValue(), "text");
    TXmlNode Other = Child.NextSibling();
    EXPECT_EQ(Other.NodeName(), "other");
    EXPECT_EQ(Other.Prefix(), "");
    EXPECT_EQ(Other.NamespaceURI(), "");
    EXPECT_FALSE(Other.NextSibling());
    EXPECT_FALSE(Other.FirstChild());
}

// HasName and PrefixView answer what NodeName and Prefix do, without the
// copies: for every node of a document and names that differ in one place.
TEST(XmlDomTest, HasNameAndPrefixViewAgreeWithTheCopies) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<?pi data?><rdf:li xmlns:rdf='urn:r' xmlns:r='urn:r2' rdf:lang='x' li='y'>"
                               "<li/><r:li>t</r:li><rdf:lix/><rd:li xmlns:rd='urn:d'/></rdf:li>"));
    std::vector<TXmlNode> Nodes = {TXmlNode(), Document.FirstChild()};
    const TXmlNode Root = Document.DocumentElement();
    Nodes.push_back(Root);
    for (const TXmlNode Attribute : Root.Attributes())
        Nodes.push_back(Attribute);
    for (TXmlNode Child = Root.FirstChild(); Child; Child = Child.NextSibling()) {
        Nodes.push_back(Child);
        if (Child.FirstChild())
            Nodes.push_back(Child.FirstChild());
    }
    ASSERT_EQ(Nodes.size(), 10u);
    const std::string Names[] = {"",      "li",     "rdf:li", "r:li",    "rdf:lix", "rd:li", "rdf:l",
                                 "rdfli", "rdf:lang", "lang", "#text",   "pi",      ":li",   "rdf:"};
    for (const TXmlNode& Node : Nodes) {
        EXPECT_EQ(Node.PrefixView(), Node.Prefix()) << Node.NodeName();
        int Matched = 0;
        for (const std::string& Name : Names) {
            EXPECT_EQ(Node.HasName(Name), Node.NodeName() == Name) << Node.NodeName() << " / " << Name;
            Matched += Node.HasName(Name) ? 1 : 0;
        }
        EXPECT_EQ(Matched, 1) << Node.NodeName();
    }
}

TEST(XmlDomTest, LayoutWhiteSpaceIsNotAChildButAttributeSpacesStay) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<r>\n  <a v='  '>\n\t</a>\n  <b> x </b>\n</r>"));
    TXmlNode Root = Document.DocumentElement();
    EXPECT_EQ(Root.ChildCount(), 2u);
    TXmlNode A = Root.FirstChild();
    EXPECT_EQ(A.NodeName(), "a");
    EXPECT_FALSE(A.FirstChild());
    EXPECT_EQ(A.GetAttribute("v"), "  ");
    EXPECT_EQ(A.NextSibling().FirstChild().NodeValue(), " x ");
}

TEST(XmlDomTest, CDataReadsAsText) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<r><![CDATA[a<b]]></r>"));
    TXmlNode Text = Document.DocumentElement().FirstChild();
    EXPECT_EQ(Text.NodeType(), ntText);
    EXPECT_EQ(Text.NodeValue(), "a<b");
}

TEST(XmlDomTest, NullNodeAnswersEmpty) {
    TXmlNode Null;
    EXPECT_FALSE(Null);
    EXPECT_EQ(Null.NodeType(), ntNone);
    EXPECT_EQ(Null.NodeName(), "");
    EXPECT_FALSE(Null.FirstChild());
    EXPECT_EQ(Null.Attributes().Length(), 0u);
    EXPECT_EQ(Null.GetAttribute("a"), "");
}

TEST(XmlDomTest, RefusesBadAndUnsafeDocumentsSilently) {
    const std::string Cases[] = {
        "",
        "<r>",
        "<r></s>",
        "<a:r/>",
        "<r>&undeclared;</r>",
        "<r/><r/>",
        "<!DOCTYPE r><r/>",
        "<!DOCTYPE r SYSTEM 'http://127.0.0.1/x.dtd'><r/>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><r>&b;</r>",
        "<!DOCTYPE r [<!ATTLIST r x CDATA 'default'>]><r/>",
        std::string("<r>\xC3\x28</r>"),
    };
    for (const std::string& Text : Cases) {
        SCOPED_TRACE(Text);
        TXmlDocument Document;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Load(Document, Text));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(Document.Loaded());
        EXPECT_FALSE(Document.FirstChild());
        EXPECT_EQ(Document.Xml(), "");
    }
}

TEST(XmlDomTest, ReloadReplacesTheDocumentAndFailureEmptiesIt) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<a/>"));
    ASSERT_TRUE(Load(Document, "<b/>"));
    EXPECT_EQ(Document.DocumentElement().NodeName(), "b");
    EXPECT_FALSE(Load(Document, "<b>"));
    EXPECT_FALSE(Document.DocumentElement());
}

TEST(XmlDomTest, SerialisesAsUtf8) {
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, "<r a='&lt;'>\xC3\xA9<x/></r>"));
    const std::string Xml = Document.Xml();
    EXPECT_NE(Xml.find("<r a=\"&lt;\">\xC3\xA9<x/></r>"), std::string::npos) << Xml;
    // The serialisation parses back to the same structure.
    TXmlDocument Again;
    ASSERT_TRUE(Load(Again, Xml));
    EXPECT_EQ(Again.DocumentElement().GetAttribute("a"), "<");
}

TEST(XmlDomTest, DetectsUtf16FromItsByteOrderMark) {
    const std::string Text("\xFF\xFE<\0r\0/\0>\0", 10);
    TXmlDocument Document;
    ASSERT_TRUE(Load(Document, Text));
    EXPECT_EQ(Document.DocumentElement().NodeName(), "r");
}

} // namespace
} // namespace Tavo::Platform
