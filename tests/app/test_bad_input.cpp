// The brixo program run on damaged data sets: each has one file damaged or missing, and the run
// must end at once with status 1 and the engine's message, never a crash, sanitizer report or hang.
#include "DemoTestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The test data set as named files, damaged in memory before it is written.
struct DataSet {
    std::vector<std::pair<std::string, Bytes>> pack;
    std::optional<Bytes> main, drums;
    bool writePack = true;
    std::function<void(Bytes&)> damagePack;  // applied to the pack's bytes once built

    Bytes& File(const std::string& name)
    {
        for (auto& [n, data] : pack)
            if (n == name)
                return data;
        throw std::runtime_error("no pack file " + name);
    }
    // Puts a file last in the pack, so that a cut in it is also the pack's end.
    void MoveToEnd(const std::string& name)
    {
        std::stable_partition(pack.begin(), pack.end(), [&](const auto& e) { return e.first != name; });
    }
    void Remove(const std::string& name)
    {
        std::erase_if(pack, [&](const auto& e) { return e.first == name; });
    }
};

DataSet TestDataSet()
{
    DataSet d;
    d.pack.emplace_back("no3dfx.gif", TinyGif());
    for (const auto& [name, data] : parttest::KitPictures())
        d.pack.emplace_back(name, data);
    for (const auto& [name, data] : parttest::DemoPartScenes())
        d.pack.emplace_back(name, data);
    d.pack.emplace_back("batterie.qar", parttest::KitFile("batterie.qar"));
    d.main = TestMainModule();
    d.drums = TestMainModule(1);
    return d;
}

void Write(const DataSet& d, const fs::path& folder)
{
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (d.writePack) {
        qarPackWriter writer;
        std::string error;
        for (const auto& [name, data] : d.pack)
            writer.Add(name, data, error);
        Bytes bytes = writer.Build();
        if (d.damagePack)
            d.damagePack(bytes);
        WriteTestFile(folder / "brixo.dat", bytes);
    }
    if (d.main)
        WriteTestFile(folder / "f_brixo2.xm", *d.main);
    if (d.drums)
        WriteTestFile(folder / "drums.xm", *d.drums);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}

// The offset of the first occurrence of `part` in `b` (the test fails when there is none).
size_t Find(const Bytes& b, const Bytes& part)
{
    auto it = std::search(b.begin(), b.end(), part.begin(), part.end());
    if (it == b.end())
        throw std::runtime_error("pattern not found");
    return size_t(it - b.begin());
}

Bytes Truncated(Bytes b, size_t size)
{
    b.resize(std::min(size, b.size()));
    return b;
}

// The offset of a GIF's first image's LZW code size byte (its image descriptor has no local
// colour table in the kit's pictures).
size_t GifCodeSizeAt(const Bytes& gif)
{
    size_t at = 13;
    if (gif.at(10) & 0x80)
        at += 3u << ((gif[10] & 7) + 1);
    while (gif.at(at) == '!') {  // extension blocks
        at += 2;
        while (gif.at(at))
            at += gif[at] + 1u;
        ++at;
    }
    return at + 10;
}

// A drum module with more bass-drum notes (channel 0) and sync commands (channel 1) than the
// drummer's tables hold: 600 rows of 10 ms (speed 1 at 250 BPM) with both on every row.
Bytes CrowdedDrums()
{
    XmTestPattern p;
    p.rows = 200;
    for (int r = 0; r < p.rows; ++r) {
        p.cells.push_back({r, 0, 37, 1, 0x40, 0, 0});
        p.cells.push_back({r, 1, 0, 0, 0, 0x20, 0x10});
    }
    return MakeXmTestModule(2, 1, 250, {0, 0, 0}, {p});
}

// The offset of the XM file's first pattern header.
constexpr size_t kXmPatterns = 60 + 276;

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    bool timedOut = false;
    double seconds = 0;
    std::string err;
};

