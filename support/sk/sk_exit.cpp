// Console output, the end of a run and the unrecoverable stop.
#include "../host/host.h"
#include "sk.h"

#include <cstring>

namespace {
SK_EXIT_ACTION* FIRST = nullptr;
SK_EXIT_ACTION* LAST = nullptr;
}  // namespace

int16_t SK_PUTS(const char* text) {
    // The text and its CR LF go out in one write.  The program's texts are
    // short, but a longer one is written whole, never cut.
    size_t length = std::strlen(text);
    char small[258];
    char* line = length + 2 <= sizeof small ? small : static_cast<char*>(SK_ALLOC(length + 2));
    if (line == nullptr) {
        int16_t r = HOST_STDOUT(text, length);
        return r < 0 ? r : HOST_STDOUT("\r\n", 2);
    }
    std::memcpy(line, text, length);
    line[length] = '\r';
    line[length + 1] = '\n';
    int16_t r = HOST_STDOUT(line, length + 2);
    if (line != small) SK_FREE(line);
    return r;
}

void SK_ONEXIT(SK_EXIT_ACTION* record, void (*action)()) {
    record->NEXT = nullptr;
    record->ACTION = action;
    if (LAST) LAST->NEXT = record;
    else FIRST = record;
    LAST = record;
}

void SK_EXIT(int16_t status) {
    // Each action runs once, in the order of registration, even if an action
    // itself ends the run again.
    while (FIRST) {
        SK_EXIT_ACTION* action = FIRST;
        FIRST = action->NEXT;
        if (FIRST == nullptr) LAST = nullptr;
        action->ACTION();
    }
    HOST_EXIT(static_cast<uint16_t>(status) & 0xFF);
}

void SK_EXIT_RESET() { FIRST = LAST = nullptr; }

void SK_PANIC(uint16_t code) {
    // CR LF, the prefix, code >> 10 and code & 0x3FF in hexadecimal; no line end.
    char text[64] = "\r\nSKLIB UNRECOVERABLE ERROR ";
    size_t n = std::strlen(text);
    n += SK_GTOB(std::span<char>(text + n, sizeof text - n), static_cast<uint16_t>(code >> 10), 16);
    text[n++] = ' ';
    n += SK_GTOB(std::span<char>(text + n, sizeof text - n), static_cast<uint16_t>(code & 0x3FF), 16);
    HOST_STDOUT(text, n);
    SK_EXIT(1);
}

namespace {

// The run itself, as SK_START and SK_RUN both make it.
[[noreturn]] void RUN(int argc, char** argv, int (*main_fn)()) {
    HOST_SET_ARGS(argc, argv);
    if (SK_HEAP_LIMIT_GET() < 4096) {
        HOST_STDOUT("\r\nINSUFFICIENT MEMORY\r\n", 23);
        SK_EXIT(1);
    }
    SK_EXIT(static_cast<int16_t>(main_fn()));
}

}  // namespace

void SK_START(int argc, char** argv, int (*main_fn)()) {
    // Nothing in the program changes the working directory, so it is asked
    // for once and kept; every name's look-up would otherwise ask anew.
    HOST_HOLD_CWD();
    HOST_CATCH_SIGNALS();
    RUN(argc, argv, main_fn);
}

int SK_RUN(int argc, char** argv, int (*main_fn)()) {
    SK_EXIT_RESET();
    HOST_TRAP_EXIT(true);
    int status = 0;
    try {
        RUN(argc, argv, main_fn);
    } catch (const HOST_EXIT_TRAPPED& end) {
        status = end.STATUS;
    }
    HOST_TRAP_EXIT(false);
    SK_FILE_RESET();
    HOST_FILES_RESET();
    SK_EXIT_RESET();
    SK_HEAP_RESET();
    return status;
}
