// The XMP model: namespaces, properties, schemas, the packet's lifecycle and
// the updates under the write policy.
#include "exif/Tavo.Exif.XMPUtils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "exif/Tavo.Exif.Consts.h"

namespace Tavo::Exif {
namespace {

using Test::B;

// Both URIs are written out here instead of being read from the known-namespace table, so
// comparing the two checks the table against an independent text.
const std::string DC = "http://purl.org/dc/elements/1.1/";
const std::string TIFF = "http://ns.adobe.com/tiff/1.0/";

// A metadata block over fixed bytes.
std::shared_ptr<TMetadataBlock> BlockOf(std::string_view Bytes) {
    auto Block = std::make_shared<TMetadataBlock>();
    Block->Data().WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    // Writing leaves the position behind the last byte; the rewind lets a reader of the block
    // start at its first byte.
    Block->Data().SetPosition(0);
    return Block;
}

// Returns exactly what SaveToStream writes. Tests use it to look at a packet whose block is still
// pending, because asking for SchemaCount would parse that block.
std::string SaveText(TXMPPacket& Packet) {
    Platform::TMemoryStream Stream;
    Packet.SaveToStream(Stream);
    return std::string(reinterpret_cast<const char*>(Stream.Memory()),
                       static_cast<std::size_t>(Stream.Size()));
}

// Reads the items one by one, so empty items, their number and their order stay visible. ReadValue
// on the array itself would join them into one text.
std::vector<std::string> ItemValues(TXMPProperty& Property) {
    std::vector<std::string> Values;
    for (TXMPProperty& Item : Property)
        Values.push_back(Item.ReadValue());
    return Values;
}

// One Dublin Core schema holding one property, format, given as an attribute. The single quotes
// matter: the packet writer uses double quotes, so output equal to this text must be the original
// bytes and not a regenerated packet.
const std::string SmallPacket = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                                "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                                "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                                "dc:format='image/jpeg'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

// ---------------------------------------------------------------- known namespaces

TEST(XMPNamespaceTest, TableGivesURIsAndPrefixes) {
    EXPECT_EQ(KnownXMPNamespaceURI(xsRDF), "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    EXPECT_EQ(KnownXMPNamespaceURI(xsColorant), "http://ns.adobe.com/xap/1.0/g");
    EXPECT_EQ(KnownXMPNamespaceURI(xsIPTC), "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/");
    EXPECT_EQ(KnownXMPNamespaceURI(xsMicrosoftPhoto), "http://ns.microsoft.com/photo/1.0");
    EXPECT_EQ(KnownXMPNamespaceURI(xsDublinCore), DC);
    EXPECT_EQ(KnownXMPNamespacePrefix(xsXMPBasic), "xmp");
    EXPECT_EQ(KnownXMPNamespacePrefix(xsXMPRights), "xmpRights");
    EXPECT_EQ(KnownXMPNamespacePrefix(xsIPTC), "Iptc4xmpCore");
    // The APP1 signature is the XMP Basic URI and a zero byte.
    EXPECT_EQ(KnownXMPNamespaceURI(xsXMPBasic) + '\0', XMPSignature);
    // A value without a table entry raises an assertion failure in both lookups; neither returns
    // an empty text for it.
    EXPECT_THROW(KnownXMPNamespaceURI(xsNone), Platform::EAssertionFailed);
    EXPECT_THROW(KnownXMPNamespacePrefix(static_cast<TXMPKnownNamespace>(25)), Platform::EAssertionFailed);
}

TEST(XMPNamespaceTest, EveryURIIsFoundAgainInAnyCase) {
    // The walk relies on the enumerators from xsRDF to xsXMPRights being consecutive. A namespace
    // added outside these two bounds would not be checked here.
    for (int V = xsRDF; V <= xsXMPRights; ++V) {
        const auto Value = static_cast<TXMPKnownNamespace>(V);
        TXMPKnownNamespace Found = xsNone;
        EXPECT_TRUE(FindKnownXMPNamespace(KnownXMPNamespaceURI(Value), Found)) << V;
        EXPECT_EQ(Found, Value);
        EXPECT_TRUE(FindKnownXMPNamespace(Platform::UpperCase(KnownXMPNamespaceURI(Value)), Found)) << V;
        EXPECT_EQ(Found, Value);
    }
    // Found starts with a real namespace to prove that a failed search resets it to xsNone. The
    // URI is the colorant one plus a slash, so matching covers the whole text and does not stop at
    // a common beginning.
    TXMPKnownNamespace Found = xsDublinCore;
    EXPECT_FALSE(FindKnownXMPNamespace("http://ns.adobe.com/xap/1.0/g/", Found));
    EXPECT_EQ(Found, xsNone);
    EXPECT_FALSE(FindKnownXMPNamespace("", Found));
}

TEST(XMPNamespaceTest, PreferredPrefixAndURIRules) {
    TXMPNamespaceInfo Known(xsTIFF);
    EXPECT_EQ(Known.PreferredPrefix(), "tiff");
    EXPECT_EQ(Known.URI(), TIFF);
    int Changes = 0;
    Known.SetOnChange([&](TObject*) { ++Changes; });
    // "tiff" is already in effect through the table, so setting it is no change and sends no
    // notification. Only the different prefix "t" does.
    Known.SetPreferredPrefix("tiff");
    EXPECT_EQ(Changes, 0);
    Known.SetPreferredPrefix("t");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Known.PreferredPrefix(), "t");

    TXMPNamespaceInfo Custom("", "urn:x");
    EXPECT_EQ(Custom.PreferredPrefix(), "");
    EXPECT_EQ(Custom.KnownNamespace(), xsNone);
    EXPECT_EQ(Custom.URI(), "urn:x");

    // Switching to a known URI with its own prefix drops the custom texts.
    EXPECT_TRUE(Custom.UpdatePrefixAndURI("dc", Platform::UpperCase(DC)));
    EXPECT_EQ(Custom.KnownNamespace(), xsDublinCore);
    EXPECT_EQ(Custom.URI(), DC);
    EXPECT_EQ(Custom.PreferredPrefix(), "dc");
    // The result tells whether anything changed: the same prefix and URI give false. A known URI
    // with another prefix gives true and keeps the known namespace, with "d" overriding the
    // table's "dc".
    EXPECT_FALSE(Custom.UpdatePrefixAndURI("dc", DC));
    EXPECT_TRUE(Custom.UpdatePrefixAndURI("d", DC));
    EXPECT_EQ(Custom.PreferredPrefix(), "d");
    EXPECT_TRUE(Custom.UpdatePrefixAndURI("y", "urn:y"));
    EXPECT_EQ(Custom.KnownNamespace(), xsNone);
    EXPECT_EQ(Custom.URI(), "urn:y");

    TXMPNamespaceInfo Copy(xsExif);
    int CopyChanges = 0;
    Copy.SetOnChange([&](TObject*) { ++CopyChanges; });
    // Assign replaces both the URI and the prefix, yet listeners hear of it once. The handler of
    // the target stays in place, since it is the one that counts.
    Copy.Assign(&Custom);
    EXPECT_EQ(CopyChanges, 1);
    EXPECT_EQ(Copy.URI(), "urn:y");
    EXPECT_EQ(Copy.PreferredPrefix(), "y");
    Platform::TStringList NotAnInfo;
    EXPECT_THROW(Copy.Assign(&NotAnInfo), Platform::EConvertError);
}

// ---------------------------------------------------------------- properties

class XMPPropertyTest : public testing::Test {
protected:
    // Packet must be declared before Schema, because the initializer of Schema calls it. The
    // handler is installed later, in SetUp, so adding the schema is not counted in Changes.
    TXMPPacket Packet;
    TXMPSchema* Schema = Packet.FindOrAddSchema(DC);
    int Changes = 0;

