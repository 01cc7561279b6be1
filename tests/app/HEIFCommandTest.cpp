// dump, dump --json, info and set on HEIF files built box by box.
#include <string>

#include "app/ToolTestSupport.h"
#include "app/core/MetadataEdit.h"
#include "exif/HEIFFixtures.h"

namespace Tavo::Test {
namespace {

using namespace HEIFFixtures;

class HEIFCommandTest : public TempDirTest {};

TEST_F(HEIFCommandTest, DumpAndInfoListTheItemsAndSetWritesThem) {
    const Bytes File = HEIFFile();
    const std::string Path = Write("photo.heic", File);
    const TToolResult Dump = RunTavoExif({"dump", Path});
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_NE(Dump.Out.find("Ann"), std::string::npos) << Dump.Out;
    EXPECT_NE(Dump.Out.find("CreatorTool"), std::string::npos) << Dump.Out;
    const TToolResult Json = RunTavoExif({"dump", "--json", Path});
    EXPECT_EQ(Json.Status, 0) << Json.Err;
    EXPECT_NE(Json.Out.find("\"Ann\""), std::string::npos) << Json.Out;

    const TToolResult Info = RunTavoExif({"info", Path});
    EXPECT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(Info.Out,
              "format HEIF\npicture 640x480\nthumbnail none\norientation 0\nthumbnail orientation 0\n"
              "pixel dimensions -x-\nexif tags 1\nxmp properties 1\niptc datasets 0\nrotation 90\n"
              "mirror left-right\n");

    // set goes through the container's writer, checked as any edit.
    const TToolResult Set = RunTavoExif({"set", "--in-place", "--tag", "Artist=Bo", Path});
    EXPECT_EQ(Set.Status, 0) << Set.Err;
    const TToolResult After = RunTavoExif({"dump", Path});
    EXPECT_NE(After.Out.find("Exif.Main 0x013b Artist Ascii 3 Bo\n"), std::string::npos) << After.Out;
    EXPECT_NE(After.Out.find("CreatorTool"), std::string::npos) << After.Out;
}

TEST_F(HEIFCommandTest, AHostileFileIsRefusedWithItsReason) {
    Bytes File = HEIFFile();
    const std::int64_t Meta = OffsetOf(File, B("meta")) - 4;
    File[Meta] = 0x7F;
    const std::string Path = Write("bad.heic", File);
    for (const char* Command : {"dump", "info"}) {
        const TToolResult Result = RunTavoExif({Command, Path});
        EXPECT_EQ(Result.Status, 1) << Command;
        EXPECT_NE(Result.Err.find("HEIF box 'meta' at offset"), std::string::npos) << Result.Err;
    }
}

} // namespace
} // namespace Tavo::Test
