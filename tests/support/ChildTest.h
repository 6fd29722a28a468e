#pragma once
// A child process's entry point among a test program's tests: another test
// of the same program runs it as a process of its own, its filter naming
// it, with the environment variable set. It is registered only then: in
// every other run of the program it is no test at all, rather than one
// skipped each time.
//
//   ORLO_CHILD_TEST(Suite, Name, "ORLO_SOME_CHILD") { ...the child's work... }
#include <gtest/gtest.h>

#include <cstdlib>

namespace orlo::test {

template <class Factory>
bool RegisterChildTest(const char *variable, const char *suite, const char *name, const char *file, int line,
                       Factory factory)
{
    if (!std::getenv(variable))
        return false;
    ::testing::RegisterTest(suite, name, nullptr, nullptr, file, line, factory);
    return true;
}

} // namespace orlo::test

// The class is a plain test's (::testing::Test), so that the child may share
// its suite with the program's other tests.
#define ORLO_CHILD_TEST(Suite, Name, Variable)                                                                       \
    class Suite##_##Name##_Child : public ::testing::Test {                                                          \
    public:                                                                                                          \
        void TestBody() override;                                                                                    \
    };                                                                                                               \
    [[maybe_unused]] const bool Suite##_##Name##_Registered = ::orlo::test::RegisterChildTest(                      \
        Variable, #Suite, #Name, __FILE__, __LINE__, []() -> ::testing::Test * { return new Suite##_##Name##_Child; }); \
    void Suite##_##Name##_Child::TestBody()