    void SetUp() override {
        Packet.SetOnChange([this](TObject* Sender) {
            EXPECT_EQ(Sender, &Packet);
            ++Changes;
        });
    }

    // Appends a new property named "P" on each call, so a test can hold several of that name at
    // once. Changes is reset last, which keeps the setup edits out of the counts a test checks.
    // Pointers from earlier calls are still used after later ones, so adding a property must not
    // move the existing ones.
    TXMPProperty* Make(TXMPPropertyKind Kind) {
        TXMPProperty* Property = Schema->AddProperty("P");
        Property->SetKind(Kind);
        Changes = 0;
        return Property;
    }
};

TEST_F(XMPPropertyTest, ArrayValuesSplitAtCommasAndSemicolons) {
    // A separator ends an item, so "a," gives one item and not two, while ",a" starts with an
    // empty one and "a;b,,c" has an empty one in third place. Spaces around items are kept, and an
    // empty text gives no items.
    struct {
        const char* Text;
        std::vector<std::string> Items;
    } Cases[] = {
        {"a;b,,c", {"a", "b", "", "c"}}, {"a,", {"a"}}, {",a", {"", "a"}},
        {" a , b", {" a ", " b"}},       {"", {}},
    };
    for (TXMPPropertyKind Kind : {xpBagArray, xpSeqArray}) {
        TXMPProperty* Bag = Make(Kind);
        for (const auto& Case : Cases) {
            SCOPED_TRACE(Case.Text);
            // Six items are written first, more than any case has, so items left over from the
            // previous value would show up in the comparison.
            Bag->WriteValue("x,y,z,w,v,u");
            Bag->WriteValue(Case.Text);
            EXPECT_EQ(ItemValues(*Bag), Case.Items);
            for (TXMPProperty& Item : *Bag)
                EXPECT_EQ(Item.Name(), "");
        }
    }
}

TEST_F(XMPPropertyTest, ArrayReadsJoinItemsWithCommas) {
    TXMPProperty* Bag = Make(xpBagArray);
    // An array without items gives the caller's default.
    EXPECT_EQ(Bag->ReadValue("none"), "none");
    Bag->WriteValue("one");
    EXPECT_EQ(Bag->ReadValue("d"), "one");
    // The separator written is not remembered: "a;;c" is stored as three items and read back as
    // "a,,c".
    Bag->WriteValue("a;;c");
    EXPECT_EQ(Bag->ReadValue("d"), "a,,c");
    Bag->SubProperties(0)->WriteValue("");
    EXPECT_EQ(Bag->ReadValue("d"), ",,c");
    // One item remains and it is empty, so the joined text is empty and the default is returned.
    // The default therefore depends on the joined text, not on the number of items.
    Bag->SetSubPropertyCount(1);
    EXPECT_EQ(Bag->ReadValue("d"), "d");
}

TEST_F(XMPPropertyTest, ReadingAnAlternativeWithoutDefaultItemChangesNothing) {
    TXMPProperty* Alt = Make(xpAltArray);
    // The only item is for another language. ReadValue wants the "x-default" item, so it returns
    // the fallback and must not create the missing item on the way, which the item count, the
    // notifications and the XML all confirm.
    Alt->AddSubProperty("de-CH")->WriteValue("Hallo");
    const std::string Text = Packet.RawXML();
    Changes = 0;
    EXPECT_EQ(Alt->ReadValue("fallback"), "fallback");
    EXPECT_EQ(Alt->SubPropertyCount(), 1);
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Packet.RawXML(), Text);
    // Writing, unlike reading, does add the missing item. It goes behind "de-CH", whose own text
    // is not used for the default.
    Alt->WriteValue("Hello");
    EXPECT_EQ(Alt->ReadValue(), "Hello");
    EXPECT_EQ(Alt->SubPropertyCount(), 2);
    EXPECT_EQ(Alt->SubProperties(1)->Name(), "x-default");
}

TEST_F(XMPPropertyTest, FindGivesTheLastNamedItemRemoveTheFirst) {
    TXMPProperty* Struct = Make(xpStructure);
    Struct->AddSubProperty("f")->WriteValue("1");
    Struct->AddSubProperty("g")->WriteValue("2");
    Struct->AddSubProperty("f")->WriteValue("3");
    // With f=1, g=2, f=3, the search returns the last "f" and so reads "3". A failed search sets
    // the pointer to null, so a stale result cannot be mistaken for a hit.
    TXMPProperty* Found = nullptr;
    ASSERT_TRUE(Struct->FindSubProperty("f", Found));
    EXPECT_EQ(Found->ReadValue(), "3");
    EXPECT_FALSE(Struct->FindSubProperty("h", Found));
    EXPECT_EQ(Found, nullptr);
    Changes = 0;
    // Removal takes the first "f" only, leaving g=2 and f=3. Code that finds an item and then
    // removes it by name can thus affect two different items.
    EXPECT_TRUE(Struct->RemoveSubProperty("f"));
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(ItemValues(*Struct), (std::vector<std::string>{"2", "3"}));
    EXPECT_FALSE(Struct->RemoveSubProperty("h"));
    // "g" exists and is returned as it is; "h" is missing and is appended, which brings the count
    // from two to three.
    EXPECT_EQ(Struct->FindOrAddSubProperty("g")->ReadValue(), "2");
    EXPECT_EQ(Struct->FindOrAddSubProperty("h")->Name(), "h");
    EXPECT_EQ(Struct->SubPropertyCount(), 3);
}

TEST_F(XMPPropertyTest, OperationsTheKindDoesNotAllowRaise) {
    TXMPProperty* Simple = Make(xpSimple);
    EXPECT_THROW(Simple->AddSubProperty("a"), EInvalidXMPOperation);
    EXPECT_THROW(Simple->SetSubPropertyCount(1), EInvalidXMPOperation);
    Simple->SetSubPropertyCount(0); // equal count: nothing to do
    // A negative count does not raise either on a property that has no items.
    Simple->SetSubPropertyCount(-3);
    // The exception itself is asserted above; the call is repeated to compare the message.
    try {
        Simple->AddSubProperty("a");
    } catch (const EInvalidXMPOperation& E) {
        EXPECT_EQ(E.Message(), SSubPropertiesNotSupported);
    }
    TXMPProperty* Struct = Make(xpStructure);
    try {
        // Fields of a structure are told apart by name, so an empty name is refused here, although
        // array items accept one.
        Struct->AddSubProperty("");
        ADD_FAILURE() << "an unnamed field was added";
    } catch (const EInvalidXMPOperation& E) {
        EXPECT_EQ(E.Message(), SSubPropertiesMustBeNamed);
    }
    try {
        Struct->WriteValue("v");
        ADD_FAILURE() << "a structure took a single value";
    } catch (const EInvalidXMPOperation& E) {
        EXPECT_EQ(E.Message(), SCannotWriteSingleValueToStructureProperty);
    }
    // Array items need no names: the name given is ignored.
    TXMPProperty* Seq = Make(xpSeqArray);
    EXPECT_EQ(Seq->AddSubProperty("ignored")->Name(), "");
    EXPECT_EQ(Seq->AddSubProperty("")->Name(), "");
    // The error type is also the platform's invalid operation.
    EXPECT_THROW(Simple->AddSubProperty("a"), Platform::EInvalidOperation);
}

TEST_F(XMPPropertyTest, KindChangesRenameOrDropItems) {
    TXMPProperty* Bag = Make(xpBagArray);
    Bag->WriteValue("a,b");
    // Alternatives need named items and bag items have none, so each gets "SubProp" and its index.
    // Names that already exist survive the later change to a structure, as "en" shows.
    Bag->SetKind(xpAltArray);
    EXPECT_EQ(Bag->SubProperties(0)->Name(), "SubProp0");
    EXPECT_EQ(Bag->SubProperties(1)->Name(), "SubProp1");
    Bag->SubProperties(1)->SetName("en");
    Bag->SetKind(xpStructure);
    EXPECT_EQ(Bag->SubProperties(1)->Name(), "en");
    // Going back to an ordered array clears the names, including the one set by hand.
    Bag->SetKind(xpSeqArray);
    EXPECT_EQ(Bag->SubProperties(0)->Name(), "");
    EXPECT_EQ(Bag->SubProperties(1)->Name(), "");
    Changes = 0;
    Bag->SetKind(xpSeqArray);
    EXPECT_EQ(Changes, 0);
    // A simple property cannot hold items, so they are dropped. The number of notifications this
    // causes is left open; at least one must arrive.
    Bag->SetKind(xpSimple);
    EXPECT_EQ(Bag->SubPropertyCount(), 0);
    EXPECT_GE(Changes, 1);

    TXMPProperty* Struct = Make(xpStructure);
    // Growing the count creates both fields with generated names and with their parent and schema
    // set, and sends a single notification for the two.
    Struct->SetSubPropertyCount(2);
    EXPECT_EQ(Struct->SubProperties(1)->Name(), "SubProp1");
    EXPECT_EQ(Struct->SubProperties(1)->ParentProperty(), Struct);
    EXPECT_EQ(Struct->SubProperties(1)->Schema(), Schema);
    EXPECT_EQ(Changes, 1);

    // The value text survives kind changes.
    TXMPProperty* Simple = Make(xpSimple);
    Simple->WriteValue("kept");
    Simple->SetKind(xpStructure);
    Simple->SetKind(xpSimple);
    EXPECT_EQ(Simple->ReadValue(), "kept");
}

TEST_F(XMPPropertyTest, EveryEditReachesThePacket) {
    TXMPProperty* Simple = Make(xpSimple);
    Simple->WriteValue("v");
    EXPECT_EQ(Changes, 1);
    // Writing the value or name a property already has is not an edit, so the count stays the
    // same.
    Simple->WriteValue("v");
    EXPECT_EQ(Changes, 1);
    Simple->SetName("Q");
    EXPECT_EQ(Changes, 2);
    Simple->SetName("Q");
    EXPECT_EQ(Changes, 2);
    // Renaming to an empty name fails an assertion, whereas AddProperty below accepts an empty
    // name and notifies as usual.
    EXPECT_THROW(Simple->SetName(""), Platform::EAssertionFailed);
    Schema->RemoveProperty("Q");
    EXPECT_EQ(Changes, 3);
    Schema->AddProperty("");
    EXPECT_EQ(Changes, 4);
}

TEST_F(XMPPropertyTest, UpdateSubPropertyFollowsThePacketPolicy) {
    TXMPProperty* Prop = Make(xpBagArray);
    Prop->UpdateSubProperty("Width", 640);
    // A missing field turns an array into a structure before it is added.
    EXPECT_EQ(Prop->Kind(), xpStructure);
    Prop->UpdateSubProperty("Flag", true);
    Prop->UpdateSubProperty("List", xpSeqArray, "a,b");
    EXPECT_EQ(Prop->SubProperties(0)->ReadValue(), "640");
    // Booleans are stored as the texts "True" and "False", with a capital letter.
    EXPECT_EQ(Prop->SubProperties(1)->ReadValue(), "True");
    EXPECT_EQ(Prop->SubProperties(2)->Kind(), xpSeqArray);
    EXPECT_EQ(Prop->SubProperties(2)->SubPropertyCount(), 2);
    Prop->UpdateSubProperty("Flag", false);
    EXPECT_EQ(Prop->SubProperties(1)->ReadValue(), "False");
    // The largest 32-bit unsigned value shows that the number is not passed through a signed type
    // of that width, where it would turn into -1.
    Prop->UpdateSubProperty("Big", std::uint32_t(4294967295u));
    EXPECT_EQ(Prop->SubProperties(3)->ReadValue(), "4294967295");
    // Leaves Width, Flag and List, the three fields the counts below start from.
    Prop->RemoveSubProperty("Big");

    Packet.SetUpdatePolicy(xwUpdateIfExists);
    Prop->UpdateSubProperty("New", xpSimple, "x");
    EXPECT_EQ(Prop->SubPropertyCount(), 3);
    // The trailing space is kept here, while UpdateProperty on the packet trims the end of its
    // value.
    Prop->UpdateSubProperty("Width", xpSimple, "800 ");
    EXPECT_EQ(Prop->SubProperties(0)->ReadValue(), "800 ");
    // An empty value removes the field even though the policy is to update, leaving Flag and List.
    Prop->UpdateSubProperty("Width", xpSimple, "");
    EXPECT_EQ(Prop->SubPropertyCount(), 2);

    Packet.SetUpdatePolicy(xwRemove);
    // Under the remove policy the value given is ignored and the field is removed, so only List is
    // left.
    Prop->UpdateSubProperty("Flag", xpSimple, "True");
    EXPECT_EQ(Prop->SubPropertyCount(), 1);
}

TEST_F(XMPPropertyTest, NamespaceChangesReachInheritingItemsAndTheWriter) {
    TXMPProperty* Struct = Make(xpStructure);
    TXMPProperty* Field = Struct->AddSubProperty("f");
    Field->WriteValue("1");
    EXPECT_TRUE(Field->NamespaceInherited());
    Changes = 0;
    // Setting a prefix on the structure ends its own inheritance from the schema. The field goes
    // on inheriting, now from the structure, and the packet still hears of one change.
    Struct->NamespaceInfo().SetPreferredPrefix("my");
    EXPECT_EQ(Changes, 1);
    EXPECT_FALSE(Struct->NamespaceInherited());
    EXPECT_TRUE(Field->NamespaceInherited());
    EXPECT_EQ(Field->NamespaceInfo().PreferredPrefix(), "my");
    // The changed prefix is declared where it is used.
    EXPECT_NE(Packet.RawXML().find("<my:P xmlns:my=\"" + DC + "\">"), std::string::npos) << Packet.RawXML();

    // A schema prefix change reaches inheriting properties only.
    TXMPProperty* Plain = Schema->AddProperty("Plain");
    // Plain inherits from the schema and follows it to "d". Struct has its own prefix, and Field
    // takes its prefix from Struct, so both stay at "my".
    Schema->NamespaceInfo().SetPreferredPrefix("d");
    EXPECT_EQ(Plain->NamespaceInfo().PreferredPrefix(), "d");
    EXPECT_EQ(Struct->NamespaceInfo().PreferredPrefix(), "my");
    EXPECT_EQ(Field->NamespaceInfo().PreferredPrefix(), "my");
}

// ---------------------------------------------------------------- schemas and packets

TEST(XMPSchemaTest, URIsDifferingOnlyInCaseAreOneSchemaWithTheTablesSpelling) {
    TXMPPacket Packet;
    // The schema is first requested in capitals, so the spelling checked below can only come from
    // the known-namespace table.
    TXMPSchema* Schema = Packet.FindOrAddSchema("HTTP://NS.ADOBE.COM/TIFF/1.0/");
    EXPECT_EQ(Packet.FindOrAddSchema(TIFF), Schema);
    EXPECT_EQ(Packet.SchemaCount(), 1);
    EXPECT_EQ(Schema->NamespaceInfo().URI(), TIFF);
    EXPECT_EQ(Schema->NamespaceInfo().KnownNamespace(), xsTIFF);
    EXPECT_EQ(Schema->Owner(), &Packet);
    TXMPSchema* Found = nullptr;
    EXPECT_TRUE(Packet.FindSchema("http://ns.adobe.com/Tiff/1.0/", Found));
    EXPECT_EQ(Found, Schema);
    EXPECT_FALSE(Packet.FindSchema("urn:none", Found));
}

TEST(XMPSchemaTest, SchemasAreKeptInCaseInsensitiveURIOrder) {
    TXMPPacket Packet;
    // A plain byte comparison would put the capitals first: URN:B, Urn:D, urn:a, urn:c. Unknown
    // URIs keep the spelling they were added with, since no table entry replaces it.
    for (const char* URI : {"urn:c", "URN:B", "urn:a", "Urn:D"})
        Packet.FindOrAddSchema(URI);
    std::vector<std::string> URIs;
    TXMPSchemaEnumerator Schemas = Packet.GetEnumerator();
    while (Schemas.MoveNext())
        URIs.push_back(Schemas.Current()->NamespaceInfo().URI());
    EXPECT_EQ(URIs, (std::vector<std::string>{"urn:a", "URN:B", "urn:c", "Urn:D"}));
}

TEST(XMPSchemaTest, UnknownNamespaceNeedsAPrefixBeforeAddingProperties) {
    TXMPPacket Packet;
    int Changes = 0;
    Packet.SetOnChange([&](TObject*) { ++Changes; });
    TXMPSchema* Schema = Packet.FindOrAddSchema("urn:custom");
    // Adding a schema without properties is not reported as a change.
    EXPECT_EQ(Changes, 0);
    try {
        Schema->AddProperty("X");
        ADD_FAILURE() << "added without a prefix";
    } catch (const EInvalidXMPOperation& E) {
        EXPECT_EQ(E.Message(), SPreferredPrefixMustBeSet);
    }
    // A known namespace brings its prefix from the table, but a custom one has none until it is
    // set. The change is reported through the schema to the packet, and properties added
    // afterwards inherit the prefix.
    Schema->NamespaceInfo().SetPreferredPrefix("c");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Schema->AddProperty("X")->NamespaceInfo().PreferredPrefix(), "c");
}

