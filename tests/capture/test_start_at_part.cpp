// Starting at a part: each part's first frame is reached and the rest of the sequence follows;
// a capture started at a part holds the same frames and samples as the whole capture from that
// part on; the parts are listed with their start times; a start that names no part is refused.
#include "app/CDemoApp.h"
#include "app/DemoTestData.h"
#include "app/ProgramProcess.h"
#include "parts/PartSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

namespace fs = std::filesystem;

constexpr double kHang = 120;  // only a hang reaches it

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Brixo(std::vector<std::string> args, bool hideFfmpeg = true)
{
    args.insert(args.begin(), BRIXO_PROGRAM);
    ProcessSetup setup{args, {}};
    if (hideFfmpeg)
        setup.env = {{"PATH", "/nonexistent"}};
    ChildProcess p(setup);
    const int status = p.Finish(kHang);
    return {status, p.out, p.err};
}

// The phases a headless or capture run reported, in order, with their frame counts.
std::vector<std::pair<std::string, int>> Phases(const std::string& out)
{
    std::vector<std::pair<std::string, int>> phases;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const size_t at = line.find(" frames, ");
        if (space != std::string::npos && at != std::string::npos)
            phases.push_back({line.substr(0, space), std::stoi(line.substr(space + 1, at - space - 1))});
    }
    return phases;
}

// The parts --list-parts names, with the demo time in seconds each starts at; empty when the
// list cannot be read.
std::vector<std::pair<std::string, double>> ListedParts(const fs::path& data, int fps)
{
    const Outcome list = Brixo({"--list-parts", "--fps", std::to_string(fps), "--data", data.string()});
    std::vector<std::pair<std::string, double>> parts;
    std::istringstream lines(list.out);
    std::string line;
    if (list.status != 0 || !list.err.empty() || !std::getline(lines, line) || !Has(line, "starts at"))
        return {};
    while (std::getline(lines, line)) {
        int n = 0, minutes = 0;
        double seconds = 0;
        char name[32] = "";
        if (std::sscanf(line.c_str(), "%d %31s %d:%lf", &n, name, &minutes, &seconds) != 4 ||
            n != int(parts.size()) + 1)
            return {};
        parts.push_back({name, minutes * 60 + seconds});
    }
    return parts;
}

std::string FrameName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    return name;
}

}  // namespace

