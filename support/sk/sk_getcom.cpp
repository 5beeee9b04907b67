// The command tail, as the host passes the program's arguments.
#include "../host/host.h"
#include "sk.h"

void SK_GETCOM(char (&buffer)[128]) {
    // A longer tail is refused whole rather than cut: a cut name could name
    // another file.  Nothing has been read of the flags yet, so -S cannot
    // silence this line.
    if (HOST_COMMAND_TAIL(buffer, sizeof buffer) > 127) {
        SK_PUTS("Command line too long");
        SK_EXIT(255);
    }
}
