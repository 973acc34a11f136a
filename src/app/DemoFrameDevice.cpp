#include "app/DemoFrameDevice.h"

#include "app/DemoRun.h"

void DemoFrameDevice::Present()
{
    inner->Present();
    const bool rgb565 = inner->GetPixelFormat() == QAR_PIXEL_RGB565;
    DemoRun::Current().FrameShown(rgb565 ? inner->GetDirectBuffer() : nullptr, int(inner->GetWidth()),
                                  int(inner->GetHeight()), inner->GetDirectPitch());
}

void DemoFrameDevice::Unlock()
{
    inner->Unlock();
    // The locked surface is gone: only full-screen devices take this path, and they are never
    // captured.
    DemoRun::Current().FrameShown(nullptr, int(inner->GetWidth()), int(inner->GetHeight()), 0);
}
