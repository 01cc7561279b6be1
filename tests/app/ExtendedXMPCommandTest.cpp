// Extended XMP through the command line and the checks before a file is
// replaced: dump, dump --json and info list the extension's properties with
// the main packet's and name chunks that do not join (exit 3); set edits a
// property where it lives, rewriting the chunks under their new MD5 only
// when it lives in the extension; a resave carries them byte for byte; each
// check catches a result damaged on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../exif/XMPExtensionFixtures.h"
#include "ResaveTestSupport.h"
#include "ToolTestSupport.h"
#include "app/core/EditVerification.h"
#include "app/core/MetadataEdit.h"
#include "app/core/PhotoWorkflow.h"
#include "exif/Tavo.Exif.JPEGImage.h"

namespace Tavo::Test {
namespace {

// A file as the library reads it back.
struct TReadBack {
    Exif::TJPEGImageEx Image;
    explicit TReadBack(const std::string& Path) { Image.LoadFromFile(Path); }
    Exif::TXMPExtension& Extension() { return Image.ExifData().ExtendedXMP(); }
    std::string Value(Exif::TXMPPacket& Packet, std::string_view URI, const std::string& Name) {
        Exif::TXMPSchema* Schema = nullptr;
        Exif::TXMPProperty* Property = nullptr;
        if (!Packet.FindSchema(URI, Schema) || !Schema->FindProperty(Name, Property))
            return "(missing)";
        return Property->ReadValue();
    }
    std::string Main(std::string_view URI, const std::string& Name) {
        return Value(Image.ExifData().XMPPacket(), URI, Name);
    }
    std::string Extended(std::string_view URI, const std::string& Name) {
        return Value(Extension().Packet(), URI, Name);
    }
};

const std::string XMPBasic = "http://ns.adobe.com/xap/1.0/";

// Where the chunk data of the index-th extension segment starts in File.
std::size_t ChunkDataOffset(const Bytes& File, std::size_t Index) {
    std::size_t Found = 0;
    for (std::size_t At = 0; At + Exif::XMPExtensionSignature.size() < File.size(); ++At)
        if (std::equal(Exif::XMPExtensionSignature.begin(), Exif::XMPExtensionSignature.end(),
                       File.begin() + static_cast<std::ptrdiff_t>(At)) &&
            Found++ == Index)
            return At + static_cast<std::size_t>(Exif::XMPExtensionHeaderSize);
    ADD_FAILURE() << "no extension segment " << Index;
    return 0;
}

// Where a segment whose data begins with Signature starts (its FF), or npos.
std::size_t SegmentStart(const Bytes& File, std::string_view Signature) {
    const auto At = std::search(File.begin(), File.end(), Signature.begin(), Signature.end());
    return At == File.end() ? std::string::npos : static_cast<std::size_t>(At - File.begin()) - 4;
}

std::size_t SegmentEnd(const Bytes& File, std::size_t Start) {
    return Start + 2 + (std::size_t{File[Start + 2]} << 8 | File[Start + 3]);
}

// A saved file's main packet and its one-chunk extension rewritten as Change
// has them, the extension's chunk and name made consistent again: a damage
// no comparison of chunks and MD5 can see.
void RewriteBothPackets(Bytes& File, const std::function<void(std::string&, std::string&)>& Change) {
    const std::size_t MainStart = SegmentStart(File, Exif::XMPSignature);
    const std::size_t ExtStart = SegmentStart(File, Exif::XMPExtensionSignature);
    ASSERT_NE(MainStart, std::string::npos);
    ASSERT_NE(ExtStart, std::string::npos);
    ASSERT_LT(MainStart, ExtStart);
    const std::size_t MainEnd = SegmentEnd(File, MainStart);
    const std::size_t ExtEnd = SegmentEnd(File, ExtStart);
    const std::size_t Header = static_cast<std::size_t>(Exif::XMPExtensionHeaderSize);
    std::string Main(File.begin() + static_cast<std::ptrdiff_t>(MainStart + 4 + Exif::XMPSignature.size()),
                     File.begin() + static_cast<std::ptrdiff_t>(MainEnd));
    std::string Extension(File.begin() + static_cast<std::ptrdiff_t>(ExtStart + 4 + Header),
                          File.begin() + static_cast<std::ptrdiff_t>(ExtEnd));
    const std::string OldGUID = Platform::MD5UpperHex(Extension);
    Change(Main, Extension);
    const std::string NewGUID = Platform::MD5UpperHex(Extension);
    const std::size_t Named = Main.find(OldGUID);
    ASSERT_NE(Named, std::string::npos);
    Main.replace(Named, OldGUID.size(), NewGUID);
    const Bytes Rebuilt = Concat({Bytes(File.begin(), File.begin() + static_cast<std::ptrdiff_t>(MainStart)),
                                  Segment(Exif::jmApp1, Concat({B(Exif::XMPSignature), B(Main)})),
                                  Bytes(File.begin() + static_cast<std::ptrdiff_t>(MainEnd),
                                        File.begin() + static_cast<std::ptrdiff_t>(ExtStart)),
                                  ExtensionSegments(Extension, NewGUID, {}).front(),
                                  Bytes(File.begin() + static_cast<std::ptrdiff_t>(ExtEnd), File.end())});
    File = Rebuilt;
}

void Erase(std::string& Text, const std::string& Part) {
    const std::size_t At = Text.find(Part);
    ASSERT_NE(At, std::string::npos) << Part;
    Text.erase(At, Part.size());
}

void AddToExtension(std::string& Extension, const std::string& Description) {
    const std::size_t At = Extension.rfind("</rdf:RDF>");
    ASSERT_NE(At, std::string::npos);
    Extension.insert(At, Description);
}

// A main packet near its segment's end: Photoshop's history, Camera Raw's
// settings, a large property of an unknown namespace and small ones.
Bytes NearTheLimitPhoto() {
    return PacketPhoto(StandalonePacketText(
        FilledElement("photoshop:History", 30000, 'h') + FilledElement("crs:Look", 16000, 'c') +
            FilledElement("big:Blob", 12000, 'b') +
            "<xmp:Rating>3</xmp:Rating><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Hills</rdf:li>"
            "</rdf:Alt></dc:title>",
        6000));
}

class ExtendedXMPCommandTest : public ToolTest {
protected:
    std::string SetInPlace(const Bytes& File, std::vector<std::string> Edits, TToolResult& Run) {
        const std::string Path = Write("photo.jpg", File);
        Edits.insert(Edits.begin(), {"set", Path, "--in-place"});
        Run = RunTavoExif(Edits);
        return Path;
    }

