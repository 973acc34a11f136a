#pragma once
// Test helpers: a pack written to a temporary directory, a tiny GIF image, a raster target that
// draws nothing, and a little-endian byte builder for hand-made scene files.

#include "assets/qarPack.h"
#include "render/qarRasterTarget.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace scenetest {

using Bytes = std::vector<unsigned char>;

// A 1 x 1 GIF87a with a two-colour table (codes: clear, 0, end).
inline Bytes TinyGif()
{
    return {'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,    0,    0, 255, 255,
            255, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, ';'};
}

// Writes a pack of the given files into a fresh temporary directory and points the engine at it.
class TempPack {
public:
    TempPack()
    {
        static int serial = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("brixo_scene_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "pack.dat").string();
    }
    ~TempPack()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Replaces the pack with these files and makes it the engine's pack.
    void Write(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        qarPackWriter w;
        std::string error;
        for (const auto& [name, data] : files)
            if (!w.Add(name, data, error))
                throw std::runtime_error(error);
        if (!w.Write(path_, error))
            throw std::runtime_error(error);
        qarPackName = path_.c_str();
    }
    std::string Dir() const { return dir_.string(); }

private:
    std::filesystem::path dir_;
    std::string path_;
};

// A target with the projection geometry of a 320 x 240 screen and no pixels.
class NullTarget : public qarRasterTarget {
public:
    NullTarget(uint32_t w = 320, uint32_t h = 240)
        : qarRasterTarget(w, h, w, h, 0, 0, int32_t(w), int32_t(h), 0, 0, w, h, int32_t(w * 2), 2, 1.0f)
    {
    }
    void Clear() override {}
    void DrawPolygon(qarFace*) override {}
    void DrawPolygonClipped(qarFace*, uint32_t) override {}
};

// Little-endian builder for scene files made by hand.
struct FileBuilder {
    Bytes b;
    FileBuilder& Int(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    FileBuilder& Float(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return Int(int32_t(u));
    }
    FileBuilder& Byte(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    FileBuilder& Str(const char* s)
    {
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return *this;
    }
    FileBuilder& Vec(float x, float y, float z) { return Float(x).Float(y).Float(z); }
    // One key of each node track at time 0 (and the last-key byte).
    FileBuilder& NodeTracks(int32_t keyTime = 0)
    {
        Vec(.5f, .5f, .5f).Vec(0, 0, 0).Int(keyTime).Byte(0);                   // position
        Vec(.5f, .5f, .5f).Float(0).Float(0).Float(0).Float(1).Int(0).Byte(0);  // rotation x y z w
        Vec(.5f, .5f, .5f).Float(1).Int(0).Byte(0);                             // float
        return *this;
    }
    FileBuilder& FloatTrack(float v) { return Vec(.5f, .5f, .5f).Float(v).Int(0).Byte(0); }
    FileBuilder& Common(const char* name, int32_t keyTime = 0)
    {
        Str(name).Int(1).Vec(0, 0, 0).Float(0).Float(0).Float(0).Float(1);
        return NodeTracks(keyTime);
    }
};

}  // namespace scenetest
