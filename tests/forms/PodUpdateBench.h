#pragma once
// A blank simulated pod in-process behind the host's link, the link's
// firmware and image update shown in the update's progress window.
#include "../link/FakePorts.h"

#include "common/forms/SharedDialogs.h"
#include "link/forms/ComForm.h"
#include "link/pod/PodLink.h"
#include "support/SuiteLinkTiming.h"

namespace orlo::test {

struct TPodUpdateBench {
    TPodUpdateBench() { link.InitForm = &progress; }

    podsim::TPodSimOptions options;
    podsim::TPodEngine engine{options};
    TEnginePorts ports{engine};
    TPodLink link{ports, TLinkProfile::Ide(), orlo::test::SuiteLinkTiming()};
    TInitForm form;
    TInitFormProgress progress{form};
};

} // namespace orlo::test
