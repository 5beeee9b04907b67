// picvert: the program's entry, the support library's start-up calling MAIN.
#include "driver/long_options.h"
#include "driver/picvert.h"
#include "support/host.h"

int main(int argc, char** argv) {
    // The long options are a command line of their own; any other is DOS's.
    if (argc > 1 && is_long_option(argv[1])) return run_long_option(argc, argv);
    // Nothing in a run changes the working directory; every name's look-up
    // would otherwise ask the host for it anew.
    HOST_HOLD_CWD();
    SK_START(argc, argv, MAIN);
}
