/*
 * Drives the pod link for the analyser's session: Connect stores the analyser kind and flag before
 * the full connect, and marks the pod connected only when the link did not fail.
 */
#include "analyserlink/LinkPodSession.h"

namespace orlo {

bool TLinkPodSession::Connect(TLAKind laKind, bool chinese)
{
    Link.Config.LAKind = laKind;
    Link.Config.Chinese = chinese;
    if (Link.PortOpen)
        Link.CloseCOM();
    Link.ResetLinkLatch();
    Link.ConnectPX2();
    if (Link.LinkFailed) {
        if (Link.PortOpen)
            Link.CloseCOM();
        return false;
    }
    Link.PodConnected = true;
    return true;
}

void TLinkPodSession::Disconnect()
{
    if (Link.PortOpen)
        Link.CloseCOM();
    Link.PodConnected = false;
}

bool TLinkPodSession::ReadPenValues(std::array<uint16_t, 8> &values)
{
    // The read goes into the link's own copy first, so the caller's array is left untouched when
    // it fails.
    if (!Link.ReadPenValues(Link.PenValues))
        return false;
    values = Link.PenValues;
    return true;
}

} // namespace orlo
