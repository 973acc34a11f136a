#pragma once
// Wraps the device the demo renders to and tells the run about every frame shown (frame
// counting, virtual time, capture, the quit request). On the unseen way to the part a run starts
// at, frames are drawn but not shown: presents do not reach the wrapped device, and a locked
// surface is a buffer of this wrapper's. Everything else goes to the wrapped device unchanged.

#include "device/qarDevice.h"

#include <vector>

class DemoFrameDevice : public qarDevice {
public:
    explicit DemoFrameDevice(qarDevice* inner) : inner(inner) {}  // inner: not owned

    int HasDirectBuffer() override { return inner->HasDirectBuffer(); }
    int Open() override { return inner->Open(); }
    int Close() override { return inner->Close(); }
    void Present() override;
    void* Lock() override;
    void Unlock() override;
    void* GetDirectBuffer() override { return inner->GetDirectBuffer(); }
    uint32_t GetScreenWidth() override { return inner->GetScreenWidth(); }
    uint32_t GetScreenHeight() override { return inner->GetScreenHeight(); }
    uint32_t GetWidth() override { return inner->GetWidth(); }
    uint32_t GetHeight() override { return inner->GetHeight(); }
    qarPixelFormat GetPixelFormat() override { return inner->GetPixelFormat(); }
    int GetBitsPerPixel() override { return inner->GetBitsPerPixel(); }
    int GetBytesPerPixel() override { return inner->GetBytesPerPixel(); }
    int GetLockPitch() override { return inner->GetLockPitch(); }
    int GetDirectPitch() override { return inner->GetDirectPitch(); }
    qarString& GetDescription(qarString& description) override { return inner->GetDescription(description); }
    void WaitVerticalBlank() override { inner->WaitVerticalBlank(); }

    qarDevice* inner;

private:
    std::vector<uint8_t> unseen_;  // the surface locked on the unseen way
    bool lockedUnseen_ = false;
};
