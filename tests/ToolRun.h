#pragma once
// Runs one of the project's command-line tools in a folder and keeps what it printed.

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

struct ToolRun {
    int status;  // the exit status, -1 when the tool did not exit normally
    std::string out, err;
};

// Runs `program args` in dir; stdout and stderr go through files in dir.
inline ToolRun RunTool(const std::string& program, const std::string& dir, const std::string& args)
{
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    const int raw =
        std::system(("cd '" + dir + "' && '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}
