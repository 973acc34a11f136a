// qarinfo paths: what the processor runs, the path limit, and the path each kernel runs with the
// paths this build has for it (QAR_PATH limits them as it does in the demo).
#include "InfoCommand.h"

#include "core/qarProcessor.h"

#include <cstdio>
#include <string>

namespace {

std::string Names(uint32_t paths)
{
    std::string out;
    for (int p = 0; p < QAR_PATH_COUNT; ++p)
        if (paths & qarPathBit(qarPath(p)))
            out += std::string(out.empty() ? "" : " ") + qarPathName(qarPath(p));
    return out;
}

int RunPaths()
{
    uint32_t processor = 0;
    for (int p = 0; p < QAR_PATH_COUNT; ++p)
        if (qarProcessorHas(qarPath(p)))
            processor |= qarPathBit(qarPath(p));
    std::printf("processor: %s\n", Names(processor).c_str());
    std::printf("limit: %s\n", qarPathName(qarPathLimit()));
    for (int k = 0; k < QAR_KERNEL_COUNT; ++k) {
        const qarKernel kernel = qarKernel(k);
        std::printf("%s: %s (built: %s)\n", qarKernelName(kernel), qarPathName(qarKernelPath(kernel)),
                    Names(qarKernelPathsBuilt(kernel)).c_str());
    }
    return 0;
}

InfoCommandRegistrar registrar([](CLI::App& app, int& status) {
    CLI::App* cmd = app.add_subcommand("paths", "print the instruction-set path each kernel runs on this processor");
    cmd->callback([&status] { status = RunPaths(); });
});

}  // namespace
