/*
 * Tests for AVX once, during static initialisation; targets without x86 support report false.
 */
#include "core/qarVector4.h"

namespace {

bool ProcessorRunsAvx()
{
#if QAR_HAVE_X86_TARGETS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

}  // namespace

bool qarUseAvx = ProcessorRunsAvx();
