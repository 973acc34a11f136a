/*
 * Runs the pack and image info command line tools as separate processes and checks their exit
 * status, their output and the files they write. Each test gets its own directory, puts input
 * there with Write and hands a command to Shell, which runs it in that directory and returns the
 * status and both streams. Written files are read back with Read, and PNGs are decoded with libpng
 * and compared with giflib's result for the same picture. Packs made early in a test serve its
 * later commands, so their order matters.
 */
#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs a command line through the shell, capturing stdout and stderr.
ToolRun Shell(const std::string& dir, const std::string& command)
{
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    // The cd happens in the child shell, so the test's own working directory stays as it is and
    // relative names in command resolve in dir. The command itself is left to the shell to
    // interpret; dir stands in single quotes and must not contain one.
    const int raw = std::system(("cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "'").c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        // For an empty file this inserts nothing and sets the failbit of s, but str() still
        // returns an empty string.
        s << f.rdbuf();
        return s.str();
    };
    // The status is -1 if the shell did not exit normally. A tool killed by a signal usually shows
    // as 128 plus the signal number; neither matches the 0 or 1 the tests expect.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

void Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened reads as empty, just like one that holds no bytes.
Bytes Read(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's files.
        dir =
            (std::filesystem::temp_directory_path() / ("qartools_" + std::to_string(getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        std::filesystem::create_directories(dir + "/sub");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

// These paths must be absolute, or found through PATH, because Shell changes to the test's
// directory before it runs them.
const std::string kPack = QARPACK_PATH;
const std::string kInfo = QARINFO_PATH;

}  // namespace

TEST_F(Tools, PackCreateListExtract)
{
    Write(dir + "/sub/one.gif", Bytes{'G', 'I', 'F'});
    Write(dir + "/two.qar", Bytes(1000, 7));
    // Same base name as two.qar in the directory above, for the duplicate case below: the pack
    // stores names without their directory.
    Write(dir + "/sub/two.qar", Bytes{1});
    Write(dir + "/a_name_longer_than_the_pack_allows.gif", Bytes{1});
    ToolRun r = Shell(dir, kPack + " create p.dat sub/one.gif two.qar");
    ASSERT_EQ(r.status, 0) << r.err;
    r = Shell(dir, kPack + " list p.dat");
    EXPECT_EQ(r.status, 0);
    // The data begins after the 4-byte count and, for each entry, the name with its newline (8
    // bytes) and a 4-byte offset: 28 in all. The second file follows the 3 bytes of the first, at
    // 31.
    const int first = 4 + 8 + 4 + 8 + 4;
    EXPECT_EQ(r.out, "one.gif " + std::to_string(first) + " 3\ntwo.qar " + std::to_string(first + 3) + " 1000\n");
    r = Shell(dir, kPack + " extract p.dat two.qar out.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(dir + "/out.bin"), Bytes(1000, 7));
    // Without an output name the entry's own name is used, so the file lands beside sub, not in
    // it.
    r = Shell(dir, kPack + " extract p.dat one.gif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(dir + "/one.gif"), (Bytes{'G', 'I', 'F'}));

    // An empty file is listed and extracted empty, and the file after it keeps its bytes.
    Write(dir + "/empty.bin", {});
    ASSERT_EQ(Shell(dir, kPack + " create e.dat empty.bin two.qar").status, 0);
    r = Shell(dir, kPack + " list e.dat");
    // The name empty.bin takes 10 bytes with its newline, so the data starts at 30. Both entries
    // have this offset, as the first adds no bytes.
    const int data = 4 + 10 + 4 + 8 + 4;
    EXPECT_EQ(r.out, "empty.bin " + std::to_string(data) + " 0\ntwo.qar " + std::to_string(data) + " 1000\n");
    // Old content in the target shows that extracting an empty entry really replaces the file.
    Write(dir + "/got.bin", Bytes(5, 1));
    r = Shell(dir, kPack + " extract e.dat empty.bin got.bin");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read(dir + "/got.bin"), Bytes());

    struct Case {
        const char* command;
        const char* message;  // part of stderr
    } cases[] = {
        {" create q.dat a_name_longer_than_the_pack_allows.gif", "longer than 32"},
        {" create q.dat two.qar sub/two.qar", "Duplicate entry name: two.qar"},
        {" create q.dat sub/", "Empty entry name"},
        {" create q.dat missing.gif", "Can't open the file missing.gif"},
        {" list missing.dat", "Can't open the file missing.dat"},
        {" list two.qar", "Damaged pack"},
        {" extract p.dat nothere", "no entry nothere"},
    };
    for (const Case& c : cases) {
        r = Shell(dir, kPack + c.command);
        EXPECT_EQ(r.status, 1) << c.command;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.command << ": " << r.err;
    }
    // Each failing create above names q.dat, so one check covers them all.
    EXPECT_FALSE(std::filesystem::exists(dir + "/q.dat"));

    // The help states the name limit the writer enforces.
    r = Shell(dir, kPack + " create --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("names of 1 to 32 characters"), std::string::npos) << r.out;
}

TEST_F(Tools, InfoImage)
{
    GifSpec spec;
    spec.width = 21;
    spec.height = 12;
    spec.interlaced = true;
    spec.bits = 2;
    const Bytes gif = WriteGifWithGiflib(spec);
    Write(dir + "/pic.gif", gif);
    Write(dir + "/pic.jpg", WriteJpeg(30, 20, 1, Bytes(600, 128)));
    // 30000 x 30000 is 900 million pixels, far above the limit of 16777216 in the expected
    // message.
    Write(dir + "/huge.jpg", WithJpegSize(WriteJpeg(30, 20, 1, Bytes(600, 128)), 30000, 30000));
    // The first 40 bytes still hold the GIF signature and size; the data runs out only while the
    // picture is decoded.
    Write(dir + "/bad.gif", Bytes(gif.begin(), gif.begin() + 40));
    Write(dir + "/p.txt", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    ASSERT_EQ(Shell(dir, kPack + " create pack.dat pic.gif pic.jpg").status, 0);

    // The four backslashes in one case become two in the C++ string and one after the shell, so
    // the tool is asked for pic.gif below data and must find the entry by its base name.
    struct Case {
        const char* args;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"pic.gif", 0, "21x12 gif\n", ""},
        {"pic.jpg", 0, "30x20 jpeg\n", ""},
        {"pic.jpg --pack pack.dat", 0, "30x20 jpeg\n", ""},
        {"data\\\\pic.gif --pack pack.dat", 0, "21x12 gif\n", ""},
        {"other.gif --pack pack.dat", 1, "", "Can't open the file other.gif\n"},
        {"missing.gif", 1, "", "Can't open the file missing.gif\n"},
        {"p.txt", 1, "", "Bitmap file type unknown: p.txt\n"},
        {"bad.gif --png bad.png", 1, "", "Premature end of GIF image\n"},
        {"huge.jpg --png huge.png", 1, "", "Picture too large: huge.jpg (30000 x 30000 pixels, more than 16777216)\n"},
    };
    for (const Case& c : cases) {
        const ToolRun r = Shell(dir, kInfo + " image " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }

    // The PNG holds the decoded pixels, through the pack or not.
    for (const char* args : {"pic.gif --png a.png", "pic.gif --pack pack.dat --png a.png"}) {
        // Removed before each run, or the second could pass on the PNG left by the first.
        std::filesystem::remove(dir + "/a.png");
        ASSERT_EQ(Shell(dir, kInfo + " image " + args).status, 0) << args;
        png_image image{};
        // libpng's simplified API needs a zeroed structure with the version set before the read
        // begins.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir + "/a.png").c_str())) << args;
        // The format must be set before PNG_IMAGE_SIZE, which derives the buffer size from it:
        // three bytes per pixel here.
        image.format = PNG_FORMAT_RGB;
        Bytes rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        int w, h;
        EXPECT_EQ(rgb, DecodeGifWithGiflib(gif, w, h)) << args;
    }
}

// A write that fails part way (here: files limited to 512 bytes, as on a full disk) is reported
// with its reason and leaves no truncated file behind.
TEST_F(Tools, AWriteThatFailsLeavesNoFileBehind)
{
    Write(dir + "/big.qar", Bytes(5000, 7));
    GifSpec spec;
    spec.width = 64;
    spec.height = 64;
    Write(dir + "/noisy.gif", WriteGifWithGiflib(spec));
    // Made without the size limit, because the extract case needs a complete pack to read from.
    ASSERT_EQ(Shell(dir, kPack + " create p.dat big.qar").status, 0);
    struct Case {
        std::string command;
        const char* out;  // the file it fails to write
    } cases[] = {
        {kPack + " create q.dat big.qar", "q.dat"},
        {kPack + " extract p.dat big.qar copy.qar", "copy.qar"},
        {kInfo + " image noisy.gif --png n.png", "n.png"},
    };
    // Ignored signals and limits both survive exec, so they reach the tool, and exec makes its
    // exit status that of sh. The captured stderr is a file under the same limit, so the message
    // has to stay short.
    for (const Case& c : cases) {
        // The limit holds for the tool only; SIGXFSZ ignored, a write past it fails with EFBIG.
        const ToolRun r = Shell(dir, "sh -c \"trap '' XFSZ; ulimit -f 1; exec " + c.command + "\"");
        EXPECT_EQ(r.status, 1) << c.command;
        // "File too large" is the C library's text for EFBIG, so the message must carry the reason
        // of the failed write itself.
        EXPECT_NE(r.err.find(std::string("Write error on file ") + c.out + ": File too large"), std::string::npos)
            << c.command << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.out)) << c.command;
    }
}
