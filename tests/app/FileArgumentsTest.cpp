// The FILE and OUTPUT arguments of tavo-exif, run in-process: "-" for
// standard input and output, pipes read by name, folders refused without -r
// and walked with it.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../PhotoFixtures.h"
#include "ToolTestSupport.h"
#include "app/cli/FileArguments.h"
#include "app/core/SamplePhoto.h"
#include "exif/Tavo.Exif.Containers.h"
#include "exif/Tavo.Exif.h"

namespace Tavo::Test {
namespace {

namespace fs = std::filesystem;

// Keeps each byte, zero bytes included, so binary file contents can be fed to the tool as input
// and compared with the output it captured as a string.
std::string TextOf(const Bytes& Data) {
    return std::string(Data.begin(), Data.end());
}

Bytes SamplePhoto() {
    Platform::TMemoryStream Stream;
    App::WriteSamplePhoto(Stream, 64, 48);
    return BytesOf(Stream);
}

// A little-endian TIFF of one grey pixel in one strip whose directory also
// holds Make "Abc": a file set can write.
Bytes TinyTIFF() {
    // One directory entry. The count field is left out because it follows from the tag when the
    // entry is written.
    struct TEntry {
        std::uint16_t Tag, Type;
        std::uint32_t Value;
    };
    constexpr std::uint16_t Short = 3, Long = 4;
    // Offset of the pixel byte, which comes right after the directory: 8 bytes of header, 2 of
    // entry count, 9 entries of 12 bytes and 4 for the next directory's offset, so 122. The factor
    // 9 must match the number of rows in Entries.
    constexpr std::uint32_t Pixel = 8 + 2 + 9 * 12 + 4;
    // TIFF wants entries in ascending tag order, so a new row has to go in at its place. Make's
    // value is its text itself: 0x00636241 written low byte first gives 41 62 63 00, "Abc" and its
    // closing zero.
    const TEntry Entries[] = {{0x0100, Short, 1}, {0x0101, Short, 1},   {0x0102, Short, 8},
                              {0x0103, Short, 1}, {0x0106, Short, 1},   {0x010F, 2, 0x00636241},
                              {0x0111, Long, Pixel}, {0x0116, Short, 1}, {0x0117, Long, 1}};
    // Byte order mark, the number 42, the directory's offset 8 and its entry count 9, ten bytes in
    // all. The count is written by hand here and must change along with Entries and Pixel.
    Bytes File = B({'I', 'I', 42, 0, 8, 0, 0, 0, 9, 0});
    // Appends the low Size bytes of Value, least significant first: Put(0x010F, 2) adds 0F 01.
    const auto Put = [&File](std::uint32_t Value, int Size) {
        for (int Byte = 0; Byte < Size; ++Byte)
            File.push_back(static_cast<std::uint8_t>(Value >> (8 * Byte)));
    };
    for (const TEntry& Entry : Entries) {
        Put(Entry.Tag, 2);
        Put(Entry.Type, 2);
        // Make counts four characters, the closing zero included; the other entries hold a single
        // value. Four bytes still fit in the value field, so no entry but the strip's needs an
        // offset to data elsewhere.
        Put(Entry.Tag == 0x010F ? 4 : 1, 4);
        // A Short is written as four bytes too. In little-endian order its two bytes come first
        // and zeros fill the rest, which is where a reader looks for them.
        Put(Entry.Value, 4);
    }
    // A next-directory offset of zero ends the chain. These four bytes bring the file to 122
    // bytes, so the pixel pushed next lands at the offset the strip entry names.
    Put(0, 4);
    File.push_back(0x80);
    return File;
}

// Loads the bytes through the library rather than through another run of the tool, so a test
// checks what was written independently of dump. It takes JPEG only; the TIFF results are checked
// in other ways.
std::string ArtistOf(const std::string& JPEG) {
    Exif::TJPEGImageEx Image;
    Platform::TMemoryStream Stream;
    Stream.WriteBuffer(JPEG.data(), static_cast<std::int64_t>(JPEG.size()));
    // Writing leaves the position at the end, so the stream has to be rewound before the image is
    // loaded from it.
    Stream.SetPosition(0);
    Image.LoadFromStream(Stream);
    return Image.ExifData()[Exif::skMain].GetStringValue(Exif::TagIDs::ttArtist);
}

// Returns the paths of a listing's header lines in the order they appear, so one comparison checks
// both which files were listed and in what order. The marker with its space is 9 characters long,
// hence substr(9). A listing without headers gives an empty vector.
std::vector<std::string> HeaderLines(const std::string& Listing) {
    std::vector<std::string> Headers;
    std::istringstream Lines(Listing);
    for (std::string Line; std::getline(Lines, Line);)
        if (Line.starts_with("======== "))
            Headers.push_back(Line.substr(9));
    return Headers;
}

// Runs in Folder as the working directory, for names relative to it.
class TWorkingDirectory {
public:
    // The old folder is read in the initialiser, before the body changes it. The working directory
    // belongs to the whole process, which is why a tool run in-process sees the change too.
    explicit TWorkingDirectory(const fs::path& Folder) : FBefore(fs::current_path()) { fs::current_path(Folder); }
    // Runs also when a failed ASSERT leaves the test early, so the next test starts in the
    // original folder.
    ~TWorkingDirectory() { fs::current_path(FBefore); }
    // A copy would set the folder back a second time, at the end of its own life.
    TWorkingDirectory(const TWorkingDirectory&) = delete;
    TWorkingDirectory& operator=(const TWorkingDirectory&) = delete;

private:
    fs::path FBefore;
};

class FileArgumentsTest : public TempDirTest {
protected:
    // Writes the photo on the first call and returns the same path afterwards without writing
    // again. A test that never calls it has no photo.jpg in its folder, and a change made to the
    // file stays visible for the rest of that test.
    std::string Photo() {
        if (FPhoto.empty())
            FPhoto = Write("photo.jpg", SamplePhoto());
        return FPhoto;
    }

private:
    // Empty until Photo() is first called. GoogleTest builds a new fixture object for each test,
    // so the path does not carry over.
    std::string FPhoto;
};

// --------------------------------------------------------- standard streams

TEST_F(FileArgumentsTest, ListingsReadStandardInputAsTheFileItself) {
    const std::string Input = TextOf(ReadFile(Photo()));
    const std::vector<std::vector<std::string>> Commands = {{"dump"}, {"dump", "--json"}, {"info"}};
    for (const auto& Command : Commands) {
        SCOPED_TRACE(::testing::PrintToString(Command));
        std::vector<std::string> FromFile = Command;
        FromFile.push_back(Photo());
        std::vector<std::string> FromInput = Command;
        FromInput.push_back("-");
        const TToolResult Expected = RunTavoExif(FromFile);
        // The same command on the same bytes, this time through standard input; apart from the
        // file's name the output has to match the run above exactly.
        const TToolResult Run = RunTavoExif(FromInput, false, Input);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        EXPECT_EQ(Run.Err, "");
        // Only {"dump", "--json"} has two words, so the size picks out the JSON case below. There
        // the path must occur literally in the output: if find came back with npos, replace would
        // throw.
        std::string Want = Expected.Out;
        // The JSON listing names the file it read.
        if (Command.size() == 2)
            Want.replace(Want.find(Photo()), Photo().size(), "-");
        EXPECT_EQ(Run.Out, Want);
    }
}

TEST_F(FileArgumentsTest, ResaveFromStandardInputToStandardOutputWritesWhatAFileResaveWrites) {
    const std::string Saved = (Dir / "saved.jpg").string();
    ASSERT_EQ(RunTavoExif({"resave", Photo(), Saved}).Status, 0);

    // --verbose is given so that there is a report line which could get mixed into the output; the
    // exact comparison with the saved file shows that it did not.
    const TToolResult Run = RunTavoExif({"resave", "-", "-", "--verbose"}, false, TextOf(ReadFile(Photo())));
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, TextOf(ReadFile(Saved)));
    // The line of what changed must not end up inside the picture.
    EXPECT_TRUE(Run.Err.starts_with("-: ")) << Run.Err;
    // "-" must not have been taken as a file name, neither in the test's folder nor in the current
    // one.
    EXPECT_FALSE(fs::exists(Dir / "-"));
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(FileArgumentsTest, ThumbnailAndSetWriteStandardOutput) {
    const TToolResult Thumbnail = RunTavoExif({"thumbnail", "-", "-"}, false, TextOf(ReadFile(Photo())));
    ASSERT_EQ(Thumbnail.Status, 0) << Thumbnail.Err;
    // The expected bytes come straight from the library, by saving the thumbnail it loads from the
    // same file.
    Exif::TExifData Data;
    Data.LoadFromGraphic(Photo());
    Platform::TMemoryStream Expected;
    Data.Thumbnail().SaveToStream(Expected);
    EXPECT_EQ(Thumbnail.Out, TextOf(BytesOf(Expected)));

    const TToolResult Set = RunTavoExif({"set", "-o", "-", "-t", "Artist=Ann", Photo()});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    EXPECT_EQ(Set.Err, "");
    EXPECT_EQ(ArtistOf(Set.Out), "Ann");
    // With "-o -" the result goes to standard output alone: the folder still holds just the source
    // photo.
    EXPECT_EQ(FileNames(), std::vector<std::string>{"photo.jpg"});

    // Feeds the first edit's output back in as input, so the result also shows that what set
    // writes to standard output can be read and edited again.
    const TToolResult FromInput = RunTavoExif({"set", "-o", "-", "-t", "Artist=Bo", "-"}, false, Set.Out);
    ASSERT_EQ(FromInput.Status, 0) << FromInput.Err;
    EXPECT_EQ(ArtistOf(FromInput.Out), "Bo");

    // An edit that changes nothing passes the file through unchanged.
    const TToolResult Unchanged = RunTavoExif({"set", "-o", "-", "-d", "Artist", Photo()});
    ASSERT_EQ(Unchanged.Status, 0) << Unchanged.Err;
    EXPECT_EQ(Unchanged.Out, TextOf(ReadFile(Photo())));
}

TEST_F(FileArgumentsTest, AFileNamedDashIsWrittenOnlyAsDotSlashDash) {
    // "./-" is resolved against the working directory, so the test has to run inside Dir for the
    // file to land there.
    const TWorkingDirectory InDir(Dir);
    const TToolResult Run = RunTavoExif({"thumbnail", Photo(), "./-"});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    EXPECT_EQ(Run.Out, "");
    // An ASSERT, because the next line reads the file. Its first byte, 0xFF, is how a JPEG begins.
    ASSERT_TRUE(fs::is_regular_file(Dir / "-"));
    EXPECT_EQ(ReadFile(Dir / "-").front(), 0xFF);
    // And "./-" as a FILE is that file, not standard input.
    const TToolResult Dump = RunTavoExif({"dump", "./-"}, false, "not read");
    EXPECT_EQ(Dump.Status, 0) << Dump.Err;
}

TEST_F(FileArgumentsTest, PipesGivenByNameAreReadAndWrittenAsStreams) {
    const fs::path In = Dir / "in.fifo";
    const fs::path Out = Dir / "out.fifo";
    ASSERT_EQ(::mkfifo(In.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(Out.c_str(), 0600), 0);
    // Read before the threads start and declared ahead of them, because Writer uses it by
    // reference.
    const Bytes Source = ReadFile(Photo());
    // Opening a named pipe blocks until its other end is opened as well. Each far end therefore
    // gets its own thread, while the tool runs in this one.
    std::jthread Writer([&] {
        // The stream is a temporary that closes at the end of the statement, and that close is
        // what gives the tool its end of file.
        std::ofstream(In, std::ios::binary)
            .write(reinterpret_cast<const char*>(Source.data()), static_cast<std::streamsize>(Source.size()));
    });
    // Declared before Reader, which fills it by reference, and not looked at until that thread is
    // joined.
    std::string Received;
    std::jthread Reader([&] { Received = FileContents(Out); });
    const TToolResult Run = RunTavoExif({"resave", In.string(), Out.string()});
    Writer.join();
    Reader.join();
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    const std::string Saved = (Dir / "saved.jpg").string();
    ASSERT_EQ(RunTavoExif({"resave", Photo(), Saved}).Status, 0);
    EXPECT_EQ(Received, TextOf(ReadFile(Saved)));
    // The pipe is still a pipe, not replaced by a file.
    EXPECT_TRUE(fs::is_fifo(Out));
}

TEST_F(FileArgumentsTest, StandardInputThatIsNoPhotoOrHasNoNameFails) {
    // No input is passed, so there is nothing to read. The error names the source as "-", as it
    // would name a file, and the status is 1 for an input that failed, not 2 for wrong usage.
    const TToolResult Empty = RunTavoExif({"dump", "-"});
    EXPECT_EQ(Empty.Status, 1);
    EXPECT_TRUE(Empty.Err.starts_with("tavo-exif: -: ")) << Empty.Err;
    EXPECT_EQ(Empty.Out, "");

    const TToolResult Set = RunTavoExif({"set", "-o", "-", "-t", "Artist=A", "-"}, false, "text");
    EXPECT_EQ(Set.Status, 1);
    EXPECT_TRUE(Set.Err.starts_with("tavo-exif: -: ")) << Set.Err;
    EXPECT_EQ(Set.Out, "");

    // A batch writes each result under its input's name, which "-" lacks.
    const TToolResult Batch = RunTavoExif({"resave", "-o", (Dir / "out").string(), "-"}, false,
                                          TextOf(ReadFile(Photo())));
    EXPECT_EQ(Batch.Status, 1);
    EXPECT_NE(Batch.Err.find("tavo-exif: -: standard input has no file name"), std::string::npos) << Batch.Err;
    EXPECT_FALSE(fs::exists(Dir / "out" / "-"));

    // Two inputs cannot share one standard output. This is refused as a usage error, status 2,
    // even though both files are readable, and nothing is written.
    const TToolResult Several = RunTavoExif({"set", "-o", "-", "-t", "Artist=A", Photo(), Photo()});
    EXPECT_EQ(Several.Status, 2);
    EXPECT_EQ(Several.Out, "");
}

// ------------------------------------------------------------------ folders

TEST_F(FileArgumentsTest, AFolderWithoutRecursiveIsSaidToBeOne) {
    const std::string Folder = (Dir / "album").string();
    fs::create_directories(Folder);
    const std::string Out = (Dir / "out.jpg").string();
    // One row for each way a command takes its files: listings, a single input and output, an edit
    // in place and a batch. All must give the same message and status 1.
    const std::vector<std::vector<std::string>> Commands = {
        {"dump", Folder},
        {"dump", "--json", Folder},
        {"info", Folder},
        {"resave", Folder, Out},
        {"thumbnail", Folder, Out},
        {"set", "--in-place", "-t", "Artist=A", Folder},
        {"resave", "-o", (Dir / "batch").string(), Folder},
    };
    for (const auto& Command : Commands) {
        SCOPED_TRACE(::testing::PrintToString(Command));
        const TToolResult Run = RunTavoExif(Command);
        EXPECT_EQ(Run.Status, 1);
        // Searched for rather than compared whole, so a command may print other lines beside it.
        // The closing line break makes sure the message ends there.
        EXPECT_NE(Run.Err.find("tavo-exif: " + Folder + ": is a folder (use -r)\n"), std::string::npos) << Run.Err;
        EXPECT_EQ(Run.Out, "");
        EXPECT_FALSE(fs::exists(Out));
    }
}

class FolderWalkTest : public FileArgumentsTest {
protected:
    // album/a.jpg, album/sub/b.JPG, album/sub/c.tif, album/sub/notes.txt;
    // album/elsewhere -> other/ (holding d.jpg), album/link.jpg -> a.jpg and
    // album/sub/up -> album, a loop for -L.
    void SetUp() override {
        FileArgumentsTest::SetUp();
        const Bytes Photo = SamplePhoto();
        Write("album/a.jpg", Photo);
        Write("album/sub/b.JPG", Photo);
        Write("album/sub/c.tif", TinyTIFF());
        Write("album/sub/notes.txt", B("no photo"));
        Write("other/d.jpg", Photo);
        // Symbolic link targets that are relative count from the folder holding the link: "a.jpg"
        // below means album/a.jpg, and ".." in album/sub means album, which closes the loop.
        fs::create_directory_symlink(Dir / "other", Dir / "album" / "elsewhere");
        fs::create_symlink("a.jpg", Dir / "album" / "link.jpg");
        fs::create_directory_symlink("..", Dir / "album" / "sub" / "up");
        Album = (Dir / "album").string();
    }

    // Builds a path the way the walk reports it, the album's path joined with the name, so results
    // can be compared directly with HeaderLines.
    std::string In(const std::string& Name) const { return (fs::path(Album) / Name).string(); }

    std::string Album;
};

TEST_F(FolderWalkTest, DumpWalksThePhotosOfTheFolderInOrderSkippingLinks) {
    const TToolResult Run = RunTavoExif({"dump", "-r", Album});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    // Checks three things at once: the order is by name, the upper-case .JPG counts as a photo,
    // and notes.txt and the links are left out.
    EXPECT_EQ(HeaderLines(Run.Out), (std::vector<std::string>{In("a.jpg"), In("sub/b.JPG"), In("sub/c.tif")}));
    // This is the Make entry of TinyTIFF: count 4 is "Abc" with its closing zero, which the
    // listing does not show.
    EXPECT_NE(Run.Out.find("\nExif.Main 0x010f Make Ascii 4 Abc\n"), std::string::npos);

    // -L follows the links; a file or folder reached again through a link
    // (link.jpg, sub/up) is taken once.
    const TToolResult Follow = RunTavoExif({"dump", "--recursive", "--follow-links", Album});
    ASSERT_EQ(Follow.Status, 0) << Follow.Err;
    // d.jpg appears under the link's name, elsewhere/d.jpg, not under other/ where it lies, and
    // takes its place in the order by that name.
    EXPECT_EQ(HeaderLines(Follow.Out),
              (std::vector<std::string>{In("a.jpg"), In("elsewhere/d.jpg"), In("sub/b.JPG"), In("sub/c.tif")}));

    // info walks the same formats.
    const TToolResult Info = RunTavoExif({"info", "-r", Album});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_EQ(HeaderLines(Info.Out), (std::vector<std::string>{In("a.jpg"), In("sub/b.JPG"), In("sub/c.tif")}));
}

TEST_F(FolderWalkTest, SeveralFilesAreEachListedAfterAHeaderAndOneFileWithout) {
    const TToolResult One = RunTavoExif({"dump", In("a.jpg")});
    ASSERT_EQ(One.Status, 0) << One.Err;
    EXPECT_TRUE(HeaderLines(One.Out).empty());

    const TToolResult Two = RunTavoExif({"dump", In("a.jpg"), In("sub/c.tif")});
    ASSERT_EQ(Two.Status, 0) << Two.Err;
    const TToolResult TIFF = RunTavoExif({"dump", In("sub/c.tif")});
    ASSERT_EQ(TIFF.Status, 0) << TIFF.Err;
    // Built from the single runs: each part must equal what its file gives alone, with the header
    // line added and nothing in between.
    const std::string Expected = "======== " + In("a.jpg") + "\n" + One.Out + "======== " + In("sub/c.tif") + "\n" + TIFF.Out;
    EXPECT_EQ(Two.Out, Expected);

    // A file that fails is named and the others are still listed.
    const TToolResult Failing = RunTavoExif({"info", In("sub/notes.txt"), In("a.jpg")});
    EXPECT_EQ(Failing.Status, 1);
    EXPECT_EQ(HeaderLines(Failing.Out), std::vector<std::string>{In("a.jpg")});
    EXPECT_NE(Failing.Err.find("tavo-exif: " + In("sub/notes.txt") + ": "), std::string::npos) << Failing.Err;
}

TEST_F(FolderWalkTest, SetAndResaveMirrorTheTreeUnderTheOutputFolder) {
    const fs::path Edited = Dir / "edited";
    const TToolResult Set = RunTavoExif({"set", "-r", "-o", Edited.string(), "-t", "Artist=Walker", Album});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    EXPECT_EQ(ArtistOf(TextOf(ReadFile(Edited / "a.jpg"))), "Walker");
    EXPECT_EQ(ArtistOf(TextOf(ReadFile(Edited / "sub" / "b.JPG"))), "Walker");
    // ArtistOf loads a JPEG, so for the TIFF file the new text is simply looked for among the
    // bytes.
    EXPECT_NE(TextOf(ReadFile(Edited / "sub" / "c.tif")).find("Walker"), std::string::npos);
    // The iterator counts folders as well as files. A total of 4 leaves no room for notes.txt or
    // for anything reached through a link.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(Edited), fs::recursive_directory_iterator()), 4); // a.jpg, sub, sub/b.JPG, sub/c.tif

    const fs::path Resaved = Dir / "resaved";
    // c.tif is left out of the checks below, since resave passes over TIFF files in a walk without
    // failing.
    const TToolResult Resave = RunTavoExif({"resave", "-r", "-L", "-o", Resaved.string(), Album});
    ASSERT_EQ(Resave.Status, 0) << Resave.Err;
    for (const char* Name : {"a.jpg", "elsewhere/d.jpg", "sub/b.JPG"})
        EXPECT_TRUE(fs::is_regular_file(Resaved / Name)) << Name;
    EXPECT_FALSE(fs::exists(Resaved / "link.jpg"));

    // In place, through the links too; the linked file is edited once.
    const TToolResult InPlace = RunTavoExif({"set", "-r", "-L", "--in-place", "-t", "Artist=Again", Album});
    ASSERT_EQ(InPlace.Status, 0) << InPlace.Err;
    EXPECT_NE(InPlace.Err.find("edited 4 of 4 files"), std::string::npos) << InPlace.Err;
    EXPECT_EQ(ArtistOf(TextOf(ReadFile(In("a.jpg")))), "Again");
    EXPECT_EQ(ArtistOf(TextOf(ReadFile(Dir / "other" / "d.jpg"))), "Again");
    // The edit must reach the file behind a link without putting a regular file in the link's
    // place.
    EXPECT_TRUE(fs::is_symlink(In("link.jpg")));
}

// A tree of every format the commands read and write, by names in any case,
// with a text file and a TIFF file the converting resave does not take.
class EveryFormatWalkTest : public FileArgumentsTest {
protected:
    void SetUp() override {
        FileArgumentsTest::SetUp();
        const PhotoFixtures::TPhotoMetadata None;
        Write("tree/a.PNG", PhotoFixtures::PNGPhoto(24, 16, None));
        Write("tree/b.webp", PhotoFixtures::WebPPhoto(24, 16, None));
        Write("tree/deep/c.Jxl", PhotoFixtures::JXLPhoto(24, 16, None));
        Write("tree/deep/d.DNG", TinyTIFF());
        Write("tree/deep/e.jpeg", SamplePhoto());
        Write("tree/deep/notes.txt", B("no photo"));
        // Listed in the order of the walk, because the tests compare it with the headers position
        // by position. A new file needs its place here too, and a base name of its own: sidecars
        // and converted files keep only that part, so two equal ones in a folder would collide.
        Expected = {"a.PNG", "b.webp", "deep/c.Jxl", "deep/d.DNG", "deep/e.jpeg"};
        // HEIFPhoto may return nothing; the tree then has five photos instead of six. Appending
        // keeps the order, as f.HEIC sorts after e.jpeg.
        if (const Bytes HEIC = PhotoFixtures::HEIFPhoto(heif_compression_HEVC, 24, 16, None); !HEIC.empty()) {
            Write("tree/deep/f.HEIC", HEIC);
            Expected.push_back("deep/f.HEIC");
        }
        Tree = (Dir / "tree").string();
    }

    std::vector<std::string> InTree(const std::vector<std::string>& Names) const {
        std::vector<std::string> Paths;
        for (const std::string& Name : Names)
            Paths.push_back((fs::path(Tree) / Name).string());
        return Paths;
    }

    std::string Tree;
    std::vector<std::string> Expected;
};

TEST_F(EveryFormatWalkTest, ReadingCommandsWalkEveryFormat) {
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"dump", "-r", Tree},
                                                 std::vector<std::string>{"dump", "--json", "-r", Tree},
                                                 std::vector<std::string>{"info", "-r", Tree}}) {
        SCOPED_TRACE(::testing::PrintToString(Args));
        const TToolResult Run = RunTavoExif(Args);
        ASSERT_EQ(Run.Status, 0) << Run.Err;
        // The JSON form has no header lines. It prints one line per file, so the line breaks are
        // counted to show that no file beyond the expected ones was listed.
        if (Args[1] == "--json") {
            for (const std::string& Path : InTree(Expected))
                EXPECT_NE(Run.Out.find("{\"file\":\"" + Path + "\""), std::string::npos) << Path << Run.Out;
            EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), static_cast<std::ptrdiff_t>(Expected.size()));
        } else {
            EXPECT_EQ(HeaderLines(Run.Out), InTree(Expected));
        }
    }

    // export-xmp walks them too: one sidecar for each, mirrored.
    const fs::path Sidecars = Dir / "sidecars";
    const TToolResult Export = RunTavoExif({"export-xmp", "-r", Tree, "-o", Sidecars.string()});
    EXPECT_EQ(Export.Status, 0) << Export.Err;
    // The extension is replaced, not added to: deep/c.Jxl gives deep/c.xmp.
    for (const std::string& Name : Expected)
        EXPECT_TRUE(fs::is_regular_file(fs::path(Sidecars / Name).replace_extension(".xmp"))) << Name;
}

