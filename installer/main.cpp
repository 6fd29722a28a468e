// orlo-install: the launcher that sets up the pod's serial port, registers
// the driver libraries with the Keil host and starts the suite's programs.
#include "installer/forms/InstallerForms.h"

int main(int argc, char **argv) { return orlo::RunInstaller(argc, argv); }
