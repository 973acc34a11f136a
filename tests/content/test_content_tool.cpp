// The brixo-content tool as a user runs it: the same bytes on every run, --list and --only.
#include "KitFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    // -1 means that no exit code was obtained; real ones run from 0 to 255.
    int status = -1;
    std::string out, err;
};

// Reads in binary so that bytes compare exactly. A file that can't be opened gives an empty
// string, not an error.
std::string Slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes running side by side out of each
        // other's directory.
        dir_ = fs::temp_directory_path() / ("brixo_content_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With the error_code overload a failed removal is reported there and not thrown, so
        // cleaning up can't fail a test.
        fs::remove_all(dir_, ignored);
    }
    ToolRun Start(const std::string& args)
    {
        // The shell splits args at spaces, so the paths in it must hold none. Both output files
        // are overwritten by each run, so they are read into the result before returning.
        const std::string cmd = std::string(BRIXO_CONTENT_TOOL) + " " + args + " >" + (dir_ / "out.txt").string() +
                                " 2>" + (dir_ / "err.txt").string();
        ToolRun r;
        const int raw = std::system(cmd.c_str());
        // std::system gives a wait status, not the exit code: an exit with 1 arrives as 256 on
        // Linux.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = Slurp(dir_ / "out.txt");
        r.err = Slurp(dir_ / "err.txt");
        return r;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(Tool, TwoRunsWriteTheSameBytes)
{
    ASSERT_EQ(Start((dir_ / "a").string()).status, 0);
    ASSERT_EQ(Start((dir_ / "b").string()).status, 0);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "a")) {
        const fs::path other = dir_ / "b" / entry.path().filename();
        SCOPED_TRACE(entry.path().filename().string());
        ASSERT_TRUE(fs::exists(other));
        // EXPECT_TRUE over == keeps a mismatch from printing whole binary files.
        EXPECT_TRUE(Slurp(entry.path()) == Slurp(other)) << "the bytes differ between two runs";
        ++files;
    }
    // Without this, an empty output directory would pass, as the loop would check nothing.
    EXPECT_GE(files, 1u);
    // and the tool's pack holds what the kit makes in this process
    const std::string pack = Slurp(dir_ / "a" / "brixo.dat");
    std::ifstream mine(MadeKit().packPath, std::ios::binary);
    std::stringstream s;
    s << mine.rdbuf();
    EXPECT_TRUE(pack == s.str());
}

TEST_F(Tool, ListNamesEveryFileWithItsSize)
{
    const ToolRun r = Start("--list");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, size_t> listed;
    std::istringstream lines(r.out);
    std::string name, place;
    size_t size = 0;
    // The third column is read only to bring the stream to the next line's name.
    while (lines >> name >> size >> place)
        listed[name] = size;
    for (const auto& [file, bytes] : MadeKit().packed) {
        // Checked before operator[], which would add a missing name with size 0.
        ASSERT_EQ(listed.count(file), 1u) << file;
        EXPECT_EQ(listed[file], bytes.size()) << file;
    }
    for (const auto& [file, bytes] : MadeKit().program) {
        ASSERT_EQ(listed.count(file), 1u) << file;
        EXPECT_EQ(listed[file], bytes.size()) << file;
    }
}

TEST_F(Tool, OnlyMakesTheNamedFile)
{
    const struct {
        const char* name;
        bool packed;
    } cases[] = {{"zoom0007.jpg", true}, {"needof.gif", true}, {"startdlg.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir_ / "only";
        // Cleared for each case so that a file left by the one before can't satisfy the checks;
        // the tool then has to create the directory itself.
        fs::remove_all(out);
        ASSERT_EQ(Start(std::string("--only ") + c.name + " " + out.string()).status, 0);
        const auto& source = c.packed ? MadeKit().packed : MadeKit().program;
        const std::vector<uint8_t>& expected = source.at(c.name);
        EXPECT_TRUE(Slurp(out / c.name) == std::string(expected.begin(), expected.end()));
        EXPECT_FALSE(fs::exists(out / "brixo.dat"));
    }
    const ToolRun unknown = Start("--only nosuch.gif " + (dir_ / "only").string());
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("the kit makes no file named nosuch.gif"), std::string::npos) << unknown.err;
}
