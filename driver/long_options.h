// The long options --help, --info, --show, --split and --to: a command line of
// their own, read the Unix way, before and instead of the DOS one.
#pragma once

// True when ARG is one of the long options that begin such a command line.
bool is_long_option(const char* arg);

// Runs the command line ARGV (ARGV[1] a long option); returns the exit
// status: 0, 1 when a file is missing, unreadable, damaged or of another
// kind, 2 when the command line is wrong.
int run_long_option(int argc, char** argv);

#include <cstdint>
#include <string>
#include <vector>

// What the long options share: a failure on standard error as
// "picvert: WHAT: REASON", and the C header beside a linked picture FILE
// (its name with ".ph", found without regard to case), FOUND false where
// there is none.  read_header returns 1 on failure, with what failed and
// why in FAILURE, for its caller to tell.
struct COMPLAINT {
    std::string WHAT;
    std::string REASON;
};
void complain(const std::string& what, const std::string& reason);
int read_header(const std::string& file, bool& found, std::vector<uint8_t>& header, COMPLAINT& failure);
