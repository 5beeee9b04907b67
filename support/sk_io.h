// Inside the file layer: what sk_file.cpp and sk_lines.cpp share.
#pragma once

#include "sk.h"

// Puts a line layer on top of the binary file just opened on *HANDLE.  When
// memory for the layer is short the file is closed, *HANDLE becomes null and
// the result is -10.
int16_t SK_LINES_PUSH(HANDLE* handle);