    // The edit of Source through EditFile with its result damaged first;
    // the check named Check must refuse it.
    void ExpectEditCaught(const Bytes& Source, const App::TMetadataEdit& Edit, const TDamage& Damage,
                          std::string_view Check, std::string_view Finding = "") {
        const std::string Input = Write("in.jpg", Source);
        try {
            App::EditFile(Input, (Dir / "out.jpg").string(), {Edit}, Hook(Damage));
            ADD_FAILURE() << "the damaged result passed";
        } catch (const App::EResaveCheckFailed& E) {
            EXPECT_EQ(E.Check(), Check) << E.Message();
            EXPECT_NE(std::string(E.Message()).find(Finding), std::string::npos) << E.Message();
        }
        EXPECT_FALSE(std::filesystem::exists(Dir / "out.jpg"));
    }
};

// ---------------------------------------------------------------- listing

TEST_F(ExtendedXMPCommandTest, TheExtensionIsListedWithTheMainPacket) {
    const std::string Path = Write("photo.jpg", ThreeChunkPhoto(ExtensionText(60)));
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_EQ(Dump.Err, "");
    EXPECT_NE(Dump.Out.find("XMP.xmp:Label Main\n"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("XMP.GImage:Mime image/jpeg\n"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("XMP.GImage:Data " + std::string(60, 'Q') + "\n"), std::string::npos);
    EXPECT_NE(Dump.Out.find("XMP.dc:source Pixel\n"), std::string::npos);

    const TToolResult Json = RunTavoExif({"dump", "--json", Path});
    EXPECT_EQ(Json.Status, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"name\":\"GImage:Mime\""), std::string::npos) << Json.Out;
    EXPECT_EQ(Json.Out.find("\"unreadable\""), std::string::npos);

    // Label and HasExtendedXMP in the main packet, three in the extension.
    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_NE(Info.Out.find("xmp properties 5\n"), std::string::npos) << Info.Out;
}

TEST_F(ExtendedXMPCommandTest, ChunksThatDoNotJoinAreNamedAndExitThree) {
    const std::string Text = ExtensionText(3000);
    const std::string GUID = Platform::MD5UpperHex(Text);
    const std::vector<Bytes> Chunks = ExtensionSegments(Text, GUID, {1000, 2000});
    const std::string Path = Write("photo.jpg", ExtendedPhoto(GUID, {Chunks[0], Chunks[2]}));
    const std::string Warning = "tavo-exif: " + Path +
                                ": warning: the extended XMP (no chunk at byte 1000 of " +
                                std::to_string(Text.size()) + ") does not read; everything else is listed\n";
    for (const std::vector<std::string>& Command :
         {std::vector<std::string>{"dump", Path}, {"dump", "--json", Path}, {"info", Path}}) {
        SCOPED_TRACE(Command.front() + " " + Command[1]);
        const TToolResult Run = RunTavoExif(Command);
        EXPECT_EQ(Run.Status, 3);
        EXPECT_EQ(Run.Err, Warning);
    }
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_NE(Dump.Out.find("XMP.xmp:Label Main\n"), std::string::npos) << "the main packet is still listed";
    EXPECT_EQ(Dump.Out.find("GImage"), std::string::npos);
}

// ---------------------------------------------------------------- set

TEST_F(ExtendedXMPCommandTest, AnEditOfAnExtensionPropertyRewritesTheChunksUnderTheirMD5) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(3000));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "GImage:Mime=image/png"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Saved(Path);
    ASSERT_FALSE(Saved.Extension().Unreadable()) << Saved.Extension().Problem();
    EXPECT_EQ(Saved.Extended(GImageURI, "Mime"), "image/png");
    EXPECT_EQ(Saved.Extended(GImageURI, "Data"), std::string(3000, 'Q'));
    EXPECT_EQ(Saved.Main(GImageURI, "Mime"), "(missing)") << "the property stays in the extension";
    EXPECT_EQ(Saved.Main(XMPBasic, "Label"), "Main");
    // The main packet names the MD5 of the new chunks, in upper case.
    const std::string GUID = Exif::NamedXMPExtensionGUID(Saved.Image.ExifData().XMPPacket());
    std::vector<Exif::TByteView> Views;
    for (const Exif::IFoundJPEGSegmentPtr& Segment : Saved.Extension().Segments())
        Views.push_back(Exif::ViewOf(Segment->GetData()));
    const Exif::TJoinedXMPExtension Joined = Exif::JoinXMPExtension(Views, GUID);
    EXPECT_EQ(Joined.Problem, "");
    EXPECT_EQ(GUID, Platform::MD5UpperHex(Joined.Text));
    EXPECT_NE(GUID, Platform::MD5UpperHex(ExtensionText(3000)));
}

TEST_F(ExtendedXMPCommandTest, AnEditOfTheMainPacketCarriesTheChunksByteForByte) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(3000));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "xmp:Label=Edited", "--tag", "xmp:Rating=3"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(ExtensionSegmentData(ReadFile(Path)), ExtensionSegmentData(Source));
    TReadBack Saved(Path);
    EXPECT_EQ(Saved.Main(XMPBasic, "Label"), "Edited");
    EXPECT_EQ(Saved.Main(XMPBasic, "Rating"), "3");
    EXPECT_EQ(Saved.Extended(GImageURI, "Mime"), "image/jpeg");
}

