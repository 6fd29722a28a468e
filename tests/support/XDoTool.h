#pragma once
// xdotool: the pointer, the keyboard and window moves of the window-manager
// tests, through the X server as a user's.
#include "support/TestSupport.h"

#include <QStringList>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace orlo::test {

// xdotool with args: its output without the line end, or nothing when it
// could not run or failed (with its error output on stderr).
inline std::optional<std::string> XDoTool(const QStringList &args)
{
    std::vector<std::string> list;
    for (const QString &a : args)
        list.push_back(a.toStdString());
    const ProcessResult r = RunProgram("xdotool", list);
    if (r.exitCode != 0) {
        std::cerr << "xdotool " << args.join(' ').toStdString() << " failed: " << r.err << "\n";
        return std::nullopt;
    }
    return QString::fromStdString(r.out).trimmed().toStdString();
}

} // namespace orlo::test
