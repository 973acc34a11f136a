#include "render/qarRenderIds.h"

#include <unordered_map>

uint32_t qarRenderId(const void* object)
{
    // An address reused by a new object keeps the old identifier, which stays unique among live
    // objects. Identifiers are handed out once per object, not per frame.
    static std::unordered_map<const void*, uint32_t> ids;
    static uint32_t next = 1;
    if (!object)
        return 0;
    auto [it, added] = ids.try_emplace(object, next);
    if (added && ++next == 0)
        next = 1;
    return it->second;
}