TEST(XMPSchemaTest, RemovePropertiesRemovesEveryMatch) {
    TXMPPacket Packet;
    TXMPSchema* Schema = Packet.FindOrAddSchema(DC);
    for (const char* Name : {"a", "b", "a", "c"})
        Schema->AddProperty(Name);
    int Changes = 0;
    Packet.SetOnChange([&](TObject*) { ++Changes; });
    // Three properties go, both named "a" and the one named "c", with one notification for the
    // whole call.
    EXPECT_TRUE(Schema->RemoveProperties({"a", "c"}));
    EXPECT_EQ(Changes, 1);
    ASSERT_EQ(Schema->PropertyCount(), 1);
    EXPECT_EQ(Schema->Properties(0)->Name(), "b");
    // Neither name is present any more, so the result is false and no notification is sent.
    EXPECT_FALSE(Schema->RemoveProperties({"a", "z"}));
    EXPECT_EQ(Changes, 1);
    TXMPProperty* Found = nullptr;
    EXPECT_TRUE(Schema->FindProperty("b", Found));
    EXPECT_EQ(Schema->FindOrAddProperty("b"), Found);
}

class XMPUpdateTest : public testing::Test {
protected:
    TXMPPacket Packet;

    // Returns a marker for a missing schema or property, so that absence can be told from an empty
    // value. It uses the Find calls because FindOrAdd would create the very thing whose absence a
    // test wants to see.
    std::string Value(TXMPKnownNamespace Namespace, const std::string& Name) {
        TXMPSchema* Schema = nullptr;
        TXMPProperty* Property = nullptr;
        if (!Packet.FindSchema(KnownXMPNamespaceURI(Namespace), Schema) ||
            !Schema->FindProperty(Name, Property))
            return "<missing>";
        return Property->ReadValue();
    }
};

