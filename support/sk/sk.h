// The SK_ support library: records, constants and calls.
//
// Every call that can fail returns a 16-bit signed result: 0 or more is
// success, a negative value is one of the error numbers below.  Buffers are
// passed with their size (a span or a fixed-size array reference) so that no
// call can write past them.
#pragma once

#include "../host/host_results.h"
#include "../sk_base.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>

// ---------------------------------------------------------------------------
// Heap (sk_heap.cpp).  Blocks come from the process's memory; a limit set in
// code (tests only) makes the failure paths reachable.

void* SK_ALLOC(size_t size);       // null when the heap cannot supply it
void SK_FREE(void* block);         // null is ignored
void SK_HEAP_LIMIT(size_t bytes);  // most bytes in use at once; SIZE_MAX: none
size_t SK_HEAP_LIMIT_GET();
size_t SK_HEAP_IN_USE();
void SK_HEAP_RESET();  // frees every block still held (between in-process runs)

// ---------------------------------------------------------------------------
// Character classes, fold and lower-case tables (sk_chars.cpp)
// Code page 850; a character argument of 256 or more belongs to no class.

bool SK_ISWHITE(uint16_t c);  // 09..0D, 20, FF
bool SK_ISLETTER(uint16_t c);
bool SK_ISDIGIT(uint16_t c);
bool SK_ISXDIGIT(uint16_t c);
bool SK_ISPRINT(uint16_t c);
char* SK_SKIPWH(char* text);  // first non-white character, or the NUL
const char* SK_SKIPWH(const char* text);
char* SK_SKIPCH(char* text);  // first white character, or the NUL
const char* SK_SKIPCH(const char* text);

// ---------------------------------------------------------------------------
// Number readers and the flag parser (sk_getflg.cpp)

// On success the text pointer is advanced past what was read.
int16_t SK_STOG(const char** text, uint16_t* value, uint16_t base);
int16_t SK_STOGL(const char** text, uint32_t* value, uint16_t base);
int16_t SK_STOI(const char** text, int16_t* value);

// Argument block of a "*" entry (and of the plain words).
struct SK_GETFLG {
    uint16_t ARGC;  // strings stored (set by the parser)
    uint16_t ARGM;  // most strings the block takes (set by the caller)
    char** ARGP;    // caller's array of ARGM string pointers
};

// One target per entry of the flag specification, in its order.  The kind of
// pointer must fit the entry's type: "!" and "#" a 16-bit word, "$" a 32-bit
// word, "*" an argument block; a mismatch is a malformed specification (-1).
using SK_FLAG_TARGET = std::variant<uint16_t*, int16_t*, uint32_t*, SK_GETFLG*>;

// COMMAND is the NUL-terminated command text and receives the string pool.
int16_t SK_GETFLG(std::span<char> command, const char* spec, std::span<const SK_FLAG_TARGET> targets, SK_GETFLG* plain);

// ---------------------------------------------------------------------------
// Formatted text (sk_format.cpp)
//
// The argument list is a typed sequence consumed in order by the conversions.
// A conversion that finds no argument left, or one of another kind, takes 0
// (or the empty string); nothing is ever read past the list or the format.

struct SK_ARG {
    enum KIND : uint8_t { W16, W32, STR } KIND;
    uint32_t VALUE;    // W16: low 16 bits; W32: all 32 bits
    const char* TEXT;  // STR: NUL-terminated, may be null (empty)
};

constexpr SK_ARG SK_A16(int32_t v) { return {SK_ARG::W16, static_cast<uint32_t>(v) & 0xFFFFu, nullptr}; }
constexpr SK_ARG SK_A32(int64_t v) { return {SK_ARG::W32, static_cast<uint32_t>(v), nullptr}; }
constexpr SK_ARG SK_AS(const char* s) { return {SK_ARG::STR, 0, s}; }

// The cursor of an argument list: the conversions take ITEM[NEXT] onward.
struct SK_ARGS {
    const SK_ARG* ITEM;
    uint16_t COUNT;
    uint16_t NEXT;
};

inline SK_ARGS SK_ARGLIST(std::initializer_list<SK_ARG> list) {
    return {list.begin(), static_cast<uint16_t>(list.size()), 0};
}

