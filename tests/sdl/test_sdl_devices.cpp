// The SDL window and full-screen devices: a known frame goes in, the renderer's output is read
// back and compared. Tests that need a display skip when there is none (test.sh gives them a
// virtual one).
#include "core/qarException.h"
#include "core/qarSystem.h"
#include "device/qarPauseRequest.h"
#include "device/qarQuitRequest.h"
#include "device/sdl/qarFullScreenDevice.h"
#include "device/sdl/qarFullScreenDeviceTestHooks.h"
#include "device/sdl/qarSdlVideo.h"
#include "device/sdl/qarWindowDevice.h"
#include "render/qarRenderContext.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

// The system libraries SDL loads for a display (D-Bus, the GL drivers) keep allocations until
// the process ends, some in libraries already unloaded by then: leak checking cannot tell
// those from ours, so it is off in this program (the engine's own code is checked elsewhere).
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

bool HaveDisplay()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

// The software renderer keeps the presented picture in the window surface, where it can be
// read back after the present.
void UseSoftwareRenderer() { SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software"); }

#define REQUIRE_DISPLAY()                                                       \
    do {                                                                        \
        UseSoftwareRenderer();                                                  \
        if (!HaveDisplay())                                                     \
            GTEST_SKIP() << "no display (run under xvfb-run, as test.sh does)"; \
    } while (0)

uint16_t Pattern(uint32_t x, uint32_t y)
{
    // Colours that survive RGB555 and 8-bit round trips exactly.
    static const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF81F};
    return colours[(x / 3 + y / 2) % 6];
}

// The whole output of the renderer in RGB565 and the frame's place in it.
struct Output {
    int width = 0, height = 0, scale = 0, left = 0, top = 0;
    std::vector<uint16_t> pixels;
    uint16_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

Output ReadOutput(SDL_Renderer* renderer, int frameW, int frameH)
{
    Output out;
    SDL_GetRendererOutputSize(renderer, &out.width, &out.height);
    // Read the real pixels, not the logical frame.
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    out.pixels.resize((size_t)out.width * out.height);
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB565, out.pixels.data(), out.width * 2), 0)
        << SDL_GetError();
    SDL_RenderSetLogicalSize(renderer, frameW, frameH);
    out.scale = std::min(out.width / frameW, out.height / frameH);
    out.left = (out.width - frameW * out.scale) / 2;
    out.top = (out.height - frameH * out.scale) / 2;
    return out;
}

void ExpectFrameShown(const Output& out, int frameW, int frameH)
{
    ASSERT_GE(out.scale, 1);
    for (int y = 0; y < frameH; ++y)
        for (int x = 0; x < frameW; ++x) {
            // Every output pixel of the frame pixel's block (sharp, whole-number scaling).
            const int ox = out.left + x * out.scale, oy = out.top + y * out.scale;
            ASSERT_EQ(out.At(ox, oy), Pattern(x, y)) << x << "," << y;
            ASSERT_EQ(out.At(ox + out.scale - 1, oy + out.scale - 1), Pattern(x, y)) << x << "," << y;
        }
    // Black borders.
    if (out.top > 0) {
        EXPECT_EQ(out.At(out.width / 2, 0), 0);
    }
    if (out.left > 0) {
        EXPECT_EQ(out.At(0, out.height / 2), 0);
    }
}

}  // namespace

TEST(qarWindowDevice, AnswersTheDeviceOperations)
{
    qarWindowDevice dev(320, 240);
    EXPECT_EQ(dev.HasDirectBuffer(), 1);
    EXPECT_EQ(dev.GetWidth(), 320u);
    EXPECT_EQ(dev.GetHeight(), 240u);
    EXPECT_EQ(dev.GetScreenWidth(), 640u);
    EXPECT_EQ(dev.GetScreenHeight(), 480u);
    EXPECT_EQ(dev.GetBitsPerPixel(), 16);
    EXPECT_EQ(dev.GetBytesPerPixel(), 2);
    EXPECT_EQ(dev.GetDirectPitch(), 640);
    EXPECT_EQ(dev.GetLockPitch(), 0);
    EXPECT_EQ(dev.Lock(), nullptr);
    EXPECT_NE(dev.GetDirectBuffer(), nullptr);
    qarString d;
    EXPECT_STREQ(dev.GetDescription(d).GetText(), "Section Dib window 320x240 16 bits RGB");
    dev.Present();  // before Open: nothing, no window
    EXPECT_EQ(dev.GetWindow(), nullptr);
}

