/*
 * Keeps one pointer to the installed host and falls back to a static plain one when null.
 */
#include "parts/PartHost.h"

#include <chrono>
#include <thread>

namespace {
PartHost gPlainHost;
PartHost* gHost = nullptr;
}  // namespace

void PartHost::Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

PartHost& PartCurrentHost() { return gHost ? *gHost : gPlainHost; }

void PartSetHost(PartHost* host) { gHost = host; }
