// PCX2: shared PCX access and text output of the generators.
#include "pcx2.h"

void RESET_PCX2() {}