TEST_F(XMPUpdateTest, AlwaysUpdateCreatesSchemaAndPropertyAndTrimsTheValue) {
    Packet.UpdateProperty(xsExif, "ExposureTime", xpSimple, "1/60 \t\n");
    EXPECT_EQ(Value(xsExif, "ExposureTime"), "1/60");
    Packet.UpdateProperty(xsDublinCore, "subject", xpBagArray, "a,b");
    TXMPSchema* Schema = nullptr;
    ASSERT_TRUE(Packet.FindSchema(DC, Schema));
    EXPECT_EQ(Schema->NamespaceInfo().KnownNamespace(), xsDublinCore);
    EXPECT_EQ(Schema->Properties(0)->Kind(), xpBagArray);
    EXPECT_EQ(Value(xsDublinCore, "subject"), "a,b");
    Packet.UpdateProperty(xsExif, "ISO", std::int64_t(-5));
    EXPECT_EQ(Value(xsExif, "ISO"), "-5");
    // An empty value means removal even under the always-update policy; no empty property is left
    // behind.
    Packet.UpdateProperty(xsExif, "ISO", xpSimple, "");
    EXPECT_EQ(Value(xsExif, "ISO"), "<missing>");
}

TEST_F(XMPUpdateTest, UpdateIfExistsNeverCreates) {
    Packet.SetUpdatePolicy(xwUpdateIfExists);
    Packet.UpdateProperty(xsExif, "A", xpSimple, "1");
    // Not even the schema is created when the property cannot be updated.
    EXPECT_EQ(Packet.SchemaCount(), 0);
    // DoUpdateProperty takes the policy as an argument and ignores the one set on the packet. This
    // puts the Exif schema in place, so the next update of "A" is refused for the missing property
    // and not for a missing schema.
    Packet.DoUpdateProperty(xwAlwaysUpdate, xsExif, "B", xpSimple, "2");
    Packet.UpdateProperty(xsExif, "A", xpSimple, "1");
    EXPECT_EQ(Value(xsExif, "A"), "<missing>");
    Packet.UpdateProperty(xsExif, "B", xpSimple, "3");
    EXPECT_EQ(Value(xsExif, "B"), "3");
}