TEST_F(EveryFormatWalkTest, SetWritesEveryFormatOfTheTreeMirrored) {
    const fs::path Edited = Dir / "edited";
    const TToolResult Set = RunTavoExif({"set", "-r", "-o", Edited.string(), "-t", "Artist=Walker", Tree});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    std::vector<std::string> Written;
    for (const std::string& Name : Expected)
        Written.push_back((Edited / Name).string());
    // The written files are named one by one instead of walked, so a missing one makes dump fail
    // rather than go unnoticed.
    std::vector<std::string> Args = {"dump"};
    Args.insert(Args.end(), Written.begin(), Written.end());
    const TToolResult Dump = RunTavoExif(Args);
    ASSERT_EQ(Dump.Status, 0) << Dump.Err;
    EXPECT_EQ(HeaderLines(Dump.Out), Written);
    // Every listing holds the new Artist (a listing per file, each with it).
    std::size_t Artists = 0;
    // Count 7 is the six letters of "Walker" and the closing zero. Searching on from At + 1 steps
    // past the match just found, so each one is counted once.
    for (std::size_t At = Dump.Out.find("Artist Ascii 7 Walker\n"); At != std::string::npos;
         At = Dump.Out.find("Artist Ascii 7 Walker\n", At + 1))
        ++Artists;
    EXPECT_EQ(Artists, Expected.size()) << Dump.Out;
    EXPECT_FALSE(fs::exists(Edited / "deep" / "notes.txt"));
}

