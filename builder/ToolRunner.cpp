/*
 * Starts an outside tool as a child process and collects what it reports. RunToolProcess refuses
 * any program not given by a full path, sends a file that begins with "MZ" through the wine found
 * by FindProgramInPath, and gives the child a PATH rebuilt from SearchPathEntries. The child leads
 * a process group of its own, noted with NoteToolGroup while the call runs and forgotten when it
 * returns. Output is read by drain and counted against OutputLimit. The run ends as Finished,
 * Crashed, TimedOut or Flooded, which ToolOutcomeText turns into a message.
 */
#include "builder/ToolRunner.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/ToolGroups.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace orlo {

namespace fs = std::filesystem;

bool IsPerProcessPath(const std::string &path)
{
    // lexically_normal folds "." and ".." first, so "/usr/../proc/self" is compared as
    // "/proc/self". Whole components are compared, so "/process" does not count as lying under
    // "/proc".
    const fs::path p = fs::path(path).lexically_normal();
    for (const char *rootText : {"/proc", "/dev/fd"}) {
        const fs::path root = rootText;
        auto r = root.begin(), i = p.begin();
        // Walks the root and the path component by component while they agree.
        while (r != root.end() && i != p.end() && *r == *i)
            ++r, ++i;
        // Every component of the root matched, so the path is the root itself or lies under it, as
        // "/dev/fd/3" does.
        if (r == root.end())
            return true;
    }
    return false;
}

