// PICVERT: the command driver.  Run-wide settings, the shared input and
// output routines and the one fatal-error exit that every operation uses.
#pragma once

#include "../support/sk.h"

#include <cstdint>
#include <initializer_list>

// ---- run-wide settings (set by GET_COM) -----------------------------------

extern uint16_t OPERATION;          // 0 invert-only, 1 -W, 2 -P, 3 -C, 4 -A, 5 -L, 6 -F
extern uint16_t INVERT;             // 0, or 255 with -I
extern SK_POINT CLIP;               // -X, -Y; 0 means not given
extern uint16_t PIC_MODE;           // -M, 0 to 2
extern const char* const PIC_TAILS[3];
extern const char* PICTAIL;
extern uint16_t SILENT;             // -S
extern uint16_t TMPIN;              // -U
extern uint16_t TMPOUT;             // -T (and invert-only with -U)
extern char* OUTNAME;               // the -O value, or null
extern const char* IN_EXT;
extern const char* OUT_EXT;
extern uint16_t IN_MODE;
extern uint16_t OUT_MODE;
extern char COMBUF[256];
extern char IN_NAME[128];           // the input's name component, lower case

inline constexpr uint16_t OP_INVERT = 0;
inline constexpr uint16_t OP_ZV2PCX = 1;
inline constexpr uint16_t OP_PCX2ZV = 2;
inline constexpr uint16_t OP_PCX201 = 3;
inline constexpr uint16_t OP_PCX2ASM = 4;
inline constexpr uint16_t OP_PICLINK = 5;
inline constexpr uint16_t OP_PCX2FSC = 6;

void GET_COM(char* name_buffer);    // returns only for a valid command line
[[noreturn]] void HELP();
// The usage text that HELP prints, one line each.
std::span<const char* const> usage_lines();

// ---- run sequence ---------------------------------------------------------

int MAIN();
// Puts every module-wide variable back to its program-start value, so that
// the program can run again in the same process (tests, fuzzers).
void PICVERT_RESET();

// ---- shared file I/O and error exit ---------------------------------------

extern SK_SPEC INFILE;
extern SK_SPEC OUTFILE;
extern char* XFILE;                 // the linker's header file, removed on error
extern HANDLE IFCB;
extern HANDLE OFCB;
extern HANDLE XFCB;

void IREAD(void* buf, uint16_t len);
// The input buffer: its next byte and the number of bytes not yet delivered.
extern uint8_t* BUF_POS;
extern uint16_t BUF_TO_GO;
// READ_BYTE on an empty buffer: IREAD of one byte.
uint8_t READ_BYTE_REFILL();
// The next input byte.  The PCX decoders take one byte per call, so a
// buffered byte is taken here as it stands, without a call.
inline uint8_t READ_BYTE() {
    if (BUF_TO_GO != 0) {
        --BUF_TO_GO;
        return *BUF_POS++;
    }
    return READ_BYTE_REFILL();
}
// The next LEN input bytes where the buffer holds them, without delivering
// them; null when it holds fewer (they are then read as usual).
inline const uint8_t* IPEEK(uint16_t len) { return BUF_TO_GO >= len ? BUF_POS : nullptr; }
// Delivers LEN bytes that IPEEK has shown.
inline void ISKIP(uint16_t len) {
    BUF_POS += len;
    BUF_TO_GO = static_cast<uint16_t>(BUF_TO_GO - len);
}
void ISEEKPOS(uint32_t* seekpos);
void ISETPOS(uint32_t* seekpos);
void OWRITE(const void* buf, uint16_t len);

// ---- REV: the byte with its bit order reversed --------------------------------

// A mask running from 128 down to 1 and a value from 1 up to 128: each mask
// bit set in BYTE adds its value.
constexpr uint8_t REVERSED_BITS(unsigned byte) {
    unsigned result = 0;
    unsigned value = 1;
    for (unsigned mask = 128; mask != 0; mask >>= 1, value <<= 1)
        if (byte & mask) result += value;
    return static_cast<uint8_t>(result);
}

struct REV_TABLE {
    uint8_t ENTRY[256];
};

constexpr REV_TABLE MAKE_REV_TABLE() {
    REV_TABLE table{};
    for (unsigned i = 0; i < 256; ++i) table.ENTRY[i] = REVERSED_BITS(i);
    return table;
}

// Every byte of the conversions goes through REV: the table spares the loop.
inline constexpr REV_TABLE REV_OF = MAKE_REV_TABLE();
static_assert(REV_OF.ENTRY[0x01] == 0x80 && REV_OF.ENTRY[0xC0] == 0x03 && REV_OF.ENTRY[0x12] == 0x48);

inline uint8_t REV(uint8_t byte) { return REV_OF.ENTRY[byte]; }

void CLOSE_FILES();
void MESSAGE(const char* format, SK_ARG par);
// The format takes CODE as its first argument ("%d"), then FURTHER.
[[noreturn]] void ERROR(const char* format, int16_t code, std::initializer_list<SK_ARG> further = {});
// For a message whose arguments do not begin with its code.
[[noreturn]] void ERROR_STATUS(int16_t status, const char* format, std::initializer_list<SK_ARG> args);

// Marks the header file of the linker for removal on error (from the moment
// its open succeeded).
void RECORD_XFILE(char* name);

// ---- the operations (one per run) -----------------------------------------

void INVERT_ZV();            // picture/zvinv.cpp
void CONVERT_ZV_TO_PCX();    // picture/zv2pcx.cpp
void CONVERT_PCX_TO_ZV();    // picture/pcx2zv.cpp
void CONVERT_PCX_TO_01();    // generators/pcx201.cpp
void CONVERT_PCX_TO_ASM();   // generators/pcx2asm.cpp
void LINK_PICS();            // picture/piclink.cpp
void CONVERT_PCX_TO_FSC();   // generators/pcx2fsc.cpp

// Before the output is opened, the linker reads its list once and refuses a
// list that names its own output picture or header file.  picture/piclink.cpp
void LINK_CHECK_LIST();

// Module resets called by PICVERT_RESET.
void RESET_ZV2PCX();
void RESET_PCX2ZV();
void RESET_ZVINV();
void RESET_PICLINK();
void RESET_PCX2();
void RESET_PCX2ASM();
void RESET_PCX2FSC();
void RESET_PCX201();