TEST(StartAtPart, NamesInAnyCaseOrNumbersAndNothingElse)
{
    struct Case {
        const char* text;
        int part;
    } cases[] = {{"TITLE", 1}, {"skysurf", 2}, {"SkySurf", 2}, {"3", 3},   {"8", 8},  {"drummer", 8}, {"Greetings", 6},
                 {"0", 0},     {"9", 0},       {"", 0},        {"sky", 0}, {"2x", 0}, {"-1", 0},      {"TITLES", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DemoFindPart(c.text), c.part) << c.text;
}

TEST(StartAtPart, EachPartIsReachedAndTheSequenceFollowsAsInTheWholeShow)
{
    TestDataFolder data("start_each");
    const Outcome whole = Brixo({"--headless", "--data", data.path.string()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto all = Phases(whole.out);
    ASSERT_EQ(all.size(), size_t(kPartCount + 1)) << whole.out;  // the splash, then every part
    for (int part = 1; part <= kPartCount; ++part) {
        // By number, or by name in another case.
        std::string start = std::to_string(part);
        if (part % 2 == 0) {
            start = kPartNames[part - 1];
            for (char& ch : start)
                ch = char(std::tolower((unsigned char)ch));
        }
        SCOPED_TRACE("--start " + start);
        const Outcome run = Brixo({"--headless", "--start", start, "--data", data.path.string()});
        EXPECT_EQ(run.status, 0) << run.err;
        // That part first, nothing before it, and from it on the frames of the whole show.
        const std::vector<std::pair<std::string, int>> rest(all.begin() + part, all.end());
        EXPECT_EQ(Phases(run.out), rest) << run.out;
    }
}

TEST(StartAtPart, AStartedCaptureHoldsTheWholeCapturesFramesAndSoundFromThatPartOn)
{
    TestDataFolder data("start_capture");
    const fs::path whole = data.path / "whole";
    const Outcome full = Brixo({"--capture", whole.string(), "--fps", "10", "--data", data.path.string()});
    ASSERT_EQ(full.status, 0) << full.err;
    const std::string wholeSound = ReadText(whole / "audio.wav");
    const auto starts = ListedParts(data.path, 10);
    ASSERT_EQ(starts.size(), size_t(kPartCount));
    for (const int part : {2, 4, 6, 8}) {
        const std::string name = kPartNames[part - 1];
        SCOPED_TRACE("--start " + name);
        // The whole capture's frame 0 is the splash, at the first tenth of a second.
        const int before = int(std::lround(starts[size_t(part - 1)].second * 10));
        const fs::path started = data.path / ("from_" + name);
        const Outcome run =
            Brixo({"--capture", started.string(), "--fps", "10", "--start", name, "--data", data.path.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        int frames = 0, differing = 0, firstDiffering = -1;
        for (; fs::exists(started / FrameName(frames)); ++frames)
            if (ReadText(started / FrameName(frames)) != ReadText(whole / FrameName(before + frames)) &&
                differing++ == 0)
                firstDiffering = frames;
        EXPECT_FALSE(fs::exists(whole / FrameName(before + frames)));  // to the end, no frame more or less
        EXPECT_GT(frames, 10);
        EXPECT_EQ(differing, 0) << "first at frame " << firstDiffering << " of " << frames;
        // The sound, sample for sample, from the same place in the music.
        const std::string sound = ReadText(started / "audio.wav");
        const size_t offset = 44 + size_t(before) * 44100 / 10 * 4;
        ASSERT_GT(sound.size(), 44u);
        EXPECT_EQ(sound.size() - 44, wholeSound.size() - offset);
        EXPECT_TRUE(sound.compare(44, std::string::npos, wholeSound, offset, std::string::npos) == 0)
            << "the sound differs";
    }
}

TEST(StartAtPart, PartsAreListedWithTheDemoTimesTheyStartAt)
{
    TestDataFolder data("start_list");
    const auto parts = ListedParts(data.path, 25);
    ASSERT_EQ(parts.size(), size_t(kPartCount));
    for (int i = 0; i < kPartCount; ++i) {
        SCOPED_TRACE(kPartNames[i]);
        EXPECT_EQ(parts[size_t(i)].first, kPartNames[i]);
        if (i > 0) {
            EXPECT_GT(parts[size_t(i)].second, parts[size_t(i - 1)].second);
        }
        // A run started there is seen from that time on: 0.2 s later it has stopped.
        const Outcome run = Brixo({"--headless", "--fps", "25", "--start", kPartNames[i], "--seconds", "0.2",
                                   "--verbose", "--data", data.path.string()});
        const size_t at = run.err.find("stopped (time) after ");
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NEAR(std::stod(run.err.substr(at + 21)) / 1000.0 - 0.2, parts[size_t(i)].second, 0.006) << run.err;
    }
    // The title begins once the splash and the music's first command have passed.
    EXPECT_GT(parts[0].second, 0.0);
}

TEST(StartAtPart, TheDrummerStartedAfterTheWholeShowIsNotTheDrummerAlone)
{
    TestDataFolder data("start_drummer");
    // As the whole show reaches it: every part and the main music played on the way, unseen.
    const Outcome started = Brixo({"--headless", "--start", "DRUMMER", "--verbose", "--data", data.path.string()});
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_TRUE(Has(started.out, "parts built in ")) << started.out;
    EXPECT_TRUE(Has(started.err, "\nsync 0x30 at ")) << started.err;
    // Alone: no other part built, the main music never started.
    const Outcome alone = Brixo({"--headless", "--drummer-only", "--verbose", "--data", data.path.string()});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_FALSE(Has(alone.out, "parts built in ")) << alone.out;
    EXPECT_FALSE(Has(alone.err, "\nsync 0x")) << alone.err;
    // Seen: the drummer alone, after the splash when it is played alone.
    ASSERT_EQ(Phases(started.out).size(), 1u) << started.out;
    EXPECT_EQ(Phases(started.out)[0].first, "DRUMMER");
    ASSERT_EQ(Phases(alone.out).size(), 2u) << alone.out;
    EXPECT_EQ(Phases(alone.out)[1].first, "DRUMMER");
    for (const Outcome* run : {&started, &alone})
        EXPECT_TRUE(Has(run->err, "drum sync 0x10 at ")) << run->err;
}

TEST(StartAtPart, AStartThatNamesNoPartIsRefusedWithTheNames)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--start", "sky"},
         "no part is called \"sky\"; the parts are TITLE, SKYSURF, BUNGEE, EXPLOSION, PORTRAIT, "
         "GREETINGS, BABY, DRUMMER, or their numbers 1 to 8"},
        {{"--start", "9"}, "no part is called \"9\""},
        {{"--start", "baby", "--drummer-only"}, "--drummer-only plays the drummer alone: it cannot start at BABY"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--headless");
        const Outcome run = Brixo(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Has(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
