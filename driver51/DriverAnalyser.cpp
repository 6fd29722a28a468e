#include "driver51/DriverAnalyser.h"

namespace orlo::driver {

TDriverAnalyser::TDriverAnalyser(TPodLink &link, std::recursive_mutex &runLock, std::atomic<bool> &pollAllowed)
    : A(THostProfile::For(AnalyserHost::Vsk51)), Session(link), Program(A, Session), RunLock(runLock)
{
    Program.HostRunLock = &runLock;
    Program.HostPollPermission = [&pollAllowed] { return pollAllowed.load(); };
}

void TDriverAnalyser::SetWindowHooks(TDispatch dispatch, TShowWindow show)
{
    std::lock_guard l(hooksLock_);
    dispatch_ = std::move(dispatch);
    show_ = std::move(show);
}

void TDriverAnalyser::Run(const std::function<void()> &work)
{
    TDispatch dispatch;
    {
        std::lock_guard l(hooksLock_);
        dispatch = dispatch_;
    }
    auto locked = [&] {
        std::lock_guard l(RunLock);
        work();
    };
    if (dispatch)
        dispatch(locked);
    else
        locked();
}

void TDriverAnalyser::ShowWindow(bool minimised)
{
    TShowWindow show;
    {
        std::lock_guard l(hooksLock_);
        show = show_;
    }
    if (show)
        show(minimised);
}

} // namespace orlo::driver
