// Writing the packet as text: the cached text when the packet is unchanged,
// the pending block's bytes when it was never parsed, else RDF/XML in a
// fixed layout (TAB indents, LF line ends, properties always as elements).
#include "exif/Tavo.Exif.XMPUtils.h"

#include "exif/Tavo.Exif.Consts.h"

namespace Tavo::Exif {

namespace {

void Write(TStream& Stream, std::string_view Text) {
    Stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
}

// The begin attribute is left empty: the text is UTF-8 without a byte-order mark.
std::string PacketHeader() {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" TavoExifVersion=\"1.5.1\">\n"
           "\t<rdf:RDF xmlns:rdf=\"" +
           KnownXMPNamespaceURI(xsRDF) + "\">\n";
}

// The trailer ends in a space after "?>" and has no final line break.
constexpr std::string_view PacketTrailer = "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";
constexpr std::string_view DescriptionClosing = "\t\t</rdf:Description>\n";

std::string_view ContainerName(TXMPPropertyKind Kind) {
    switch (Kind) {
    case xpStructure:
        return "rdf:Description";
    case xpAltArray:
        return "rdf:Alt";
    case xpBagArray:
        return "rdf:Bag";
    case xpSeqArray:
        return "rdf:Seq";
    case xpSimple:
        break;
    }
    Platform::RaiseAssertion("A simple XMP property has no container");
}

// A namespace read from an unprefixed element has no prefix: it is then
// written as the default namespace, so that the text stays well-formed.
std::string NamespaceDeclaration(const TXMPNamespaceInfo& Namespace) {
    const std::string Prefix = Namespace.PreferredPrefix();
    return (Prefix.empty() ? " xmlns=\"" : " xmlns:" + Prefix + "=\"") + EscapeXMLAttribute(Namespace.URI()) +
           "\"";
}

std::string QualifiedName(const TXMPNamespaceInfo& Namespace, const std::string& Name) {
    const std::string Prefix = Namespace.PreferredPrefix();
    return Prefix.empty() ? Name : Prefix + ":" + Name;
}

void WriteProperties(TStream& Stream, IXMPPropertyCollection& Collection, int Level);

void WriteProperty(TStream& Stream, TXMPProperty& Property, int Level) {
    const std::string Indent(static_cast<std::size_t>(Level), '\t');
    const TXMPProperty* Parent = Property.ParentProperty();
    const bool IsArrayItem = Parent != nullptr && Parent->Kind() != xpStructure;
    const std::string Name = QualifiedName(Property.NamespaceInfo(), Property.Name());
    std::string Declaration;
    if (!IsArrayItem && !Property.NamespaceInherited())
        Declaration = NamespaceDeclaration(Property.NamespaceInfo());

    if (IsArrayItem) {
        std::string Language;
        if (Parent->Kind() == xpAltArray)
            Language = " xml:lang=\"" + EscapeXMLAttribute(Property.Name()) + "\"";
        Write(Stream, Indent + "<rdf:li" + Language + ">");
    }

    if (Property.Kind() == xpSimple) {
        const std::string Value = EscapeXML(Property.ReadValue(""));
        if (IsArrayItem)
            Write(Stream, Value + "</rdf:li>\n");
        else
            Write(Stream, Indent + "<" + Name + Declaration + ">" + Value + "</" + Name + ">\n");
        return;
    }

    if (IsArrayItem)
        Write(Stream, "\n");
    else
        Write(Stream, Indent + "<" + Name + Declaration + ">\n");
    const std::string Container(ContainerName(Property.Kind()));
    Write(Stream, Indent + "\t<" + Container + ">\n");
    WriteProperties(Stream, Property, Level + 2);
    Write(Stream, Indent + "\t</" + Container + ">\n");
    Write(Stream, Indent + "</" + (IsArrayItem ? std::string("rdf:li") : Name) + ">\n");
}

void WriteProperties(TStream& Stream, IXMPPropertyCollection& Collection, int Level) {
    TXMPPropertyEnumerator Items = Collection.GetEnumerator();
    while (Items.MoveNext())
        WriteProperty(Stream, *Items.Current(), Level);
}

// Packet text that was kept rather than parsed (a block never parsed, or
// text that did not read) goes back as it came, less the signature that
// starts an XMP segment (the segment writer puts it back).
void WriteKept(TStream& Stream, std::string_view Kept) {
    if (Kept.starts_with(XMPSignature))
        Kept.remove_prefix(XMPSignature.size());
    Write(Stream, Kept);
}

} // namespace

void TXMPPacket::SaveToStream(TStream& Stream) {
    if (FUnreadable) {
        WriteKept(Stream, *FUnreadable);
        return;
    }
    if (!FRawXMLCache.empty()) {
        Write(Stream, FRawXMLCache);
        // A packet trailer is followed by a space, as the ones written here are.
        if (FRawXMLCache.back() != ' ')
            Write(Stream, " ");
        return;
    }
    if (FDataToLazyLoad) {
        TCustomMemoryStream& Data = FDataToLazyLoad->GetData();
        WriteKept(Stream, std::string_view(reinterpret_cast<const char*>(Data.Memory()),
                                           static_cast<std::size_t>(Data.Size())));
        return;
    }
    WriteFromModel(Stream);
}

void TXMPPacket::WriteFromModel(TStream& Stream) {
    Write(Stream, PacketHeader());
    for (std::size_t I = 0; I < FSchemas.Count(); ++I) {
        TXMPSchema& Schema = *FSchemas.Objects(I);
        Write(Stream, "\t\t<rdf:Description rdf:about=\"" + EscapeXMLAttribute(FAboutAttributeValue) + "\"" +
                          NamespaceDeclaration(Schema.NamespaceInfo()) + ">\n");
        WriteProperties(Stream, Schema, 3);
        Write(Stream, DescriptionClosing);
    }
    Write(Stream, PacketTrailer);
}

} // namespace Tavo::Exif
