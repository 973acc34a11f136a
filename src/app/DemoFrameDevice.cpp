/*
 * Reports each presented or unlocked frame to the current run after the wrapped device has been
 * served, since FrameShown may throw DemoStop out of either call.
 */
#include "app/DemoFrameDevice.h"

#include "app/DemoRun.h"

#include <algorithm>

void DemoFrameDevice::Present()
{
    if (DemoRun::Current().Showing())
        inner->Present();
    // FrameShown copies two bytes per pixel, so other formats pass null and are captured as black.
    const bool rgb565 = inner->GetPixelFormat() == QAR_PIXEL_RGB565;
    DemoRun::Current().FrameShown(rgb565 ? inner->GetDirectBuffer() : nullptr, int(inner->GetWidth()),
                                  int(inner->GetHeight()), inner->GetDirectPitch());
}

void* DemoFrameDevice::Lock()
{
    // Kept for Unlock, so the wrapped device is unlocked only if it was locked here.
    lockedUnseen_ = !DemoRun::Current().Showing();
    if (!lockedUnseen_)
        return inner->Lock();
    const int pitch = std::max(inner->GetLockPitch(), int(inner->GetWidth()) * std::max(1, inner->GetBytesPerPixel()));
    unseen_.resize(size_t(pitch) * inner->GetHeight());
    return unseen_.data();
}

void DemoFrameDevice::Unlock()
{
    if (!lockedUnseen_)
        inner->Unlock();
    lockedUnseen_ = false;
    // The locked surface is gone: only full-screen devices take this path, and they are never
    // captured.
    DemoRun::Current().FrameShown(nullptr, int(inner->GetWidth()), int(inner->GetHeight()), 0);
}
