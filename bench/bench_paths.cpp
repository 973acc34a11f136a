// Every benchmark's run names the instruction-set path each kernel ran (in the context lines at
// the top, and in the JSON output): the processor's best, or what QAR_PATH limits them to. The
// filler benchmarks also label each figure with their kernel's path.
#include "core/qarProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

[[maybe_unused]] const bool kContext = [] {
    benchmark::AddCustomContext("path limit", qarPathName(qarPathLimit()));
    for (int k = 0; k < QAR_KERNEL_COUNT; ++k)
        benchmark::AddCustomContext(std::string("path of ") + qarKernelName(qarKernel(k)),
                                    qarPathName(qarKernelPath(qarKernel(k))));
    return true;
}();

}  // namespace
