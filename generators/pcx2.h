// PCX2: what the source-text generators share: formatted text turned into
// output lines.  They read the PCX image through the PCX reader of the
// picture conversions (picture/pcx.h), its header test and the codec's one
// row decoder.
#pragma once

#include "../run/run_io.h"
#include "../picture/pcx.h"
#include "../picture/zvpic.h"

#include <cstdint>
#include <initializer_list>

// The pending text that WRITE_FORMATTED keeps between calls.
inline constexpr uint16_t PCX2_BUF_SIZE = 512;

// Formats behind the pending text; every newline ends one OWRITE (one line).
// Text after the last newline stays pending.  Pending text that fills the
// whole 512-byte buffer without a newline is written out as it stands, as one
// OWRITE, and the text goes on from an empty buffer: the buffer is never
// overrun.  (A text line of the output holds at most 256 characters, so such
// a piece is refused by the output as any overlong line is.)  The text of one
// call is formatted whole up to 65,535 bytes, the formatter's count; what
// lies beyond that is cut.
void WRITE_FORMATTED(const char* format, std::initializer_list<SK_ARG> args = {});

// LEN bytes of finished text behind the pending text, taken exactly as
// WRITE_FORMATTED takes a format without '%': the generators' own digits go
// out without a walk through the formatter.
void WRITE_TEXT(const char* text, uint16_t len);

// The header of a font source file (-F, -C): the input's name, descent 0,
// HEIGHT, the first character 32, and an empty line.
void WRITE_FSC_HEAD(uint16_t height);

// The pending text emptied (between in-process runs).
void RESET_PCX2();
