#include "scene/qarGroup.h"

#include "core/qarException.h"
#include "render/qarMesh.h"

#include <algorithm>
#include <new>
#include <utility>

qarContainer::~qarContainer()
{
    for (qarNode* m : members)
        m->container = nullptr;
}

qarVector qarContainer::GetCenter()
{
    qarVector sum;
    if (members.empty())
        return sum;
    for (qarNode* m : members)
        sum += m->GetCenter();
    return sum / static_cast<float>(members.size());
}

float qarContainer::GetDepth()
{
    if (members.empty())
        return 0;
    float sum = 0;
    for (qarNode* m : members)
        sum += m->GetDepth();
    return sum / static_cast<float>(members.size());
}

void qarContainer::AddMember(qarNode* node)
{
    if (node->container)
        node->container->RemoveMember(node);
    try {
        members.push_back(node);
    } catch (const std::bad_alloc&) {
        throw qarAbort(qarOutOfMemory);
    }
    node->container = this;
}

void qarContainer::RemoveMember(qarNode* node)
{
    members.erase(std::remove(members.begin(), members.end(), node), members.end());
    if (node->container == this)
        node->container = nullptr;
}

qarGroup::qarGroup(const qarString& name, const qarVector& position, const qarQuaternion& rotation, qarNode* parent)
    : qarContainer(name, position, rotation, parent)
{
    items.resize(itemCapacity);
}

namespace {

// Quicksort partitions longer than 10 items; the insertion pass finishes the order. Bounded:
// the range reaches the end of the array. Otherwise items[hi + 1] stops the left-hand scan: it
// is the pivot of an enclosing partition, NaN or not below any key of the range that is not NaN
// (the partition leaves only such keys and NaNs left of its pivot, and a range right of a pivot
// inherits its bound), so no pivot drawn from the range passes it.
template <bool Bounded>
void Partition(qarRenderItem* items, int lo, int hi)
{
    while (hi - lo + 1 > 10) {
        const float pivot = items[lo].key;
        int i = lo, j = hi + 1;
        for (;;) {
            // From the right for a key <= pivot, from the left for >=. items[lo] is the pivot until
            // the loop ends and x > x is false for every x, NaN included: it stops the right scan
            // without a bound test.
            do
                --j;
            while (items[j].key > pivot);
            do
                ++i;
            while ((!Bounded || i <= hi) && items[i].key < pivot);
            if (i >= j)
                break;
            std::swap(items[i], items[j]);
        }
        std::swap(items[lo], items[j]);
        // Recurse into the smaller side, loop on the larger: the stack stays shallow. The left
        // side is bounded by the pivot now at j.
        if (j - lo < hi - j) {
            Partition<false>(items, lo, j - 1);
            lo = j + 1;
        } else {
            Partition<Bounded>(items, j + 1, hi);
            if constexpr (Bounded) {
                Partition<false>(items, lo, j - 1);
                return;
            }
            hi = j - 1;
        }
    }
}

}  // namespace

void qarSortRenderItems(qarRenderItem* items, int count)
{
    if (count > 10)
        Partition<true>(items, 0, count - 1);
    for (int k = 1; k < count; ++k) {
        const qarRenderItem x = items[k];
        int j = k;
        while (j > 0 && items[j - 1].key > x.key) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = x;
    }
}

namespace {
// How many items ahead qarPrefetchFaces fetches corners, pointer arrays and faces.
constexpr int kPrefetchNear = 4, kPrefetchMiddle = 8, kPrefetchFar = 12;
}  // namespace

void qarGroup::Render()
{
    int n = 0;
    for (qarNode* m : members)
        n += m->RenderItemCount();
    if (n > itemCapacity) {
        try {
            std::vector<qarRenderItem> grown(n);
            items.swap(grown);
        } catch (const std::bad_alloc&) {
            throw qarAbort(qarOutOfMemory);
        }
        itemCapacity = n;
    }
    qarRenderItem* cursor = items.data();
    int count = 0;
    for (qarNode* m : members)
        count += m->CollectRenderItems(cursor);
    // Members write at most what RenderItemCount announced; the sort never looks past the buffer.
    count = std::min(count, itemCapacity);
    qarSortRenderItems(items.data(), count);
    for (int i = 0; i < count; ++i) {
        // Faces are drawn in depth order, far from their memory order: fetch ahead.
        if (i + kPrefetchFar < count)
            qarPrefetchFaces(items[i + kPrefetchFar].face, items[i + kPrefetchMiddle].face,
                             items[i + kPrefetchNear].face);
        const qarRenderItem& it = items[i];
        if (!it.face) {
            it.object->Render();
        } else if (qarNode* mesh = it.object->Cast(KindMesh)) {
            static_cast<qarMesh*>(mesh)->DrawFace(it.face);
        }
    }
}
