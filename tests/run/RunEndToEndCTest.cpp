// A C program compiled by sdcc, stepped at source level on the line tables
// of its loaded object file, in the simulator and on the pod.
#include "Programs.h"
#include "RunBench.h"
#include "debuginfo/DebugInfo.h"
#include "support/TestSupport.h"

namespace orlo {
namespace {

using test::CompareSides;
using test::TBench;
using test::TRequest;

// Compiles a small C program with sdcc, loads the line tables of its object file, and runs the
// same source-level requests on a simulator bench and a pod bench, asserting after each request
// that the two stops match; the test is skipped when sdcc is not installed.
TEST(RunEndToEnd, SourceLevelStepsOfACProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p = test::CompileProgram(R"(
volatile unsigned char r, s;
unsigned char twice(unsigned char x);
void main(void) {
  unsigned char i;
  r = 1;
  for (i = 0; i < 3; i++)
    s = twice(i);
  switch (s) {
  case 0: r = 10; break;
  case 1: r = 11; break;
  case 2: r = 12; break;
  case 3: r = 13; break;
  case 4: r = 14; break;
  }
  r = s + 1;
  while (1)
    r++;
}
unsigned char twice(unsigned char x) {
  return x + x;
}
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    TDebugInfo info;
    ASSERT_TRUE(test::LoadObjectFile(p, info));
    const TModuleLineQueries lines = DebugInfoLineQueries(info, false);
    auto &l = p.CLines["prog.c"];
    std::vector<TRequest> requests;
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    // Trace enters called routines; step over runs a call to its return.
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    // Each request starts where the previous one stopped, so the order of this list is the path
    // through the program.
    requests.push_back({"first step: over the start-up code to main", trace});
    requests.push_back({"step over r = 1", over});
    requests.push_back({"step over the loop's start", over});
    requests.push_back({"trace into twice()", trace});
    requests.push_back({"trace to twice()'s end", trace});
    requests.push_back({"trace back into the loop", trace});
    requests.push_back({"step over the second pass", over});
    requests.push_back({"step over the third pass", over});
    // The loop makes three passes with i = 0, 1, 2, so s ends as twice(2) = 4 and the switch takes
    // case 4.
    requests.push_back({"step over the switch", over});
    requests.push_back({"run to cursor", [&l](TRunControl &c) {
                            c.State().RunToAddress = l[16];
                            c.RunProg(TRunKind::RunToCursor);
                        }});
    requests.push_back({"trace into the endless loop", trace});
    requests.push_back({"run to a breakpoint", [&l](TRunControl &c) {
                            c.BreakList = {{l[18], 1}};
                            c.RunBtnClick();
                        }});
    // Resuming from a stop at the breakpoint must first get past it, then stop there again after
    // one pass of the endless loop.
    requests.push_back({"run on to the same breakpoint", [](TRunControl &c) { c.RunBtnClick(); }});
    requests.push_back({"step over in the endless loop", over});
    // Dasm false makes both benches step by source line rather than by instruction.
    CompareSides(p.Code, &lines, requests, [](TBench &b) { b.ui.Dasm = false; });
}

} // namespace
} // namespace orlo
