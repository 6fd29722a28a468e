#include "update/Launcher.h"

#include <QProcess>
#include <QStringList>

namespace orlo {

bool StartDetachedProgram(const std::string &program, const std::vector<std::string> &args, std::string *error)
{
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
