// ZV2PCX: picture file to PCX (-W).
#pragma once

void CONVERT_ZV_TO_PCX();
// The module's state back to its start (between in-process runs).
void RESET_ZV2PCX();