TEST_F(EveryFormatWalkTest, ResaveWalksJPEGAndTheFormatsItConverts) {
    const fs::path Resaved = Dir / "resaved";
    const TToolResult Run = RunTavoExif({"resave", "-r", "-o", Resaved.string(), Tree});
    ASSERT_EQ(Run.Status, 0) << Run.Err;
    for (const std::string& Name : Expected) {
        // A converted file gets .jpg, so a.PNG becomes a.jpg, while e.jpeg keeps its own
        // extension.
        const fs::path Result = fs::path(Resaved / Name).replace_extension(Name.ends_with(".jpeg") ? ".jpeg" : ".jpg");
        // For d.DNG the comparison turns round: deep/d.jpg must not exist. The walk skips that
        // file without failing, as the status 0 above shows.
        EXPECT_EQ(fs::exists(Result), !Name.ends_with(".DNG")) << Name;
    }
}

TEST_F(EveryFormatWalkTest, AFileNamedOnTheCommandLineIsTakenByItsContent) {
    // A PNG file named .jpg is read and written as PNG.
    Write("disguised.jpg", PhotoFixtures::PNGPhoto(24, 16, {}));
    const std::string Disguised = (Dir / "disguised.jpg").string();
    const TToolResult Info = RunTavoExif({"info", Disguised});
    ASSERT_EQ(Info.Status, 0) << Info.Err;
    EXPECT_TRUE(Info.Out.starts_with("format PNG\n")) << Info.Out;

    const TToolResult Set = RunTavoExif({"set", "--in-place", "-t", "Artist=Named", Disguised});
    ASSERT_EQ(Set.Status, 0) << Set.Err;
    const Bytes Written = ReadFile(Disguised);
    // Looks at the bytes themselves, since the name would still say JPEG if the edit had changed
    // the format.
    EXPECT_EQ(Exif::SniffContainer(Exif::TByteView(Written)), Exif::ckPNG);
    const TToolResult Dump = RunTavoExif({"dump", Disguised});
    EXPECT_NE(Dump.Out.find("Artist Ascii 6 Named\n"), std::string::npos) << Dump.Out;
}

