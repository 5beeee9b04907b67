// The shared file I/O and the error exit: the input read through one
// 512-byte buffer, the output written in pieces of at most 16,384 bytes,
// console lines, and ERROR, which reports, cleans up and ends the run.
#include "run_io.h"

#include <cstring>
#include <vector>

RUN_STATE RUN;

namespace {

constexpr uint16_t OWRITE_PIECE = 16384;

constexpr const char* WRITE_FAILED = "Error %d,writing to output file";
constexpr const char* SEEK_FAILED = "Error %d seeking input file";

// Formats into a buffer that grows until the whole text fits: a message
// with a long file specification is printed (or kept) whole, never cut.
void PUT_FORMATTED(const char* format, const SK_ARG* items, uint16_t count, std::string* keep = nullptr) {
    char line[80];
    SK_ARGS args{items, count, 0};
    uint16_t n = SK_ATOS(std::span<char>(line, sizeof line), format, args);
    if (n + 1u < sizeof line) {
        if (keep != nullptr) *keep = line;
        else SK_PUTS(line);
        return;
    }
    std::vector<char> big(256);
    for (;;) {
        args.NEXT = 0;
        n = SK_ATOS(std::span<char>(big.data(), big.size()), format, args);
        if (n + 1u < big.size() || big.size() >= 65535) break;
        big.resize(big.size() * 2 > 65535 ? 65535 : big.size() * 2);
    }
    if (keep != nullptr) *keep = big.data();
    else SK_PUTS(big.data());
}

// The outputs' names were never touched: the file layer's exit step removes
// what the run wrote under its temporary names.
[[noreturn]] void FAIL(int16_t status, const char* format, const SK_ARG* items, uint16_t count) {
    if (RUN.IN_MEMORY) PUT_FORMATTED(format, items, count, RUN.MEMORY_FAILURE);
    else if (!RUN.SILENT) PUT_FORMATTED(format, items, count);
    CLOSE_FILES();
    SK_EXIT(status);
}

// A handle written by the run: every byte reaches the file and the close
// succeeds, or the run fails as a failed write does.
void CLOSE_CHECKED(HANDLE* handle) {
    if (*handle == 0) return;
    int16_t r = SK_FLUSH(*handle);
    int16_t c = SK_CLOSE(*handle);
    *handle = 0;
    if (r >= 0) r = c;
    if (r < 0) ERROR(WRITE_FAILED, r);
}

// The next bytes of an input in memory, as a binary file's read gives them.
int16_t READ_MEMORY(uint8_t* buf, uint16_t len) {
    if (RUN.MEMORY_AT >= RUN.MEMORY_IN_SIZE) return SK_ERR_EOF;
    uint32_t left = RUN.MEMORY_IN_SIZE - RUN.MEMORY_AT;
    uint16_t n = left < len ? static_cast<uint16_t>(left) : len;
    std::memcpy(buf, RUN.MEMORY_IN + RUN.MEMORY_AT, n);
    RUN.MEMORY_AT += n;
    return static_cast<int16_t>(n);
}

}  // namespace

// ---- input ------------------------------------------------------------------

void IREAD(void* buf, uint16_t len) {
    // Refills as often as the request needs: any length the input still
    // holds is delivered, only a request past its end fails.
    uint8_t* out = static_cast<uint8_t*>(buf);
    while (len > RUN.BUF_TO_GO) {
        if (RUN.BUF_TO_GO) std::memcpy(out, RUN.BUF_POS, RUN.BUF_TO_GO);
        out += RUN.BUF_TO_GO;
        len = static_cast<uint16_t>(len - RUN.BUF_TO_GO);
        RUN.BUF_POS = RUN.IREAD_BUF;
        RUN.BUF_TO_GO = 0;
        int16_t got =
            RUN.IN_MEMORY ? READ_MEMORY(RUN.IREAD_BUF, IREAD_SIZE) : SK_READ(RUN.IFCB, RUN.IREAD_BUF, IREAD_SIZE);
        if (got == SK_ERR_EOF || got == 0) READ_PAST_END();
        if (got < 0) ERROR("Error %d reading input file", got);
        RUN.BUF_TO_GO = static_cast<uint16_t>(got);
    }
    if (len) std::memcpy(out, RUN.BUF_POS, len);
    RUN.BUF_POS += len;
    RUN.BUF_TO_GO = static_cast<uint16_t>(RUN.BUF_TO_GO - len);
}

void READ_PAST_END() { ERROR("Error read past end of file, or too big buffer", -2); }

uint8_t READ_BYTE_REFILL() {
    uint8_t byte;
    IREAD(&byte, 1);
    return byte;
}

void ISEEKPOS(uint32_t* seekpos) {
    if (RUN.IN_MEMORY) {
        *seekpos = RUN.MEMORY_AT - RUN.BUF_TO_GO;
        return;
    }
    int32_t position = 0;
    int16_t r = SK_SEEK(RUN.IFCB, SK_SEEK_FROM_HERE, &position);
    if (r < 0) ERROR(SEEK_FAILED, r);
    *seekpos = static_cast<uint32_t>(position) - RUN.BUF_TO_GO;
}

