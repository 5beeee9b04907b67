// PCX2: shared PCX access and text output of the generators.
#include "pcx2.h"

#include <cstring>
#include <vector>

namespace {

// The pending text: what has been formatted but not yet ended by a newline.
char BUF[PCX2_BUF_SIZE];
uint16_t PB = 0;

// Writes every completed line of the pending text, the newly added text
// beginning at FROM (the text before it holds no newline).
void WRITE_LINES(uint16_t from) {
    for (;;) {
        int16_t at = SK_BLOC(BUF + from, static_cast<uint16_t>(PB - from), '\n');
        if (at < 0) break;
        uint16_t len = static_cast<uint16_t>(from + at);
        OWRITE(BUF, len);
        uint16_t rest = static_cast<uint16_t>(PB - len - 1);
        std::memmove(BUF, BUF + len + 1, rest);
        PB = rest;
        from = 0;
    }
    // A full buffer without a newline goes out as one piece.
    if (PB == PCX2_BUF_SIZE) {
        OWRITE(BUF, PB);
        PB = 0;
    }
}

// Takes TEXT behind the pending text, as much as the buffer holds at a time.
void TAKE_TEXT(const char* text, size_t len) {
    while (len > 0) {
        size_t room = PCX2_BUF_SIZE - PB;
        size_t part = len < room ? len : room;
        std::memcpy(BUF + PB, text, part);
        uint16_t from = PB;
        PB = static_cast<uint16_t>(PB + part);
        text += part;
        len -= part;
        WRITE_LINES(from);
    }
}

}  // namespace

void WRITE_FORMATTED(const char* format, std::initializer_list<SK_ARG> args) {
    // Between calls the pending text leaves at least one byte free.
    uint16_t room = static_cast<uint16_t>(PCX2_BUF_SIZE - PB);
    SK_ARGS cursor = SK_ARGLIST(args);
    uint16_t n = SK_ATOB({BUF + PB, room}, format, cursor);
    if (n < room) {
        uint16_t from = PB;
        PB = static_cast<uint16_t>(PB + n);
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
        if (PB + seg >= PCX2_BUF_SIZE) break;
        if (end == nullptr) {
            std::memcpy(BUF + PB, text, seg);
            PB = static_cast<uint16_t>(PB + seg);
            return;
        }
        if (PB == 0) {
            OWRITE(text, seg);
        } else {
            std::memcpy(BUF + PB, text, seg);
            OWRITE(BUF, static_cast<uint16_t>(PB + seg));
            PB = 0;
        }
        text += seg + 1;
        len = static_cast<uint16_t>(len - seg - 1);
    }
    if (len != 0) TAKE_TEXT(text, len);
}

void WRITE_FSC_HEAD(uint16_t height) {
    WRITE_FORMATTED("*name %s\n*descent 0\n*height %d\n*char 32\n\n", {SK_AS(RUN.IN_NAME), SK_A16(height)});
}

void RESET_PCX2() { PB = 0; }