TEST(qarWindowDevice, ShowsTheFrameScaledByWholeNumbers)
{
    REQUIRE_DISPLAY();
    qarWindowDevice dev(64, 48);
    dev.SetScale(1);
    ASSERT_EQ(dev.Open(), 1);
    ASSERT_NE(dev.GetRenderer(), nullptr);
    uint16_t* pixels = static_cast<uint16_t*>(dev.GetDirectBuffer());
    // Top-down: the first row in memory is the top of the window.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[y * 64 + x] = Pattern(x, y);
    for (int scale : {1, 3}) {
        SCOPED_TRACE(scale);
        dev.SetScale(scale);
        dev.Present();
        dev.Present();  // the resize has been taken in by now
        const Output out = ReadOutput(dev.GetRenderer(), 64, 48);
        EXPECT_EQ(out.scale, scale);
        ExpectFrameShown(out, 64, 48);
    }
    // A window resized to no multiple of the frame keeps the frame's shape: the largest whole
    // scale that fits (2 here), centred on black.
    SDL_SetWindowSize(dev.GetWindow(), 200, 100);
    dev.Present();
    dev.Present();
    const Output resized = ReadOutput(dev.GetRenderer(), 64, 48);
    EXPECT_EQ(resized.width, 200);
    EXPECT_EQ(resized.scale, 2);
    ExpectFrameShown(resized, 64, 48);
    EXPECT_EQ(dev.Close(), 1);
    dev.Present();  // closed: nothing
}

TEST(qarWindowDevice, EscapeRequestsTheQuit)
{
    REQUIRE_DISPLAY();
    qarQuitRequest::Clear();
    qarWindowDevice dev(32, 24);
    dev.SetScale(1);
    ASSERT_EQ(dev.Open(), 1);
    dev.Present();
    EXPECT_FALSE(qarQuitRequest::IsRequested());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    dev.Present();
    EXPECT_TRUE(qarQuitRequest::IsRequested());
    qarQuitRequest::Clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    dev.Present();
    EXPECT_TRUE(qarQuitRequest::IsRequested());
    qarQuitRequest::Clear();
}