void ISETPOS(uint32_t* seekpos) {
    if (RUN.IN_MEMORY) {
        RUN.MEMORY_AT = *seekpos;
        RUN.BUF_POS = RUN.IREAD_BUF;
        RUN.BUF_TO_GO = 0;
        return;
    }
    int32_t position = static_cast<int32_t>(*seekpos);
    int16_t r = SK_SEEK(RUN.IFCB, SK_SEEK_ABSOLUTE, &position);
    if (r < 0) ERROR(SEEK_FAILED, r);
    *seekpos = static_cast<uint32_t>(position);
    RUN.BUF_POS = RUN.IREAD_BUF;
    RUN.BUF_TO_GO = 0;
}

void OPEN_INPUT(uint16_t held) {
    int16_t r = SK_OPEN(&RUN.IFCB, RUN.INFILE, static_cast<uint16_t>(RUN.IN_MODE | held));
    if (r < 0) ERROR("Error %d,opening input file", r);
}

void REOPEN_INPUT() {
    SK_CLOSE(RUN.IFCB);
    RUN.IFCB = 0;
    RUN.BUF_TO_GO = 0;
    OPEN_INPUT();
}

int16_t read_input_line(char* buf, uint16_t len) { return SK_READ(RUN.IFCB, buf, len); }

// ---- output -----------------------------------------------------------------

namespace {

// An output in memory takes what the file layer would write: in a file of
// lines, each write is a line of at most 256 bytes, and its CR LF.
void WRITE_MEMORY(const uint8_t* p, uint16_t len) {
    std::vector<uint8_t>& out = *RUN.MEMORY_OUT;
    if ((RUN.OUT_MODE & SK_OPEN_GROUP) != SK_OPEN_LINES) {
        out.insert(out.end(), p, p + len);
        return;
    }
    if (len > SK_LINE_MAX) ERROR(WRITE_FAILED, SK_ERR_ARGUMENT);
    out.insert(out.end(), p, p + len);
    out.push_back('\r');
    out.push_back('\n');
}

}  // namespace

void OPEN_OUTPUT(uint16_t in_place) {
    int16_t r = SK_OPEN(&RUN.OFCB, RUN.OUTFILE, static_cast<uint16_t>(RUN.OUT_MODE | in_place));
    if (r < 0) ERROR("Error %d,opening output file", r);
}

void OWRITE(const void* buf, uint16_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    if (RUN.IN_MEMORY) {
        WRITE_MEMORY(p, len);
        return;
    }
    while (len > OWRITE_PIECE) {
        int16_t r = SK_WRITE(RUN.OFCB, p, OWRITE_PIECE);
        if (r < 0) ERROR(WRITE_FAILED, r);
        p += OWRITE_PIECE;
        len = static_cast<uint16_t>(len - OWRITE_PIECE);
    }
    int16_t r = SK_WRITE(RUN.OFCB, p, len);
    if (r < 0) ERROR(WRITE_FAILED, r);
}

int16_t open_further_output(char* spec, uint16_t mode) { return SK_OPEN(&RUN.XFCB, spec, mode); }

int16_t write_further(const void* buf, uint16_t len) { return SK_WRITE(RUN.XFCB, buf, len); }

void CLOSE_OUTPUTS() {
    CLOSE_CHECKED(&RUN.OFCB);
    CLOSE_CHECKED(&RUN.XFCB);
}

// ---- messages and the error exit ---------------------------------------------

void CLOSE_FILES() {
    SK_CLOSE(RUN.OFCB);
    SK_CLOSE(RUN.IFCB);
    SK_CLOSE(RUN.XFCB);
    RUN.OFCB = RUN.IFCB = RUN.XFCB = 0;
}

void MESSAGE(const char* format, SK_ARG par) {
    if (RUN.SILENT) return;
    PUT_FORMATTED(format, &par, 1);
}

void ERROR(const char* format, int16_t code, std::initializer_list<SK_ARG> further) {
    std::vector<SK_ARG> items;
    items.reserve(further.size() + 1);
    items.push_back(SK_A16(code));
    items.insert(items.end(), further.begin(), further.end());
    FAIL(code, format, items.data(), static_cast<uint16_t>(items.size()));
}

void ERROR_STATUS(int16_t status, const char* format, std::initializer_list<SK_ARG> args) {
    FAIL(status, format, args.begin(), static_cast<uint16_t>(args.size()));
}

void REFUSE_SAME_FILE() { ERROR("Error, output file is the same as input file", -1); }

// ---- a run over bytes in memory ------------------------------------------------

void USE_MEMORY(std::span<const uint8_t> input, std::vector<uint8_t>& output, std::string& failure) {
    RUN.IN_MEMORY = true;
    RUN.MEMORY_IN = input.data();
    RUN.MEMORY_IN_SIZE = static_cast<uint32_t>(input.size());
    RUN.MEMORY_AT = 0;
    RUN.MEMORY_OUT = &output;
    RUN.MEMORY_FAILURE = &failure;
    RUN.BUF_POS = RUN.IREAD_BUF;
    RUN.BUF_TO_GO = 0;
}
