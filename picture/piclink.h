// PICLINK: the pictures of a list linked into one picture file, with a C
// header file (-L).
#pragma once

void LINK_PICS();
// Before the output is opened: refuses a header file that is the same file
// as the input or the output.
void LINK_CHECK_HEADER();
// Before the output is opened: reads the list once and refuses a list that
// names the output picture or the header file, whose open would destroy that
// picture before it is read.
void LINK_CHECK_LIST();
// The module's state back to its start (between in-process runs).
void RESET_PICLINK();
