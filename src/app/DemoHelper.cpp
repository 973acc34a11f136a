/*
 * Starts a child with fork and execve, then follows it through waitpid until its status is
 * collected. Start records the process and registers it with DemoKeepHelper; whichever of Running
 * or Wait collects it sets ended_, stores the status and gives the slot back. Succeeded and
 * Outcome read that stored result without asking the system, so one of those two must have seen
 * the end first.
 */
#include "app/DemoHelper.h"

#include "app/DemoSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

DemoHelper::~DemoHelper()
{
    if (pid_ > 0 && !ended_)
        Kill();
    DemoForgetHelper(slot_);
}

bool DemoHelper::Start(const std::vector<std::string>& args, int input, const std::string& logPath)
{
    if (args.empty()) {
        errno = EINVAL;
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execve needs the closing null pointer, and building the array before the fork keeps
    // allocation out of the child.
    argv.push_back(nullptr);
    log_ = logPath;
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return false;
    const int null = input < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    if (input < 0 && null < 0) {
        // close may change errno, which the caller reads as the reason for the failure.
        const int e = errno;
        close(log);
        errno = e;
        return false;
    }
    const int in = input < 0 ? null : input;

    // No stop signal between the fork and the child's own dispositions: the child must not run
    // the demo's handler.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; a different parent id shows
        // that it died before.
        if (getppid() != parent)
            _exit(127);  // the demo is already gone
        // The signal mask survives exec, so without this the helper would run with both stop
        // signals blocked.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (dup2(in, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(127);
        execve(argv[0], argv.data(), environ);
        // A failed exec shows up later as exit status 127: Start reports only whether the fork
        // worked.
        _exit(127);
    }
    const int forkErrno = errno;
    if (pid > 0) {
        setpgid(pid, pid);  // either side may get there first
        pid_ = pid;
        ended_ = false;
        status_ = -1;
        // Registered while this thread still blocks the stop signals, so their handler cannot run
        // here between the fork and the registration.
        slot_ = DemoKeepHelper(pid);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(log);
    if (null >= 0)
        close(null);
    errno = forkErrno;
    return pid > 0;
}

bool DemoHelper::Running()
{
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    // ECHILD means there is no status left to collect: the helper counts as ended with -1, so
    // Succeeded is false and Outcome says just "ended".
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        ended_ = true;
        status_ = r == pid_ ? status : -1;
        DemoForgetHelper(slot_);
        slot_ = -1;
    }
    return !ended_;
}

bool DemoHelper::Wait(double seconds)
{
    if (seconds < 0) {
        while (Running()) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, 0);
            if (r == pid_) {
                ended_ = true;
                status_ = status;
                DemoForgetHelper(slot_);
                slot_ = -1;
            } else if (r < 0 && errno != EINTR) {
                break;
            }
        }
        return !Running();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void DemoHelper::Kill()
{
    if (pid_ <= 0 || !Running())
        return;
    // A negative pid addresses the whole group, including processes the helper started in it. The
    // pid cannot have been reused, because Running has just found the child uncollected.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);  // in case it had not reached its own group yet
    Wait(-1);
}

bool DemoHelper::Succeeded() const { return ended_ && status_ >= 0 && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

std::string DemoHelper::Outcome() const
{
    std::string how;
    if (!ended_ || status_ < 0)
        how = "ended";
    else if (WIFSIGNALED(status_)) {
        const char* abbrev = sigabbrev_np(WTERMSIG(status_));
        how =
            std::string("was killed by ") + (abbrev ? std::string("SIG") + abbrev : std::to_string(WTERMSIG(status_)));
    } else
        how = "ended with status " + std::to_string(WEXITSTATUS(status_));
    // Its last line of output says why, usually.
    std::ifstream in(log_);
    std::string line, last;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            last = line;
    }
    if (last.size() > 300)
        last = last.substr(0, 300) + "...";
    return last.empty() ? how : how + ": " + last;
}
