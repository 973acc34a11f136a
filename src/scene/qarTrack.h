#pragma once
// qarTrack: a keyframe track. The first key is held inline (time 0, the owner's initial value);
// further keys form a doubly linked chain in strictly ascending time order. Key times are whole
// animation frames; evaluation times are float frames.
//
// Vectors and floats follow a cubic Hermite curve with Catmull-Rom tangents that are not scaled
// by the interval lengths; rotations are spherically interpolated between neighbouring keys.

#include "core/qarException.h"
#include "core/qarMath.h"
#include "core/qarQuaternion.h"
#include "core/qarVector.h"
#include "core/qarVector4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <math.h>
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

// What evaluation reads of the cursor's segment, copied out of its two keys when the cursor
// moves, so that a frame reads the track alone. Vectors and rotations in four lanes (a vector's
// fourth lane 0). Float tracks read their keys.
template <class T>
struct qarTrackSegment {
    void Set(const qarKey<T>*) {}
};

template <>
struct qarTrackSegment<qarVector> {
    alignas(16) float value[4], nextValue[4], tangent[4], nextTangent[4];
    void Set(const qarKey<qarVector>* k)
    {
        const qarKey<qarVector>* n = k->next ? k->next : k;
        Copy(value, k->value);
        Copy(tangent, k->tangent);
        Copy(nextValue, n->value);
        Copy(nextTangent, n->tangent);
    }
    static void Copy(float* out, const qarVector& v) { out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = 0; }
};

template <>
struct qarTrackSegment<qarQuaternion> {
    alignas(16) float value[4], nextValue[4];
    float omega, cosOmega, invSinOmega;
    void Set(const qarKey<qarQuaternion>* k)
    {
        const qarKey<qarQuaternion>* n = k->next ? k->next : k;
        Copy(value, k->value);
        Copy(nextValue, n->value);
        omega = k->omega, cosOmega = k->cosOmega, invSinOmega = k->invSinOmega;
    }
    static void Copy(float* out, const qarQuaternion& q) { out[0] = q.w, out[1] = q.x, out[2] = q.y, out[3] = q.z; }
};

template <class T>
class qarTrack {
public:
    explicit qarTrack(const T& initial)
    {
        first_.value = initial;
        SetCursor(&first_);
    }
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
            SetCursor(&first_);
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
        SetCursor(&first_);
    }

    // The value at time t; before the first key (t < 0) the first key's value holds.
    T Evaluate(float t) const;
    // The same for vector and rotation tracks, in the lanes of a register: x y z 0 for a vector,
    // w x y z for a rotation.
    qarVector4 Evaluate4(float t) const;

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
        SetCursor(&first_);
    }

private:
    // The key whose segment holds t (the cursor afterwards), or null when t lies before the
    // inline key or is not a number, where the inline key's value holds.
    const qarKey<T>* Locate(float t) const;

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
            k->omega = qarAcos(c);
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

    // The last key whose time is <= t, for 0 <= t, made the cursor. Playback moves forward a
    // little each frame, so the segment after the cursor is tried before a search.
    const qarKey<T>* Seek(float t) const
    {
        const qarKey<T>* c = cursor_->next;
        if (!c || !(static_cast<float>(c->time) <= t) || (c->next && !(t < static_cast<float>(c->next->time))))
            c = Search(t);
        SetCursor(c);
        return c;
    }

    // The cursor and the time range it stands for, [time of k, time of the next key), the end
    // infinite after the last key, with the length of that range as interpolation divides by it.
    void SetCursor(const qarKey<T>* k) const
    {
        cursor_ = k;
        segment_.Set(k);
        cursorFrom_ = static_cast<float>(k->time);
        cursorTo_ = k->next ? static_cast<float>(k->next->time) : std::numeric_limits<float>::infinity();
        cursorSpan_ = k->next ? static_cast<float>(k->next->time - k->time) : 1.0f;
        cursorLast_ = !k->next;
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

    // The segment found by the last evaluation, first as evaluation reads it: a key of this
    // track, reset by every change of the keys. Only a hint; evaluation gives the same value
    // without it. Every t with cursorFrom_ <= t < cursorTo_ lies in the segment starting at
    // cursor_, whose values segment_ holds.
    mutable qarTrackSegment<T> segment_;
    mutable const qarKey<T>* cursor_ = &first_;
    mutable float cursorFrom_ = 0;
    mutable float cursorTo_ = std::numeric_limits<float>::infinity();
    mutable float cursorSpan_ = 1;
    mutable bool cursorLast_ = true;  // cursor_ is the last key: its value holds
    qarKey<T> first_;
    // Every key in time order, the inline one first, with their times side by side so that a
    // search reads one small array instead of following the chain; empty while the inline key
    // is alone.
    std::vector<qarKey<T>*> keys_;
    std::vector<int32_t> times_;
};

