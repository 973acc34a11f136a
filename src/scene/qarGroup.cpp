#include "scene/qarGroup.h"

#include "core/qarException.h"
#include "scene/qarMesh.h"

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
void Partition(qarRenderItem* lo, qarRenderItem* hi)
{
    while (hi - lo + 1 > 10) {
        const float pivot = lo->key;
        qarRenderItem *i = lo, *j = hi + 1;
        for (;;) {
            // From the right for a key <= pivot, from the left for >=. *lo is the pivot until the
            // loop ends and x > x is false for every x, NaN included: it stops the right scan
            // without a bound test.
            do
                --j;
            while (j->key > pivot);
            do
                ++i;
            while ((!Bounded || i <= hi) && i->key < pivot);
            if (i >= j)
                break;
            std::swap(*i, *j);
        }
        std::swap(*lo, *j);
        // Recurse into the smaller side, loop on the larger: the stack stays shallow. The left
        // side is bounded by the pivot now at j.
        if (j - lo < hi - j) {
            Partition<false>(lo, j - 1);
            lo = j + 1;
        } else {
            Partition<Bounded>(j + 1, hi);
            if constexpr (Bounded) {
                Partition<false>(lo, j - 1);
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
        Partition<true>(items, items + count - 1);
    // Straight insertion: x moves left past every greater key.
    qarRenderItem* const end = items + count;
    for (qarRenderItem* k = items + 1; k < end; ++k) {
        const qarRenderItem x = *k;
        qarRenderItem* j = k;
        while (j > items && j[-1].key > x.key) {
            *j = j[-1];
            --j;
        }
        *j = x;
    }
}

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
    qarDrawRenderItems(items.data(), count);
}
