// PCX201: one character in a PCX image to font source (-C).
#pragma once

void CONVERT_PCX_TO_01();
