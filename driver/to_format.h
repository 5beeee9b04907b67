// --to: images converted to a format named on the command line, any number
// of files in one run, read and written the long options' way.
#pragma once

// Runs "picvert --to ..." (ARGV[1] is "--to"); returns the exit status: 0
// when every file was converted, 1 when any failed, 2 for a wrong command
// line.
int run_to_format(int argc, char** argv);
