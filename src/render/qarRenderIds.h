#pragma once
// 32-bit identifiers of faces and nodes, for the ID buffers (which hold identifiers, not
// addresses, in their two 32-bit words per pixel). Identifiers are never 0 (an empty ID-buffer
// pixel), and faces and nodes share one numbering, so a face's id never equals a node's.

#include <cstdint>

// The recent answers of qarRenderId: a direct-mapped table whose entries only repeat what the
// record of identifiers says, looked up inline (the same faces and meshes are asked for every
// frame).
struct qarRecentRenderId {
    const void* object;
    uint32_t id;
};
constexpr int QAR_RECENT_RENDER_ID_BITS = 12;
extern qarRecentRenderId qarRecentRenderIds[1 << QAR_RECENT_RENDER_ID_BITS];

inline qarRecentRenderId& qarRecentRenderIdSlot(const void* object)
{
    return qarRecentRenderIds[(uint64_t(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull) >>
                              (64 - QAR_RECENT_RENDER_ID_BITS)];
}

// qarRenderId from the record (and into the recent table).
uint32_t qarRecordedRenderId(const void* object);

// The identifier of an object, given on first request and kept for the object's address.
inline uint32_t qarRenderId(const void* object)
{
    const qarRecentRenderId& r = qarRecentRenderIdSlot(object);
    return object && r.object == object ? r.id : qarRecordedRenderId(object);
}
