#pragma once
// One orlo-podsim process for end-to-end tests: started with its port
// announced in a test folder, ready once it has printed "READY <n> ...".
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orlo::test {

// One orlo-podsim process announcing its port in dir.
class PodSimProcess {
public:
    PodSimProcess(const std::filesystem::path &dir, std::vector<std::string> args)
    {
        // The pod's output goes to files: a pipe nobody reads while the link
        // runs would stall the pod.
        static int serial = 0;
        outFile_ = dir / ("podsim-" + std::to_string(++serial) + ".out");
        errFile_ = dir / ("podsim-" + std::to_string(serial) + ".err");
        p_.setStandardOutputFile(QString::fromStdString(outFile_.string()));
        p_.setStandardErrorFile(QString::fromStdString(errFile_.string()));
        QStringList a;
        a << "--port-dir" << QString::fromStdString(dir.string()) << "--restart-ms" << "30" << "--trace";
        for (auto &s : args)
            a << QString::fromStdString(s);
        p_.start(QString::fromStdString(orlo::test::ProgramPath("orlo-podsim").string()), a);
        // Generous deadlines: a loaded machine starts processes slowly.
        if (!p_.waitForStarted(60000))
            return;
        orlo::test::WaitUntil(
            [&] {
                const bool ended = p_.state() == QProcess::NotRunning;
                out_ = orlo::test::ReadFileText(outFile_);
                size_t at = out_.find("READY ");
                if (at != std::string::npos && out_.find('\n', at) != std::string::npos)
                    ready_ = out_.substr(at, out_.find('\n', at) - at);
                return !ready_.empty() || ended;
            },
            std::chrono::seconds(60), [&] { p_.waitForFinished(5); }); // notices a pod that ended
    }
    ~PodSimProcess() { Stop(); }
    bool Ready() const { return !ready_.empty(); }
    int Number() const { return std::stoi(ready_.substr(6)); }
    // The pseudo-terminal it serves (the last word of the READY line).
    std::string Device() const { return ready_.substr(ready_.rfind(' ') + 1); }
    // The process id (0 when it is not running): a test may end the pod
    // from another thread with kill(2) while the GUI thread is busy.
    qint64 Pid() const { return p_.processId(); }
    // Ends the pod at once (SIGKILL): it cleans nothing up.
    void Kill()
    {
        p_.kill();
        p_.waitForFinished(60000);
    }
    // Waits for a pod that ends by itself (an "end" fault); true once it has.
    bool WaitForEnd(int ms = 60000)
    {
        return p_.state() == QProcess::NotRunning || p_.waitForFinished(ms) ||
               p_.state() == QProcess::NotRunning;
    }
    // Stops the pod; returns its whole stdout.
    std::string Stop()
    {
        if (p_.state() != QProcess::NotRunning) {
            p_.terminate();
            if (!p_.waitForFinished(60000)) {
                p_.kill();
                p_.waitForFinished(60000);
            }
        }
        out_ = orlo::test::ReadFileText(outFile_);
        err_ = orlo::test::ReadFileText(errFile_);
        return out_;
    }
    const std::string &Err() const { return err_; }
    // What the pod has printed so far (it keeps running).
    std::string Output() const { return orlo::test::ReadFileText(outFile_); }
    static int Count(const std::string &text, const std::string &what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    QProcess p_;
    std::filesystem::path outFile_, errFile_;
    std::string out_, err_, ready_;
};

} // namespace orlo::test
