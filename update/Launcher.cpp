#include "update/Launcher.h"

#include <QProcess>
#include <QStringList>

namespace orlo {

bool StartDetachedProgram(const std::string &program, const std::vector<std::string> &args, std::string *error)
{
    // A name without a folder would be looked up in PATH: only a full path
    // says which file runs.
    if (program.empty() || program.front() != '/') {
        if (error)
            *error = "cannot start " + program;
        return false;
    }
    QStringList list;
    for (const std::string &a : args)
        list << QString::fromStdString(a);
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(list);
    if (!process.startDetached()) {
        if (error)
            *error = "cannot start " + program;
        return false;
    }
    return true;
}

} // namespace orlo
