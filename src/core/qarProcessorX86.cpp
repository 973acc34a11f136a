// What an x86-64 processor runs, as the dispatch's paths: the compiler's processor check, which
// also asks the system whether it saves the registers the path uses.
#include "core/qarProcessor.h"

uint32_t qarX86ProcessorPaths()
{
    __builtin_cpu_init();
    // (the bits of qarPathBit, written out: this file defines nothing another could link to)
    constexpr uint32_t portable = 1u << int(qarPath::Portable), sse2 = 1u << int(qarPath::Sse2);
    constexpr uint32_t avx = 1u << int(qarPath::Avx), avx2 = 1u << int(qarPath::Avx2);
    constexpr uint32_t avx512 = 1u << int(qarPath::Avx512);
    uint32_t paths = portable;
    if (__builtin_cpu_supports("sse2"))
        paths |= sse2;
    if ((paths & sse2) && __builtin_cpu_supports("avx"))
        paths |= avx;
    if ((paths & avx) && __builtin_cpu_supports("avx2"))
        paths |= avx2;
    if ((paths & avx2) && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        paths |= avx512;
    return paths;
}
