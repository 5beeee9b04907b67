// ZVINV: a single-bitmap picture file inverted, its checksum brought up to date.
#include "../driver/picvert.h"
#include "zvpic.h"

void INVERT_ZV() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_ZVINV() {}
