// What an x86-64 processor runs, as the dispatch's paths: the compiler's processor check, which
// also asks the system whether it saves the registers the path uses.
#include "core/qarProcessor.h"

uint32_t qarX86ProcessorPaths()
{
    __builtin_cpu_init();
    uint32_t paths = qarPathBit(qarPath::Portable);
    if (__builtin_cpu_supports("sse2"))
        paths |= qarPathBit(qarPath::Sse2);
    if ((paths & qarPathBit(qarPath::Sse2)) && __builtin_cpu_supports("avx"))
        paths |= qarPathBit(qarPath::Avx);
    if ((paths & qarPathBit(qarPath::Avx)) && __builtin_cpu_supports("avx2"))
        paths |= qarPathBit(qarPath::Avx2);
    if ((paths & qarPathBit(qarPath::Avx2)) && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        paths |= qarPathBit(qarPath::Avx512);
    return paths;
}
