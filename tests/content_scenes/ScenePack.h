#pragma once
// The content kit's scenes and their pictures in a pack of their own, made once per test
// program, and scenes loaded from it through the engine for one test.
#include "ContentKit.h"
#include "scenes/Scenes.h"

#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarSystem.h"
#include "scene/qarScene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// The scenes and their pictures in a pack of their own, made once per test program.
class ScenePack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ContentKit kit;
        AddScenes(kit);
        qarPackWriter writer;
        std::string error;
        for (const ContentFile& f : kit.Files()) {
            std::vector<uint8_t> bytes = f.make();
            if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".qar") == 0)
                sceneBytes()[f.name] = bytes;
            ASSERT_TRUE(writer.Add(f.name, {bytes.begin(), bytes.end()}, error)) << error;
        }
        path() =
            (std::filesystem::temp_directory_path() / ("brixo_scenes_" + std::to_string(getpid()) + ".dat")).string();
        ASSERT_TRUE(writer.Write(path(), error)) << error;
    }
    static void TearDownTestSuite() { std::remove(path().c_str()); }

    void SetUp() override
    {
        system_ = std::make_unique<qarSystem>(4u << 20);
        savedPack_ = qarPackName;
        qarPackName = qarString(path().c_str());
    }
    void TearDown() override
    {
        scenes_.clear();
        qarEmptyImageCache();
        qarPackName = savedPack_;
        system_.reset();
    }

    qarScene& Load(const std::string& name)
    {
        auto s = std::make_unique<qarScene>();
        s->Load(name.c_str(), 1);
        scenes_.push_back(std::move(s));
        return *scenes_.back();
    }

    static std::string& path()
    {
        static std::string p;
        return p;
    }
    static std::map<std::string, std::vector<uint8_t>>& sceneBytes()
    {
        static std::map<std::string, std::vector<uint8_t>> b;
        return b;
    }

private:
    std::unique_ptr<qarSystem> system_;
    std::vector<std::unique_ptr<qarScene>> scenes_;
    qarString savedPack_;
};