// The viewer's keys on both kinds of device: Space asks for the pause (held keys do not repeat
// it), F11 and Alt+Enter switch between full screen and a window (a plain Enter does not), and
// Escape ends the run.
TEST(qarSdlDevices, SpacePausesF11AndAltEnterSwitchTheScreenEscapeQuits)
{
    REQUIRE_DISPLAY();
    qarFillColourTables();
    qarWindowDevice window(320, 240);
    window.SetScale(1);
    std::unique_ptr<qarFullScreenDevice> full(qarFullScreenDevice::Find(320, 240, 16));
    ASSERT_NE(full, nullptr);
    struct Device {
        const char* name;
        qarDevice* device;
        std::function<SDL_Window*()> window;
    } devices[] = {{"window", &window, [&] { return window.GetWindow(); }},
                   {"full screen", full.get(), [&] { return full->GetWindow(); }}};
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(d.device->Open(), 1);
        SDL_Window* w = d.window();
        ASSERT_NE(w, nullptr);
        const bool startsFull = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
        EXPECT_EQ(startsFull, d.device == full.get());
        qarQuitRequest::Clear();
        qarPauseRequest::Clear();
        struct Key {
            SDL_Keycode key;
            Uint16 mod;
            Uint8 repeat;
            bool pause, switches, quits;
        } keys[] = {
            {SDLK_SPACE, 0, 0, true, false, false},   {SDLK_SPACE, 0, 1, false, false, false},
            {SDLK_F11, 0, 0, false, true, false},     {SDLK_RETURN, KMOD_LALT, 0, false, true, false},
            {SDLK_RETURN, 0, 0, false, false, false}, {SDLK_KP_ENTER, KMOD_RALT, 0, false, true, false},
            {SDLK_F11, 0, 0, false, true, false},     {SDLK_ESCAPE, 0, 0, false, false, true},
        };
        bool fullNow = startsFull;
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(SDL_GetKeyName(k.key)) + (k.mod ? " with Alt" : "") + (k.repeat ? " held" : ""));
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.windowID = SDL_GetWindowID(w);
            e.key.keysym.sym = k.key;
            e.key.keysym.mod = k.mod;
            e.key.repeat = k.repeat;
            ASSERT_EQ(SDL_PushEvent(&e), 1);
            qarPumpSdlEvents();
            fullNow ^= k.switches;
            EXPECT_EQ((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0, fullNow);
            EXPECT_EQ(qarPauseRequest::Take(), k.pause);
            EXPECT_EQ(qarQuitRequest::IsRequested(), k.quits);
        }
        qarQuitRequest::Clear();
        // Made full screen and switched to a window: resizable, at the largest scale that fits.
        if (startsFull) {
            qarSdlToggleFullScreen(w);
            int width = 0, height = 0;
            SDL_GetWindowSize(w, &width, &height);
            const int n = qarSdlFitScale(320, 240);
            EXPECT_EQ(width, 320 * n);
            EXPECT_EQ(height, 240 * n);
            EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE);
        }
        d.device->Close();
    }
}

