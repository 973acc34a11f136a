/*
 * Builds and tears down the one live system and serves its two memory sources. The constructor
 * claims the singleton flag, gets the arena, picks and restarts a clock, then publishes itself in
 * qarCurrentSystem. Arena requests advance a single offset, while nodes come from fixed-size
 * blocks that ResetNodes rewinds without freeing. The colour tables are globals that outlive the
 * system, so they are computed once per process.
 */
#include "core/qarSystem.h"

#include "core/qarException.h"

#include <cstdlib>
#include <new>

qarSystem* qarCurrentSystem = nullptr;
void (*qarSystemEmptyImageCache)() = nullptr;

uint16_t qarShadeHigh[64 * 256];
uint16_t qarShadeLow[64 * 256];
uint16_t qarDoubleSat[65536];
uint16_t qarDivTable[128 * 256];
uint16_t qarDivScaleTable[128 * 64];

static bool gSystemExists = false;
// Read only while a system is being constructed, so a later change leaves a live system on its
// clock.
static qarClockSource* gDefaultClock = nullptr;

void qarSetDefaultClock(qarClockSource* source) { gDefaultClock = source; }

void qarFillColourTables()
{
    for (uint32_t i = 0; i < 64; ++i)
        for (uint32_t h = 0; h < 256; ++h) {
            // Scales by i/64, truncating each half separately: green 63 at i = 63 gives 55 here
            // plus 6 from qarShadeLow, 61 in all. The masks drop fraction bits before they can
            // reach a neighbouring channel.
            qarShadeHigh[i * 256 + h] = uint16_t(((((h & 0xF8) * i) & 0xFE00) | (((h & 0x07) * i) & 0x1F8)) << 2);
            qarShadeLow[i * 256 + h] = uint16_t(((((h & 0xE0) * i) >> 6) & 0x7E0) | (((h & 0x1F) * i) >> 6));
        }
    for (uint32_t v = 0; v < 65536; ++v) {
        // A set top bit means doubling would overflow the channel, so it saturates: red 10 becomes
        // 20, red 16 becomes 31.
        const uint32_t r = (v & 0x8000) ? 0xF800 : ((v * 2) & 0xF000);
        const uint32_t g = (v & 0x0400) ? 0x07E0 : ((v * 2) & 0x07D0);
        const uint32_t b = (v & 0x0010) ? 0x001F : ((v * 2) & 0x001F);
        qarDoubleSat[v] = uint16_t(r | g | b);
    }
    for (uint32_t r = 0; r < 128; ++r) {
        const uint32_t d = 2 * r + 1;
        for (uint32_t j = 0; j < 256; ++j)
            qarDivTable[r * 256 + j] = uint16_t(j / d);
        for (uint32_t j = 0; j < 64; ++j)
            qarDivScaleTable[r * 64 + j] = uint16_t((j * 256) / d);
    }
}

qarSystem::qarSystem(uint32_t arenaCapacity)
    : ticksPerSecond(100), arenaSize(0), arena(nullptr), arenaUsed(0), mirrorPass(0), nodeBlock(-1), nodesLeft(0),
      nextNode(nullptr), clock_(&realClock_)
{
    nodeBlocks.clear();
    if (gSystemExists)
        throw qarAbort("System already created.");
    gSystemExists = true;
    arenaSize = arenaCapacity;
    if (arenaCapacity != 0) {
        // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes reserve 128
        // while arenaSize stays 100.
        arena = static_cast<unsigned char*>(std::aligned_alloc(64, (size_t(arenaCapacity) + 63) & ~size_t(63)));
        if (!arena) {
            // The destructor does not run when a constructor throws, so the flag must be cleared
            // here or no later system could start.
            gSystemExists = false;
            throw qarAbort(qarOutOfMemory);
        }
    }
    if (gDefaultClock)
        clock_ = gDefaultClock;
    clock_->Restart();
    qarCurrentSystem = this;
    static bool tablesFilled = false;
    if (!tablesFilled) {
        qarFillColourTables();
        tablesFilled = true;
    }
}

qarSystem::~qarSystem()
{
    // The hook below runs with no current system, but before the arena and node blocks are freed.
    qarCurrentSystem = nullptr;
    if (qarSystemEmptyImageCache)
        qarSystemEmptyImageCache();
    std::free(arena);
    arena = nullptr;
    gSystemExists = false;
    for (unsigned char* block : nodeBlocks)
        std::free(block);
    nodeBlocks.clear();
}

void* qarSystem::Allocate(uint32_t size)
{
    if (!arena || uint64_t(arenaUsed) + size > arenaSize)
        return nullptr;
    void* p = arena + arenaUsed;
    // Computed in 64 bits so the sum cannot wrap. The clamp keeps arenaUsed within a capacity that
    // is not a multiple of 16: in a 100-byte arena, 4 bytes at offset 96 round to 112 and are
    // stored as 100.
    const uint64_t rounded = (uint64_t(arenaUsed) + size + QAR_ARENA_ALIGN - 1) & ~uint64_t(QAR_ARENA_ALIGN - 1);
    arenaUsed = uint32_t(rounded < arenaSize ? rounded : arenaSize);
    return p;
}

void* qarSystem::AllocateNodeBlock()
{
    if (nodeBlock + 1 >= int(nodeBlocks.size())) {
        if (int(nodeBlocks.size()) >= nodeBlockLimit)
            throw qarAbort(qarFormat("Out of memory: a frame needs more than %d span-list nodes",
                                     nodeBlockLimit * QAR_NODES_PER_BLOCK));
        auto* block = static_cast<unsigned char*>(std::malloc(QAR_NODES_PER_BLOCK * QAR_NODE_SIZE));
        if (!block)
            throw qarAbort(qarOutOfMemory);
        try {
            nodeBlocks.push_back(block);
        } catch (const std::bad_alloc&) {
            std::free(block);
            throw qarAbort(qarOutOfMemory);
        }
    }
    ++nodeBlock;
    unsigned char* block = nodeBlocks[size_t(nodeBlock)];
    // The first node goes straight to the caller, hence one fewer left.
    nodesLeft = QAR_NODES_PER_BLOCK - 1;
    nextNode = block + QAR_NODE_SIZE;
    return block;
}

void qarSystem::ResetNodes()
{
    if (!nodeBlocks.empty()) {
        // Every node handed out earlier becomes reusable, so no pointer to one may be kept across
        // this call.
        nodeBlock = 0;
        nodesLeft = QAR_NODES_PER_BLOCK;
        nextNode = nodeBlocks[0];
    } else {
        nodeBlock = -1;
        nodesLeft = 0;
    }
}

void qarSystem::SetClock(qarClockSource* source) { clock_ = source ? source : &realClock_; }
