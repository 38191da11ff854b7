// kegkit.cpp: the kegkit program, a shell around libkegkit's kegkit_main
// (the commands themselves live in commands/).
#include "kegkit.h"

int main(int argc, char **argv) { return kegkit_main(argc, argv); }
