// File specifications: completing a name as typed into a full specification
// LOC::D:\PATH\NAME.EXT from a related specification and the current drive
// and directory.
//
// The length limits and printable checks are for what a user typed: the
// components of a specification that has no system part.  Components of a
// complete specification, and the working directory, are folded like the
// others but held to no limit; the completed specification as a whole must
// still fit its buffer, which holds a host path of the longest kind.
#include "../host/host.h"
#include "sk.h"

#include <cstring>

namespace {

constexpr size_t SYSTEM_LENGTH = 5;  // "LOC::"
constexpr size_t MOST_DEVICE = 2;
constexpr size_t MOST_PATH = 64;
constexpr size_t MOST_NAME = 8;
constexpr size_t MOST_EXT = 4;

struct PIECE {
    const char* TEXT;
    size_t LENGTH;
};

struct PARTS {
    PIECE DEVICE, PATH, NAME, EXT;
};

bool HAS_SYSTEM(const char* text) {
    // At least five characters, the fourth and fifth both ":".
    return text[0] != '\0' && text[1] != '\0' && text[2] != '\0' && text[3] == ':' && text[4] == ':';
}

bool IS_LOC(const char* text) {
    return SK_TOFOLD(static_cast<uint8_t>(text[0])) == 'L' && SK_TOFOLD(static_cast<uint8_t>(text[1])) == 'O' &&
           SK_TOFOLD(static_cast<uint8_t>(text[2])) == 'C';
}

bool FITS(PIECE piece, size_t most) {
    if (piece.LENGTH > most) return false;
    for (size_t i = 0; i < piece.LENGTH; ++i) {
        if (!SK_ISPRINT(static_cast<uint8_t>(piece.TEXT[i]))) return false;
    }
    return true;
}

// Splits TEXT (its system part already taken off) into its components;
// TYPED components are held to the limits.
int16_t SPLIT(const char* text, bool typed, PARTS& parts) {
    parts = PARTS{{text, 0}, {text, 0}, {text, 0}, {text, 0}};
    size_t length = std::strlen(text);
    if (length == 0) return 0;

    const char* colon = std::strchr(text, ':');
    const char* rest = text;
    if (colon != nullptr) {
        parts.DEVICE = {text, static_cast<size_t>(colon - text) + 1};
        rest = colon + 1;
    }
    const char* end = text + length;
    const char* last_backslash = std::strrchr(rest, '\\');
    const char* name = last_backslash != nullptr ? last_backslash + 1 : rest;
    parts.PATH = {rest, static_cast<size_t>(name - rest)};
    const char* dot = std::strrchr(name, '.');
    const char* name_end = dot != nullptr ? dot : end;
    parts.EXT = {name_end, static_cast<size_t>(end - name_end)};
    parts.NAME = {name, static_cast<size_t>(name_end - name)};

    if (!typed) return 0;
    if (!FITS(parts.DEVICE, MOST_DEVICE)) return SK_ERR_BADDEVICE;
    if (!FITS(parts.EXT, MOST_EXT)) return SK_ERR_BADNAME;
    if (!FITS(parts.NAME, MOST_NAME)) return SK_ERR_BADNAME;
    if (!FITS(parts.PATH, MOST_PATH)) return SK_ERR_BADPATH;
    return 0;
}

PIECE CHOOSE(PIECE a, PIECE b, PIECE c) { return a.LENGTH > 0 ? a : b.LENGTH > 0 ? b : c; }

bool HAS_WILDCARD(PIECE piece) {
    auto length = static_cast<uint16_t>(piece.LENGTH);
    return SK_BLOC(piece.TEXT, length, '*') != -1 || SK_BLOC(piece.TEXT, length, '?') != -1;
}

// The completed specification, built apart from OUT so that OUT may be the
// buffer that holds the typed text.
struct BUILD {
    char TEXT[SK_SPEC_SIZE];
    size_t LENGTH;
    bool FULL;
};

void APPEND(BUILD& b, const char* text, size_t length, bool fold) {
    for (size_t i = 0; i < length; ++i) {
        if (b.LENGTH + 1 >= SK_SPEC_SIZE) {
            b.FULL = true;
            return;
        }
        auto c = static_cast<uint8_t>(text[i]);
        b.TEXT[b.LENGTH++] = static_cast<char>(fold ? SK_TOFOLD(c) : c);
    }
}

}  // namespace