TEST_F(ExtendedXMPCommandTest, ANewPropertyOfANamespaceOnlyTheExtensionKnowsGoesToTheMainPacket) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(300));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "GImage:Note=new"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Saved(Path);
    EXPECT_EQ(Saved.Main(GImageURI, "Note"), "new");
    EXPECT_EQ(ExtensionSegmentData(ReadFile(Path)), ExtensionSegmentData(Source));
}

TEST_F(ExtendedXMPCommandTest, TheExtensionsNameIsNotEditedByHand) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(300));
    for (const std::vector<std::string>& Edit :
         {std::vector<std::string>{"--tag", "xmpNote:HasExtendedXMP=00000000000000000000000000000000"},
          {"--delete", "xmpNote:HasExtendedXMP"}}) {
        TToolResult Run;
        const std::string Path = SetInPlace(Source, Edit, Run);
        EXPECT_EQ(Run.Status, 1);
        EXPECT_NE(Run.Err.find("names the file's extended XMP by its MD5"), std::string::npos) << Run.Err;
        EXPECT_EQ(ReadFile(Path), Source);
    }
}

TEST_F(ExtendedXMPCommandTest, IncompleteChunksAreKeptThroughAnEdit) {
    const std::string Text = ExtensionText(3000);
    const std::string GUID = Platform::MD5UpperHex(Text);
    const std::vector<Bytes> Chunks = ExtensionSegments(Text, GUID, {1000, 2000});
    const Bytes Source = ExtendedPhoto(GUID, {Chunks[2], Chunks[0]});
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "xmp:Label=Edited"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(ExtensionSegmentData(ReadFile(Path)), ExtensionSegmentData(Source));
    TReadBack Saved(Path);
    EXPECT_TRUE(Saved.Extension().Unreadable());
    EXPECT_EQ(Exif::NamedXMPExtensionGUID(Saved.Image.ExifData().XMPPacket()), GUID);
}