// While the demo plays the pointer hides; moved, it shows until it has been still a while.
TEST(qarSdlDevices, ThePointerShowsWhileItMovesAndHidesWhenStill)
{
    REQUIRE_DISPLAY();
    qarWindowDevice dev(32, 24);
    ASSERT_EQ(dev.Open(), 1);
    const auto move = [&] {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(dev.GetWindow());
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        qarPumpSdlEvents();
    };
    const auto shown = [] { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; };
    const auto stillFor = [](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            qarPumpSdlEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    qarSdlShowCursor(false);
    EXPECT_FALSE(shown());
    move();
    EXPECT_TRUE(shown());
    stillFor(kPointerStillSeconds + 0.2);
    EXPECT_FALSE(shown());
    // Shown for good (the demo is over): stillness does not hide it.
    qarSdlShowCursor(true);
    EXPECT_TRUE(shown());
    move();
    stillFor(kPointerStillSeconds + 0.2);
    EXPECT_TRUE(shown());
    dev.Close();
}

TEST(qarFullScreenDevice, OffersOnlyTheStartUpModes)
{
    // Refused before any display is asked for.
    EXPECT_EQ(qarFullScreenDevice::Find(320, 240, 24), nullptr);
    EXPECT_EQ(qarFullScreenDevice::Find(320, 240, 8), nullptr);
    REQUIRE_DISPLAY();
    EXPECT_EQ(qarFullScreenDevice::Find(800, 600, 16), nullptr);
    EXPECT_EQ(qarFullScreenDevice::Find(320, 200, 15), nullptr);
    struct Case {
        uint32_t w, h;
        int depth;
        qarPixelFormat format;
    } cases[] = {{320, 240, 16, QAR_PIXEL_RGB565},
                 {320, 240, 15, QAR_PIXEL_RGB555},
                 {640, 480, 16, QAR_PIXEL_RGB565},
                 {640, 480, 15, QAR_PIXEL_RGB555}};
    for (const Case& c : cases) {
        std::unique_ptr<qarFullScreenDevice> dev(qarFullScreenDevice::Find(c.w, c.h, c.depth));
        ASSERT_NE(dev, nullptr) << c.w << "x" << c.h << "x" << c.depth;
        EXPECT_EQ(dev->GetWidth(), c.w);
        EXPECT_EQ(dev->GetHeight(), c.h);
        EXPECT_EQ(dev->GetScreenWidth(), c.w);
        EXPECT_EQ(dev->GetBitsPerPixel(), c.depth);
        EXPECT_EQ(dev->GetPixelFormat(), c.format);
        EXPECT_EQ(dev->GetBytesPerPixel(), 2);
        EXPECT_EQ(dev->GetLockPitch(), (int)c.w * 2);
        EXPECT_EQ(dev->HasDirectBuffer(), 0);
        EXPECT_EQ(dev->GetDirectBuffer(), nullptr);
        EXPECT_EQ(dev->Lock(), nullptr);  // closed
        qarString d;
        const std::string want =
            "Direct X Fullscreen " + std::to_string(c.w) + "x" + std::to_string(c.h) + " 16 bits RGB";
        EXPECT_EQ(std::string(dev->GetDescription(d).GetText()), want);
    }
}

// Find keeps to the modes the display lists, and asks for none for a depth other than 15 or 16.
TEST(qarFullScreenDevice, FindsOnlyTheModesTheDisplayLists)
{
    REQUIRE_DISPLAY();
    static int lists = 0;
    qarSetFullScreenModeList([] {
        ++lists;
        return std::vector<qarFullScreenMode>{{640, 480, 15}, {320, 240, 16}};
    });
    struct Case {
        uint32_t w, h;
        int depth;
        bool found;
    } cases[] = {{640, 480, 15, true}, {320, 240, 16, true}, {640, 480, 16, false}, {320, 240, 15, false}};
    for (const Case& c : cases) {
        std::unique_ptr<qarFullScreenDevice> dev(qarFullScreenDevice::Find(c.w, c.h, c.depth));
        EXPECT_EQ(dev != nullptr, c.found) << c.w << "x" << c.h << "x" << c.depth;
    }
    EXPECT_EQ(lists, 4);
    EXPECT_EQ(qarFullScreenDevice::Find(640, 480, 24), nullptr);
    EXPECT_EQ(lists, 4);
    qarSetFullScreenModeList(nullptr);
}

TEST(qarFullScreenDevice, PresentsThroughTheLockInBothDepths)
{
    REQUIRE_DISPLAY();
    qarFillColourTables();
    for (int depth : {16, 15}) {
        SCOPED_TRACE(depth);
        std::unique_ptr<qarFullScreenDevice> dev(qarFullScreenDevice::Find(320, 240, depth));
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(dev->Open(), 1);
        {
            qarRenderContext rc(dev.get());
            ASSERT_NE(rc.ownBuffer, nullptr);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    *reinterpret_cast<uint16_t*>(rc.drawBuffer + y * rc.pitch + x * 2) = Pattern(x, y);
            rc.Present();  // 15 bits: converted to RGB555 and shown through an RGB555 texture
            EXPECT_EQ(dev->lockedPixels, nullptr);
            const Output out = ReadOutput(dev->GetRenderer(), 320, 240);
            ExpectFrameShown(out, 320, 240);
        }
        // Closing is refused while locked.
        ASSERT_NE(dev->Lock(), nullptr);
        EXPECT_EQ(dev->Close(), 0);
        EXPECT_TRUE(dev->IsOpen());
        dev->Unlock();
        dev->WaitVerticalBlank();
        EXPECT_EQ(dev->Close(), 1);
        EXPECT_FALSE(dev->IsOpen());
        EXPECT_EQ(dev->Lock(), nullptr);
    }
}

TEST(qarSdlDevices, NoDisplayMeansNoDevice)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "video is already running in this process";
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto display = saved("DISPLAY"), driver = saved("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    for (uint32_t w : {320u, 640u})
        for (int depth : {16, 15})
            EXPECT_EQ(qarFullScreenDevice::Find(w, w * 3 / 4, depth), nullptr) << w << " " << depth;
    qarWindowDevice window(320, 240);
    EXPECT_EQ(window.Open(), 0);
    window.Present();
    display ? setenv("DISPLAY", display->c_str(), 1) : unsetenv("DISPLAY");
    driver ? setenv("SDL_VIDEODRIVER", driver->c_str(), 1) : unsetenv("SDL_VIDEODRIVER");
}