TEST_F(XMPUpdateTest, RemovePolicyAndEmptyValuesOnlyRemove) {
    Packet.UpdateProperty(xsExif, "A", xpSimple, "1");
    Packet.UpdateProperty(xsExif, "B", xpSimple, "2");
    Packet.SetUpdatePolicy(xwRemove);
    // The value 9 is never stored: under this policy the call only removes "A", and for the absent
    // "C" it does nothing.
    Packet.UpdateProperty(xsExif, "A", xpSimple, "9");
    EXPECT_EQ(Value(xsExif, "A"), "<missing>");
    Packet.UpdateProperty(xsExif, "C", xpSimple, "9");
    EXPECT_EQ(Value(xsExif, "C"), "<missing>");
    EXPECT_EQ(Value(xsExif, "B"), "2");
    // The result tells whether something was removed. It is false for a property already gone and
    // also for a schema that was never added.
    EXPECT_TRUE(Packet.RemoveProperties(xsExif, {"B"}));
    EXPECT_FALSE(Packet.RemoveProperty(xsExif, "B"));
    EXPECT_FALSE(Packet.RemoveProperty(xsTIFF, "B"));
}

TEST_F(XMPUpdateTest, LowerCaseTIFFTwinIsKeptInStepButNeverCreated) {
    Packet.UpdateProperty(xsTIFF, "Artist", xpSimple, "Ann");
    EXPECT_EQ(Value(xsTIFF, "Artist"), "Ann");
    EXPECT_EQ(Value(xsTIFF, "artist"), "<missing>");
    // The lower-case property is added directly through the schema. From then on an update of
    // "Artist" writes to both, where the first update had left the twin absent.
    Packet.FindOrAddSchema(TIFF)->AddProperty("artist")->WriteValue("old");
    Packet.UpdateProperty(xsTIFF, "Artist", xpSimple, "Bob");
    EXPECT_EQ(Value(xsTIFF, "artist"), "Bob");
    // Only simple TIFF properties whose name starts with a capital have twins.
    Packet.FindOrAddSchema(TIFF)->AddProperty("bitspersample")->WriteValue("8");
    // The name starts with a capital and the namespace is TIFF, so it is the array kind alone that
    // keeps the twin at 8.
    Packet.UpdateProperty(xsTIFF, "BitsPerSample", xpSeqArray, "16");
    EXPECT_EQ(Value(xsTIFF, "bitspersample"), "8");
    Packet.FindOrAddSchema(KnownXMPNamespaceURI(xsExif))->AddProperty("model")->WriteValue("m");
    // Here the kind and the capital letter fit, and the Exif namespace alone is the reason the
    // twin stays untouched.
    Packet.UpdateProperty(xsExif, "Model", xpSimple, "M");
    EXPECT_EQ(Value(xsExif, "model"), "m");
    Packet.SetUpdatePolicy(xwRemove);
    // Removal follows the same pairing, so no outdated lower-case copy stays behind.
    Packet.UpdateProperty(xsTIFF, "Artist", xpSimple, "Cy");
    EXPECT_EQ(Value(xsTIFF, "Artist"), "<missing>");
    EXPECT_EQ(Value(xsTIFF, "artist"), "<missing>");
}

