#pragma once
// qarVector4: four floats in one SIMD register (the GCC and Clang vector extension), for the
// animation and transform paths that run for every node of every frame. Each lane is ordinary
// IEEE single precision, so an expression written lane by lane in the order of the scalar code
// gives the same bits. Nothing here may be compiled for a target with fused multiply-add unless
// contraction is switched off: a contracted a * b + c rounds once and changes the results.

#include <cstdint>
#include <cstring>

using qarVector4 = float __attribute__((vector_size(16)));
using qarMask4 = int32_t __attribute__((vector_size(16)));

// Lanes of two four-float vectors picked by index (0-3 the first, 4-7 the second), in the
// spelling of each compiler.
#if defined(__clang__)
#define QAR_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define QAR_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, qarMask4{i0, i1, i2, i3})
#endif

inline qarVector4 qarSplat4(float x) { return qarVector4{x, x, x, x}; }

// Four floats from p, which need not be aligned.
inline qarVector4 qarLoad4(const float* p)
{
    qarVector4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// p[0..2] in lanes 0-2 and 0 in lane 3, read as one four-float load: the caller guarantees that
// the four bytes after p[2] belong to the same object (whatever they hold is dropped, so no
// stray denormal or NaN ever enters the arithmetic).
inline qarVector4 qarLoad3Padded(const float* p) { return qarVector4(qarMask4(qarLoad4(p)) & qarMask4{-1, -1, -1, 0}); }

// Writes all four lanes to p[0..3].
inline void qarStore4(float* p, qarVector4 v) { std::memcpy(p, &v, sizeof v); }

// Writes lanes 0-2 to p[0..2] and nothing else.
inline void qarStore3(float* p, qarVector4 v)
{
    std::memcpy(p, &v, 2 * sizeof(float));
    p[2] = v[2];
}

// True when every lane of a equals the same lane of b (as floats compare: -0 equals 0, a NaN
// equals nothing).
inline bool qarAllEqual4(qarVector4 a, qarVector4 b)
{
    using Halves = int64_t __attribute__((vector_size(16)));
    const Halves equal = Halves(a == b);  // all ones in the lanes that compare equal
    return (equal[0] & equal[1]) == -1;
}