// Writes at most dst.size() bytes, no terminator; returns the bytes written.
uint16_t SK_ATOB(std::span<char> dst, const char* format, SK_ARGS& args);
// As SK_ATOB, then a 0 byte (the text is cut to dst.size() - 1 bytes).
uint16_t SK_ATOS(std::span<char> dst, const char* format, SK_ARGS& args);
uint16_t SK_ATOS(std::span<char> dst, const char* format, std::initializer_list<SK_ARG> args);

int16_t SK_BLOC(const void* buffer, uint16_t length, uint16_t value);

// Number text, most significant digit first, no terminator; cut to the buffer.
uint16_t SK_GTOB(std::span<char> buf, uint16_t value, uint16_t base);
uint16_t SK_GLTOB(std::span<char> buf, uint32_t value, uint16_t base);
uint16_t SK_ITOB(std::span<char> buf, int16_t value);
uint16_t SK_LTOB(std::span<char> buf, int32_t value);

inline constexpr uint16_t SK_JUST_LEFT = 0;
inline constexpr uint16_t SK_JUST_RIGHT = 1;
inline constexpr uint16_t SK_JUST_CENTRE = 2;
// Places TEXT in a field of WIDTH (-1: its own length) at the start of DST;
// returns the index just past the field (cut where DST ends).
uint16_t SK_JTOB(std::span<char> dst, int16_t width, const char* text, uint16_t length, uint16_t justification,
                 char fill);

// ---------------------------------------------------------------------------
// File specifications (sk_fparse.cpp)

// The lengths of the completed specification's components; a path taken
// from the working directory may be longer than a byte counts.
struct SK_FPARSE {
    uint16_t SYSTEM;  // always 5
    uint16_t DEVICE;
    uint16_t PATH;
    uint16_t NAME;
    uint16_t EXT;
    uint8_t FLAGS;  // 1: wildcard in name or extension, 2: in name, 4: in extension
};

// OUT may be SPEC's own buffer.  RELATED and RESULT may be null.
int16_t SK_FPARSE(const char* spec, const char* related, SK_SPEC& out, struct SK_FPARSE* result);
int16_t SK_DEFDEV(SK_SPEC& buf, uint16_t mode);  // mode 8: "C:"
int16_t SK_DEFDIR(SK_SPEC& buf, uint16_t mode);  // mode 8: "\" or "\DIR\SUB\"

// ---------------------------------------------------------------------------
// Console output and program exit (sk_exit.cpp)

int16_t SK_PUTS(const char* text);  // the text and CR LF, one write to standard output

struct SK_EXIT_ACTION {
    SK_EXIT_ACTION* NEXT;
    void (*ACTION)();
};
void SK_ONEXIT(SK_EXIT_ACTION* record, void (*action)());
[[noreturn]] void SK_EXIT(int16_t status);
[[noreturn]] void SK_PANIC(uint16_t code);
void SK_EXIT_RESET();  // forgets every registered action (between in-process runs)

// ---------------------------------------------------------------------------
// Command tail (host layer): a blank and the arguments joined by blanks, every
// "/" turned into "\".  A tail over 127 characters prints "Command line too
// long" and ends the run with status 255.

void SK_GETCOM(char (&buffer)[128]);

// ---------------------------------------------------------------------------
// Files (sk_file.cpp, the binary file driver sk_binfile.cpp) and text lines
// (sk_lines.cpp)

// A reference to an open file; 0 is the null handle.  A handle is checked on
// every request, so one that was closed is caught, never followed.
using HANDLE = uint32_t;

// Request record and I/O objects.  Every object begins with SK_IOOBJ.
struct SK_IOOBJ;
struct SK_IOREQ {
    uint16_t CODE;
    int16_t* STATUS;
    void* ARG1;
    void* ARG2;
};
using SK_IOHANDLER = void (*)(SK_IOOBJ* self, SK_IOREQ* request);
struct SK_IOOBJ {
    SK_IOOBJ* LINK;  // bottom object: the top layer; a layer: the object below
    SK_IOHANDLER HANDLER;
};

