#pragma once
// The process groups of the outside tools that run now (a compiler, the
// linker, each started in a group of its own): a program that a signal
// ends ends them with it, so that no tool goes on writing into the project
// after the program that started it is gone.
#include <sys/types.h>

namespace orlo {

// Notes a running tool's group (its process id); false when too many run
// (the group is then not ended with the program).
bool NoteToolGroup(pid_t group);
void ForgetToolGroup(pid_t group);
// Sends sig to every group noted. Safe in a signal handler and on any
// thread (no lock, no allocation).
void EndToolGroups(int sig);

} // namespace orlo
