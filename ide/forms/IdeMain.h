#pragma once
namespace orlo {
// The program block of OrloSTC: command line, locks, forms in their order,
// the connect, the message loop, and the clean-up after it.
int RunOrloSTC(int argc, char **argv);
}
