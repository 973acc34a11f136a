#include "render/qarRenderIds.h"

#include <unordered_map>

qarRecentRenderId qarRecentRenderIds[1 << QAR_RECENT_RENDER_ID_BITS];

uint32_t qarRecordedRenderId(const void* object)
{
    // An address reused by a new object keeps the old identifier, which stays unique among live
    // objects. Identifiers are handed out once per object, not per frame; the map is the record
    // of them, and the recent table in front of it spares the hashing of the objects asked for
    // again every frame.
    static std::unordered_map<const void*, uint32_t> ids;
    static uint32_t next = 1;
    if (!object)
        return 0;
    qarRecentRenderId& r = qarRecentRenderIdSlot(object);
    if (r.object == object)
        return r.id;
    auto [it, added] = ids.try_emplace(object, next);
    if (added && ++next == 0)
        next = 1;
    r = {object, it->second};
    return it->second;
}