// A chunk an older editor left behind is carried where it is, unread, while
// the extension the packet names is edited and resaved.
TEST_F(ExtendedXMPCommandTest, ChunksOfAnotherGUIDStayWhileTheNamedExtensionIsRewritten) {
    const std::string Text = ExtensionText(3000, "image/jpeg", "<tiff:Orientation>6</tiff:Orientation>");
    const std::string GUID = Platform::MD5UpperHex(Text);
    std::vector<Bytes> Segments = ExtensionSegments(Text, GUID, {1000, 2000});
    const Bytes Leftover = ExtensionSegment(std::string(32, 'B'), 10, 0, "0123456789");
    Segments.push_back(Leftover);
    const Bytes Source = ExtendedPhoto(GUID, Segments);

    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--tag", "GImage:Mime=image/png"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Edited(Path);
    EXPECT_EQ(Edited.Extended(GImageURI, "Mime"), "image/png");
    std::vector<Bytes> Saved = ExtensionSegmentData(ReadFile(Path));
    ASSERT_FALSE(Saved.empty());
    EXPECT_EQ(Saved.back(), Bytes(Leftover.begin() + 4, Leftover.end()));

    App::TPhotoWorkflow Flow;
    Flow.Open(Write("in.jpg", Source));
    Flow.ProcessBitmap();
    Platform::TMemoryStream Resaved;
    Flow.SaveToBytes(Resaved);
    const std::string Out = Write("out.jpg", BytesOf(Resaved));
    TReadBack Result(Out);
    EXPECT_EQ(Result.Extended("http://ns.adobe.com/tiff/1.0/", "Orientation"), "1");
    Saved = ExtensionSegmentData(ReadFile(Out));
    ASSERT_FALSE(Saved.empty());
    EXPECT_EQ(Saved.back(), Bytes(Leftover.begin() + 4, Leftover.end()));
}

// ---------------------------------------------------------------- resave

TEST_F(ExtendedXMPCommandTest, AResaveCarriesTheChunksByteForByte) {
    const std::string Text = ExtensionText(3000);
    const std::string GUID = Platform::MD5UpperHex(Text);
    const std::vector<Bytes> Chunks = ExtensionSegments(Text, GUID, {1000, 2000});
    for (const Bytes& Source : {ThreeChunkPhoto(Text), ExtendedPhoto(GUID, {Chunks[0], Chunks[2]})}) {
        App::TPhotoWorkflow Flow;
        Flow.Open(Write("in.jpg", Source));
        Flow.ProcessBitmap();
        Platform::TMemoryStream Saved;
        Flow.SaveToBytes(Saved);
        EXPECT_EQ(ExtensionSegmentData(BytesOf(Saved)), ExtensionSegmentData(Source));
    }
}

TEST_F(ExtendedXMPCommandTest, AResaveSaysWhenItCarriesChunksUnread) {
    const std::string Text = ExtensionText(3000);
    const std::string GUID = Platform::MD5UpperHex(Text);
    const std::vector<Bytes> Chunks = ExtensionSegments(Text, GUID, {1000, 2000});
    const std::string In = Write("in.jpg", ExtendedPhoto(GUID, {Chunks[0], Chunks[1]}));
    const std::string Out = (Dir / "out.jpg").string();
    const TToolResult Run = RunTavoExif({"resave", In, Out});
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Err, "tavo-exif: " + In + ": warning: the extended XMP (no chunk at byte 2000 of " +
                           std::to_string(Text.size()) + ") does not read; it is carried as it is\n");
    EXPECT_EQ(ExtensionSegmentData(ReadFile(Out)), ExtensionSegmentData(ReadFile(In)));
}

