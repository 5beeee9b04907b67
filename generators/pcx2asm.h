// PCX2ASM: PCX to assembler source (-A).
#pragma once

void CONVERT_PCX_TO_ASM();
// The module's state back to its start (between in-process runs).
void RESET_PCX2ASM();
