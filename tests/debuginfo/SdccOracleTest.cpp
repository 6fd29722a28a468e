// Object files written now by the installed sdcc, checked against the .ihx,
// .cdb and .map that the same run wrote.
#include "SdccCheck.h"

#include <filesystem>

using namespace orlo::test;

namespace {

// Fails the current test on a nonzero sdcc exit, showing its error output; the ASSERT returns only
// from this helper, so the calling test carries on.
void Sdcc(const TempDir &dir, const std::vector<std::string> &args)
{
    const ProcessResult r = RunSdcc(dir.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

} // namespace

TEST(SdccOracle, TwoModuleProgram)
{
    if (!HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TempDir dir;
    // The sources are copied into the temporary directory because RunSdcc runs sdcc there, and
    // sdcc writes its outputs beside its inputs.
    for (const char *f : {"demo.c", "util.c", "util.h"})
        std::filesystem::copy_file(Fixture(std::string("omf/sdcc/") + f), dir / f);
    Sdcc(dir, {"-c", "util.c"});
    Sdcc(dir, {"-c", "demo.c"});
    // The link step lists demo.rel first, which yields the demo.* files (.omf, .ihx, .cdb, .map)
    // that CheckAgainstSdcc reads.
    Sdcc(dir, {"demo.rel", "util.rel"});
    CheckAgainstSdcc(dir.path(), "demo", {"demo", "util"});
}

TEST(SdccOracle, OneFileWithLocalsArraysAndStructures)
{
    if (!HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is not installed";
    TempDir dir;
    WriteFileText(dir / "prog.c", R"(struct point { int x; int y; };
__xdata struct point pts[4];
__code const unsigned char message[] = "hello";
long total;
static unsigned char step(unsigned char n)
{
    unsigned char k = n + 1;
    return k;
}
int area(struct point *p)
{
    int w = p->x;
    int h = p->y;
    return w * h;
}
void main(void)
{
    unsigned char i;
    for (i = 0; i < 4; i = step(i)) {
        pts[i].x = i;
        pts[i].y = message[i];
        total += area(&pts[i]);
    }
    while (1)
        ;
}
)");
    // One call both compiles and links, leaving the prog.* files beside prog.c.
    Sdcc(dir, {"prog.c"});
    CheckAgainstSdcc(dir.path(), "prog", {"prog"});
}
