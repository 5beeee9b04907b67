// PCX2FSC: a strip of glyphs in a PCX image to font source.
#include "pcx2.h"

void CONVERT_PCX_TO_FSC() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_PCX2FSC() {}
