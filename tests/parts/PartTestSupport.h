#pragma once
// The parts' test rig: a pack of the content kit's pictures and small scenes, a
// 320 x 240 memory device whose every shown frame moves a virtual engine clock by one frame, and
// a script of sync flags raised at given times of that clock (during frames and waits alike).

#include "parts/PartTestData.h"
#include "assets/qarFileBitmap.h"
#include "assets/qarPack.h"
#include "core/qarClock.h"
#include "core/qarSystem.h"
#include "device/qarFrameSink.h"
#include "device/qarMemoryDevice.h"
#include "parts/DemoPart.h"
#include "parts/DemoSync.h"
#include "parts/PartTestHooks.h"
#include "render/qarMaterial.h"
#include "scene/qarMesh.h"
#include "render/qarRenderContext.h"
#include "scene/qarCamera.h"
#include "scene/qarDummy.h"
#include "scene/qarScene.h"
#include "scene/qarSceneWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace parttest {

// A timed sync command: flag raised when the clock reaches ms.
struct Sync {
    uint32_t ms;
    std::atomic<int32_t>* flag;
};

class PartRig;
inline PartRig* gRig = nullptr;

// Frames go to the rig: the clock moves one frame on, due syncs are raised, the hook runs.
class PartRig : public qarFrameSink {
public:
    // Steps (frames and wait turns) after which the rig stops the part (a test that hangs fails).
    static constexpr uint32_t kMaxSteps = 200000;

    explicit PartRig(const std::map<std::string, Bytes>& scenes = {}, uint32_t frameUs = 1000000 / 30)
        : frameUs(frameUs), dir(std::filesystem::temp_directory_path() /
                                ("brixo_parts_" + std::to_string(getpid()) + "_" + std::to_string(serial()++)))
    {
        DemoClearSyncFlags();
        qarSetDefaultClock(&clock);
        system = std::make_unique<qarSystem>(2097152);
        std::filesystem::create_directories(dir);
        qarPackWriter pack;
        std::string error;
        for (const auto& [name, data] : KitPictures())
            if (!scenes.count(name))
                pack.Add(name, data, error);
        for (const auto& [name, data] : scenes)
            if (!pack.Add(name, data, error))
                throw std::runtime_error(error);
        packPath = (dir / "brixo.dat").string();
        if (!pack.Write(packPath, error))
            throw std::runtime_error(error);
        qarPackName = packPath.c_str();
        device = std::make_unique<qarMemoryDevice>(320, 240, QAR_PIXEL_RGB565);
        device->SetSink(this);
        device->Open();
        context = std::make_unique<qarRenderContext>(device.get());
        gRig = this;
        gPartWaitFor = &PartRig::Wait;
        lastViewCamera = nullptr;
        lastViewContext = nullptr;
        PartSeedRandom(1);
    }
    ~PartRig() override
    {
        gPartWaitFor = DemoWaitFor;
        gRig = nullptr;
        context.reset();
        device->Close();
        device.reset();
        system.reset();  // empties the image cache
        qarSetDefaultClock(nullptr);
        qarPackName = "pack.dat";
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        DemoClearSyncFlags();
    }

    void Script(std::vector<Sync> s)
    {
        for (const Sync& x : s)
            syncs.emplace(x.ms, x.flag);
    }
    uint32_t Now() const { return system->GetMilliseconds(); }
    uint16_t Pixel(int x, int y) const
    {
        uint16_t v;
        std::memcpy(&v, device->GetPixels() + size_t(y) * size_t(device->GetPitch()) + size_t(x) * 2, 2);
        return v;
    }
    std::vector<uint16_t> FramePixels() const
    {
        std::vector<uint16_t> out(320 * 240);
        for (int y = 0; y < 240; ++y)
            std::memcpy(&out[size_t(y) * 320], device->GetPixels() + size_t(y) * size_t(device->GetPitch()), 640);
        return out;
    }

    void Frame(const uint8_t*, uint32_t, uint32_t, int, qarPixelFormat) override
    {
        ++frames;
        if (onFrame)
            onFrame(frames);
        Step();
    }

    uint32_t frameUs;
    qarVirtualClock clock;
    std::unique_ptr<qarSystem> system;
    std::filesystem::path dir;
    std::string packPath;
    std::unique_ptr<qarMemoryDevice> device;
    std::unique_ptr<qarRenderContext> context;
    std::multimap<uint32_t, std::atomic<int32_t>*> syncs;
    std::vector<std::pair<uint32_t, std::atomic<int32_t>*>> raised;  // (ms, flag) as they came
    std::function<void(uint32_t frame)> onFrame;                     // after each shown frame, before time moves
    uint32_t frames = 0;
    uint32_t waitTurns = 0;

private:
    static int& serial()
    {
        static int n = 0;
        return n;
    }
    void Step()
    {
        if (frames + waitTurns > kMaxSteps)
            throw std::runtime_error("the part did not end");
        clock.AdvanceMicroseconds(frameUs);
        const uint32_t now = Now();
        while (!syncs.empty() && syncs.begin()->first <= now) {
            syncs.begin()->second->store(1);
            syncAnyFlag = 1;
            raised.emplace_back(syncs.begin()->first, syncs.begin()->second);
            syncs.erase(syncs.begin());
        }
    }
    static void Wait(const std::atomic<int32_t>& flag)
    {
        while (!flag.load()) {
            ++gRig->waitTurns;
            gRig->Step();
        }
    }
};

}  // namespace parttest
