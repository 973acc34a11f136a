#pragma once
// The processor dispatch: the one place that finds out what the processor runs and picks the
// path of every kernel that has more than one. Portable C++ is each kernel's reference and is
// built for every target; a faster path for an instruction set lives in a file of its own, named
// after it and compiled with its flags, and gives the same results to the bit. The processor's
// features are found once. One limit forces any path: the environment variable QAR_PATH
// (portable, sse2, avx, avx2 or avx512) read at start-up, or qarSetPathLimit; each kernel then runs
// the best path it has that the processor runs and that is not above the limit.

#include <cstdint>

// 1 where the build has the x86-64 instruction-set files (set by the build), else 0.
#ifndef QAR_X86_PATHS
#define QAR_X86_PATHS 0
#endif

// Instruction-set paths, in order: each one's processors run the ones before it.
enum class qarPath : int {
    Portable = 0,  // any C++20 compiler, any 64-bit target
    Sse2 = 1,      // any x86-64 (its baseline, SSE2)
    Avx = 2,       // x86-64 with AVX
    Avx2 = 3,      // x86-64 with AVX2
    Avx512 = 4,    // x86-64 with AVX-512 F, BW, DQ, VL and VBMI, BMI1 and BMI2
};
constexpr int QAR_PATH_COUNT = 5;

constexpr uint32_t qarPathBit(qarPath path) { return 1u << int(path); }

// The kernels that have a path besides the portable one.
enum class qarKernel : int {
    AffineFillers,       // raster: the affine texture fillers
    PerspectiveFillers,  // raster: the perspective texture fillers
    ProjectorTest,       // raster: the projector test filler
    PolygonSetup,        // raster: setup of affine triangles and quadrilaterals
    ScanConversion,      // raster: scan conversion of triangles and small convex polygons
    SpanInsertion,       // raster: the span buffer's walks of many lines side by side
    PixelRows,           // raster: the 2D row loops and the glow's row transposes
    VertexProjection,    // render: four vertices projected at once
    NodeTransforms,      // scene: keyframed nodes' animation and world transforms
};
constexpr int QAR_KERNEL_COUNT = 9;

// The paths each kernel has in the source: portable, and its instruction-set files.
constexpr uint32_t qarKernelPathsInSource(qarKernel kernel)
{
    constexpr uint32_t portable = qarPathBit(qarPath::Portable);
    switch (kernel) {
    case qarKernel::AffineFillers: return portable | qarPathBit(qarPath::Avx2) | qarPathBit(qarPath::Avx512);
    case qarKernel::PerspectiveFillers: return portable | qarPathBit(qarPath::Avx2) | qarPathBit(qarPath::Avx512);
    case qarKernel::ProjectorTest: return portable | qarPathBit(qarPath::Avx2) | qarPathBit(qarPath::Avx512);
    case qarKernel::PolygonSetup: return portable | qarPathBit(qarPath::Sse2) | qarPathBit(qarPath::Avx2);
    case qarKernel::ScanConversion: return portable | qarPathBit(qarPath::Sse2);
    case qarKernel::SpanInsertion: return portable | qarPathBit(qarPath::Sse2);
    case qarKernel::PixelRows: return portable | qarPathBit(qarPath::Avx2);
    case qarKernel::VertexProjection: return portable | qarPathBit(qarPath::Avx);
    case qarKernel::NodeTransforms: return portable | qarPathBit(qarPath::Avx);
    }
    return portable;
}

// "portable", "sse2", "avx", "avx2", "avx512".
const char* qarPathName(qarPath path);
// "affine fillers", "projector test", ...
const char* qarKernelName(qarKernel kernel);
// The path a name given by qarPathName stands for; false for any other text (or null).
bool qarParsePath(const char* name, qarPath* path);

// The paths of the kernel in this build: all of its paths where the instruction-set files are
// built (x86-64), the portable one alone otherwise.
uint32_t qarKernelPathsBuilt(qarKernel kernel);
// True when the processor and the system run the path's instructions (always for Portable; a
// portable build knows of no other path, and answers false for the rest).
bool qarProcessorHas(qarPath path);
// The best path the processor runs, as qarProcessorHas tells it.
qarPath qarProcessorBest();

// The limit: at start-up the one QAR_PATH names, else the highest; a name QAR_PATH does not know
// is reported on stderr and ignored.
qarPath qarPathLimit();
// Sets the limit, moves every registered kernel to its path under it, and returns the previous
// limit. For tests and measurements: every path gives the same results.
qarPath qarSetPathLimit(qarPath limit);
// The path the kernel runs: its best built path that the processor runs, not above the limit.
qarPath qarKernelPath(qarKernel kernel);

// For the kernels' own modules: select is called with the kernel's path at once and again
// whenever the limit changes (on the main thread). Until its module registers, a kernel runs its
// portable path. Returns true (false for no kernel or no hook), so that a module can register
// from a static initializer.
bool qarRegisterKernel(qarKernel kernel, void (*select)(qarPath));
