#pragma once
// qarTrack: a keyframe track. The first key is held inline (time 0, the owner's initial value);
// further keys form a doubly linked chain in strictly ascending time order. Key times are whole
// animation frames; evaluation times are float frames.
//
// Vectors and floats follow a cubic Hermite curve with Catmull-Rom tangents that are not scaled
// by the interval lengths; rotations are spherically interpolated between neighbouring keys.

#include "core/qarException.h"
#include "core/qarQuaternion.h"
#include "core/qarVector.h"

#include <cstdint>
#include <new>

template <class T>
struct qarKey {
    float params[3] = {0.5f, 0.5f, 0.5f};  // kept for the file; interpolation ignores them
    T value{};
    int32_t time = 0;
    qarKey* prev = nullptr;
    qarKey* next = nullptr;
};

template <class T>
class qarTrack {
public:
    explicit qarTrack(const T& initial) { first_.value = initial; }
    ~qarTrack() { Clear(); }
    qarTrack(const qarTrack&) = delete;
    qarTrack& operator=(const qarTrack&) = delete;

    // Replaces the key at `time` or links a new one after the last key whose time is below it.
    // Times below 0 are refused with a qarLogic (the inline key is always the earliest). A failed
    // allocation throws a copy of qarOutOfMemory and leaves the track as it was.
    void InsertKey(int32_t time, const T& value, float p0 = 0.5f, float p1 = 0.5f, float p2 = 0.5f)
    {
        if (time < 0)
            throw qarLogic("Key time below 0.");
        qarKey<T>* k = &first_;
        while (k->next && k->next->time <= time)
            k = k->next;
        if (k->time == time) {
            k->value = value;
            k->params[0] = p0, k->params[1] = p1, k->params[2] = p2;
            return;
        }
        qarKey<T>* n = new (std::nothrow) qarKey<T>;
        if (!n)
            throw qarAbort(qarOutOfMemory);
        n->value = value;
        n->params[0] = p0, n->params[1] = p1, n->params[2] = p2;
        n->time = time;
        n->prev = k;
        n->next = k->next;
        if (k->next)
            k->next->prev = n;
        k->next = n;
    }

    // The value at time t; before the first key (t < 0) the first key's value holds.
    T Evaluate(float t) const;

    const qarKey<T>* First() const { return &first_; }
    int KeyCount() const
    {
        int n = 0;
        for (const qarKey<T>* k = &first_; k; k = k->next)
            ++n;
        return n;
    }
    // Frees the chain; the inline first key stays as it is.
    void Clear()
    {
        qarKey<T>* k = first_.next;
        while (k) {
            qarKey<T>* n = k->next;
            delete k;
            k = n;
        }
        first_.next = nullptr;
    }

private:
    // The last key whose time is <= t (the first key when t lies before it).
    const qarKey<T>* Segment(float t) const
    {
        const qarKey<T>* k = &first_;
        while (k->next && static_cast<float>(k->next->time) <= t)
            k = k->next;
        return k;
    }

    qarKey<T> first_;
};

using qarVectorTrack = qarTrack<qarVector>;
using qarQuaternionTrack = qarTrack<qarQuaternion>;
using qarFloatTrack = qarTrack<float>;

namespace qarTrackDetail {
inline float Zero(float) { return 0.0f; }
inline qarVector Zero(const qarVector&) { return {}; }
}  // namespace qarTrackDetail

template <class T>
T qarTrack<T>::Evaluate(float t) const
{
    const qarKey<T>* k = Segment(t);
    const qarKey<T>* n = k->next;
    if (!n || t < static_cast<float>(k->time))
        return k->value;
    const qarKey<T>* p = k->prev;
    const qarKey<T>* q = n->next;
    // Catmull-Rom tangents, zero at the ends of the track.
    const T t0 = p ? (n->value - p->value) * 0.5f : qarTrackDetail::Zero(k->value);
    const T t1 = q ? (q->value - k->value) * 0.5f : qarTrackDetail::Zero(k->value);
    const float s = (t - static_cast<float>(k->time)) / static_cast<float>(n->time - k->time);
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h01 = 3 * s2 - 2 * s3;
    const float h10 = s3 - 2 * s2 + s;
    const float h11 = s3 - s2;
    return k->value * h00 + n->value * h01 + t0 * h10 + t1 * h11;
}

template <>
inline qarQuaternion qarTrack<qarQuaternion>::Evaluate(float t) const
{
    const qarKey<qarQuaternion>* k = Segment(t);
    const qarKey<qarQuaternion>* n = k->next;
    if (!n || t < static_cast<float>(k->time))
        return k->value;
    const float s = (t - static_cast<float>(k->time)) / static_cast<float>(n->time - k->time);
    return qarSlerp(k->value, n->value, s);
}
