#include "device/qarAdaptorDevice.h"

void* qarAdaptorDevice::Centre(void* surface, uint32_t pitch)
{
    const uint32_t W = inner->GetWidth(), H = inner->GetHeight();
    if (!surface || W < width || H < height)
        return nullptr;
    // Whole rows down and whole pixels across, in unsigned 32-bit arithmetic, so that an odd
    // difference never starts the frame in the middle of a row.
    const uint32_t down = ((H - height) >> 1) * pitch;
    const uint32_t bpp = (uint32_t)inner->GetBytesPerPixel();
    const uint32_t across = ((W - width) >> 1) * bpp;
    return static_cast<uint8_t*>(surface) + down + across;
}

void* qarAdaptorDevice::Lock()
{
    void* surface = inner->Lock();
    void* frame = Centre(surface, (uint32_t)inner->GetLockPitch());
    // A caller that gets null never unlocks: give back a lock that cannot be used.
    if (surface && !frame)
        inner->Unlock();
    return frame;
}

void* qarAdaptorDevice::GetDirectBuffer()
{
    return Centre(inner->GetDirectBuffer(), (uint32_t)inner->GetDirectPitch());
}
