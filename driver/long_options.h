// The long options --help, --info, --show and --split: a command line of
// their own, read the Unix way, before and instead of the DOS one.
#pragma once

// True when ARG is one of the long options that begin such a command line.
bool is_long_option(const char* arg);

// Runs the command line ARGV (ARGV[1] a long option); returns the exit
// status: 0, 1 when a file is missing, unreadable, damaged or of another
// kind, 2 when the command line is wrong.
int run_long_option(int argc, char** argv);
