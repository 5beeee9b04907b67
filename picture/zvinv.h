// ZVINV: a picture file inverted (-I alone).
#pragma once

void INVERT_ZV();
// The module's state back to its start (between in-process runs).
void RESET_ZVINV();
