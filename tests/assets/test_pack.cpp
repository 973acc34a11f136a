#include "assets/qarPack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty())  // an empty vector's data() may be null, which fwrite must not get
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string ReadAll(FILE* f)
{
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s.push_back(char(c));
    return s;
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("qarpack_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "test.dat").string();
        qarPackName = path_.c_str();
    }
    void TearDown() override
    {
        qarPackName = "pack.dat";
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace

TEST_F(PackTest, FindsEntriesByBaseName)
{
    qarPackWriter w;
    std::string error;
    ASSERT_TRUE(w.Add("generic.qar", Bytes("scene"), error));
    ASSERT_TRUE(w.Add("over.jpg", Bytes("picture"), error));
    ASSERT_TRUE(w.Add("last.gif", Bytes("the end"), error));
    ASSERT_TRUE(w.Write(path_, error)) << error;

    struct Case {
        const char* request;
        const char* content;  // null: not found
    } cases[] = {{"generic.qar", "scene"},     {"data\\generic.qar", "scene"}, {"data/generic.qar", nullptr},
                 {"GENERIC.QAR", nullptr},     {"last.gif", "the end"},        {"missing", nullptr},
                 {"a\\b\\over.jpg", "picture"}};
    for (const Case& c : cases) {
        FILE* f = qarPackOpen(c.request, "rb");
        if (!c.content) {
            EXPECT_EQ(f, nullptr) << c.request;
            if (f)
                std::fclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr) << c.request;
        std::string got = ReadAll(f);
        std::fclose(f);
        if (std::string(c.request) == "last.gif")
            EXPECT_EQ(got, c.content);  // the last entry reads to the end of the pack
        else
            EXPECT_EQ(got.substr(0, std::string(c.content).size()), c.content);
    }
}

TEST_F(PackTest, CrLfNamesAndDamagedPacks)
{
    // One entry "a.gif" written with CR LF.
    std::vector<unsigned char> crlf = {1, 0, 0, 0, 'a', '.', 'g', 'i', 'f', '\r', '\n', 15, 0, 0, 0, 'X'};
    WriteFile(path_, crlf);
    FILE* f = qarPackOpen("a.gif", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'X');
    std::fclose(f);

    const std::vector<std::vector<unsigned char>> damaged = {
        {},                                              // empty file
        {0, 0, 0, 0},                                    // no entries
        {1, 0},                                          // short count
        {0xFF, 0xFF, 0xFF, 0xFF, 'a', '\n'},             // absurd count
        {1, 0, 0, 0, 'a', '.', 'g'},                     // name cut short
        {1, 0, 0, 0, 'a', '.', 'g', 'i', 'f', '\n', 1},  // offset cut short
        Bytes(std::string("\x01\x00\x00\x00", 4) +
              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.gif\n\x05\x00\x00\x00"),  // name too long
        {1, 0, 0, 0, 'a', '.', 'g', 'i', 'f', '\n', 16, 0, 0, 0, 'X'},   // offset past the end (a cut pack)
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        WriteFile(path_, damaged[i]);
        FILE* g = qarPackOpen("a.gif", "rb");
        EXPECT_EQ(g, nullptr) << "case " << i;
        if (g)
            std::fclose(g);
    }
    std::filesystem::remove(path_);
    EXPECT_EQ(qarPackOpen("a.gif", "rb"), nullptr);
}

TEST_F(PackTest, WriterRefusesBadNames)
{
    qarPackWriter w;
    std::string error;
    EXPECT_FALSE(w.Add("", {}, error));
    EXPECT_FALSE(w.Add("a_name_longer_than_the_pack_allows.gif", {}, error));
    EXPECT_TRUE(w.Add("brixotitle.jpg", {}, error));  // the longest name the demo asks for
    EXPECT_TRUE(w.Add("twelve.chars", {}, error));
    EXPECT_FALSE(w.Add("twelve.chars", {}, error));
    EXPECT_NE(error.find("Duplicate"), std::string::npos);
}

// A packed file's stream holds that file alone: it ends at the next larger offset of the
// directory (or the pack's end), counts its positions from the file's first byte, and refuses
// seeks before it.
TEST_F(PackTest, AnEntryStreamEndsWhereTheNextFileBegins)
{
    // Directory order differs from data order: b's bytes lie first, then c's, then a's.
    const std::string header = std::string("\x03\x00\x00\x00", 4);
    auto entry = [](const char* name, uint32_t offset) {
        return std::string(name) + "\n" + std::string(reinterpret_cast<const char*>(&offset), 4);
    };
    const uint32_t dataAt = uint32_t(header.size() + 3 * (1 + 1 + 4) + 4);  // names "a", "b", "c" plus 4 spare bytes
    const std::string pack = header + entry("a", dataAt + 7) + entry("b", dataAt) + entry("c", dataAt + 3) + "????" +
                             "BBB" + "CCCC" + "AAAAA";
    WriteFile(path_, Bytes(pack));

    struct Case {
        const char* name;
        std::string content;
    } cases[] = {{"a", "AAAAA"}, {"b", "BBB"}, {"c", "CCCC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = qarPackOpen(c.name, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::ftell(f), 0);
        EXPECT_EQ(ReadAll(f), c.content);
        EXPECT_NE(std::feof(f), 0);
        // Back to the start and read again; the end is the file's end.
        EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
        EXPECT_EQ(std::fgetc(f), c.content[0]);
        EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
        EXPECT_EQ(std::ftell(f), long(c.content.size()));
        EXPECT_EQ(std::fgetc(f), EOF);
        // Past the end reads nothing; before the start is refused and the position stays.
        EXPECT_EQ(std::fseek(f, 100, SEEK_END), 0);
        char buffer[8];
        EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 0u);
        EXPECT_EQ(std::fseek(f, 1, SEEK_SET), 0);
        EXPECT_NE(std::fseek(f, -2, SEEK_CUR), 0);
        EXPECT_NE(std::fseek(f, -1, SEEK_SET), 0);
        EXPECT_EQ(std::ftell(f), 1);
        EXPECT_EQ(std::fgetc(f), c.content[1]);
        EXPECT_EQ(std::fclose(f), 0);
    }
    // The directory reader gives the same extents.
    std::vector<qarPackEntry> entries;
    std::string error;
    ASSERT_TRUE(qarPackReadDirectory(path_.c_str(), entries, error)) << error;
    ASSERT_EQ(entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i].size, cases[i].content.size()) << entries[i].name;

    // Two streams of the same pack at once, each on its own bytes.
    FILE* a = qarPackOpen("a", "rb");
    FILE* b = qarPackOpen("b", "rb");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::fgetc(a), 'A');
    EXPECT_EQ(std::fgetc(b), 'B');
    EXPECT_EQ(ReadAll(a), "AAAA");
    std::fclose(a);
    std::fclose(b);
}

// An empty file shares its offset with the entry after it; its stream is empty (and the next
// entry keeps its bytes), wherever it lies in the directory, one or several in a row.
TEST_F(PackTest, AnEmptyEntryIsAnEmptyStream)
{
    qarPackWriter w;
    std::string error;
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {{"first", ""}, {"a", "AAAA"}, {"mid1", ""}, {"mid2", ""}, {"b", "BB"}, {"last", ""}};
    for (const Case& c : cases)
        ASSERT_TRUE(w.Add(c.name, Bytes(c.content), error)) << error;
    ASSERT_TRUE(w.Write(path_, error)) << error;
    std::vector<qarPackEntry> entries;
    ASSERT_TRUE(qarPackReadDirectory(path_.c_str(), entries, error)) << error;
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(entries[i].size, std::strlen(cases[i].content));
        FILE* f = qarPackOpen(cases[i].name, "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ReadAll(f), cases[i].content);
        EXPECT_EQ(std::fseek(f, 0, SEEK_END), 0);
        EXPECT_EQ(std::ftell(f), long(std::strlen(cases[i].content)));
        std::fclose(f);
    }
}

// A directory damaged after the entry asked for does not hide it: the entry ends at the pack's
// end, as far as the directory could be read.
TEST_F(PackTest, DamageAfterTheEntryKeepsItReadable)
{
    // Two entries announced, the second name cut off.
    const std::vector<unsigned char> pack = {2, 0, 0, 0, 'a', '\n', 10, 0, 0, 0, 'b', 'X', 'Y'};
    WriteFile(path_, pack);
    FILE* f = qarPackOpen("a", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "bXY");
    std::fclose(f);
    EXPECT_EQ(qarPackOpen("b", "rb"), nullptr);
}

// The header check the program makes before it starts: what is wrong, or nothing.
TEST_F(PackTest, HeaderProblems)
{
    struct Case {
        std::vector<unsigned char> bytes;
        const char* problem;  // "" when sound
    } cases[] = {
        {{1, 0, 0, 0, 'a', '\n', 10, 0, 0, 0}, ""},
        {{}, "the pack is cut short in its entry count"},
        {{1, 0, 0}, "the pack is cut short in its entry count"},
        {{0, 0, 0, 0}, "the pack holds no files"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a', '\n', 10, 0, 0, 0},
         "the pack's entry count 4294967295 does not fit its 10 bytes"},
        {{2, 0, 0, 0, 'a', '\n', 10, 0, 0, 0}, "the pack's entry count 2 does not fit its 10 bytes"},
    };
    for (const Case& c : cases) {
        WriteFile(path_, c.bytes);
        EXPECT_EQ(qarPackHeaderProblem(path_.c_str()), c.problem);
    }
    std::filesystem::remove(path_);
    EXPECT_EQ(qarPackHeaderProblem(path_.c_str()), "the pack cannot be opened");
}
