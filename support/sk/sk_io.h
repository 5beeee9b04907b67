// Inside the file layer: what sk_file.cpp, sk_binfile.cpp and sk_lines.cpp
// share.
#pragma once

#include "sk.h"

#include <cstdint>

// Puts a line layer on top of the binary file just opened on *HANDLE.  When
// memory for the layer is short the file is closed, *HANDLE becomes null and
// the result is -10.
int16_t SK_LINES_PUSH(HANDLE* handle);

// Handles (sk_file.cpp).  An open file's bottom object sits in a slot; its
// handle names the slot.  SK_SLOT_FREE: a free slot, or -1 when none is left;
// SK_SLOT_FILL puts OBJECT in it and returns the handle; SK_SLOT_EACH visits
// the bottom object of every open file.
int32_t SK_SLOT_FREE();
HANDLE SK_SLOT_FILL(int32_t slot, SK_IOOBJ* object);
void SK_SLOT_EACH(void (*visit)(SK_IOOBJ* bottom));

// A host length as the layer's 32-bit one: at most 0xFFFFFFFF.
inline uint32_t SK_CLAMP32(uint64_t value) { return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }
