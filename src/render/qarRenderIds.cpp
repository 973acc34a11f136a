#include "render/qarRenderIds.h"

#include <unordered_map>

uint32_t qarRenderId(const void* object)
{
    // An address reused by a new object keeps the old identifier, which stays unique among live
    // objects. Identifiers are handed out once per object, not per frame; the map is the record
    // of them, and a direct-mapped table of recent answers in front of it spares the hashing of
    // the objects asked for again every frame (its entries only repeat what the map says).
    static std::unordered_map<const void*, uint32_t> ids;
    static uint32_t next = 1;
    struct Recent {
        const void* object;
        uint32_t id;
    };
    constexpr int RecentBits = 12;
    static Recent recent[1 << RecentBits];
    if (!object)
        return 0;
    const uint64_t address = reinterpret_cast<uintptr_t>(object);
    Recent& r = recent[(address * 0x9E3779B97F4A7C15ull) >> (64 - RecentBits)];
    if (r.object == object)
        return r.id;
    auto [it, added] = ids.try_emplace(object, next);
    if (added && ++next == 0)
        next = 1;
    r = {object, it->second};
    return it->second;
}
