// The pixel rows' portable path, and the choice of path.
#include "raster/qarPixelRows.h"

#include "core/qarProcessor.h"
#include "raster/qarPixelRowLoops.h"

#if QAR_X86_PATHS
extern const qarRowLoops qarRowLoopsAvx2;  // qarPixelRowsAvx2.cpp
#endif

namespace {

constexpr qarRowLoops kPortable = RowLoops(InterleaveRows16, SplitRows16);

void Select(qarPath path)
{
    qarRows = kPortable;
#if QAR_X86_PATHS
    if (path == qarPath::Avx2)
        qarRows = qarRowLoopsAvx2;
#endif
}

[[maybe_unused]] const bool kRegistered = qarRegisterKernel(qarKernel::PixelRows, Select);

}  // namespace

constinit qarRowLoops qarRows = kPortable;
