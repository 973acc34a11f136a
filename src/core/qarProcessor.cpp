/*
 * Chooses which implementation of a kernel runs, from three things: the paths built, the paths the
 * processor supports and a limit. Modules hand in a select hook through qarRegisterKernel, which
 * calls it at once with the chosen path; qarSetPathLimit calls the registered hooks again after a
 * change. The limit and the hooks live in gDispatch, which has no locking.
 */
#include "core/qarProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if QAR_X86_PATHS
uint32_t qarX86ProcessorPaths();  // qarProcessorX86.cpp
#endif

namespace {

// Indexed by the enum values, so both tables must keep the order of qarPath and qarKernel.
constexpr const char* kPathNames[QAR_PATH_COUNT] = {"portable", "sse2", "avx", "avx2", "avx512"};
constexpr const char* kKernelNames[QAR_KERNEL_COUNT] = {
    "affine fillers", "perspective fillers", "projector test",    "polygon setup",   "scan conversion",
    "span insertion", "pixel rows",          "vertex projection", "node transforms",
};

// The paths the processor runs, found on first use.
uint32_t ProcessorPaths()
{
#if QAR_X86_PATHS
    // A function-local static, so the processor is asked once, even when a static initializer gets
    // here first.
    static const uint32_t paths = qarX86ProcessorPaths();
    return paths;
#else
    return qarPathBit(qarPath::Portable);
#endif
}

qarPath LimitFromEnvironment()
{
    // An unset or empty variable leaves the highest path as the limit, which restricts nothing.
    const char* text = std::getenv("QAR_PATH");
    qarPath path = qarPath::Avx512;
    if (text && *text && !qarParsePath(text, &path)) {
        std::fprintf(stderr, "QAR_PATH: \"%s\" is not a path (portable, sse2, avx, avx2 or avx512); it is ignored\n",
                     text);
        path = qarPath::Avx512;
    }
    return path;
}

// The limit, read from the environment on first use; the registered kernels' select hooks.
// Constant-initialized, so that kernels may register from static initializers of any order.
struct Dispatch {
    bool limitRead = false;
    qarPath limit = qarPath::Avx512;
    void (*select[QAR_KERNEL_COUNT])(qarPath) = {};
};
constinit Dispatch gDispatch;

qarPath Limit()
{
    if (!gDispatch.limitRead) {
        gDispatch.limit = LimitFromEnvironment();
        gDispatch.limitRead = true;
    }
    return gDispatch.limit;
}

// The cast turns negative values into large ones, so one comparison rejects both ends of the
// range.
bool Valid(qarKernel kernel) { return unsigned(kernel) < unsigned(QAR_KERNEL_COUNT); }

}  // namespace

const char* qarPathName(qarPath path)
{
    return unsigned(path) < unsigned(QAR_PATH_COUNT) ? kPathNames[int(path)] : "unknown";
}

const char* qarKernelName(qarKernel kernel) { return Valid(kernel) ? kKernelNames[int(kernel)] : "unknown"; }

bool qarParsePath(const char* name, qarPath* path)
{
    if (!name)
        return false;
    // The match is exact and case-sensitive, and *path stays untouched when nothing matches.
    for (int p = 0; p < QAR_PATH_COUNT; ++p)
        if (std::strcmp(name, kPathNames[p]) == 0) {
            *path = qarPath(p);
            return true;
        }
    return false;
}

uint32_t qarKernelPathsBuilt(qarKernel kernel)
{
    if (!Valid(kernel))
        return qarPathBit(qarPath::Portable);
#if QAR_X86_PATHS
    return qarKernelPathsInSource(kernel);
#else
    return qarPathBit(qarPath::Portable);
#endif
}

bool qarProcessorHas(qarPath path)
{
    // The range test comes first because qarPathBit would shift by an invalid count otherwise.
    return unsigned(path) < unsigned(QAR_PATH_COUNT) && (ProcessorPaths() & qarPathBit(path));
}

qarPath qarProcessorBest()
{
    int best = 0;
    for (int p = 0; p < QAR_PATH_COUNT; ++p)
        if (qarProcessorHas(qarPath(p)))
            best = p;
    return qarPath(best);
}

qarPath qarPathLimit() { return Limit(); }

qarPath qarKernelPath(qarKernel kernel)
{
    // Polygon setup built as portable, sse2 and avx2 has mask 11; a processor that stops at avx
    // has 7. The common bits are 3, so under the highest limit the search falls past 4, 3 and 2 to
    // Sse2. Portable needs no test, being the fallback.
    const uint32_t usable = qarKernelPathsBuilt(kernel) & ProcessorPaths();
    for (int p = int(Limit()); p > 0; --p)
        if (usable & qarPathBit(qarPath(p)))
            return qarPath(p);
    return qarPath::Portable;
}

qarPath qarSetPathLimit(qarPath limit)
{
    // Besides fetching the old value, this forces the environment to be read now; a first read
    // later would overwrite the limit set here.
    const qarPath previous = Limit();
    if (unsigned(limit) >= unsigned(QAR_PATH_COUNT))
        return previous;
    gDispatch.limit = limit;
    for (int k = 0; k < QAR_KERNEL_COUNT; ++k)
        if (gDispatch.select[k])
            gDispatch.select[k](qarKernelPath(qarKernel(k)));
    return previous;
}

bool qarRegisterKernel(qarKernel kernel, void (*select)(qarPath))
{
    if (!Valid(kernel) || !select)
        return false;
    // One hook is held per kernel, so registering again replaces the earlier one.
    gDispatch.select[int(kernel)] = select;
    select(qarKernelPath(kernel));
    return true;
}
