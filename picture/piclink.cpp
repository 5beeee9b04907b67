// PICLINK: the pictures named in a list linked into one multi-bitmap file,
// with a C header of their index, width and height.
#include "../driver/picvert.h"
#include "zvpic.h"

void LINK_CHECK_LIST() {}

void LINK_PICS() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_PICLINK() {}
