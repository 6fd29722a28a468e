// A C program compiled by sdcc, stepped at source level on the line tables
// of its loaded object file, in the simulator and on the tests' fake pod.
#include "RunPrograms.h"
#include "support/TestSupport.h"

namespace orlo {
namespace {

using test::CompareSides;
using test::TBench;
using test::TRequest;

TEST(RunOnFakePod, SourceLevelStepsOfACProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p;
    TModuleLineQueries lines;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProgramLines(p, lines));
    const std::vector<TRequest> requests = test::CRequests(p);
    CompareSides(p.Code, &lines, requests, [](TBench &b) { b.ui.Dasm = false; });
}

} // namespace
} // namespace orlo
