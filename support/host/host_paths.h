// Host paths as given: the few file services of the long options (--info,
// --show, --split), which name files the Unix way and follow no DOS name
// rules.  Implemented in host_paths.cpp.
//
// Every call returns 0 on success or a failure code; reason() turns a code
// into the text shown after "picvert: FILE: ".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host_paths {

// A file that exists but is neither a regular file nor a directory (a pipe,
// a device, a socket): never opened, so it never blocks.
inline constexpr int NOT_REGULAR = -1;

// DIR and LEAF as one path: "" is the working directory, and a DIR that
// ends in "/" takes no second one.
std::string join(const std::string& dir, const std::string& leaf);
// PATH's directory ("" for a bare name, "/" for the root) and its last
// component.
std::string dir_of(const std::string& path);
std::string leaf_of(const std::string& path);

// The whole of a regular file.
int read_file(const std::string& path, std::vector<uint8_t>& bytes);

// The whole of a regular file when it holds at most MOST bytes as it is
// opened (WHOLE set), else its first HEAD bytes: one open and one read
// either way.
int read_file_within(const std::string& path, uint64_t most, size_t head, std::vector<uint8_t>& bytes, bool& whole);

// The whole of standard input.
int read_in(std::vector<uint8_t>& bytes);

// Which file a name leads to (links followed): its device and number.
struct file_identity {
    uint64_t DEVICE;
    uint64_t NUMBER;
    bool operator==(const file_identity&) const = default;
};
int identify(const std::string& path, file_identity& id);
// A regular file open for reading a part at a time: FD -1 once closed.
struct reader {
    int FD;
    uint64_t SIZE;  // its size when it was opened
    std::string PATH;
};
// PATH opened as read_file opens it; READER holds it until close_reader.
int open_reader(const std::string& path, reader& file);
// COUNT bytes at AT into BYTES, fewer only where the file ends.
int read_at(const reader& file, uint64_t at, size_t count, std::vector<uint8_t>& bytes);
void close_reader(reader& file);

// The columns of the terminal standard output is, or 0 when it is none.
uint32_t output_columns();

// 0 when PATH names a directory (links followed), else why not.
int check_directory(const std::string& path);

// The entry of DIR whose name matches NAME without regard to case, compared
// through the fold table as the DOS names are: an exact match wins, else the
// first match in byte order.  FOUND is empty when none matches.  Found in
// the directory's listing kept for the run (host_listings.cpp).
int find_blind(const std::string& dir, const std::string& name, std::string& found);

// A file to be made new: its name in the directory and its bytes.
struct new_file {
    std::string NAME;
    std::span<const uint8_t> BYTES;
};

// place_new_files' result when an ending signal made it take back its files.
inline constexpr int TAKEN_BACK = -2;

// FILES made in DIR, all of them or none, the way the outputs are put in
// place (host_replace.cpp): each written under a temporary name beside its
// own, then each renamed onto its name, never over a file there.  The
// caller holds the ending signals (ending_signals_held); a failure, or a
// signal that waits before the last file is in place, takes back every file
// made, those already in place too.  0, TAKEN_BACK, or a failure's code
// with FAILED the name it concerns.
int place_new_files(const std::string& dir, const std::vector<new_file>& files, std::string& failed);
// The same for files named NAMES whose bytes are made one at a time, each
// just before it is written: MAKE(K, BYTES) fills BYTES with file K's, or
// returns a failure's code.
int place_made_files(const std::string& dir, const std::vector<std::string>& names,
                     const std::function<int(size_t, std::vector<uint8_t>&)>& make, std::string& failed);

// BYTES made the whole of the file PATH, the way the outputs are put in
// place (host_replace.cpp): written under a temporary name beside the file
// the name leads to, then put onto that name in one step, replacing the
// regular file there with its permission bits kept.  A failure, or a signal
// that ends the run before that step, leaves the name as it was.  A name
// that leads to a directory or to no regular file is refused, and one that
// leads to the file INPUT names (when given) with IS_INPUT.
inline constexpr int IS_INPUT = -3;
int replace_file(const std::string& path, std::span<const uint8_t> bytes, const std::string* input = nullptr);

// SIGINT, SIGTERM and SIGHUP held back while one lives, for work that is
// done whole or taken back: came() tells whether one of them is waiting,
// and a waiting one ends the process once the hold ends.
struct ending_signals_held {
    ending_signals_held();
    ~ending_signals_held();
    ending_signals_held(const ending_signals_held&) = delete;
    ending_signals_held& operator=(const ending_signals_held&) = delete;
    bool came() const;
};

// All of TEXT to standard output or standard error.
int write_out(std::string_view text);
int write_out(std::span<const uint8_t> bytes);
// Whether standard error is a terminal.
bool err_is_terminal();
// Seconds by the host's clock, to tell how long a run has taken.
double seconds_now();
int write_err(std::string_view text);

// The text of a failure code ("No such file or directory").
std::string reason(int code);

}  // namespace host_paths
