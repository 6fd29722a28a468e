// Tessio, the logic analyser edition.
#include "analyser/forms/TessioMain.h"

int main(int argc, char **argv) { return orlo::RunTessio(argc, argv, 2); }
