// PCX2ZV: PCX to picture file (-P).
#pragma once

void CONVERT_PCX_TO_ZV();
// The module's state back to its start (between in-process runs).
void RESET_PCX2ZV();
