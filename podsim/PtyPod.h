#pragma once
// The simulated pod's port: a pseudo-terminal announced as a virtual port
// under the friendly name of the pod's kind, and the loop that feeds the
// engine and carries out its actions (replies, delays, restarts in which the
// port disappears and comes back).
#include "serial/SerialPort.h"
#include "podsim/PodEngine.h"

#include <atomic>
#include <filesystem>
#include <string>

namespace orlo::podsim {

struct TPtyPodOptions {
    std::string friendlyBase = "Orlo Virtual COM Port";
    std::filesystem::path portDir;  // where the port is announced
    int restartMs = 500;            // how long the port is gone on a restart
    std::filesystem::path flashFile; // flash kept here between runs (optional)
};

class TPtyPod {
public:
    TPtyPod(TPodEngine &engine, TPtyPodOptions options);
    ~TPtyPod();
    // Creates and announces the port; false with error.
    bool Open(std::string *error);
    // Serves the host until stop is set. Returns the exit code.
    int Run(const std::atomic<bool> &stop);
    int PortNumber() const { return number_; }
    std::string FriendlyName() const;
    std::string Device() const { return device_; }
    bool SaveFlash(std::string *error) const;

private:
    bool CreatePty(std::string *error);
    void DropPty();
    void WriteAll(const Bytes &b);

    TPodEngine &engine_;
    TPtyPodOptions opt_;
    int master_ = -1;
    int number_ = -1;
    std::string device_;
    TVirtualPortAnnouncement announcement_;
};

} // namespace orlo::podsim