// The resave sets the orientation top-left, and its XMP mirror where it lives.
TEST_F(ExtendedXMPCommandTest, AResaveThatSetsAPropertyOfTheExtensionRewritesIt) {
    const Bytes Source =
        ThreeChunkPhoto(ExtensionText(3000, "image/jpeg", "<tiff:Orientation>6</tiff:Orientation>"));
    App::TPhotoWorkflow Flow;
    Flow.Open(Write("in.jpg", Source));
    Flow.ProcessBitmap();
    Platform::TMemoryStream Saved;
    Flow.SaveToBytes(Saved);
    const std::string Path = Write("out.jpg", BytesOf(Saved));
    TReadBack Result(Path);
    ASSERT_FALSE(Result.Extension().Unreadable()) << Result.Extension().Problem();
    EXPECT_EQ(Result.Extended("http://ns.adobe.com/tiff/1.0/", "Orientation"), "1");
    EXPECT_EQ(Result.Main("http://ns.adobe.com/tiff/1.0/", "Orientation"), "(missing)");
    EXPECT_EQ(Result.Extended(GImageURI, "Data"), std::string(3000, 'Q'));
    EXPECT_NE(ExtensionSegmentData(BytesOf(Saved)), ExtensionSegmentData(Source));

    // Damaged, the rebuilt chunks are refused.
    App::TPhotoWorkflow Damaged;
    Damaged.Open(Write("in.jpg", Source));
    Damaged.ProcessBitmap();
    Damaged.SetOutputHook(Hook([](Bytes& File) { File[ChunkDataOffset(File, 0) + 10] ^= 0x01; }));
    Platform::TMemoryStream Refused;
    try {
        Damaged.SaveToBytes(Refused);
        ADD_FAILURE() << "the damaged result passed";
    } catch (const App::EResaveCheckFailed& E) {
        EXPECT_EQ(E.Check(), App::SCheckExtendedXMP) << E.Message();
    }
}

// ---------------------------------------------------------------- moving to the extension

