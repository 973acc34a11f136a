#include "assets/qarPack.h"

#include <gtest/gtest.h>

#include <cstdio>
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
    } cases[] = {{"generic.qar", "scene"},        {"data\\generic.qar", "scene"}, {"data/generic.qar", nullptr},
                 {"GENERIC.QAR", nullptr},        {"last.gif", "the end"},        {"missing", nullptr},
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
        {},                                   // empty file
        {0, 0, 0, 0},                         // no entries
        {1, 0},                               // short count
        {0xFF, 0xFF, 0xFF, 0xFF, 'a', '\n'},  // absurd count
        {1, 0, 0, 0, 'a', '.', 'g'},          // name cut short
        {1, 0, 0, 0, 'a', '.', 'g', 'i', 'f', '\n', 1},  // offset cut short
        Bytes(std::string("\x01\x00\x00\x00", 4) + "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.gif\n\x05\x00\x00\x00"),  // name too long
        {1, 0, 0, 0, 'a', '.', 'g', 'i', 'f', '\n', 16, 0, 0, 0, 'X'},  // offset past the end (a cut pack)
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
