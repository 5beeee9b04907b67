// PCX2: what the source-text generators share: PCX codes read one at a time
// and formatted text turned into output lines.
#pragma once

#include "../driver/picvert.h"
#include "../picture/zvpic.h"

#include <initializer_list>

// One run-length code: returns its data byte, its count into *PCOUNT.
uint8_t READ_PCX_BYTE(uint16_t* pcount);

// Formats behind the pending text; every newline ends one OWRITE (one line).
void WRITE_FORMATTED(const char* format, std::initializer_list<SK_ARG> args = {});
