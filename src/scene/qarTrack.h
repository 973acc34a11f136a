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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

// What a key keeps for evaluation, derived from its neighbours and refreshed by InsertKey;
// tracks are never edited while a scene plays.
// Vector and float keys: the Catmull-Rom tangent (next.value - prev.value) / 2, zero at either
// end of the track.
template <class T>
struct qarKeyCache {
    T tangent{};
};

// Rotation keys: the angle to the next key, its cosine and 1 / its sine (0 when the two keys
// nearly coincide and are blended linearly), so that evaluation only needs one sine-cosine pair.
template <>
struct qarKeyCache<qarQuaternion> {
    float omega = 0, cosOmega = 1, invSinOmega = 0;
};

template <class T>
struct qarKey : qarKeyCache<T> {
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
        const size_t pos = LastAtOrBefore(time);
        qarKey<T>* k = keys_.empty() ? &first_ : keys_[pos];
        if (k->time == time) {
            k->value = value;
            k->params[0] = p0, k->params[1] = p1, k->params[2] = p2;
            RefreshAround(k);
            return;
        }
        qarKey<T>* n = new (std::nothrow) qarKey<T>;
        if (!n)
            throw qarAbort(qarOutOfMemory);
        try {
            // Room first, so that nothing below can fail half-way.
            if (keys_.capacity() < keys_.size() + 2)
                keys_.reserve(2 * keys_.size() + 2);
            if (times_.capacity() < times_.size() + 2)
                times_.reserve(2 * times_.size() + 2);
        } catch (const std::bad_alloc&) {
            delete n;
            throw qarAbort(qarOutOfMemory);
        }
        if (keys_.empty()) {
            keys_.push_back(&first_);
            times_.push_back(first_.time);
        }
        keys_.insert(keys_.begin() + static_cast<long>(pos + 1), n);
        times_.insert(times_.begin() + static_cast<long>(pos + 1), time);
        n->value = value;
        n->params[0] = p0, n->params[1] = p1, n->params[2] = p2;
        n->time = time;
        n->prev = k;
        n->next = k->next;
        if (k->next)
            k->next->prev = n;
        k->next = n;
        RefreshAround(n);
        cursor_ = &first_;
    }

    // The value at time t; before the first key (t < 0) the first key's value holds.
    T Evaluate(float t) const;

    const qarKey<T>* First() const { return &first_; }
    int KeyCount() const { return keys_.empty() ? 1 : static_cast<int>(keys_.size()); }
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
        Refresh(&first_);
        keys_.clear();
        times_.clear();
        cursor_ = &first_;
    }

