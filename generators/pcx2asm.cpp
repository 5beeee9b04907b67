// PCX2ASM: a PCX image to assembler source.
#include "pcx2.h"

void CONVERT_PCX_TO_ASM() { ERROR_STATUS(-1, "Error, this operation is not built yet", {}); }

void RESET_PCX2ASM() {}
