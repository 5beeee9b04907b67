// The run's settings and files, and the shared file I/O and error exit that
// every operation uses: buffered input, output, console messages and the one
// fatal-error exit.  It sits below the operations (picture/, generators/)
// and above the support library: the command driver (driver/picvert.h) fills
// the settings and opens the files; the operations read them through this
// header only, and never write them.
#pragma once

#include "../support/sk/sk.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

inline constexpr uint16_t IREAD_SIZE = 512;

// Everything a run keeps from its start to its end, at its start values.
struct RUN_STATE {
    // ---- run-wide settings (set by GET_COM; IN_NAME by MAIN) -------------
    uint16_t OPERATION = 0;         // the operation selected (driver/operation_table.h)
    uint16_t INVERT = 0;            // 0, or 255 with -I
    SK_POINT CLIP = {0, 0};         // -X, -Y; 0 means not given
    uint16_t PIC_MODE = 0;          // -M, 0 to 2
    const char* PICTAIL = nullptr;  // the picture extension of PIC_MODE
    uint16_t SILENT = 0;            // -S
    uint16_t TMPIN = 0;             // -U
    uint16_t TMPOUT = 0;            // -T (and invert-only with -U)
    char* OUTNAME = nullptr;        // the -O value, or null
    const char* IN_EXT = nullptr;
    const char* OUT_EXT = nullptr;
    uint16_t IN_MODE = 0;
    uint16_t OUT_MODE = 0;
    char COMBUF[256] = {};   // the command text; OUTNAME points into it
    char IN_NAME[128] = {};  // the input's name component, lower case

    // ---- the files of the run --------------------------------------------
    SK_SPEC INFILE = {};
    SK_SPEC OUTFILE = {};
    HANDLE IFCB = 0;
    HANDLE OFCB = 0;
    HANDLE XFCB = 0;

    // ---- the input buffer: its next byte and the bytes not yet delivered --
    uint8_t IREAD_BUF[IREAD_SIZE] = {};
    uint8_t* BUF_POS = nullptr;
    uint16_t BUF_TO_GO = 0;

    // ---- a run over bytes in memory (run_in_memory) ----------------------
    bool IN_MEMORY = false;
    const uint8_t* MEMORY_IN = nullptr;
    uint32_t MEMORY_IN_SIZE = 0;
    uint32_t MEMORY_AT = 0;  // the next input byte not yet buffered
    std::vector<uint8_t>* MEMORY_OUT = nullptr;
    std::string* MEMORY_FAILURE = nullptr;  // the message of the error that ends it
};

extern RUN_STATE RUN;

// ---- input ------------------------------------------------------------------

void IREAD(void* buf, uint16_t len);
// READ_BYTE on an empty buffer: IREAD of one byte.
uint8_t READ_BYTE_REFILL();
// The next input byte.  The PCX decoders take one byte per call, so a
// buffered byte is taken here as it stands, without a call.
inline uint8_t READ_BYTE() {
    if (RUN.BUF_TO_GO != 0) {
        --RUN.BUF_TO_GO;
        return *RUN.BUF_POS++;
    }
    return READ_BYTE_REFILL();
}
// The next LEN input bytes where the buffer holds them, without delivering
// them; null when it holds fewer (they are then read as usual).
inline const uint8_t* IPEEK(uint16_t len) { return RUN.BUF_TO_GO >= len ? RUN.BUF_POS : nullptr; }
// Delivers LEN bytes that IPEEK has shown.
inline void ISKIP(uint16_t len) {
    RUN.BUF_POS += len;
    RUN.BUF_TO_GO = static_cast<uint16_t>(RUN.BUF_TO_GO - len);
}
// "Error read past end of file, or too big buffer" (-2): the input holds
// fewer bytes than were asked for.
[[noreturn]] void READ_PAST_END();
void ISEEKPOS(uint32_t* seekpos);
void ISETPOS(uint32_t* seekpos);

// Opens INFILE in IN_MODE as IFCB ("Error %d,opening input file"); HELD is
// SK_OPEN_HELD for an input that the run's result replaces, else 0.
void OPEN_INPUT(uint16_t held = 0);
// The input opened anew, to be read again from its start: a file of lines
// reads ahead and cannot be positioned back.
void REOPEN_INPUT();
// One line of an input of lines (at most LEN bytes into BUF): the line
// reader's result, SK_ERR_EOF at the input's end.
int16_t read_input_line(char* buf, uint16_t len);

// ---- output -----------------------------------------------------------------

// Opens OUTFILE in OUT_MODE as OFCB ("Error %d,opening output file"); IN_PLACE
// is SK_OPEN_IN_PLACE for the result that replaces the input, else 0.  The
// output's name is untouched until SK_COMMIT puts it in place.
void OPEN_OUTPUT(uint16_t in_place = 0);
void OWRITE(const void* buf, uint16_t len);
// A further output beside the output (the linker's header), opened in MODE
// and put in place with the output; CLOSE_OUTPUTS and the error exit close
// it.  Each returns the file layer's result.
int16_t open_further_output(char* spec, uint16_t mode);
int16_t write_further(const void* buf, uint16_t len);
// The output and the extra file flushed and closed, each checked: every byte
// reaches its file, or the run fails as a failed write does.
void CLOSE_OUTPUTS();

// ---- messages and the error exit ---------------------------------------------

void CLOSE_FILES();
void MESSAGE(const char* format, SK_ARG par);
// The format takes CODE as its first argument ("%d"), then FURTHER.
[[noreturn]] void ERROR(const char* format, int16_t code, std::initializer_list<SK_ARG> further = {});
// For a message whose arguments do not begin with its code.
[[noreturn]] void ERROR_STATUS(int16_t status, const char* format, std::initializer_list<SK_ARG> args);
// A run whose output (or a further output) is the same file as its input,
// or as each other.
[[noreturn]] void REFUSE_SAME_FILE();

// ---- a run over bytes in memory ------------------------------------------------

// From here to the run's end the input is INPUT and every OWRITE appends to
// OUTPUT, as the file layer would write it in OUT_MODE (a file of lines: each
// write one line of at most 256 bytes, and its CR LF).  ERROR's message goes
// into FAILURE instead of to the console; the run then ends as ever, through
// SK_EXIT.  No file is opened: IFCB and OFCB stay 0.
void USE_MEMORY(std::span<const uint8_t> input, std::vector<uint8_t>& output, std::string& failure);
