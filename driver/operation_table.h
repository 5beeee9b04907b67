// The operations of picvert, one row each: the flag that selects it, its
// OPERATION, default extensions, open modes, progress message and routine.
// GET_COM tests the rows in this order, and the first whose flag was given
// wins; MAIN announces and runs the row of the OPERATION chosen.
#pragma once

#include "../generators/pcx201.h"
#include "../generators/pcx2asm.h"
#include "../generators/pcx2fsc.h"
#include "../picture/pcx2zv.h"
#include "../picture/piclink.h"
#include "../picture/zv2pcx.h"
#include "../picture/zvinv.h"
#include "../support/sk/sk.h"

#include <cstdint>

// The operation flags as the command line gave them (not 0: given).
struct OPERATION_FLAGS {
    uint16_t INVERT = 0;   // -I
    uint16_t ZV2PCX = 0;   // -W
    uint16_t PCX2ZV = 0;   // -P
    uint16_t PCX2FSC = 0;  // -F
    uint16_t PCX201 = 0;   // -C
    uint16_t PCX2ASM = 0;  // -A
    uint16_t PICLINK = 0;  // -L
};

// An extension that is the picture extension of the storage mode, PICTAIL.
inline constexpr const char* PICTAIL_EXT = nullptr;

struct OPERATION_ROW {
    uint16_t OPERATION_FLAGS::*TEST = nullptr;  // the row holds when this flag was given
    uint16_t OPERATION = 0;
    const char* IN_EXT = PICTAIL_EXT;
    const char* OUT_EXT = PICTAIL_EXT;
    uint16_t IN_MODE = SK_MODE_BINARY_READ;
    uint16_t OUT_MODE = SK_MODE_BINARY_WRITE;
    const char* PROGRESS = nullptr;  // its "%s" is the input's full name...
    bool SHOWS_OUTFILE = false;      // ...or the output's
    void (*ROUTINE)() = nullptr;
    // At most one of the flags of the rows so marked may be given.
    bool EXCLUSIVE = false;
    // The result takes the input's place (unless -T is given alone); -U
    // implies -T.
    bool IN_PLACE = false;
    // The operation's own checks, before the output is opened: of its further
    // outputs, right after the output's same-file check, and of its input, last.
    void (*CHECK_OUTPUTS)() = nullptr;
    void (*CHECK_INPUT)() = nullptr;
    // How a failed write of the further output, opened by the routine after
    // the output, is told.
    const char* FURTHER_WRITE_FAILED = nullptr;
};

inline constexpr OPERATION_ROW OPERATIONS[] = {
    {.TEST = &OPERATION_FLAGS::ZV2PCX,
     .OPERATION = 1,
     .IN_EXT = PICTAIL_EXT,
     .OUT_EXT = ".pcx",
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_BINARY_WRITE,
     .PROGRESS = "Converting %s from zarv to pcx",
     .ROUTINE = CONVERT_ZV_TO_PCX,
     .EXCLUSIVE = true},
    {.TEST = &OPERATION_FLAGS::PCX2ZV,
     .OPERATION = 2,
     .IN_EXT = ".pcx",
     .OUT_EXT = PICTAIL_EXT,
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_BINARY_WRITE,
     .PROGRESS = "Converting %s from pcx to zarv",
     .ROUTINE = CONVERT_PCX_TO_ZV,
     .EXCLUSIVE = true},
    {.TEST = &OPERATION_FLAGS::PCX201,
     .OPERATION = 3,
     .IN_EXT = ".pcx",
     .OUT_EXT = ".fsc",
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_LINES_WRITE,
     .PROGRESS = "Converting %s from pcx to 01",
     .ROUTINE = CONVERT_PCX_TO_01},
    {.TEST = &OPERATION_FLAGS::PCX2FSC,
     .OPERATION = 6,
     .IN_EXT = ".pcx",
     .OUT_EXT = ".fsc",
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_LINES_WRITE,
     .PROGRESS = "Converting %s from pcx to fsc",
     .ROUTINE = CONVERT_PCX_TO_FSC,
     .EXCLUSIVE = true},
    {.TEST = &OPERATION_FLAGS::PCX2ASM,
     .OPERATION = 4,
     .IN_EXT = ".pcx",
     .OUT_EXT = ".asm",
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_LINES_WRITE,
     .PROGRESS = "Converting %s from pcx to asm",
     .ROUTINE = CONVERT_PCX_TO_ASM,
     .EXCLUSIVE = true},
    {.TEST = &OPERATION_FLAGS::PICLINK,
     .OPERATION = 5,
     .IN_EXT = ".plk",
     .OUT_EXT = ".pic",
     .IN_MODE = SK_MODE_LINES_READ,
     .OUT_MODE = SK_MODE_BINARY_WRITE,
     .PROGRESS = "Linking %s",
     .SHOWS_OUTFILE = true,
     .ROUTINE = LINK_PICS,
     .EXCLUSIVE = true,
     .CHECK_OUTPUTS = LINK_CHECK_HEADER,
     .CHECK_INPUT = LINK_CHECK_LIST,
     .FURTHER_WRITE_FAILED = "Error %d writing header file"},
    // None of the above: -I alone inverts the picture in place.
    {.TEST = &OPERATION_FLAGS::INVERT,
     .OPERATION = 0,
     .IN_EXT = PICTAIL_EXT,
     .OUT_EXT = ".t$$",
     .IN_MODE = SK_MODE_BINARY_READ,
     .OUT_MODE = SK_MODE_BINARY_WRITE,
     .PROGRESS = "Inverting %s",
     .ROUTINE = INVERT_ZV,
     .IN_PLACE = true},
};

// The row of OPERATION.
constexpr const OPERATION_ROW& OPERATION_OF(uint16_t operation) {
    for (const OPERATION_ROW& row : OPERATIONS)
        if (row.OPERATION == operation) return row;
    return OPERATIONS[0];
}

// The row that the flag TEST selects.
constexpr const OPERATION_ROW& OPERATION_FOR(uint16_t OPERATION_FLAGS::*test) {
    for (const OPERATION_ROW& row : OPERATIONS)
        if (row.TEST == test) return row;
    return OPERATIONS[0];
}

// Each OPERATION stands in one row.
constexpr bool ONE_ROW_PER_OPERATION() {
    for (const OPERATION_ROW& row : OPERATIONS)
        if (&OPERATION_OF(row.OPERATION) != &row) return false;
    return true;
}
static_assert(ONE_ROW_PER_OPERATION());
