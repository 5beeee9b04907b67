// PCX2FSC: a strip of glyphs in a PCX image to font source (-F).
#pragma once

void CONVERT_PCX_TO_FSC();
// The module's state back to its start (between in-process runs).
void RESET_PCX2FSC();
