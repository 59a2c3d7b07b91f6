// Fernix: the desktop program.
#include "shell/Startup.h"

int main(int argc, char** argv) { return RunFernix(argc, argv); }
