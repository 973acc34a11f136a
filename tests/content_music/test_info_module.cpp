// qarinfo module run on a written module and on a damaged one.
#include "Timeline.h"
#include "music/Songs.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// `status` is the tool's exit code, or -1 when the process did not exit normally, so no expected
// code can match a crash.
struct ToolRun {
    int status;
    std::string out, err;
};

// Runs the tool through the shell with both streams sent to files. `args` is pasted in as it
// stands, so callers put their own quotes around a path. The process id in the directory name
// keeps test programs running side by side apart.
ToolRun Qarinfo(const std::string& args)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("qarinfo_module_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    const int raw =
        std::system((std::string(QARINFO_PATH) + " module " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    auto slurp = [](const std::string& path) {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        return s.str();
    };
    // Both files must be read before the directory is removed. The raw value is a wait status, so
    // the exit code has to be unpacked from it.
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::filesystem::remove_all(dir);
    return r;
}

// The stream is a temporary that closes at the end of its statement, so the bytes are on disk
// before the path is returned. The caller removes the file.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// At 125 BPM a tick lasts 2500 / 125 = 20 ms, so 6 ticks make a row of 120 ms. Order 11 row 32 is
// row 11 * 64 + 32 = 736, and 736 * 120 = 88320 ms.
TEST(InfoModule, PrintsTheHeaderEverySyncCommandAndTheNotesPerInstrument)
{
    const std::string path = WriteTemp("drums.xm", WriteXm(ComposeDrumSong()));
    const ToolRun r = Qarinfo("'" + path + "'");
    std::filesystem::remove(path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"channels    16\n", "tempo       6 ticks a row\n", "bpm         125\n", "row         120.000 ms",
          "syncs       66\n", "  0x01  order   0 row   0 channel 14         0.0 ms\n",
          "  0x2C  order  11 row  32 channel 14     88320.0 ms\n", "    1 kick "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(DrumTimeline().AllSyncs().size(), 66u);
}

TEST(InfoModule, ADamagedOrMissingModuleGivesTheMessageAndStatus1)
{
    auto bytes = WriteXm(ComposeDrumSong());
    bytes.resize(400);
    const std::string path = WriteTemp("cut.xm", bytes);
    ToolRun r = Qarinfo("'" + path + "'");
    std::filesystem::remove(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Load error on file " + path + ": "), std::string::npos) << r.err;
    r = Qarinfo("/nonexistent/drums.xm");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open the file /nonexistent/drums.xm\n");
}

}  // namespace
