// qarinfo module FILE --hits, run as a program on a module written here.
#include "music/XmWriter.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

ToolRun RunInfo(const std::string& dir, const std::string& args) { return RunTool(QARINFO_PATH, dir, args); }

}  // namespace

TEST(InfoHits, ListsHitsKeysSyncsAndEndTime)
{
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("info_hits_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    XmSong s;
    s.channels = 4;
    s.orders = {0};
    qarXmPattern p;
    p.rows = 16;
    // Cells lie row by row, so row 10, channel 1 is cell 10 * 4 + 1 = 41.
    p.cells.assign(size_t(p.rows * s.channels), qarXmCell{});
    p.cells[0] = {49, 2, 0x50, QAR_XM_SYNC_EFFECT, 0x01};  // right snare at 0, a sync
    p.cells[size_t(10 * 4 + 1)] = {49, 7, 0x30, 0, 0};     // left cymbal, soft, at 36
    p.cells[size_t(12 * 4 + 3)] = {49, 1, 0x40, 0, 0};     // bass drum at 43
    s.patterns.push_back(p);
    const std::vector<uint8_t> bytes = WriteXm(s);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir + "/drums.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const ToolRun run = RunInfo(dir, "module drums.xm --hits");
    EXPECT_EQ(run.status, 0) << run.err;
    // A row lasts 120 ms, 3.6 frames at 30 a second: row 10 gives 36, row 12 gives 43.2, cut to
    // 43, and the end, 16 rows, 57.6, cut to 57. The three keys are the snare's contact and the
    // cymbal's wind-up and contact; the bass drum adds none.
    for (const char* line :
         {"list A      1 hits, instrument 7, odd channels (\"Cone04\"): 36\n", "list B      0 hits",
          "list D      1 hits, instrument 1 (beater, head): 43\n", "keys        3 (time, pose, stroke, side)\n",
          "        0  pose  0  stroke 0  right  contact\n", "       33  pose  4  stroke 2  left   wind-up\n",
          "       36  pose  4  stroke 0  left   contact\n", "syncs       1\n", "    0       0.000\n",
          "end time    57 frames\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;

    const ToolRun missing = RunInfo(dir, "module none.xm --hits");
    EXPECT_EQ(missing.status, 1);
    // The whole error text is compared, so extra output there fails too.
    EXPECT_EQ(missing.err, "Can't open file none.xm.\n");
    std::filesystem::remove_all(dir);
}
