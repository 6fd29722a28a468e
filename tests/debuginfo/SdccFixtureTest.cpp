// The committed sdcc-made object file (tests/fixtures/omf/sdcc, see make.sh).
#include "SdccCheck.h"

using namespace orlo::test;

TEST(SdccFixture, LoadMatchesSdccsOwnAnswers)
{
    CheckAgainstSdcc(Fixture("omf/sdcc"), "demo", {"demo", "util"});
}
