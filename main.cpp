// picvert: the program's entry, the support library's start-up calling MAIN.
#include "driver/long_options.h"
#include "driver/picvert.h"

int main(int argc, char** argv) {
    // The long options are a command line of their own; any other is DOS's.
    if (argc > 1 && is_long_option(argv[1])) return run_long_option(argc, argv);
    SK_START(argc, argv, MAIN);
}
