#pragma once
// 32-bit identifiers of faces and nodes, for the ID buffers (which hold identifiers, not
// addresses, in their two 32-bit words per pixel). Identifiers are never 0 (an empty ID-buffer
// pixel), and faces and nodes share one numbering, so a face's id never equals a node's.

#include <cstdint>

// The identifier of an object, given on first request and kept for the object's address.
uint32_t qarRenderId(const void* object);
