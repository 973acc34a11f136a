#pragma once
// qarAdaptorDevice: presents a smaller logical frame centred inside a wrapped device (the
// demo's 320 x 240 frame on a 640 x 480 mode). Everything but the frame size and the two
// buffer addresses is the wrapped device's.

#include "device/qarDevice.h"

class qarAdaptorDevice : public qarDevice {
public:
    // inner is not owned: the adaptor never deletes it.
    qarAdaptorDevice(qarDevice* inner, uint32_t width, uint32_t height) : inner(inner), width(width), height(height) {}

    int HasDirectBuffer() override { return inner->HasDirectBuffer(); }
    int Open() override { return inner->Open(); }
    int Close() override { return inner->Close(); }
    void Present() override { inner->Present(); }
    // Inner's surface moved to the centred frame; null stays null, and so does a surface
    // smaller than the frame (the centred frame would start outside it).
    void* Lock() override;
    void Unlock() override { inner->Unlock(); }
    void* GetDirectBuffer() override;
    uint32_t GetScreenWidth() override { return inner->GetScreenWidth(); }
    uint32_t GetScreenHeight() override { return inner->GetScreenHeight(); }
    uint32_t GetWidth() override { return width; }
    uint32_t GetHeight() override { return height; }
    qarPixelFormat GetPixelFormat() override { return inner->GetPixelFormat(); }
    int GetBitsPerPixel() override { return inner->GetBitsPerPixel(); }
    int GetBytesPerPixel() override { return inner->GetBytesPerPixel(); }
    int GetLockPitch() override { return inner->GetLockPitch(); }
    int GetDirectPitch() override { return inner->GetDirectPitch(); }
    qarString& GetDescription(qarString& description) override { return inner->GetDescription(description); }
    void WaitVerticalBlank() override { inner->WaitVerticalBlank(); }

    qarDevice* inner;
    uint32_t width, height;  // the logical frame

private:
    void* Centre(void* surface, uint32_t pitch);
};
