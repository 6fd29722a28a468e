// OrloSTC, the IDE: OrloSTC [--sim|--pod] [--demo DIR | PROJECT.PRJ] [/L]
#include "ide/forms/IdeMain.h"

int main(int argc, char **argv) { return orlo::RunOrloSTC(argc, argv); }
