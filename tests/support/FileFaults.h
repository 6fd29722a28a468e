#pragma once
// The writers' fault seam for tests: counts the write, fsync, rename and
// truncate calls of the atomic file writers, and fails a chosen one (and,
// when sticky, every later one: a disk that stays full) with a chosen errno.
#include "common/AtomicFile.h"

#include <atomic>
#include <string>
#include <string_view>

namespace orlo::test {

class ScopedFileFaults {
public:
    // at: the 1-based call that fails (0: none, only counted). With
    // pathPart, only the calls for targets whose path holds it count.
    explicit ScopedFileFaults(int at = 0, int error = 0, bool sticky = false, std::string pathPart = {})
    {
        calls_ = 0;
        at_ = at;
        error_ = error;
        sticky_ = sticky;
        PathPart() = std::move(pathPart);
        SetFileFaultHook(&Hook);
    }
    ~ScopedFileFaults() { SetFileFaultHook(nullptr); }
    ScopedFileFaults(const ScopedFileFaults &) = delete;
    ScopedFileFaults &operator=(const ScopedFileFaults &) = delete;

    // The calls made so far (the failed ones included).
    static int Calls() { return calls_; }

private:
    static std::string &PathPart()
    {
        static std::string part;
        return part;
    }
    static int Hook(TFileOp op, const char *path)
    {
        // The removal of an in-place write's backup is for the kill tests.
        if (op == TFileOp::Unlink)
            return 0;
        if (!PathPart().empty() && std::string_view(path).find(PathPart()) == std::string_view::npos)
            return 0;
        const int n = ++calls_;
        return at_ > 0 && (n == at_ || (sticky_ && n > at_)) ? error_.load() : 0;
    }
    static inline std::atomic<int> calls_{0}, at_{0}, error_{0};
    static inline std::atomic<bool> sticky_{false};
};

} // namespace orlo::test
