// The line layer: a file of text lines on top of a binary file.  A write is
// one line with CR LF appended; a read delivers one line without its end.
#include "sk.h"
#include "sk_io.h"

#include <cstring>

namespace {

constexpr uint16_t LINE_MAX = SK_LINE_MAX;
constexpr uint16_t READ_AHEAD = 1024;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CTRL_Z = 0x1A;

struct SK_LINES {
    SK_IOOBJ IO;          // LINK: the binary file object below
    uint32_t POSITION;    // offset of the next byte read or written
    uint32_t LINE_START;  // offset at which the last line began
    uint8_t* NEXT;        // next unread byte of BUFFER
    uint8_t* END;         // end of the bytes read ahead
    uint8_t BUFFER[READ_AHEAD];
};

void PASS_DOWN(SK_LINES* lines, SK_IOREQ* request) {
    SK_IOOBJ* below = lines->IO.LINK;
    below->HANDLER(below, request);
}

// Reads the next block into the read-ahead; 0 or the failure of the read.
int16_t REFILL(SK_LINES* lines) {
    int16_t status = 0;
    uint16_t count = READ_AHEAD;
    SK_IOREQ request{SK_IO_READ, &status, lines->BUFFER, &count};
    PASS_DOWN(lines, &request);
    if (status < 0) return status;
    // A file that shrank under the reader delivers nothing: its end.
    if (count == 0) return SK_ERR_EOF;
    lines->NEXT = lines->BUFFER;
    lines->END = lines->BUFFER + count;
    return 0;
}

void LINE_WRITE(SK_LINES* lines, SK_IOREQ* request) {
    uint16_t count = *static_cast<uint16_t*>(request->ARG2);
    // Compared unsigned: a count of 32768 or more is no short line.
    if (count > LINE_MAX) {
        *request->STATUS = SK_ERR_ARGUMENT;
        return;
    }
    // The line and its end go down as one write.
    uint8_t line[LINE_MAX + 2];
    if (count) std::memcpy(line, request->ARG1, count);
    line[count] = CR;
    line[count + 1] = LF;
    uint16_t total = static_cast<uint16_t>(count + 2);
    SK_IOREQ below{SK_IO_WRITE, request->STATUS, line, &total};
    PASS_DOWN(lines, &below);
    lines->LINE_START = lines->POSITION;
    lines->POSITION += count + 2u;
}

void LINE_READ(SK_LINES* lines, SK_IOREQ* request) {
    auto* out = static_cast<uint8_t*>(request->ARG1);
    auto* count = static_cast<uint16_t*>(request->ARG2);
    uint16_t room = *count < LINE_MAX ? *count : LINE_MAX;
    uint16_t stored = 0;
    int16_t result = 0;
    lines->LINE_START = lines->POSITION;
    for (;;) {
        if (lines->NEXT == lines->END) {
            int16_t r = REFILL(lines);
            if (r < 0) {
                *request->STATUS = r;
                return;
            }
        }
        uint8_t c = *lines->NEXT++;
        ++lines->POSITION;
        if (c == CTRL_Z && stored > 0) break;
        bool line_end = c == CR || c == LF;
        if (lines->NEXT == lines->END) {
            int16_t r = REFILL(lines);
            if (r == SK_ERR_EOF) {
                // The last byte of the file.  A line without its end is
                // still a line; a lone end-of-file mark is none.
                if (line_end) break;
                if (c == CTRL_Z && stored == 0 && result == 0) {
                    *request->STATUS = SK_ERR_EOF;
                    return;
                }
                if (stored < room) out[stored++] = c;
                else result = SK_ERR_TOOLONG;
                break;
            }
            if (r < 0) {
                *request->STATUS = r;
                return;
            }
        }
        if (line_end) {
            uint8_t other = c == CR ? LF : CR;
            if (lines->NEXT != lines->END && *lines->NEXT == other) {
                ++lines->NEXT;
                ++lines->POSITION;
            }
            break;
        }
        if (stored < room) out[stored++] = c;
        else result = SK_ERR_TOOLONG;
    }
    *count = stored;
    *request->STATUS = result;
}

void LINE_HANDLER(SK_IOOBJ* self, SK_IOREQ* request) {
    auto* lines = reinterpret_cast<SK_LINES*>(self);
    switch (request->CODE) {
    case SK_IO_READ: LINE_READ(lines, request); return;
    case SK_IO_WRITE: LINE_WRITE(lines, request); return;
    case SK_IO_CLOSE: {
        // The file below is closed and the layer freed whatever it reports;
        // its failure is passed on, so that a checked close of a text
        // output sees it.
        int16_t closed = 0;
        SK_IOREQ below{SK_IO_CLOSE, &closed, nullptr, nullptr};
        PASS_DOWN(lines, &below);
        SK_IOROOT(self, request);  // frees the layer
        *request->STATUS = closed < 0 ? closed : 0;
        return;
    }
    default: PASS_DOWN(lines, request); return;
    }
}

}  // namespace

int16_t SK_LINES_PUSH(HANDLE* handle) {
    SK_IOOBJ* object = nullptr;
    if (SK_IOALLOC(&object, sizeof(SK_LINES), LINE_HANDLER) < 0) {
        SK_CLOSE(*handle);
        *handle = 0;
        return SK_ERR_NOMEMORY;
    }
    auto* lines = reinterpret_cast<SK_LINES*>(object);
    int32_t position = 0;
    SK_SEEK(*handle, SK_SEEK_FROM_HERE, &position);  // where the file was opened: 0, or its end
    lines->POSITION = static_cast<uint32_t>(position);
    lines->LINE_START = 0;
    lines->NEXT = lines->END = lines->BUFFER;
    SK_IOW(*handle, SK_IO_PUSH, object, nullptr);
    return 0;
}