TEST_F(FolderWalkTest, RecursiveUsageErrors) {
    // In turn: -r with a single output file, -L without -r, and a whole tree sent to standard
    // output. Each is refused with status 2 before anything is written.
    const std::vector<std::vector<std::string>> Cases = {
        {"resave", "-r", Album, (Dir / "out.jpg").string()},
        {"dump", "-L", Album},
        {"set", "-r", "-o", "-", "-t", "Artist=A", Album},
    };
    for (const auto& Args : Cases) {
        SCOPED_TRACE(::testing::PrintToString(Args));
        const TToolResult Run = RunTavoExif(Args);
        EXPECT_EQ(Run.Status, 2);
        EXPECT_TRUE(Run.Err.starts_with("tavo-exif: ")) << Run.Err;
        EXPECT_EQ(Run.Out, "");
    }
    EXPECT_FALSE(fs::exists(Dir / "out.jpg"));
}

TEST_F(FolderWalkTest, AFolderThatCannotBeListedFailsTheCommand) {
    // Permissions do not stop root from reading a folder, so the failure could not be brought
    // about.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists any folder";
    const fs::path Locked = Dir / "album" / "sub";
    fs::permissions(Locked, fs::perms::none);
    const TToolResult Run = RunTavoExif({"dump", "-r", Album});
    // Restored straight after the run and before any check, so that the folder can be listed and
    // removed again whatever the checks find.
    fs::permissions(Locked, fs::perms::owner_all);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_NE(Run.Err.find("tavo-exif: " + Locked.string() + ": "), std::string::npos) << Run.Err;
    // album/a.jpg is readable and comes first in order, yet it is not listed: a folder that fails
    // during the walk keeps the command from listing any file.
    EXPECT_EQ(Run.Out, "");
}

} // namespace
} // namespace Tavo::Test