TEST(XMPPacketTest, NewPacketIsEmptyAndClearNotifiesOnlyWhenItDropsSomething) {
    TXMPPacket Packet;
    EXPECT_TRUE(Packet.Empty());
    EXPECT_TRUE(Packet.GetEmpty());
    EXPECT_EQ(Packet.UpdatePolicy(), xwAlwaysUpdate);
    int Changes = 0;
    Packet.SetOnChange([&](TObject*) { ++Changes; });
    Packet.Clear();
    EXPECT_EQ(Changes, 0);
    // A schema makes the packet non-empty even before it has any property.
    Packet.FindOrAddSchema(DC);
    EXPECT_FALSE(Packet.Empty());
    // This call drops the schema without a notification, in contrast to the plain Clear below.
    Packet.Clear(true);
    EXPECT_EQ(Changes, 0);
    EXPECT_TRUE(Packet.Empty());
    // The about value counts as content of its own: setting it notifies, and Clear resets it and
    // notifies again although there is no schema to drop.
    Packet.SetAboutAttributeValue("uuid:1");
    EXPECT_EQ(Changes, 1);
    Packet.Clear();
    EXPECT_EQ(Changes, 2);
    EXPECT_EQ(Packet.AboutAttributeValue(), "");
}

TEST(XMPPacketTest, PendingBlockIsParsedOnFirstUseOnly) {
    TXMPPacket Packet;
    auto Block = BlockOf(std::string(XMPSignature) + SmallPacket);
    Packet.SetDataToLazyLoad(Block);
    EXPECT_EQ(Packet.DataToLazyLoad(), Block);
    // Empty answers false from the pending block alone. The block is still there after the save
    // below, so neither call has parsed it.
    EXPECT_FALSE(Packet.Empty());
    // Saving a pending packet writes the block without its signature.
    EXPECT_EQ(SaveText(Packet), SmallPacket);
    EXPECT_EQ(Packet.DataToLazyLoad(), Block);
    // Asking for the schema count is the first use that needs the model, so it parses the block
    // and then lets go of it.
    EXPECT_EQ(Packet.SchemaCount(), 1);
    EXPECT_EQ(Packet.DataToLazyLoad(), nullptr);
    EXPECT_EQ(Packet.Schemas(0)->Properties(0)->ReadValue(), "image/jpeg");
    // Once parsed, no block is pending, so "no block" changes nothing.
    Packet.SetDataToLazyLoad(nullptr);
    EXPECT_EQ(Packet.SchemaCount(), 1);
    // A block set twice is parsed once: the second call sees the same block.
    Packet.SetDataToLazyLoad(Block);
    Packet.SetDataToLazyLoad(Block);
    EXPECT_EQ(Packet.SchemaCount(), 1);
    EXPECT_EQ(Packet.DataToLazyLoad(), nullptr);
}

