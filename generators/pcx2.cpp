// PCX2: the generators' text output, in lines, and the font header.
#include "pcx2.h"

#include <cstring>
#include <vector>

namespace {

// The pending text: what has been formatted but not yet ended by a newline.
struct PCX2_STATE {
    char BUF[PCX2_BUF_SIZE] = {};
    uint16_t PB = 0;
};

PCX2_STATE STATE;

// Writes every completed line of the pending text, the newly added text
// beginning at FROM (the text before it holds no newline).
void WRITE_LINES(uint16_t from) {
    for (;;) {
        int16_t at = SK_BLOC(STATE.BUF + from, static_cast<uint16_t>(STATE.PB - from), '\n');
        if (at < 0) break;
        uint16_t len = static_cast<uint16_t>(from + at);
        OWRITE(STATE.BUF, len);
        uint16_t rest = static_cast<uint16_t>(STATE.PB - len - 1);
        std::memmove(STATE.BUF, STATE.BUF + len + 1, rest);
        STATE.PB = rest;
        from = 0;
    }
    // A full buffer without a newline goes out as one piece.
    if (STATE.PB == PCX2_BUF_SIZE) {
        OWRITE(STATE.BUF, STATE.PB);
        STATE.PB = 0;
    }
}

// Takes TEXT behind the pending text, as much as the buffer holds at a time.
void TAKE_TEXT(const char* text, size_t len) {
    while (len > 0) {
        size_t room = PCX2_BUF_SIZE - STATE.PB;
        size_t part = len < room ? len : room;
        std::memcpy(STATE.BUF + STATE.PB, text, part);
        uint16_t from = STATE.PB;
        STATE.PB = static_cast<uint16_t>(STATE.PB + part);
        text += part;
        len -= part;
        WRITE_LINES(from);
    }
}

}  // namespace

void WRITE_FORMATTED(const char* format, std::initializer_list<SK_ARG> args) {
    // Between calls the pending text leaves at least one byte free.
    uint16_t room = static_cast<uint16_t>(PCX2_BUF_SIZE - STATE.PB);
    SK_ARGS cursor = SK_ARGLIST(args);
    uint16_t n = SK_ATOB({STATE.BUF + STATE.PB, room}, format, cursor);
    if (n < room) {
        uint16_t from = STATE.PB;
        STATE.PB = static_cast<uint16_t>(STATE.PB + n);
        WRITE_LINES(from);
        return;
    }
    // The text filled the free room and may have been cut: format it again,
    // whole, apart from the pending text and take it in pieces.
    std::vector<char> text(65535);
    SK_ARGS again = SK_ARGLIST(args);
    uint16_t whole = SK_ATOB({text.data(), text.size()}, format, again);
    TAKE_TEXT(text.data(), whole);
}

void WRITE_TEXT(const char* text, uint16_t len) {
    // Line by line: a newline ends the pending text and the text before it
    // as one line, written from where it stands when nothing is pending.
    // Whatever would fill the buffer without a newline is taken piece by
    // piece as every other text is.
    while (len != 0) {
        const auto* end = static_cast<const char*>(std::memchr(text, '\n', len));
        uint16_t seg = static_cast<uint16_t>(end != nullptr ? end - text : len);
        if (STATE.PB + seg >= PCX2_BUF_SIZE) break;
        if (end == nullptr) {
            std::memcpy(STATE.BUF + STATE.PB, text, seg);
            STATE.PB = static_cast<uint16_t>(STATE.PB + seg);
            return;
        }
        if (STATE.PB == 0) {
            OWRITE(text, seg);
        } else {
            std::memcpy(STATE.BUF + STATE.PB, text, seg);
            OWRITE(STATE.BUF, static_cast<uint16_t>(STATE.PB + seg));
            STATE.PB = 0;
        }
        text += seg + 1;
        len = static_cast<uint16_t>(len - seg - 1);
    }
    if (len != 0) TAKE_TEXT(text, len);
}

void WRITE_FSC_HEAD(uint16_t height) {
    WRITE_FORMATTED("*name %s\n*descent 0\n*height %d\n*char 32\n\n", {SK_AS(RUN.IN_NAME), SK_A16(height)});
}

void RESET_PCX2() { STATE = {}; }