std::vector<std::string> SearchPathEntries(const char *value)
{
    // With no value given, PATH is read; when PATH is unset too, the list comes back empty.
    if (!value)
        value = std::getenv("PATH");
    std::vector<std::string> out;
    std::string_view rest = value ? value : "";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string entry(rest.substr(0, colon));
        // Only absolute entries are kept. For example, "/usr/bin::bin:/proc/self/cwd" gives just
        // "/usr/bin".
        if (!entry.empty() && entry.front() == '/' && !IsPerProcessPath(entry))
            out.push_back(entry);
        // The last entry has no colon after it. A trailing colon yields a final empty entry, which
        // the test above skips.
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

std::string FindProgramInPath(const std::string &name)
{
    // A name with a slash is already a path and is not searched for; an empty name never matches.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    for (const std::string &entry : SearchPathEntries()) {
        // Joins with exactly one slash: "/usr/bin/" and "wine" give "/usr/bin/wine".
        const std::string candidate = entry + (entry.back() == '/' ? "" : "/") + name;
        std::error_code ec;
        // A folder can pass the X_OK test, so both checks are needed. The error_code keeps an
        // unreadable entry from throwing, and the search moves on to the next one.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string WineProgram()
{
    return FindProgramInPath("wine");
}

bool IsWindowsExecutable(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened is treated as not a Windows program and is then started
    // directly.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    char mark[2] = {0, 0};
    return f.read(mark, 2) == 2 && mark[0] == 'M' && mark[1] == 'Z';
}

std::vector<std::string> SplitToolOptions(std::string_view options)
{
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    int depth = 0;
    for (char c : options) {
        // Quotes count only outside parentheses; they toggle and are dropped. They still mark an
        // argument, so a bare "" yields one empty argument.
        if (depth == 0 && c == '"') {
            quoted = !quoted;
            inArgument = true;
            continue;
        }
        // Blanks and tabs split only at depth 0 outside quotes; runs of blanks give no empty
        // arguments.
        if (!quoted && depth == 0 && (c == ' ' || c == '\t')) {
            if (inArgument)
                out.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        if (!quoted) {
            // For example, DEFINE("A B") X: the "(" raises depth to 1, so the quotes and the blank
            // are kept as characters. The result is DEFINE("A B") and X. A stray ")" never takes
            // depth below zero.
            if (c == '(')
                ++depth;
            else if (c == ')' && depth > 0)
                --depth;
        }
        current += c;
        inArgument = true;
    }
    if (inArgument)
        out.push_back(current);
    return out;
}

TToolResult RunToolProcess(const TToolRun &run)
{
    TToolResult result;
    // A name or a relative path would be looked up again in the child (in
    // PATH, or in the child's own folder): only a full path starts.
    if (run.Program.empty() || run.Program.front() != '/') {
        // Outcome stays NotStarted, the same as when the start fails.
        result.Error = run.Program + ": not a full path";
        return result;
    }
    QString program = QString::fromStdString(run.Program);
    QStringList arguments;
    for (const auto &a : run.Arguments)
        arguments << QString::fromStdString(a);
    if (IsWindowsExecutable(run.Program)) {
        std::string wine = WineProgram();
        if (wine.empty()) {
            result.Error = "wine is not installed";
            return result;
        }
        // The tool's own path becomes wine's first argument, ahead of the tool's arguments.
        arguments.prepend(program);
        program = QString::fromStdString(wine);
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A tool that reads its input gets end of file at once instead of waiting for keys.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!run.WorkingFolder.empty())
        process.setWorkingDirectory(QString::fromStdString(run.WorkingFolder));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString systemPath;
    for (const std::string &entry : SearchPathEntries())
        systemPath += (systemPath.isEmpty() ? QString() : QStringLiteral(":")) + QString::fromStdString(entry);
    // PATH is replaced by the filtered entries. The caller's Environment is applied after this, so
    // a PATH given there takes its place.
    env.insert(QStringLiteral("PATH"), systemPath);
    for (const auto &[name, value] : run.Environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    // wine itself needs the system's programs: the tool folder comes first.
    if (program != QString::fromStdString(run.Program) && !systemPath.isEmpty())
        env.insert(QStringLiteral("PATH"), env.value(QStringLiteral("PATH")) + QLatin1Char(':') + systemPath);
    process.setProcessEnvironment(env);

    // The tool and whatever it starts form a group of their own, which
    // ends with the program (a signal that ends it, its death) and at a
    // time-out: no tool goes on writing into the project after it.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // Id is 0 until the child has started, so an early return neither kills nor forgets a group.
    // Once set, the destructor forgets the group on every later return.
    struct TGroup {
        pid_t Id = 0;
        ~TGroup()
        {
            if (Id > 0)
                ForgetToolGroup(Id);
        }
        void End() const
        {
            if (Id > 0)
                ::kill(-Id, SIGKILL);
        }
    } group;
    // Ends the group first, then the direct child through QProcess.
    auto endTool = [&] {
        group.End();
        process.kill();
    };

    size_t received = 0;
    bool flooded = false;
    bool timedOut = false;
    auto drain = [&] {
        QByteArray chunk = process.readAll();
        // Once the limit is passed, later chunks are still read so that the pipe empties, but they
        // are dropped.
        if (chunk.isEmpty() || flooded)
            return;
        // For example, with OutputLimit 200000, received 199000 and a chunk of 3000: room is 1000
        // bytes kept. received becomes 202000, which exceeds the limit, so the run is flooded.
        size_t room = run.OutputLimit > received ? run.OutputLimit - received : 0;
        if (run.KeepOutput)
            result.Output.append(chunk.constData(), std::min(room, size_t(chunk.size())));
        received += size_t(chunk.size());
        if (received > run.OutputLimit) {
            flooded = true;
            endTool();
        }
    };

    process.start();
    // The start gets 10 seconds; on failure Outcome stays NotStarted and Error holds Qt's reason.
    if (!process.waitForStarted(10000)) {
        result.Error = process.errorString().toStdString();
        process.kill();
        process.waitForFinished(2000);
        return result;
    }
    // The child called setpgid(0, 0), so its pid is also its group id.
    group.Id = pid_t(process.processId());
    NoteToolGroup(group.Id);

    if (QCoreApplication::instance()) {
        // Wait with the event loop turning: the caller's windows and timers
        // stay alive while the tool runs.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&process, &QProcess::readyRead, &loop, drain);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            endTool();
        });
        deadline.start(run.TimeOut);
        // The loop is entered only while the child still runs, because a child that had already
        // ended would not quit it.
        if (process.state() != QProcess::NotRunning)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        deadline.stop();
    } else {
        auto end = std::chrono::steady_clock::now() + run.TimeOut;
        while (process.state() != QProcess::NotRunning) {
            // Polling every 50 ms lets the deadline be checked even when the child writes nothing.
            process.waitForReadyRead(50);
            drain();
            // The timedOut test makes the kill happen only once.
            if (!timedOut && std::chrono::steady_clock::now() > end) {
                timedOut = true;
                endTool();
            }
        }
    }
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(5000);
    // Picks up output still buffered after the child ended.
    drain();

    result.ExitCode = process.exitCode();
    // The flags are tested before CrashExit because a tool killed for flooding or time-out also
    // ends as a crash.
    if (flooded)
        result.Outcome = TToolOutcome::Flooded;
    else if (timedOut)
        result.Outcome = TToolOutcome::TimedOut;
    else if (process.exitStatus() == QProcess::CrashExit)
        result.Outcome = TToolOutcome::Crashed;
    else
        result.Outcome = TToolOutcome::Finished;
    return result;
}

std::string ToolOutcomeText(TToolOutcome outcome, bool chinese)
{
    switch (outcome) {
    case TToolOutcome::TimedOut:
        return GetMessageText(MsgToolDidNotFinish, chinese);
    case TToolOutcome::Crashed: return GetMessageText(MsgToolCrashed, chinese);
    case TToolOutcome::Flooded: return GetMessageText(MsgToolOutputTooLong, chinese);
    // Finished and NotStarted give an empty text.
    default: return {};
    }
}

} // namespace orlo
