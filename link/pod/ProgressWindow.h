#pragma once
// The pod's image-update progress window (the link's InitForm), apart from
// the link so that its owners need not see the link.
#include <string>

namespace orlo {

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual void SetRange(int maximum, int position) = 0;
    virtual void Step() = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual void BringToFront() = 0;
};

} // namespace orlo
