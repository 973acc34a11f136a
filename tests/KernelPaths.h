#pragma once
// Kernel tests run once per path of the kernel: a fixture derived from KernelPaths<kernel> (with
// QAR_INSTANTIATE_PATHS) forces each of the kernel's paths in turn through the processor
// dispatch, and a path this build or this processor has not got is reported as skipped, by name.

#include "core/qarProcessor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Test names and messages show a path by its name.
inline void PrintTo(qarPath path, std::ostream* out) { *out << qarPathName(path); }

// The kernel's paths in the source, portable first.
inline std::vector<qarPath> KernelPathsOf(qarKernel kernel)
{
    std::vector<qarPath> paths;
    for (int p = 0; p < QAR_PATH_COUNT; ++p)
        if (qarKernelPathsInSource(kernel) & qarPathBit(qarPath(p)))
            paths.push_back(qarPath(p));
    return paths;
}

// The kernel's instruction-set paths in the source, those held to its portable path.
inline std::vector<qarPath> KernelPathsBesidesPortable(qarKernel kernel)
{
    std::vector<qarPath> paths = KernelPathsOf(kernel);
    paths.erase(paths.begin());
    return paths;
}

// Why a path cannot run here: not in this build, or not on this processor; empty when it can.
inline std::string MissingPath(qarKernel kernel, qarPath path)
{
    if (!(qarKernelPathsBuilt(kernel) & qarPathBit(path)))
        return std::string(qarPathName(path)) + " path of the " + qarKernelName(kernel) + ": not in this build";
    if (!qarProcessorHas(path))
        return std::string(qarPathName(path)) + " path of the " + qarKernelName(kernel) + ": not on this processor";
    return {};
}

// The path limit for a scope: set on construction, the previous one put back on destruction.
class ScopedPathLimit {
public:
    explicit ScopedPathLimit(qarPath limit) : previous_(qarSetPathLimit(limit)) {}
    ~ScopedPathLimit() { qarSetPathLimit(previous_); }
    ScopedPathLimit(const ScopedPathLimit&) = delete;
    ScopedPathLimit& operator=(const ScopedPathLimit&) = delete;

private:
    const qarPath previous_;
};

template <qarKernel Kernel, class Base = ::testing::Test>
class KernelPaths : public Base, public ::testing::WithParamInterface<qarPath> {
protected:
    void SetUp() override
    {
        Base::SetUp();
        const std::string missing = MissingPath(Kernel, GetParam());
        if (!missing.empty())
            GTEST_SKIP() << missing;
        qarSetPathLimit(GetParam());
        ASSERT_EQ(qarKernelPath(Kernel), GetParam()) << "the dispatch runs another path";
    }
    void TearDown() override
    {
        qarSetPathLimit(previous_);
        Base::TearDown();
    }

private:
    const qarPath previous_ = qarPathLimit();
};

inline std::string PathTestName(const ::testing::TestParamInfo<qarPath>& info) { return qarPathName(info.param); }

// Tests over a table of cases (each with a name) and every path of a kernel: a fixture derived
// from ::testing::TestWithParam<std::tuple<Case, qarPath>>, instantiated with
// QAR_INSTANTIATE_CASES_AND_PATHS; each test starts with QAR_FORCE_PATH_OR_SKIP.
template <class Case>
std::string CasePathTestName(const ::testing::TestParamInfo<std::tuple<Case, qarPath>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + qarPathName(std::get<1>(info.param));
}

#define QAR_INSTANTIATE_CASES_AND_PATHS(Prefix, Fixture, Case, cases, kernel)                                        \
    INSTANTIATE_TEST_SUITE_P(                                                                                        \
        Prefix, Fixture, ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(KernelPathsOf(kernel))), \
        CasePathTestName<Case>)

#define QAR_FORCE_PATH_OR_SKIP(kernel, path)                                     \
    if (const std::string missing = MissingPath(kernel, path); !missing.empty()) \
        GTEST_SKIP() << missing;                                                 \
    const ScopedPathLimit forcedPathLimit(path);                                 \
    ASSERT_EQ(qarKernelPath(kernel), path) << "the dispatch runs another path"

#define QAR_INSTANTIATE_PATHS(Fixture, kernel) \
    INSTANTIATE_TEST_SUITE_P(Paths, Fixture, ::testing::ValuesIn(KernelPathsOf(kernel)), PathTestName)
