#pragma once
// Helpers shared by the tests: where the source tree and the fixtures are,
// temporary folders, and running the built programs.
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orlo::test {

// The source tree (ORLO_SOURCE_DIR, set by ctest).
std::filesystem::path SourceDir();
// The build tree (ORLO_BINARY_DIR, set by ctest).
std::filesystem::path BinaryDir();
// A built program in the build tree's bin folder.
std::filesystem::path ProgramPath(const std::string &name);
// tests/fixtures/<relative>.
std::filesystem::path Fixture(const std::string &relative);

// A fresh empty folder, removed when the object goes.
// Sets the process's umask for its scope.
struct ScopedUmask {
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;
    mode_t old;
};

class TempDir {
public:
    TempDir();
    // A folder in `under` instead of the temporary folder (TMPDIR).
    explicit TempDir(const std::filesystem::path &under);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with an argument vector (no shell) and collects its output.
ProcessResult RunProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
                         const std::string &input = {}, int timeoutMs = 60000);

// Whether an outside program is on PATH (oracle tests skip without it).
bool HaveProgram(const std::string &name);

std::string ReadFileText(const std::filesystem::path &path);
void WriteFileText(const std::filesystem::path &path, const std::string &text);

// Columns a UTF-8 text takes: two for a CJK character (a three-byte
// sequence), one for any other character.
size_t DisplayWidth(const std::string &utf8);

} // namespace orlo::test
