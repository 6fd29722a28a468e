#pragma once
#include "support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace orlo::test {

// A locale whose decimal separator is a comma, as a program's start-up
// (QApplication) picks it up from the user's environment. Built into the
// test's own folder when the system has none.
class CommaLocale {
public:
    CommaLocale()
    {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char *name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name))
                return;
        if (!test::HaveProgram("localedef"))
            return;
        auto r = test::RunProgram("localedef", {"-i", "de_DE", "-f", "UTF-8", (dir_ / "de_DE.UTF-8").string()});
        if (r.exitCode != 0)
            return;
        const char *old = std::getenv("LOCPATH");
        savedLocPath_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (savedLocPath_)
            setenv("LOCPATH", savedLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    bool Active() const { return *std::localeconv()->decimal_point == ','; }

private:
    test::TempDir dir_;
    std::string saved_;
    std::optional<std::string> savedLocPath_;
};

} // namespace orlo::test
