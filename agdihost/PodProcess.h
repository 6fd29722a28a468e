#pragma once
// The orlo-podsim processes orlo-agdihost starts with --podsim: starting one
// in a folder of its own and waiting for it to get ready, reading what it
// printed, ending it, and ending the pods and removing their folder when a
// signal ends this program.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace orlo::agdihost {

struct TPod {
    pid_t Pid = -1;
    int Index = 1; // the first pod's files are podsim.out and podsim.err, the second's podsim2.out, ..
    std::filesystem::path Dir;
    std::string Ready;
    std::string File(const char *ext) const;
    bool Start(const std::string &self, const std::string &args, std::string &error);
    void Forget();
    void Kill();
    // Ends the pod; its output. The last pod to stop removes the folder.
    std::string Stop(bool removeFolder = true);
};

// The handler of the signals that end this program: it ends the pods and
// removes their folder, then ends the program as the signal would have.
void EndPodsOnSignal(int sig);
// Folders of earlier runs that ended without their cleanup (killed by a
// signal no handler sees): their process no longer exists.
void RemoveStalePodFolders();

} // namespace orlo::agdihost
