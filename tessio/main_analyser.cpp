// Tessio, the logic analyser edition.
#include "tessio/TessioMain.h"

int main(int argc, char **argv) { return orlo::RunTessio(argc, argv, orlo::TLAKind::Analyser); }
