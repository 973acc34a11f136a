#pragma once
// A helper program the demo runs (the video encoder, ffmpeg). It runs in a process group of its
// own, so that a Ctrl-C on the terminal reaches only the demo, which then decides how the helper
// ends; it is killed when the demo dies before it (its parent-death signal) and by an end at
// once (DemoEndNow). Its standard error goes to a log file, so that its last words can be told
// with the way it ended.

#include <string>
#include <sys/types.h>
#include <vector>

class DemoHelper {
public:
    DemoHelper() = default;
    ~DemoHelper();  // kills it when it still runs
    DemoHelper(const DemoHelper&) = delete;
    DemoHelper& operator=(const DemoHelper&) = delete;

    // Runs args[0] (a path) with args. input: the descriptor it reads as its standard input
    // (-1: /dev/null). Returns false, with errno set, when it cannot be started.
    bool Start(const std::vector<std::string>& args, int input, const std::string& logPath);
    // True until it has ended (an ended helper is collected here).
    bool Running();
    // Waits for its end, at most `seconds` (below 0: as long as it takes). True when it ended.
    bool Wait(double seconds);
    // Kills its whole process group and collects it.
    void Kill();

    // After its end: it exited with status 0.
    bool Succeeded() const;
    // After its end: "ended with status 3", "was killed by SIGSEGV", with its last message when
    // it left one ("ended with status 1: Unknown encoder 'x'").
    std::string Outcome() const;

private:
    pid_t pid_ = -1;   // also its process group; -1 when none runs
    int slot_ = -1;    // its place among the helpers an end at once kills
    int status_ = -1;  // waitpid status once ended
    bool ended_ = false;
    std::string log_;
};