using qarVectorTrack = qarTrack<qarVector>;
using qarQuaternionTrack = qarTrack<qarQuaternion>;
using qarFloatTrack = qarTrack<float>;

namespace qarTrackDetail {

// The Hermite weights of s: h00 = 2s^3 - 3s^2 + 1, h01 = 3s^2 - 2s^3, h10 = s^3 - 2s^2 + s,
// h11 = s^3 - s^2.
struct HermiteWeights {
    float h00, h01, h10, h11;
    explicit HermiteWeights(float s)
    {
        const float s2 = s * s, s3 = s2 * s;
        h00 = 2 * s3 - 3 * s2 + 1;
        h01 = 3 * s2 - 2 * s3;
        h10 = s3 - 2 * s2 + s;
        h11 = s3 - s2;
    }
};

// The interpolation of qarSlerp (weights from the acute angle, the next key with its stored
// sign, the result normalized, a linear blend when the keys nearly coincide), with the angle
// taken from the key: sin((1 - s) w) / sin w = cos(s w) - cos w sin(s w) / sin w.
// Lanes w x y z.
inline qarVector4 Slerp(const qarTrackSegment<qarQuaternion>& segment, float s)
{
    const qarVector4 q0 = qarLoad4(segment.value);
    const qarVector4 q1 = qarLoad4(segment.nextValue);
    float k0, k1;
    if (segment.invSinOmega == 0) {
        k0 = 1 - s;
        k1 = s;
    } else {
        // sine and cosine of one argument: one call computes both
        float sinA, cosA;
        ::sincosf(s * segment.omega, &sinA, &cosA);
        k1 = sinA * segment.invSinOmega;
        k0 = cosA - segment.cosOmega * k1;
    }
    // r = k0 q0 + k1 q1; |r|^2 = ((w w + x x) + y y) + z z
    const qarVector4 r = qarSplat4(k0) * q0 + qarSplat4(k1) * q1;
    const qarVector4 r2 = r * r;
    const float len2 = ((r2[0] + r2[1]) + r2[2]) + r2[3];
    if (len2 < 1e-30f)
        return q0;  // exactly opposite keys at the half-way point
    const float inv = 1.0f / std::sqrt(len2);
    return r * qarSplat4(inv);
}
}  // namespace qarTrackDetail

template <class T>
inline const qarKey<T>* qarTrack<T>::Locate(float t) const
{
    if (t >= cursorFrom_ && t < cursorTo_)
        return cursor_;
    if (!(t >= 0) || keys_.empty())
        return nullptr;
    return Seek(t);
}

template <class T>
T qarTrack<T>::Evaluate(float t) const
{
    if constexpr (std::is_same_v<T, qarVector> || std::is_same_v<T, qarQuaternion>) {
        const qarVector4 v = Evaluate4(t);
        if constexpr (std::is_same_v<T, qarVector>)
            return {v[0], v[1], v[2]};
        else
            return {v[0], v[1], v[2], v[3]};
    } else {
        const qarKey<T>* k = Locate(t);
        if (!k)
            return first_.value;
        const qarKey<T>* n = k->next;
        if (!n)
            return k->value;
        // Catmull-Rom tangents, zero at the ends of the track, kept in the keys.
        const qarTrackDetail::HermiteWeights h((t - cursorFrom_) / cursorSpan_);
        return k->value * h.h00 + n->value * h.h01 + k->tangent * h.h10 + n->tangent * h.h11;
    }
}

template <>
inline qarVector4 qarTrack<qarVector>::Evaluate4(float t) const
{
    if (!Locate(t))
        return qarLoad3Padded(&first_.value.x);
    if (cursorLast_)
        return qarLoad4(segment_.value);
    // value = h00 K + h01 N + h10 T0 + h11 T1, with the tangents the keys keep
    const qarTrackDetail::HermiteWeights h((t - cursorFrom_) / cursorSpan_);
    return qarLoad4(segment_.value) * qarSplat4(h.h00) + qarLoad4(segment_.nextValue) * qarSplat4(h.h01) +
           qarLoad4(segment_.tangent) * qarSplat4(h.h10) + qarLoad4(segment_.nextTangent) * qarSplat4(h.h11);
}

template <>
inline qarVector4 qarTrack<qarQuaternion>::Evaluate4(float t) const
{
    if (!Locate(t))
        return qarLoad4(&first_.value.w);
    if (cursorLast_)
        return qarLoad4(segment_.value);
    return qarTrackDetail::Slerp(segment_, (t - cursorFrom_) / cursorSpan_);
}