inline constexpr uint16_t SK_IO_READ = 1;
inline constexpr uint16_t SK_IO_WRITE = 2;
inline constexpr uint16_t SK_IO_CLOSE = 3;
inline constexpr uint16_t SK_IO_NOP = 4;
inline constexpr uint16_t SK_IO_PUSH = 5;
inline constexpr uint16_t SK_IO_POP = 6;
inline constexpr uint16_t SK_IO_FLUSH = 9;
inline constexpr uint16_t SK_IO_SEEK = 10;
inline constexpr uint16_t SK_IO_SETSIZE = 11;

struct SK_DENT {
    SK_DENT* NEXT;
    char NAME[4];
    void (*INSTALL)();
    void (*REMOVE)();
    int16_t (*OPEN)(HANDLE* handle, char* name, uint16_t mode);
};

extern SK_DENT SK_FILE;   // "FIL", the chain of all five drivers
extern SK_DENT SK_SFILE;  // "BFL"
extern SK_DENT SK_DFILE;  // "DFL"
extern SK_DENT SK_VOL;    // "VFL"
extern SK_DENT SK_NODE;   // "NFL"

struct SK_FINFO_REC {
    bool IS_DIR;
    bool READ_ONLY;
    uint32_t LENGTH;
    bool IS_LINK;      // a symbolic link: the fields above tell the file it leads to
    bool KEPT_BY_DIR;  // its directory keeps this user from removing or replacing
                       // the file (sticky, and neither is the user's)
};

// The open mode word: a kind in bits 0 to 3, a group in bits 4 to 7, then
// the access bits.
inline constexpr uint16_t SK_OPEN_EXISTING = 0x000;  // kind 0: an existing file, at its start
inline constexpr uint16_t SK_OPEN_NEW = 0x001;       // kind 1: created; refused when the name exists
inline constexpr uint16_t SK_OPEN_TRUNCATE = 0x002;  // kind 2: created or replaced, put in place by SK_COMMIT
inline constexpr uint16_t SK_OPEN_AT_END = 0x003;    // kind 3: an existing file, at its end
inline constexpr uint16_t SK_OPEN_UNIQUE = 0x004;    // kind 4: created under a unique name
inline constexpr uint16_t SK_OPEN_LINES = 0x020;     // group 0x20: a file of text lines
inline constexpr uint16_t SK_OPEN_WRITE = 0x100;     // write access
inline constexpr uint16_t SK_OPEN_READ = 0x200;      // read access: accepted, reading needs no bit
inline constexpr uint16_t SK_OPEN_SHARED = 0x400;    // others may use the file while it is open
// Two bits of a run that puts its result in place of its input.
// SK_OPEN_HELD on the input's open (kind 0, read only) holds the input:
// other runs that hold it wait, from its open to SK_COMMIT.  SK_OPEN_IN_PLACE
// on the output's open (kind 2) makes the output the result that SK_COMMIT
// puts in place of the held input (of the file its name leads to), with
// that file's permission bits; the output's own name is checked as its open
// would check it, and no file of that name is made.
inline constexpr uint16_t SK_OPEN_HELD = 0x0800;
inline constexpr uint16_t SK_OPEN_IN_PLACE = 0x1000;

// The mode words the program passes.
inline constexpr uint16_t SK_MODE_BINARY_READ = SK_OPEN_READ | SK_OPEN_EXISTING;
inline constexpr uint16_t SK_MODE_BINARY_WRITE = SK_OPEN_WRITE | SK_OPEN_TRUNCATE;
inline constexpr uint16_t SK_MODE_LINES_READ = SK_OPEN_LINES | SK_OPEN_EXISTING;
inline constexpr uint16_t SK_MODE_LINES_WRITE = SK_OPEN_WRITE | SK_OPEN_LINES | SK_OPEN_TRUNCATE;
static_assert(SK_MODE_BINARY_READ == 512 && SK_MODE_BINARY_WRITE == 258 && SK_MODE_LINES_READ == 32 &&
              SK_MODE_LINES_WRITE == 290);

