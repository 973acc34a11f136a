#pragma once
// The brixo program (or a helper) run as a process the test controls: in a process group of its
// own when asked (as a terminal runs a job, so that a Ctrl-C reaches the whole group), with
// changes to its environment, as another user, under a file-size limit; signalled, waited for
// with a bound (a program that hangs is killed, and the test says so), its output kept. An X
// server of the test's own, and the X windows a process has made.

#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) it would meet otherwise

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ProcessSetup {
    std::vector<std::string> args;  // args[0]: the program's path
    // Environment changes: a value, or nullopt to remove the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool ownGroup = false;    // a process group of its own, signalled as a whole
    bool asNobody = false;    // run as the unprivileged user 65534 (only when the test is root)
    long fileSizeLimit = -1;  // bytes any file it writes may reach (SIGXFSZ ignored), -1: none
};

class ChildProcess {
public:
    explicit ChildProcess(const ProcessSetup& setup)
        : tag_(std::to_string(getpid()) + "_" + std::to_string(++Counter())),
          outPath_(std::filesystem::temp_directory_path() / ("brixo_child_out_" + tag_)),
          errPath_(std::filesystem::temp_directory_path() / ("brixo_child_err_" + tag_)), ownGroup_(setup.ownGroup)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool changed = false;
            for (const auto& [name, value] : setup.env)
                changed |= entry.rfind(name + "=", 0) == 0;
            if (!changed)
                env.push_back(entry);
        }
        for (const auto& [name, value] : setup.env)
            if (value)
                env.push_back(name + "=" + *value);
        std::vector<std::string> args = setup.args;
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool asNobody = setup.asNobody && geteuid() == 0;
        start_ = std::chrono::steady_clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            if (setup.ownGroup)
                setpgid(0, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (setup.fileSizeLimit >= 0) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{rlim_t(setup.fileSizeLimit), rlim_t(setup.fileSizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (setup.ownGroup && pid_ > 0)
            setpgid(pid_, pid_);
        close(out);
        close(err);
    }
    ~ChildProcess()
    {
        if (!ended_ && pid_ > 0) {
            ownGroup_ ? kill(-pid_, SIGKILL) : kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove(outPath_, ec);
        std::filesystem::remove(errPath_, ec);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Sends the signal to the process, or to its whole group when it has one of its own (as a
    // terminal's Ctrl-C does).
    void Signal(int signal)
    {
        signalled_ = std::chrono::steady_clock::now();
        ownGroup_ ? kill(-pid_, signal) : kill(pid_, signal);
    }

    // secondsToEnd counts from now (when something else than a signal is done to it).
    void StartClock() { signalled_ = std::chrono::steady_clock::now(); }

    // True once the process has ended (it is left for Finish to collect).
    bool Ended()
    {
        siginfo_t info{};
        return ended_ || (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_);
    }

    // Waits until `ready` holds or the process has ended, at most `seconds`; true when ready held.
    bool WaitUntil(const std::function<bool()>& ready, double seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (ready())
                return true;
            if (Ended())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string Err() const { return ReadText(errPath_); }
    std::string Out() const { return ReadText(outPath_); }

    // Waits for the end, at most `seconds` (then the process is killed: hung is set). Returns the
    // exit status, or 128 + the signal that ended it. secondsToEnd counts from the last Signal
    // (or the start).
    int Finish(double seconds)
    {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                hung = true;
                ownGroup_ ? kill(-pid_, SIGKILL) : kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ended_ = true;
        const auto from = signalled_ ? *signalled_ : start_;
        secondsToEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        out = ReadText(outPath_);
        err = ReadText(errPath_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    bool hung = false;
    double secondsToEnd = 0;
    std::string out, err;

private:
    static int& Counter()
    {
        static int n = 0;
        return n;
    }
    std::string tag_;
    std::filesystem::path outPath_, errPath_;
    bool ownGroup_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> signalled_;
};

// A process that has gone (or is only a zombie waiting to be collected).
inline bool ProcessGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// An X server of the test's own (Xvfb, on a display number it picks), ended with the object.
class OwnDisplay {
public:
    OwnDisplay()
    {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // It writes its display number when it is ready.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name = ":" + number;
    }
    ~OwnDisplay() { Kill(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // Ends the server (its clients lose their connection) and removes what it leaves.
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            // A server that could not clean up leaves its lock (holding its id) and its socket.
            const std::string number = name.empty() ? "" : name.substr(1);
            const std::string lock = "/tmp/.X" + number + "-lock";
            std::istringstream holder(ReadText(lock));
            pid_t owner = 0;
            if (!number.empty() && holder >> owner && owner == pid_) {
                std::error_code ec;
                std::filesystem::remove("/tmp/.X11-unix/X" + number, ec);
                std::filesystem::remove(lock, ec);
            }
        }
        pid_ = -1;
    }

    std::string name;  // ":N", empty when no server could be started

private:
    pid_t pid_ = -1;
};

// The process that made an X window (_NET_WM_PID), or 0.
inline pid_t WindowPid(Display* d, Window w)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", True), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (count == 1 && format == 32)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The X window with that title made by that process (tests in parallel share the display), or 0;
// with viewableOnly, the first one that is on screen (GTK's hidden leader window has the
// program's name too).
inline Window FindWindow(Display* d, Window w, const std::string& title, pid_t pid, bool viewableOnly = false)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = title == name && WindowPid(d, w) == pid;
        XFree(name);
        XWindowAttributes a{};
        if (match && viewableOnly)
            match = XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        if (match)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = FindWindow(d, children[i], title, pid, viewableOnly);
        if (children)
            XFree(children);
    }
    return found;
}

// One connection to a display, to look for a program's windows (a connection for every look
// would flood the server's queue of new clients). Close it before the server is killed.
class WindowWatch {
public:
    explicit WindowWatch(const std::string& display) : d_(XOpenDisplay(display.c_str()))
    {
        // Windows come and go while a program starts: a look at one just destroyed is no failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~WindowWatch()
    {
        if (d_)
            XCloseDisplay(d_);
    }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // The display shows a window with that title made by that process.
    bool Shows(const std::string& title, pid_t pid)
    {
        return d_ && FindWindow(d_, DefaultRootWindow(d_), title, pid, true) != 0;
    }

private:
    Display* d_;
};
