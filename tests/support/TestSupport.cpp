/*
 * Finds the source and build folders from the environment, falling back to the current folder, and
 * builds program and fixture paths from them. It also makes temporary folders that delete
 * themselves, runs a program with given input and a deadline, reads and writes whole files, and
 * estimates the column width of UTF-8 text.
 */
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orlo::test {

// A variable that is set but empty counts as unset, so the fallback is used.
static fs::path EnvPath(const char *name, const fs::path &fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? fs::path(v) : fallback;
}

fs::path SourceDir() { return EnvPath("ORLO_SOURCE_DIR", fs::current_path()); }
fs::path BinaryDir() { return EnvPath("ORLO_BINARY_DIR", fs::current_path()); }
fs::path ProgramPath(const std::string &name) { return BinaryDir() / "bin" / name; }
fs::path Fixture(const std::string &relative) { return SourceDir() / "tests" / "fixtures" / relative; }

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path &under)
{
    std::random_device rd;
    // create_directory returns false for a name that already exists, so a taken random name is
    // skipped; after 100 misses the constructor throws.
    for (int i = 0; i < 100; ++i) {
        fs::path p = under / ("orlo-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error code keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

ProcessResult RunProgram(const fs::path &program, const std::vector<std::string> &args,
                         const std::string &input, int timeoutMs)
{
    QProcess p;
    QStringList list;
    for (const auto &a : args)
        list << QString::fromStdString(a);
    p.start(QString::fromStdString(program.string()), list);
    ProcessResult r;
    if (!p.waitForStarted(60000)) {
        r.err = "cannot start " + program.string();
        return r;
    }
    if (!input.empty())
        p.write(input.data(), static_cast<qint64>(input.size()));
    // Closing stdin even with no input lets a program that reads to end of input finish instead of
    // running into the time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "time-out";
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    // A crash gives -1, not the exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool HaveProgram(const std::string &name)
{
    return !QStandardPaths::findExecutable(QString::fromStdString(name)).isEmpty();
}

std::string ReadFileText(const fs::path &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFileText(const fs::path &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

size_t DisplayWidth(const std::string &utf8)
{
    size_t width = 0;
    for (unsigned char c : utf8)
        width += c < 0x80 ? 1 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    return width;
}

} // namespace orlo::test
