// The processor dispatch: path names, the choice of each kernel's path under every limit, the
// kernels' select hooks, and the QAR_PATH override as a program sees it (qarinfo paths).
#include "ToolRun.h"
#include "core/qarProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ProcessorDispatch, PathNames)
{
    for (int p = 0; p < QAR_PATH_COUNT; ++p) {
        qarPath parsed = qarPath::Portable;
        ASSERT_TRUE(qarParsePath(qarPathName(qarPath(p)), &parsed)) << p;
        EXPECT_EQ(int(parsed), p);
    }
    for (const char* wrong : {"", "AVX2", "avx3", "sse", "avx2 ", "portable,avx"}) {
        qarPath parsed = qarPath::Avx;
        EXPECT_FALSE(qarParsePath(wrong, &parsed)) << wrong;
        EXPECT_EQ(parsed, qarPath::Avx) << wrong;
    }
    EXPECT_FALSE(qarParsePath(nullptr, nullptr));
    EXPECT_STREQ(qarPathName(qarPath(QAR_PATH_COUNT)), "unknown");
    EXPECT_STREQ(qarKernelName(qarKernel(QAR_KERNEL_COUNT)), "unknown");
}

// Under every limit each kernel runs the best path that is built, that the processor runs and
// that is not above the limit; the portable path is always there.
TEST(ProcessorDispatch, EachKernelRunsItsBestPathUnderTheLimit)
{
    ASSERT_TRUE(qarProcessorHas(qarPath::Portable));
    const qarPath before = qarPathLimit();
    for (int limit = 0; limit < QAR_PATH_COUNT; ++limit) {
        EXPECT_EQ(qarSetPathLimit(qarPath(limit)), limit == 0 ? before : qarPath(limit - 1));
        EXPECT_EQ(qarPathLimit(), qarPath(limit));
        for (int k = 0; k < QAR_KERNEL_COUNT; ++k) {
            const qarKernel kernel = qarKernel(k);
            const uint32_t built = qarKernelPathsBuilt(kernel);
            ASSERT_TRUE(built & qarPathBit(qarPath::Portable)) << qarKernelName(kernel);
            ASSERT_EQ(built & ~qarKernelPathsInSource(kernel), 0u) << qarKernelName(kernel);
            int best = 0;
            for (int p = 1; p <= limit; ++p)
                if ((built & qarPathBit(qarPath(p))) && qarProcessorHas(qarPath(p)))
                    best = p;
            EXPECT_EQ(qarKernelPath(kernel), qarPath(best)) << qarKernelName(kernel) << " under " << limit;
        }
    }
    qarSetPathLimit(qarPath(QAR_PATH_COUNT));  // no path: the limit stays
    EXPECT_EQ(qarPathLimit(), qarPath(QAR_PATH_COUNT - 1));
    qarSetPathLimit(before);
}

// A kernel's module learns its path when it registers and whenever the limit changes (this
// program has no pixel rows of its own to disturb: the hook here is the kernel's only one).
std::vector<qarPath> gSelected;

TEST(ProcessorDispatch, RegisteredKernelsFollowTheLimit)
{
    const qarPath before = qarSetPathLimit(qarPath::Avx512);
    ASSERT_TRUE(qarRegisterKernel(qarKernel::PixelRows, [](qarPath p) { gSelected.push_back(p); }));
    EXPECT_FALSE(qarRegisterKernel(qarKernel(QAR_KERNEL_COUNT), [](qarPath) {}));
    EXPECT_FALSE(qarRegisterKernel(qarKernel::PixelRows, nullptr));
    ASSERT_EQ(gSelected.size(), 1u);
    EXPECT_EQ(gSelected[0], qarKernelPath(qarKernel::PixelRows));
    qarSetPathLimit(qarPath::Portable);
    ASSERT_EQ(gSelected.size(), 2u);
    EXPECT_EQ(gSelected[1], qarPath::Portable);
    qarSetPathLimit(before);
    EXPECT_EQ(gSelected.back(), qarKernelPath(qarKernel::PixelRows));
}

// QAR_PATH as a program reads it at start-up: each name limits every kernel; an unknown name is
// reported and the processor's best paths run.
TEST(ProcessorDispatch, TheEnvironmentVariableLimitsEveryKernel)
{
    const std::string dir = ::testing::TempDir();
    struct Case {
        const char* value;  // null: unset
        const char* limit;
        bool complains;
    };
    const Case cases[] = {
        {nullptr, "avx512", false}, {"portable", "portable", false}, {"sse2", "sse2", false},  {"avx", "avx", false},
        {"avx2", "avx2", false},    {"avx512", "avx512", false},     {"AVX2", "avx512", true}, {"", "avx512", false}};
    for (const Case& c : cases) {
        const std::string env = c.value ? std::string("QAR_PATH='") + c.value + "'" : std::string("-u QAR_PATH");
        const ToolRun run = RunTool("/usr/bin/env", dir, env + " '" QARINFO_PATH "' paths");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("limit: ") + c.limit + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("QAR_PATH: \"AVX2\" is not a path") != std::string::npos, c.complains) << run.err;
        if (c.value && std::string(c.value) == "portable") {
            for (int k = 0; k < QAR_KERNEL_COUNT; ++k)
                EXPECT_NE(run.out.find(std::string(qarKernelName(qarKernel(k))) + ": portable"), std::string::npos)
                    << run.out;
        }
    }
}

}  // namespace
