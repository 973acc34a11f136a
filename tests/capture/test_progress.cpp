// The progress line of headless and capture runs: what it says, and that it is drawn on a
// terminal (a pseudo-terminal here) and never into a pipe or a file.
#include "app/DemoProgress.h"
#include "app/DemoTestData.h"
#include "app/ProgramProcess.h"

#include <gtest/gtest.h>

#include <pty.h>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs the program with its standard error on a pseudo-terminal of `columns` columns (or, with
// columns 0, on a pipe), standard output to /dev/null, ffmpeg hidden; everything written there.
Outcome RunWithStandardError(const std::vector<std::string>& args, int columns)
{
    int reader = -1, writer = -1;
    if (columns > 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&reader, &writer, nullptr, nullptr, &size) != 0)
            return {};
    } else {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        reader = fds[0];
        writer = fds[1];
    }
    std::vector<std::string> all = {BRIXO_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(writer, 2);
        close(reader);
        setenv("PATH", "/nonexistent", 1);  // a capture writes PNG frames
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(writer);
    Outcome run;
    // Read until the last writer has gone (EOF on a pipe, EIO on a terminal's master side), so
    // that the program never waits on a full buffer; bounded by poll's time-out.
    char buffer[4096];
    for (;;) {
        pollfd p{reader, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(reader, buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.err.append(buffer, size_t(n));
    }
    close(reader);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace

TEST(ProgressLine, SaysTimeDoneAndInAllThePartTheSpeedAndTheTimeLeftWithinTheWidth)
{
    struct Case {
        double done, total;
        const char* part;
        double speed;
        int columns;
        std::string line;
    } cases[] = {
        {83, 325.3, "SKYSURF", 4.2, 100,
         "[##########------------------------------] 1:23 / 5:25  SKYSURF  4.2x real time  0:58 left"},
        {83, 325.3, "SKYSURF", 4.2, 80, "[######------------------] 1:23 / 5:25  SKYSURF  4.2x real time  0:58 left"},
        // Too narrow for a bar: the texts alone, cut to the width.
        {83, 325.3, "SKYSURF", 4.2, 40, "1:23 / 5:25  SKYSURF  4.2x real time  0"},
        // Speed not known yet: no time left.
        {0, 20, "SPLASH", 0, 80, "[------------------------] 0:00 / 0:20  SPLASH"},
        // Nothing known of the whole: no bar, no time left.
        {83, 0, "TITLE", 2, 80, "1:23  TITLE  2.0x real time"},
        // Past the expected end, the line stays at it.
        {400, 325.3, "DRUMMER", 10, 80, "[########################] 5:25 / 5:25  DRUMMER  10.0x real time  0:00 left"},
        {4000, 7300, "", 0.5, 80, "[#############-----------] 1:06:40 / 2:01:40  0.5x real time  1:50:00 left"},
    };
    for (const Case& c : cases) {
        const std::string line = DemoProgress::Line(c.done, c.total, c.part, c.speed, c.columns);
        EXPECT_EQ(line, c.line) << c.columns << " columns";
        EXPECT_LT(int(line.size()), c.columns);
    }
}

TEST(ProgressLine, DrawnOnATerminalInHeadlessAndCaptureRunsAndNeverIntoAPipe)
{
    TestDataFolder data("progress", true, 40);
    const std::vector<std::string> modes[] = {
        {"--headless", "--seconds", "5"},
        {"--capture", (data.path / "frames").string(), "--fps", "10", "--seconds", "5"},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode[0]);
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--data", data.path.string()});
        const Outcome terminal = RunWithStandardError(args, 100);
        const Outcome piped = RunWithStandardError(args, 0);
        EXPECT_EQ(terminal.status, 0) << terminal.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        // Drawn in place: the bar, the time done and in all (--seconds), the part; erased at the end.
        EXPECT_TRUE(Has(terminal.err, "\r[")) << terminal.err;
        EXPECT_TRUE(Has(terminal.err, "] 0:00 / 0:05  SPLASH")) << terminal.err;
        EXPECT_TRUE(Has(terminal.err, " / 0:05  TITLE")) << terminal.err;
        EXPECT_GE(terminal.err.size(), 4u);
        EXPECT_EQ(terminal.err.substr(terminal.err.size() - 4), "\r\x1b[K") << terminal.err;
        // Nothing of it in a pipe (a capture's notes stay).
        EXPECT_FALSE(Has(piped.err, "\r")) << piped.err;
        EXPECT_FALSE(Has(piped.err, " / 0:05")) << piped.err;
    }
}