// Runs the program, killed after `limit` seconds; `path` replaces PATH when given (to hide ffmpeg).
RunResult RunBrixo(const std::vector<std::string>& args, double limit, const char* path = nullptr)
{
    const fs::path err = fs::temp_directory_path() / ("brixo_bad_err_" + std::to_string(getpid()));
    std::vector<std::string> all = {BRIXO_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!path || std::string(*e).rfind("PATH=", 0) != 0)
            env.push_back(*e);
    if (path)
        env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RunResult r;
    pid_t pid;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r.seconds > limit) {
                r.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream f(err, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    r.err = s.str();
    fs::remove(err);
    return r;
}

struct BadCase {
    const char* name;
    std::function<void(DataSet&)> damage;
    std::string message;  // the engine's message, found on stderr
    int status = 1;       // 0 where the damage is worked round (with a warning)
};

// The file cut to `size` bytes and put last in the pack.
void CutLast(DataSet& d, const std::string& name, size_t size)
{
    d.File(name) = Truncated(d.File(name), size);
    d.MoveToEnd(name);
}

const std::vector<BadCase>& BadCases()
{
    static const std::vector<BadCase> cases = {
        // The pack. A header that cannot be right is reported as the pack's damage before
        // anything is loaded; damage further in names the file that cannot be had.
        {"pack truncated in its entry count", [](DataSet& d) { d.damagePack = [](Bytes& b) { b.resize(2); }; },
         "Load error on file brixo.dat: the pack is cut short in its entry count"},
        {"pack truncated in its directory", [](DataSet& d) { d.damagePack = [](Bytes& b) { b.resize(100); }; },
         "Load error on file brixo.dat: the pack's entry count "},
        {"pack truncated in its files", [](DataSet& d) { d.damagePack = [](Bytes& b) { b.resize(b.size() / 2); }; },
         "Can't open the file zoom0000.jpg"},
        {"pack entry count 0xFFFFFFFF", [](DataSet& d) { d.damagePack = [](Bytes& b) { Put32(b, 0, 0xFFFFFFFF); }; },
         "Load error on file brixo.dat: the pack's entry count 4294967295 does not fit its "},
        {"pack entry count 0x7FFFFFFF", [](DataSet& d) { d.damagePack = [](Bytes& b) { Put32(b, 0, 0x7FFFFFFF); }; },
         "Load error on file brixo.dat: the pack's entry count 2147483647 does not fit its "},
        {"pack entry count 0", [](DataSet& d) { d.damagePack = [](Bytes& b) { Put32(b, 0, 0); }; },
         "Load error on file brixo.dat: the pack holds no files"},
        {"pack first offset 0xFFFFFFFF",
         [](DataSet& d) { d.damagePack = [](Bytes& b) { Put32(b, 4 + strlen("no3dfx.gif") + 1, 0xFFFFFFFF); }; },
         "Can't open the file no3dfx.gif"},
        {"pack first offset 0",
         [](DataSet& d) { d.damagePack = [](Bytes& b) { Put32(b, 4 + strlen("no3dfx.gif") + 1, 0); }; },
         "Bitmap file type unknown: no3dfx.gif"},
        // Pictures.
        {"GIF cut in its signature", [](DataSet& d) { CutLast(d, "gorond.gif", 4); },
         "Bitmap file type unknown: gorond.gif"},
        {"GIF cut in its header", [](DataSet& d) { CutLast(d, "gorond.gif", 8); }, "Premature EOF in GIF file"},
        {"GIF cut in its colour table", [](DataSet& d) { CutLast(d, "gorond.gif", 40); }, "Premature EOF in GIF file"},
        {"GIF cut in its image data",
         [](DataSet& d) { CutLast(d, "gorond.gif", GifCodeSizeAt(d.File("gorond.gif")) + 20); },
         "Premature end of GIF image"},
        // A file cut inside the pack ends where the next file begins.
        {"GIF cut inside the pack in its header",
         [](DataSet& d) { d.File("gorond.gif") = Truncated(d.File("gorond.gif"), 9); }, "Premature EOF in GIF file"},
        {"GIF cut inside the pack in its colour table",
         [](DataSet& d) { d.File("gorond.gif") = Truncated(d.File("gorond.gif"), 40); }, "Premature EOF in GIF file"},
        {"GIF cut inside the pack in its image data",
         [](DataSet& d) {
             d.File("gorond.gif") = Truncated(d.File("gorond.gif"), GifCodeSizeAt(d.File("gorond.gif")) + 20);
         },
         "Premature end of GIF image"},
        {"JPEG cut inside the pack",
         [](DataSet& d) { d.File("brixotitle.jpg") = Truncated(d.File("brixotitle.jpg"), 300); },
         "Jpeg file corrupted."},
        {"GIF with LZW code size 12",
         [](DataSet& d) {
             Bytes& g = d.File("gorond.gif");
             g.at(GifCodeSizeAt(g)) = 12;
         },
         "Bogus codesize 12"},
        {"picture neither GIF nor JPEG", [](DataSet& d) { d.File("3go.gif") = Bytes(200, 'x'); },
         "Bitmap file type unknown: 3go.gif"},
        {"JPEG cut after its first segments", [](DataSet& d) { CutLast(d, "brixotitle.jpg", 300); },
         "Jpeg file corrupted."},
        {"JPEG with its data overwritten",
         [](DataSet& d) {
             Bytes& j = d.File("brixotitle.jpg");
             std::fill(j.begin() + 20, j.begin() + long(j.size() / 2), 0xFF);
         },
         "Jpeg file corrupted."},
        {"picture missing", [](DataSet& d) { d.Remove("brixotitle.jpg"); }, "Can't open the file brixotitle.jpg"},
        // Scenes.
        {"scene cut in half",
         [](DataSet& d) { d.File("generic.qar") = Truncated(d.File("generic.qar"), d.File("generic.qar").size() / 2); },
         "Load error on file generic.qar"},
        {"scene face corner out of range",
         [](DataSet& d) {
             Bytes& s = d.File("generic.qar");
             Put32(s, Find(s, {4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}) + 16, 99);
         },
         "Invalide qar file."},
        {"scene missing", [](DataSet& d) { d.Remove("generic.qar"); }, "Can't open file generic.qar"},
        // Modules.
        {"main module cut in its header", [](DataSet& d) { d.main = Truncated(*d.main, 200); },
         "Load error on file f_brixo2.xm: header size 276 does not fit the file"},
        {"main module cut in a pattern", [](DataSet& d) { d.main = Truncated(*d.main, kXmPatterns + 40); },
         "Load error on file f_brixo2.xm"},
        // The last sample cut short is played as far as it goes, as module players do.
        {"main module cut in its last sample", [](DataSet& d) { d.main = Truncated(*d.main, d.main->size() - 10); }, "",
         0},
        {"main module missing", [](DataSet& d) { d.main.reset(); }, "Can't find the data file f_brixo2.xm in "},
        {"drum module pattern data shorter than its rows",
         [](DataSet& d) {
             // 10 bytes of cells for a pattern of 16 rows of 2 channels, the file kept whole.
             Bytes& m = *d.drums;
             m.at(kXmPatterns + 7) = 10, m.at(kXmPatterns + 8) = 0;
             m.erase(m.begin() + long(kXmPatterns + 9 + 10), m.begin() + long(kXmPatterns + 9 + 16 * 2 * 5));
         },
         "drums.xm: a pattern's data ends before its last row; the missing cells are empty", 0},
        {"drum module order past the pattern count", [](DataSet& d) { d.drums->at(80) = 7; },
         "drums.xm: an order names a pattern that does not exist; it is taken as 64 empty rows", 0},
        {"drum module with more notes and syncs than the drummer's tables hold",
         [](DataSet& d) { d.drums = CrowdedDrums(); },
         "drums.xm: more than 499 notes for hit list D; the later ones do not move its cymbal or beater", 0},
        {"drum module missing", [](DataSet& d) { d.drums.reset(); }, "Can't find the data file drums.xm in "},
        {"drummer scene missing", [](DataSet& d) { d.Remove("batterie.qar"); }, "Can't open file batterie.qar"},
    };
    return cases;
}

}  // namespace