TEST(XMPPacketTest, BadPendingBlockIsReportedOnceAndLeavesThePacketEmpty) {
    TXMPPacket Packet;
    Packet.SetDataToLazyLoad(BlockOf("<x:xmpmeta"));
    // Setting a broken block raises nothing; the error appears at the first use. The block is
    // given up at that point, so the second call sees an empty packet and does not fail again.
    EXPECT_THROW(Packet.SchemaCount(), EInvalidXMPPacket);
    EXPECT_EQ(Packet.SchemaCount(), 0);
    EXPECT_TRUE(Packet.Empty());

    int Errors = 0;
    // With a handler installed the error goes there and no exception leaves SchemaCount. The
    // source is the whole block, ten bytes for "<x:xmpmeta".
    Packet.SetOnLoadError([&](TXMPPacket* Sender, TStream& Source) {
        EXPECT_EQ(Sender, &Packet);
        EXPECT_EQ(Source.Size(), 10);
        ++Errors;
    });
    Packet.SetDataToLazyLoad(BlockOf("<x:xmpmeta"));
    EXPECT_EQ(Packet.SchemaCount(), 0);
    EXPECT_EQ(Errors, 1);
}

TEST(XMPPacketTest, NewBlockIsWrittenEvenAfterTheEmptyPacketTextWasCached) {
    TXMPPacket Packet;
    // Reading RawXML makes the packet keep the text of its empty model. A block set afterwards
    // must take precedence, or the save would write these 224 bytes instead.
    ASSERT_EQ(Packet.RawXML().size(), 224u);
    Packet.SetDataToLazyLoad(BlockOf(SmallPacket));
    EXPECT_EQ(SaveText(Packet), SmallPacket);
}

