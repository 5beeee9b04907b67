// PCX201: one character in a PCX image to font source.
#include "pcx2.h"

void CONVERT_PCX_TO_01() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_PCX201() {}