TEST_F(ExtendedXMPCommandTest, AnEditPastTheSegmentMovesPropertiesToTheExtension) {
    const std::string Label(7000, 'L');
    TToolResult Run;
    const std::string Path = SetInPlace(NearTheLimitPhoto(), {"--tag", "xmp:Label=" + Label}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Saved(Path);
    ASSERT_FALSE(Saved.Extension().Unreadable()) << Saved.Extension().Problem();
    EXPECT_EQ(Saved.Extended(PhotoshopURI, "History"), std::string(30000, 'h'));
    EXPECT_EQ(Saved.Main(PhotoshopURI, "History"), "(missing)");
    EXPECT_EQ(Saved.Main(CameraRawURI, "Look"), std::string(16000, 'c')) << "one move was enough";
    EXPECT_EQ(Saved.Main(BigURI, "Blob"), std::string(12000, 'b'));
    EXPECT_EQ(Saved.Main(XMPBasic, "Label"), Label);
    EXPECT_EQ(Saved.Main(XMPBasic, "Rating"), "3");

    // info counts both packets (HasExtendedXMP among them), dump lists each once.
    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_NE(Info.Out.find("xmp properties 7\n"), std::string::npos) << Info.Out;
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    for (const std::string Line :
         {"XMP.photoshop:History h", "XMP.crs:Look c", "XMP.big:Blob b", "XMP.xmp:Label L",
          "XMP.xmp:Rating 3", "XMP.dc:title[x-default] Hills", "XMP.xmpNote:HasExtendedXMP "}) {
        std::size_t Count = 0;
        for (std::size_t At = Dump.Out.find(Line); At != std::string::npos; At = Dump.Out.find(Line, At + 1))
            ++Count;
        EXPECT_EQ(Count, 1U) << Line;
    }

    // Saved again unedited, nothing moves back or further.
    TToolResult Again;
    const Bytes Before = ReadFile(Path);
    Again = RunTavoExif({"set", Path, "--in-place", "--tag", "xmp:Rating=4"});
    ASSERT_EQ(Again.Status, 0) << Again.Err;
    TReadBack Resaved(Path);
    EXPECT_EQ(Resaved.Extended(PhotoshopURI, "History"), std::string(30000, 'h'));
    EXPECT_EQ(ExtensionSegmentData(ReadFile(Path)), ExtensionSegmentData(Before));
}

TEST_F(ExtendedXMPCommandTest, AMainPacketThatCannotFitFailsTheFileUntouched) {
    const std::string Text = ExtensionText(3000);
    const std::string GUID = Platform::MD5UpperHex(Text);
    const std::vector<Bytes> Chunks = ExtensionSegments(Text, GUID, {1000, 2000});
    // GImage:Data in the main packet as well as in the extension: it cannot move.
    std::string Main = MainPacketText(GUID);
    const std::string Label = "<xmp:Label>Main</xmp:Label>";
    Main.insert(Main.find(Label) + Label.size(),
                "<GImage:Data xmlns:GImage=\"http://ns.google.com/photos/1.0/image/\">small</GImage:Data>");
    const Bytes Both = WithHead(
        PlainJPEGFile(16, 16, 40, 80, 120),
        {Segment(Exif::jmApp1, Concat({B(Exif::XMPSignature), B(Main)})), Chunks[0], Chunks[1], Chunks[2]});
    struct TCase {
        const char* Name;
        Bytes Source;
        std::string Edit;
        std::string Message;
    };
    const std::vector<TCase> Cases = {
        {"a property too large to fit even alone", Both, "GImage:Data=" + std::string(70000, 'x'),
         "even with every property that may move in the extended XMP"},
        {"an extension that does not read", ExtendedPhoto(GUID, {Chunks[0], Chunks[2]}),
         "xmp:Label=" + std::string(70000, 'x'), "cannot take properties"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TToolResult Run;
        const std::string Path = SetInPlace(Case.Source, {"--tag", Case.Edit}, Run);
        EXPECT_EQ(Run.Status, 1);
        EXPECT_NE(Run.Err.find(Case.Message), std::string::npos) << Run.Err;
        EXPECT_EQ(ReadFile(Path), Case.Source);
    }
}

// Properties in attribute form, as phones write them, grow when the packet is
// written from its model: a resave that turns the picture (tiff:Orientation
// becomes 1) pushes a packet near its segment's end past it.
TEST_F(ExtendedXMPCommandTest, AResaveWhosePacketOutgrowsItsSegmentMovesPropertiesAndIsChecked) {
    std::string Attributes;
    for (int I = 0; I < 1240; ++I)
        Attributes += " big:P" + std::to_string(I) + "=\"" + std::string(40, 'v') + "\"";
    const std::string Packet =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:big=\"http://example.com/big/\" "
        "tiff:Orientation=\"6\"" +
        Attributes + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const Bytes Source = PacketPhoto(Packet);
    App::TPhotoWorkflow Flow;
    Flow.Open(Write("in.jpg", Source));
    Flow.ProcessBitmap();
    Platform::TMemoryStream Saved;
    Flow.SaveToBytes(Saved);
    const App::TResaveProof& Proof = Flow.LastResave().Proof;
    const bool Said = std::any_of(Proof.Applied.begin(), Proof.Applied.end(), [](const std::string& Line) {
        return Line.find("properties moved from the main packet") != std::string::npos;
    });
    EXPECT_TRUE(Said);
    TReadBack Result(Write("out.jpg", BytesOf(Saved)));
    ASSERT_FALSE(Result.Extension().Unreadable()) << Result.Extension().Problem();
    EXPECT_EQ(Result.Main("http://ns.adobe.com/tiff/1.0/", "Orientation"), "1");
    int InMain = 0;
    int InExtension = 0;
    for (int I = 0; I < 1240; ++I) {
        const std::string Name = "P" + std::to_string(I);
        const std::string Main = Result.Main(BigURI, Name);
        const std::string Extended = Result.Extended(BigURI, Name);
        EXPECT_TRUE((Main == std::string(40, 'v')) != (Extended == std::string(40, 'v'))) << Name;
        InMain += Main != "(missing)" ? 1 : 0;
        InExtension += Extended != "(missing)" ? 1 : 0;
    }
    EXPECT_EQ(InMain + InExtension, 1240);
    EXPECT_GT(InExtension, 0);

    // A moved property lost on the way is refused.
    App::TPhotoWorkflow Damaged;
    Damaged.Open(Write("in.jpg", Source));
    Damaged.ProcessBitmap();
    Damaged.SetOutputHook(Hook([](Bytes& File) {
        RewriteBothPackets(File, [](std::string&, std::string& Extension) {
            const std::size_t At = Extension.find("<big:P");
            ASSERT_NE(At, std::string::npos);
            Extension.erase(At, Extension.find("\n", At) - At);
        });
    }));
    Platform::TMemoryStream Refused;
    try {
        Damaged.SaveToBytes(Refused);
        ADD_FAILURE() << "the damaged result passed";
    } catch (const App::EResaveCheckFailed& E) {
        EXPECT_EQ(E.Check(), App::SCheckXMP) << E.Message();
        EXPECT_NE(std::string(E.Message()).find("is missing"), std::string::npos) << E.Message();
    }
}

TEST_F(ExtendedXMPCommandTest, TheCheckRefusesPropertiesLostOrMovedWithoutNeed) {
    const App::TMetadataEdit PastTheLimit{"xmp:Label", {std::string(7000, 'L')}, false};
    {
        SCOPED_TRACE("the moved property lost, chunks and name consistent");
        ExpectEditCaught(
            NearTheLimitPhoto(), PastTheLimit,
            [](Bytes& File) {
                RewriteBothPackets(File, [](std::string&, std::string& Extension) {
                    Erase(Extension, FilledElement("photoshop:History", 30000, 'h'));
                });
            },
            App::SCheckXMP,
            "property {http://ns.adobe.com/photoshop/1.0/}History of the opened file is missing");
    }
    {
        SCOPED_TRACE("a small property moved too, before larger ones");
        ExpectEditCaught(
            NearTheLimitPhoto(), PastTheLimit,
            [](Bytes& File) {
                RewriteBothPackets(File, [](std::string& Main, std::string& Extension) {
                    Erase(Main, "<xmp:Rating>3</xmp:Rating>");
                    AddToExtension(Extension, "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + XMPBasic +
                                                  "\"><xmp:Rating>3</xmp:Rating></rdf:Description>");
                });
            },
            App::SCheckExtendedXMP, "{http://ns.adobe.com/xap/1.0/}Rating moved to the extended XMP before");
    }
    {
        SCOPED_TRACE("a property moved though the main packet had room");
        ExpectEditCaught(
            ThreeChunkPhoto(ExtensionText(3000)), App::TMetadataEdit{"GImage:Mime", {"image/png"}, false},
            [](Bytes& File) {
                RewriteBothPackets(File, [](std::string& Main, std::string& Extension) {
                    Erase(Main, "<xmp:Label>Main</xmp:Label>");
                    AddToExtension(Extension, "<rdf:Description rdf:about=\"\" xmlns:xmp=\"" + XMPBasic +
                                                  "\"><xmp:Label>Main</xmp:Label></rdf:Description>");
                });
            },
            App::SCheckExtendedXMP, "had room");
    }
}

// ---------------------------------------------------------------- damaged results

TEST_F(ExtendedXMPCommandTest, EachCheckCatchesDamagedExtensionChunks) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(3000));
    const App::TMetadataEdit InExtension{"GImage:Mime", {"image/png"}, false};
    const App::TMetadataEdit InMain{"xmp:Label", {"Edited"}, false};
    const auto FlipChunkByte = [](std::size_t Index) {
        return [Index](Bytes& File) { File[ChunkDataOffset(File, Index) + 10] ^= 0x01; };
    };
    {
        SCOPED_TRACE("a rebuilt chunk's byte changed: its MD5 is not the GUID");
        ExpectEditCaught(Source, InExtension, FlipChunkByte(0), App::SCheckExtendedXMP,
                         "the MD5 of the chunks is");
    }
    {
        SCOPED_TRACE("a carried chunk's byte changed");
        ExpectEditCaught(Source, InMain, FlipChunkByte(1), App::SCheckKeptBytes);
    }
    {
        SCOPED_TRACE("the main packet names the old extension");
        const std::string OldGUID = Platform::MD5UpperHex(ExtensionText(3000));
        ExpectEditCaught(
            Source, InExtension,
            [&](Bytes& File) {
                // The new GUID in the main packet (the first one in the file) becomes the old one.
                const std::string Tag = "<xmpNote:HasExtendedXMP>";
                const auto At = std::search(File.begin(), File.end(), Tag.begin(), Tag.end());
                ASSERT_NE(At, File.end());
                std::copy(OldGUID.begin(), OldGUID.end(), At + static_cast<std::ptrdiff_t>(Tag.size()));
            },
            App::SCheckKeptBytes);
    }
    {
        SCOPED_TRACE("a property of the extension changed, the chunks and their name consistent");
        ExpectEditCaught(
            Source, InExtension,
            [](Bytes& File) {
                // The rebuilt extension fits one chunk; it is rewritten with
                // dc:source changed, under the MD5 of what it then holds.
                const std::size_t Data = ChunkDataOffset(File, 0);
                const std::size_t Header = static_cast<std::size_t>(Exif::XMPExtensionHeaderSize);
                const std::size_t Length =
                    (std::size_t{File[Data - Header - 2]} << 8 | File[Data - Header - 1]) - 2 - Header;
                std::string Text(File.begin() + static_cast<std::ptrdiff_t>(Data),
                                 File.begin() + static_cast<std::ptrdiff_t>(Data + Length));
                const std::string OldGUID = Platform::MD5UpperHex(Text);
                const std::size_t Source = Text.find(">Pixel<");
                ASSERT_NE(Source, std::string::npos);
                Text[Source + 4] = 'x';
                std::copy(Text.begin(), Text.end(), File.begin() + static_cast<std::ptrdiff_t>(Data));
                const std::string NewGUID = Platform::MD5UpperHex(Text);
                for (auto At = std::search(File.begin(), File.end(), OldGUID.begin(), OldGUID.end());
                     At != File.end(); At = std::search(At, File.end(), OldGUID.begin(), OldGUID.end()))
                    At = std::copy(NewGUID.begin(), NewGUID.end(), At);
            },
            App::SCheckExtendedXMP, "property {http://purl.org/dc/elements/1.1/}source differs");
    }
    {
        SCOPED_TRACE("a carried chunk damaged in a resave");
        App::TPhotoWorkflow Flow;
        Flow.Open(Write("in.jpg", Source));
        Flow.ProcessBitmap();
        Flow.SetOutputHook(Hook(FlipChunkByte(2)));
        Platform::TMemoryStream Saved;
        try {
            Flow.SaveToBytes(Saved);
            ADD_FAILURE() << "the damaged result passed";
        } catch (const App::EResaveCheckFailed& E) {
            EXPECT_EQ(E.Check(), App::SCheckCarriedSegments) << E.Message();
        }
    }
}

