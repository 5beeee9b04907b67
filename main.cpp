// picvert: the program's entry, the support library's start-up calling MAIN.
#include "driver/picvert.h"
#include "support/host.h"

int main(int argc, char** argv) {
    // Nothing in a run changes the working directory; every name's look-up
    // would otherwise ask the host for it anew.
    HOST_HOLD_CWD();
    SK_START(argc, argv, MAIN);
}