private:
    // The cached constants of k, its predecessor and its successor, after k was added or changed.
    static void RefreshAround(qarKey<T>* k)
    {
        Refresh(k->prev);
        Refresh(k);
        Refresh(k->next);
    }

    // The segment constants of a rotation key toward its next key; the tangent of any other key.
    static void Refresh(qarKey<T>* k)
    {
        if (!k)
            return;
        if constexpr (!std::is_same_v<T, qarQuaternion>) {
            k->tangent = (k->prev && k->next) ? (k->next->value - k->prev->value) * 0.5f : T{};
        } else {
            if (!k || !k->next)
                return;
            float c = k->value.Dot(k->next->value);
            if (c < 0)
                c = -c;
            if (c > 1)
                c = 1;
            const float sinOmega = std::sqrt(1 - c * c);
            k->cosOmega = c;
            k->omega = std::acos(c);
            k->invSinOmega = sinOmega < 1e-5f ? 0.0f : 1.0f / sinOmega;
        }
    }

    // Position in keys_ of the last key whose time is <= time (0 when none is, or while the
    // inline key is alone). A binary search, so that long tracks load in n log n.
    size_t LastAtOrBefore(int32_t time) const
    {
        if (times_.empty())
            return 0;
        const auto it = std::upper_bound(times_.begin(), times_.end(), time);
        return it == times_.begin() ? 0 : static_cast<size_t>(it - times_.begin()) - 1;
    }

    // True when k is the last key whose time is <= t, for 0 <= t.
    static bool Holds(const qarKey<T>* k, float t)
    {
        return static_cast<float>(k->time) <= t && (!k->next || t < static_cast<float>(k->next->time));
    }

    // The last key whose time is <= t (the first key when t lies before it or is not a number).
    // Playback moves forward a little each frame, so the segment of the previous call or the one
    // after it is tried before a search.
    const qarKey<T>* Segment(float t) const
    {
        if (keys_.empty() || !(t >= 0))
            return &first_;
        const qarKey<T>* c = cursor_;
        if (Holds(c, t))
            return c;
        if (c->next && Holds(c->next, t))
            return cursor_ = c->next;
        return cursor_ = Search(t);
    }

    const qarKey<T>* Search(float t) const
    {
        if (t >= static_cast<float>(times_.back()))
            return keys_.back();
        // Whole-frame key times: time <= t exactly when time <= floor(t), which for
        // 0 <= t < the last key's time is the truncation.
        const int32_t whole = static_cast<int32_t>(t);
        size_t i = 0;
        if (times_.size() <= 16) {
            while (i + 1 < times_.size() && times_[i + 1] <= whole)
                ++i;
        } else {
            i = LastAtOrBefore(whole);
        }
        return keys_[i];
    }

    qarKey<T> first_;
    // Every key in time order, the inline one first, with their times side by side so that a
    // search reads one small array instead of following the chain; empty while the inline key
    // is alone.
    std::vector<qarKey<T>*> keys_;
    std::vector<int32_t> times_;
    // The segment found by the last evaluation: a key of this track, reset by every change of
    // the chain. Only a hint; evaluation gives the same value without it.
    mutable const qarKey<T>* cursor_ = &first_;
};

using qarVectorTrack = qarTrack<qarVector>;
using qarQuaternionTrack = qarTrack<qarQuaternion>;
using qarFloatTrack = qarTrack<float>;

namespace qarTrackDetail {

// The interpolation of qarSlerp (weights from the acute angle, the next key with its stored
// sign, the result normalized, a linear blend when the keys nearly coincide), with the angle
// taken from the key: sin((1 - s) w) / sin w = cos(s w) - cos w sin(s w) / sin w.
inline qarQuaternion Slerp(const qarKey<qarQuaternion>& k0key, float s)
{
    const qarQuaternion& q0 = k0key.value;
    const qarQuaternion& q1 = k0key.next->value;
    float k0, k1;
    if (k0key.invSinOmega == 0) {
        k0 = 1 - s;
        k1 = s;
    } else {
        const float a = s * k0key.omega;
        k1 = std::sin(a) * k0key.invSinOmega;
        k0 = std::cos(a) - k0key.cosOmega * k1;
    }
    qarQuaternion r(k0 * q0.w + k1 * q1.w, k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z);
    const float len2 = r.Dot(r);
    if (len2 < 1e-30f)
        return q0;  // exactly opposite keys at the half-way point
    const float inv = 1.0f / std::sqrt(len2);
    return {r.w * inv, r.x * inv, r.y * inv, r.z * inv};
}
}  // namespace qarTrackDetail

template <class T>
T qarTrack<T>::Evaluate(float t) const
{
    const qarKey<T>* k = Segment(t);
    const qarKey<T>* n = k->next;
    if (!n || !(t >= static_cast<float>(k->time)))
        return k->value;
    // Catmull-Rom tangents, zero at the ends of the track, kept in the keys.
    const T& t0 = k->tangent;
    const T& t1 = n->tangent;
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
    if (!n || !(t >= static_cast<float>(k->time)))
        return k->value;
    const float s = (t - static_cast<float>(k->time)) / static_cast<float>(n->time - k->time);
    return qarTrackDetail::Slerp(*k, s);
}
