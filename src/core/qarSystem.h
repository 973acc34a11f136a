#pragma once
// qarSystem: the engine's singleton. It owns the clock, the frame arena, the span-node pool and
// the RGB565 colour tables, and empties the image cache when it is destroyed.

#include "core/qarClock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of one pool node: holds a span-list node of this build (three pointers and three 32-bit
// words on a 64-bit machine).
constexpr size_t QAR_NODE_SIZE = 40;
// Nodes per pool block.
constexpr int QAR_NODES_PER_BLOCK = 2000;
// Blocks the span-node pool may hold: 4096 x 2000 nodes (8 192 000, 328 MB). A frame of the demo
// uses a few thousand; a frame that would need more (a scene of absurd size) is refused with a
// qarAbort rather than growing until the machine runs out of memory.
constexpr int QAR_MAX_NODE_BLOCKS = 4096;
// Arena hand-outs are rounded up to this, so typed data placed in the arena is aligned.
constexpr size_t QAR_ARENA_ALIGN = 16;

class qarSystem {
public:
    // capacity: arena size in bytes (0: no arena). Throws qarAbort "System already created."
    // when another system exists, a copy of qarOutOfMemory when the arena cannot be had.
    explicit qarSystem(uint32_t arenaCapacity);
    ~qarSystem();
    qarSystem(const qarSystem&) = delete;
    qarSystem& operator=(const qarSystem&) = delete;

    // Elapsed milliseconds of the engine clock, in steps of 10.
    uint32_t GetMilliseconds() const { return clock_->Ticks() * 1000u / ticksPerSecond; }

    // Frame arena: null when there is no arena or the request does not fit (arenaUsed unchanged).
    // A request that exactly fills the arena succeeds.
    void* Allocate(uint32_t size);
    void ResetArena() { arenaUsed = 0; }

    void ToggleMirrorPass() { mirrorPass = !mirrorPass; }
    int IsMirrorPass() const { return mirrorPass; }

    // Span-node pool: QAR_NODE_SIZE bytes of uninitialised, pointer-aligned memory per call.
    // The common case (room left in the current block) is inline; the rest is AllocateNodeBlock.
    void* AllocateNode()
    {
        if (nodesLeft > 0) {
            --nodesLeft;
            void* p = nextNode;
            nextNode += QAR_NODE_SIZE;
            return p;
        }
        return AllocateNodeBlock();
    }
    // Starts the next node block (reused, else allocated) and returns its first node. Past
    // nodeBlockLimit blocks it throws qarAbort "Out of memory: ..." and the pool stays as it was
    // (full until the next ResetNodes).
    void* AllocateNodeBlock();
    void ResetNodes();

    // Replaces the clock (not owned; null puts back the system's own real clock). The new
    // source is not restarted: the caller decides where its time starts.
    void SetClock(qarClockSource* source);
    qarClockSource* GetClock() const { return clock_; }

    uint32_t ticksPerSecond;
    uint32_t arenaSize;
    unsigned char* arena;  // null when arenaSize is 0
    uint32_t arenaUsed;    // invariant: arenaUsed <= arenaSize
    int mirrorPass;
    std::vector<unsigned char*> nodeBlocks;    // each QAR_NODES_PER_BLOCK * QAR_NODE_SIZE bytes
    int nodeBlockLimit = QAR_MAX_NODE_BLOCKS;  // invariant: nodeBlocks.size() <= nodeBlockLimit
    int nodeBlock;                             // block being handed out; -1 when none
    int nodesLeft;                             // nodes still free in that block
    unsigned char* nextNode;

private:
    qarRealClock realClock_;
    qarClockSource* clock_;
};

// The live system, or null.
extern qarSystem* qarCurrentSystem;

// The clock source every new system starts on (not owned; null: the system's own real clock).
// Headless runs and capture install a virtual clock here before the system is built.
void qarSetDefaultClock(qarClockSource* source);

// Hook run by the system's destructor to empty the image cache (set by the image loader).
extern void (*qarSystemEmptyImageCache)();

// RGB565 colour tables, filled by the first system's constructor.
extern uint16_t qarShadeHigh[64 * 256];      // [i * 256 + (p >> 8)]
extern uint16_t qarShadeLow[64 * 256];       // [i * 256 + (p & 0xFF)]
extern uint16_t qarDoubleSat[65536];         // per-channel doubling with saturation
extern uint16_t qarDivTable[128 * 256];      // [r * 256 + j] = j / (2r + 1)
extern uint16_t qarDivScaleTable[128 * 64];  // [r * 64 + j] = j * 256 / (2r + 1)

// Fills the five tables (the constructor does this; exposed for tools and tests).
void qarFillColourTables();
