// Test helpers: a fresh scratch directory per test, files in and out of it,
// and the built program run as a process in that directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using BYTES = std::vector<uint8_t>;

struct RUN_RESULT {
    int STATUS;          // exit status, or 128 + signal number when killed
    std::string STDOUT;  // everything the run wrote to standard output
    std::string STDERR;  // what it wrote to standard error, where that was kept
};

// A directory under the system's temporary folder, removed with its contents
// when the object goes.
struct SCRATCH {
    std::string DIR;
    SCRATCH();
    ~SCRATCH();
    SCRATCH(const SCRATCH&) = delete;
    SCRATCH& operator=(const SCRATCH&) = delete;

    std::string PATH(const std::string& name) const;  // DIR + "/" + name
    void WRITE(const std::string& name, const BYTES& bytes) const;
    void WRITE_TEXT(const std::string& name, const std::string& text) const;
    BYTES READ(const std::string& name) const;  // fails the test when missing
    std::string READ_TEXT(const std::string& name) const;
    bool EXISTS(const std::string& name) const;
    std::vector<std::string> LIST() const;  // entry names, sorted
    void MKDIR(const std::string& name) const;
};

// Waits (a few milliseconds at most) until the clock the host stamps changes
// with has passed DIR's stamps: a listing of DIR read from then on is one the
// host layer relies on, on every file system.
void SETTLE_DIR(const std::string& dir);

// Standard error kept in STDERR; else it goes to the test's own (where a
// sanitizer's report is seen), for runs that write nothing there.
inline constexpr bool KEEP_STDERR = true;

// Runs build/picvert with ARGS (no shell) in DIR, standard input empty.
RUN_RESULT RUN_PICVERT(const std::string& dir, const std::vector<std::string>& args, bool keep_stderr = false);

// Runs CHILD in a child process with its standard output collected; CHILD is
// meant to end the process itself (by exec or exit), else it ends with 99.
RUN_RESULT RUN_IN_CHILD(const std::function<void()>& child, bool keep_stderr = false);

// The full specification the program shows for NAME ("/" between
// directories) inside the directory DIR: LOC::C:, DIR's real path and NAME in
// DOS form, upper case.
std::string DOS_NAME(const std::string& dir, const std::string& name);
inline std::string DOS_NAME(const SCRATCH& s, const std::string& name) { return DOS_NAME(s.DIR, name); }

// The host name of a file that the program makes under the DOS name NAME
// where no file matches it: NAME in lower case.
std::string MADE_NAME(const std::string& name);

// Hex dump for readable failure messages: "0A 03 01".
std::string HEX(const BYTES& bytes);

// The usage text the program prints, line by line.
inline const std::vector<std::string> USAGE_LINES = {
    "",
    "Zarv bitmap and PCX file conversion utility version 2.11D",
    "",
    "picvert [-W | -P | -F | -A | -L] [-I] [-T | -U] [-X<num> -Y<num>] [-S] <filename>",
    "    -W  -   Convert ZV spec .pic file to PCX",
    "    -P  -   Convert PCX spec file to ZV .pic",
    "    -F  -   Convert PCX to .FSC font source file",
    "    -C  -   Concert PCX to 1 character in a .FSC file",
    "    -A  -   Convert PCX to .ASM",
    "    -L  -   Link a list of .PIC files from a .plk file",
    "    -I  -   Invert picture .pic file (can be used with -W -P or neither)",
    "    -O  -   Override default output file name",
    "    -T  -   Output to a .tmp file",
    "    -U  -   Input from a .tmp file, destroying it upon completion",
    "    -S  -   Silent mode",
    "    -X  -   Clip size on x-axis (PCX to zarv only)",
    "    -Y  -   Clip size on y-axis (PCX to zarv only)",
};

// The lines, each ended by END.
inline std::string ENDED_LINES(const std::vector<std::string>& lines, const char* end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

// "a\r\nb\r\n" from {"a", "b"}: the line form of the console, of lists and
// of every text file the program writes.
inline std::string CRLF_LINES(const std::vector<std::string>& lines) { return ENDED_LINES(lines, "\r\n"); }

// "a\nb\n": the line form of the long options (--help, --info, --show,
// --split) on both standard streams.
inline std::string LF_LINES(const std::vector<std::string>& lines) { return ENDED_LINES(lines, "\n"); }