TEST(XMPPacketTest, InvalidTextRaisesOrCallsBackAndKeepsTheModel) {
    TXMPPacket Packet;
    Packet.SetRawXML(SmallPacket);
    const std::string Cached = Packet.RawXML();
    try {
        // Well-formed XML is not enough: a root that is no XMP packet is refused just as
        // unparsable text is.
        Packet.SetRawXML("<not-a-packet/>");
        ADD_FAILURE() << "no error";
    } catch (const EInvalidXMPPacket& E) {
        EXPECT_EQ(E.Message(), SInvalidXMPPacket);
    }
    // The new text must be parsed before the old model is given up, so a failure leaves both the
    // schemas and the cached text as they were.
    EXPECT_EQ(Packet.SchemaCount(), 1);
    EXPECT_EQ(Packet.RawXML(), Cached);
    bool Called = false;
    Packet.SetOnLoadError([&](TXMPPacket*, TStream&) { Called = true; });
    EXPECT_NO_THROW(Packet.SetRawXML("garbage"));
    EXPECT_TRUE(Called);
    EXPECT_EQ(Packet.SchemaCount(), 1);
    // Unlike invalid text, empty text does replace the model and leaves the packet empty.
    Packet.SetRawXML("");
    EXPECT_TRUE(Packet.Empty());
}

TEST(XMPPacketTest, AssignCopiesPendingBlocksTextsAndStringLists) {
    TXMPPacket Source;
    auto Block = BlockOf(SmallPacket);
    Source.SetDataToLazyLoad(Block);
    TXMPPacket Copy;
    // A pending block is handed over as the same shared object and stays unparsed in the copy.
    Copy.Assign(&Source);
    EXPECT_EQ(Copy.DataToLazyLoad(), Block);

    // Updating first parses the source's pending block, so the model holds Dublin Core from the
    // block and Exif from this call. With nothing pending any more, the next Assign passes on the
    // text, and the copy ends up with two schemas.
    Source.UpdateProperty(xsExif, "A", xpSimple, "1");
    Copy.Assign(&Source);
    EXPECT_EQ(Copy.DataToLazyLoad(), nullptr);
    EXPECT_EQ(Copy.RawXML(), Source.RawXML());
    ASSERT_EQ(Copy.SchemaCount(), 2);

    Platform::TStringList Lines;
    // A string list takes the packet's XML split into lines, and a packet can be rebuilt from such
    // a list with both schemas.
    Lines.Assign(&Copy);
    EXPECT_EQ(Lines.Strings(0), "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    TXMPPacket FromLines;
    FromLines.Assign(&Lines);
    EXPECT_EQ(FromLines.SchemaCount(), 2);

    // Assigning null clears the packet, while an object of an unrelated type raises a conversion
    // error.
    Copy.Assign(nullptr);
    EXPECT_TRUE(Copy.Empty());
    TXMPNamespaceInfo Info(xsDublinCore);
    EXPECT_THROW(Copy.Assign(&Info), Platform::EConvertError);
}

TEST(XMPPacketTest, ContainedPacketIsANamedSubComponentStoredWithItsOwner) {
    TComponent Owner;
    // The caller owns the packet through the unique pointer even though the owner also lists it as
    // a component. Declared after Owner, it is destroyed first.
    auto Packet = TContainedXMPPacket::CreateAsSubComponent(&Owner);
    static_assert(std::is_same_v<decltype(Packet), std::unique_ptr<TContainedXMPPacket>>);
    EXPECT_EQ(Packet->Name(), "XMPPacket");
    EXPECT_TRUE(Packet->IsSubComponent());
    EXPECT_EQ(Packet->Owner(), &Owner);
    ASSERT_EQ(Owner.ComponentCount(), 1u);
    EXPECT_EQ(Owner.Components(0), Packet.get());

    Packet->UpdateProperty(xsExif, "A", xpSimple, "1");
    Platform::TMemoryStream Stored;
    Platform::WriteComponentProperties(Stored, Owner);

    TComponent OtherOwner;
    // The receiving packet has to exist before the stream is read, because its stored properties
    // are loaded into it.
    auto Other = TContainedXMPPacket::CreateAsSubComponent(&OtherOwner);
    Stored.SetPosition(0);
    Platform::ReadComponentProperties(Stored, OtherOwner);
    EXPECT_EQ(Other->RawXML(), Packet->RawXML());
    EXPECT_EQ(Other->SchemaCount(), 1);

    // An empty packet stores nothing.
    TComponent EmptyOwner;
    auto Empty = TXMPPacket::CreateAsSubComponent(&EmptyOwner);
    Platform::TMemoryStream Nothing;
    Platform::WriteComponentProperties(Nothing, EmptyOwner);
    TComponent Plain;
    Platform::TMemoryStream PlainStream;
    Platform::WriteComponentProperties(PlainStream, Plain);
    // The reference is a component with no packet at all; equal sizes mean that the empty one
    // added no bytes.
    EXPECT_EQ(Nothing.Size(), PlainStream.Size());
}

} // namespace
} // namespace Tavo::Exif