int16_t SK_DEFDEV(SK_SPEC& buf, uint16_t mode) {
    // The current drive is always C:.  Making a drive current is not offered.
    if (mode == 7) return SK_ERR_NOTSUPPORTED;
    if (mode != 8) return SK_ERR_ARGUMENT;
    std::memcpy(buf, "C:", 3);
    return 0;
}

int16_t SK_DEFDIR(SK_SPEC& buf, uint16_t mode) {
    // The working directory as the host gives it, not folded.
    if (mode == 7) return SK_ERR_NOTSUPPORTED;
    if (mode != 8) return SK_ERR_ARGUMENT;
    return HOST_CWD_DOS(buf, sizeof buf);
}

int16_t SK_FPARSE(const char* spec, const char* related, SK_SPEC& out, struct SK_FPARSE* result) {
    if (spec == nullptr) spec = "";
    if (related == nullptr) related = "";

    const bool spec_system = HAS_SYSTEM(spec);
    if (spec_system && !IS_LOC(spec)) return SK_ERR_NODE;
    const bool related_system = HAS_SYSTEM(related);
    if (related_system && !IS_LOC(related)) return SK_ERR_NODE;

    PARTS typed{};
    PARTS other{};
    int16_t r = SPLIT(spec + (spec_system ? SYSTEM_LENGTH : 0), !spec_system, typed);
    if (r < 0) return r;
    r = SPLIT(related + (related_system ? SYSTEM_LENGTH : 0), !related_system, other);
    if (r < 0) return r;

    SK_SPEC device;
    SK_SPEC directory;
    r = SK_DEFDEV(device, 8);
    if (r < 0) return r;
    r = SK_DEFDIR(directory, 8);
    if (r < 0) return r;

    // The system part is copied as it stands; every component is folded.
    BUILD b{};
    const char* system = spec_system ? spec : related_system ? related : "LOC::";
    APPEND(b, system, SYSTEM_LENGTH, false);
    const PIECE parts[4] = {
        CHOOSE(typed.DEVICE, other.DEVICE, {device, std::strlen(device)}),
        CHOOSE(typed.PATH, other.PATH, {directory, std::strlen(directory)}),
        CHOOSE(typed.NAME, other.NAME, {"", 0}),
        CHOOSE(typed.EXT, other.EXT, {"", 0}),
    };
    for (const PIECE& piece : parts) APPEND(b, piece.TEXT, piece.LENGTH, true);
    if (b.FULL) return SK_ERR_BADPATH;
    b.TEXT[b.LENGTH] = '\0';

    // The wildcard test reads the chosen pieces, which may lie in OUT: it
    // comes before OUT is written.
    const bool name_wild = HAS_WILDCARD(parts[2]);
    const bool ext_wild = HAS_WILDCARD(parts[3]);
    std::memcpy(out, b.TEXT, b.LENGTH + 1);
    if (result != nullptr) {
        result->SYSTEM = static_cast<uint16_t>(SYSTEM_LENGTH);
        result->DEVICE = static_cast<uint16_t>(parts[0].LENGTH);
        result->PATH = static_cast<uint16_t>(parts[1].LENGTH);
        result->NAME = static_cast<uint16_t>(parts[2].LENGTH);
        result->EXT = static_cast<uint16_t>(parts[3].LENGTH);
        result->FLAGS =
            static_cast<uint8_t>((name_wild || ext_wild ? 1 : 0) | (name_wild ? 2 : 0) | (ext_wild ? 4 : 0));
    }
    return 0;
}
