// PICVERT: the command driver.  Reads the command line, selects the one
// operation of the run, derives and opens its input and output, runs it,
// closes the files and handles temporary files.
#pragma once

#include "../support/sk/sk.h"

void GET_COM(char* name_buffer);  // returns only for a valid command line
// The usage text, then the end of the run with STATUS: 0 where it was asked
// for, 2 after a command line that cannot be taken.
[[noreturn]] void HELP(int status);
// The usage text that HELP prints, one line each.
std::span<const char* const> usage_lines();

int MAIN();
// Puts every module back to its program-start state, so that the program
// can run again in the same process (tests, fuzzers).
void PICVERT_RESET();