// --delete XMP takes the extended XMP with the main packet: extension
// segments left behind would belong to no packet, and the check says so of
// a result that still has them.
TEST_F(ExtendedXMPCommandTest, DeletingXMPTakesTheExtensionWithIt) {
    const Bytes Source = ThreeChunkPhoto(ExtensionText(300));
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--delete", "XMP"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Saved(Path);
    EXPECT_TRUE(Saved.Image.ExifData().XMPPacket().Empty());
    EXPECT_FALSE(Saved.Extension().HasSegments());

    // The old extension put back after the SOI: segments the result should
    // not have.
    const std::string Text = ExtensionText(300);
    const std::vector<Bytes> OldExtension = ExtensionSegments(Text, Platform::MD5UpperHex(Text), {100, 200});
    const TDamage PutBack = [&](Bytes& Output) {
        for (auto Segment = OldExtension.rbegin(); Segment != OldExtension.rend(); ++Segment)
            Output.insert(Output.begin() + 2, Segment->begin(), Segment->end());
    };
    ExpectEditCaught(Source, {"XMP", {}, true}, PutBack, App::SCheckKeptBytes);
}

TEST_F(ExtendedXMPCommandTest, DeletingGPSTakesTheGPSPropertiesOfTheExtensionToo) {
    const std::string ExifURI = "http://ns.adobe.com/exif/1.0/";
    const std::string GPS = "<exif:GPSLatitude xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">41,24.5N</exif:GPSLatitude>"
                            "<exif:GPSLongitude xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">2,10.1E</exif:GPSLongitude>"
                            "<exif:ExposureProgram xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">2</exif:ExposureProgram>";
    const Bytes Source = ThreeChunkPhoto(ExtensionText(300, "image/jpeg", GPS));
    {
        const std::string Before = Write("before.jpg", Source);
        TReadBack Read(Before);
        ASSERT_EQ(Read.Extended(ExifURI, "GPSLatitude"), "41,24.5N");
    }
    TToolResult Run;
    const std::string Path = SetInPlace(Source, {"--delete", "GPS"}, Run);
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    TReadBack Saved(Path);
    EXPECT_EQ(Saved.Extended(ExifURI, "GPSLatitude"), "(missing)");
    EXPECT_EQ(Saved.Extended(ExifURI, "GPSLongitude"), "(missing)");
    // What is not GPS stays, in the extension and in the main packet.
    EXPECT_EQ(Saved.Extended(ExifURI, "ExposureProgram"), "2");
    EXPECT_EQ(Saved.Extended(std::string(GImageURI), "Mime"), "image/jpeg");
    EXPECT_EQ(Saved.Main(XMPBasic, "Label"), "Main");
}

} // namespace
} // namespace Tavo::Test
