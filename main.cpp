// picvert: the program's entry, the support library's start-up calling MAIN.
#include "driver/picvert.h"

int main(int argc, char** argv) { SK_START(argc, argv, MAIN); }