TEST(BadInput, EachDamagedOrMissingFileGivesItsMessageAndTheRunEndsPromptlyWithoutACrash)
{
    const fs::path folder = fs::temp_directory_path() / ("brixo_bad_" + std::to_string(getpid()));
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        DataSet d = TestDataSet();
        c.damage(d);
        Write(d, folder);
        const RunResult r = RunBrixo({"--headless", "--data", folder.string(), "--seconds", "8"}, 30);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
    fs::remove_all(folder);
}

// Music that never gives the command a wait needs: when it has played to its end the run ends
// with status 1 and the message naming the module and the command, headless and in a capture
// alike (a capture would otherwise fill the disk with the last frame).
TEST(BadInput, MusicThatNeverGivesTheCommandAWaitNeedsEndsTheRunWithStatus1)
{
    const fs::path folder = fs::temp_directory_path() / ("brixo_music_" + std::to_string(getpid()));
    const std::string none = "the music ended without a sync command, and the demo waits for one";
    struct Case {
        std::string name;
        std::function<void(DataSet&)> music;
        std::vector<std::string> args;  // besides --headless or --capture
        std::string message;
        bool capture = false;
    };
    // One note and no sync command, 0.8 s.
    const Bytes silent = MakeXmTestModule(2, 3, 150, {0}, {XmTestPattern{16, {{0, 0, 49, 1, 0x40, 0, 0}}}});
    // The drummer's module has a sync command its player never reaches: the first pattern jumps
    // back to itself at its first row, which ends the song, and the command is in the second.
    XmTestPattern jump{16, {{0, 0, 49, 1, 0x40, 0x0B, 0}}}, unreached{16, {{0, 1, 0, 0, 0, 0x20, 0x01}}};
    const Bytes lostDrums = MakeXmTestModule(2, 3, 150, {0, 1}, {jump, unreached});
    std::vector<Case> cases = {
        {"main module without sync commands",
         [&](DataSet& d) { d.main = silent; },
         {},
         "Load error on file f_brixo2.xm: " + none},
        {"captured", [&](DataSet& d) { d.main = silent; }, {}, "Load error on file f_brixo2.xm: " + none, true},
        // The title's count-down waits for 0x31; the explosion's loop for 0x30.
        {"main module without 0x31",
         [](DataSet& d) { d.main = TestMainModule(2, 16); },
         {},
         "Load error on file f_brixo2.xm: the music ended before the sync command 0x31 that the demo waits for"},
        {"main module ending after the bungee",
         [](DataSet& d) { d.main = TestMainModule(2, 56); },
         {},
         "Load error on file f_brixo2.xm: the music ended before the sync command 0x30 that the demo waits for"},
        {"main module without its closing command",
         [](DataSet& d) { d.main = TestMainModule(2, 120); },
         {},
         "Load error on file f_brixo2.xm: the music ended before the sync command 0x30 that the demo waits for"},
        {"drum module whose command is never played",
         [&](DataSet& d) { d.drums = lostDrums; },
         {"--drummer-only"},
         "Load error on file drums.xm: " + none},
    };
    // Real modules from other trackers, none with a sync command (three are damaged on purpose).
    const fs::path real = fs::path(BRIXO_SHARED_TESTDATA) / "xm";
    if (fs::is_directory(real)) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(real))
            if (e.path().extension() == ".xm")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            std::ifstream in(f, std::ios::binary);
            const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
            const bool damaged = f.filename().string().rfind("load_xm_", 0) == 0 &&
                                 f.filename() != "load_xm_invalid_comment_length.xm" &&
                                 f.filename() != "load_xm_invalid_instsize.xm";
            cases.push_back({f.filename().string(),
                             [bytes](DataSet& d) { d.main = bytes; },
                             {},
                             damaged ? "Load error on file f_brixo2.xm: " : "Load error on file f_brixo2.xm: " + none,
                             f.filename() == "pattern_jump_ft2_break.xm"});
        }
    } else {
        std::printf("  no real modules in %s: only the modules made here\n", real.c_str());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataSet d = TestDataSet();
        c.music(d);
        Write(d, folder);
        std::vector<std::string> args = {"--data", folder.string()};
        if (c.capture)
            args.insert(args.end(), {"--capture", (folder / "frames").string(), "--fps", "10"});
        else
            args.push_back("--headless");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunBrixo(args, 60, c.capture ? "/nonexistent" : nullptr);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
    fs::remove_all(folder);
}
