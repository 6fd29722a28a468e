#pragma once
// How the pod link's times relate to the clock. One value per program: its
// main sets it (from the environment, LinkTimingFromEnvironment) and hands
// it to the link, and whoever paces the link by the clock (the drivers' run
// roads) takes it from there. The link itself never reads the environment.

namespace orlo {

struct TLinkTiming {
    // Stretches every reply and write deadline (percent, 100 and up). A
    // machine busy with other work can hold the pod's process back for
    // longer than the pod's own answer times; the test suite stretches them
    // so that its runs on such a machine do not race those deadlines.
    int DeadlinePercent = 100;
    // Scales the fixed waits made by the clock (percent): the pod's restart
    // waits and the drivers' pauses on their run roads. Below 100 only
    // against the simulated pod, which restarts at once.
    int WaitPercent = 100;

    // ms stretched by DeadlinePercent.
    int Deadline(int ms) const;
    // ms scaled by WaitPercent.
    int Wait(int ms) const;
};

// The timing the environment asks for: ORLO_LINK_DEADLINE_PERCENT (100 to
// 10000) and ORLO_LINK_WAIT_PERCENT (1 to 100); a value absent or out of
// its range leaves that field at 100. For the programs' mains and the test
// support.
TLinkTiming LinkTimingFromEnvironment();

} // namespace orlo