// Seek modes: where SK_SEEK's position counts from.
inline constexpr uint16_t SK_SEEK_ABSOLUTE = 1;   // the start of the file
inline constexpr uint16_t SK_SEEK_FROM_END = 2;   // its end
inline constexpr uint16_t SK_SEEK_FROM_HERE = 3;  // the current position; 0 reports it

// Outputs are put in place whole.  A create-or-truncate open (kind 2) of a
// name that leads to a regular file, or to no file yet, writes under a
// temporary name of its own beside that file (a symbolic link is followed
// and stays); the name is untouched until SK_COMMIT puts every such output
// onto its name in one step, in the order they were opened, once they are
// closed, all of them or none.  What is not committed when the run ends is
// removed (the "BFL" driver's REMOVE step, and a run ended by SIGINT, SIGTERM
// or SIGHUP).  A device or a pipe is written directly.  0, or the number of
// the failure, as for a rename, with FAILED (where given) the place of the
// output it concerns in the order of their opening.
int16_t SK_COMMIT(uint16_t* failed = nullptr);

int16_t SK_INST(std::initializer_list<SK_DENT*> chains);
// NAME must have room for a full specification: kind 4 writes the unique name back.
int16_t SK_OPEN(HANDLE* handle, char* name, uint16_t mode);
int16_t SK_READ(HANDLE handle, void* buffer, uint16_t count);
int16_t SK_WRITE(HANDLE handle, const void* buffer, uint16_t count);
int16_t SK_SEEK(HANDLE handle, uint16_t mode, int32_t* position);
int16_t SK_FLUSH(HANDLE handle);  // request 9: every gathered byte to the file
int16_t SK_CLOSE(HANDLE handle);
int16_t SK_DELETE(const char* name);
int16_t SK_RENAME(const char* old_name, const char* new_name);
int16_t SK_IOW(HANDLE handle, uint16_t code, void* arg1, void* arg2);
int16_t SK_IOALLOC(SK_IOOBJ** object, uint16_t size, SK_IOHANDLER handler);
void SK_IOROOT(SK_IOOBJ* self, SK_IOREQ* request);
SK_DENT* SK_DEVFND(const char* name, SK_DENT** preceding);
int16_t SK_FINFO(const char* name, SK_FINFO_REC* info);

// Host questions the driver asks about names (parsed specifications).
// 1 when both name the same host file (the same entry, or the same mapped
// path when neither exists yet), 0 when not, negative on a mapping error.
int16_t SK_SAMEFILE(const char* name_a, const char* name_b);

// A name as the host finds it (SK_FILE_ID, host_results.h), so that one
// name is compared with many without being looked up again for each
// (SK_SAMEFILE in two steps).
// The name mapped to its host path; 0, or negative on a mapping error.
int16_t SK_IDENTIFY(const char* name, SK_FILE_ID* id);
// As SK_IDENTIFY, for a name that SK_FPARSE has just completed (into PARSED,
// with REC), which a second parse would give back as it stands.
int16_t SK_IDENTIFY_PARSED(const char* parsed, const struct SK_FPARSE& rec, SK_FILE_ID* id);
// 1 when both are the same host file, 0 when not, as SK_SAMEFILE tells.
int16_t SK_SAME_ID(SK_FILE_ID& a, SK_FILE_ID& b);

// 1 when the name exists and is not a regular file (a link to no file
// included), 0 otherwise.
int16_t SK_NOTREGULAR(const char* name);

void SK_FILE_RESET();  // closes every open handle, forgets installed drivers

// ---------------------------------------------------------------------------
// Start-up (sk_exit.cpp): the memory check, then MAIN_FN; its result is the
// exit status.  SK_START is the program's: the process keeps its working
// directory from the first time it is asked for, and a run ended by SIGINT,
// SIGTERM or SIGHUP removes its outputs' temporaries, then ends by that
// signal.  SK_RUN does the same inside the calling process (tests, fuzzers),
// signals apart: the working directory is asked for anew each time (tests
// move between directories), the end of the run returns its status instead
// of ending the process, and every file and heap block the run still held is
// given back.

[[noreturn]] void SK_START(int argc, char** argv, int (*main_fn)());
int SK_RUN(int argc, char** argv, int (*main_fn)());
