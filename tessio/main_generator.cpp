// Tessio, the signal generator edition.
#include "tessio/TessioMain.h"

int main(int argc, char **argv) { return orlo::RunTessio(argc, argv, orlo::TLAKind::Generator); }
