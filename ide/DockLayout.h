#pragma once
// The docking framework's rules without widgets: caption strip geometry,
// the 32-stripe gradient, caption fitting with "...", the close button and
// its hit test, the active-caption test by window bit, the five drop zones
// of a view or tab host and the caption of a host built from its views.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orlo {

// A rectangle (left, top)-(right, bottom), right and bottom exclusive.
struct TDockRect {
    int L = 0, T = 0, R = 0, B = 0;
    bool operator==(const TDockRect &) const = default;
};

struct TDockRgb {
    int R = 0, G = 0, B = 0;
    bool operator==(const TDockRgb &) const = default;
};

// The grey run of a caption that is not active.
inline constexpr TDockRgb DockGreyStart{0x80, 0x80, 0x80};
inline constexpr TDockRgb DockGreyEnd{0xC0, 0xC0, 0xC0};

// Strip thickness for a font whose "Wg" text is textHeight pixels high.
int DockGrabberSize(int textHeight);

// Caption strip of a frame: across the top (horizontal) or down the left
// side (vertical, for docks in the top and bottom areas).
TDockRect DockCaptionStrip(const TDockRect &frame, int grabberSize, bool vertical);
// Close button rectangle inside a caption strip.
TDockRect DockCloseButton(const TDockRect &strip, int grabberSize, bool vertical);
// The close-button test: edges included.
bool DockCloseHit(const TDockRect &button, int x, int y);

// Colour of stripe i (0-31) from start to end.
TDockRgb DockStripeColour(TDockRgb start, TDockRgb end, int i);
// Area of stripe i (0-31) of rect: left to right when horizontal, bottom
// upward when vertical.
TDockRect DockStripeRect(const TDockRect &rect, int i, bool vertical);

// The window bit of a tag 1-20, else 0 (never active).
uint32_t DockWindowBit(int tag);
// A caption is active when its view's bit (or, for a tab host, one of its
// pages' bits) equals topTag.
bool DockCaptionActive(const std::vector<int> &tags, uint32_t topTag);

// Fits a caption into a strip: room is the frame width - 1 - grabber - 10
// (horizontal) or frame height - 1 - grabber (vertical); characters are
// removed from the end until the text fits, then "..." appended, whose
// width is taken off the room once anything was removed. width measures a
// text in pixels. Works on whole UTF-8 characters.
std::string DockFitCaption(const std::string &caption, int frameExtent, int grabberSize, bool vertical,
                           const std::function<int(const std::string &)> &width);

// Dock zones: the platform's alignment values.
enum TDockZone { ZoneNone = 0, ZoneTop = 1, ZoneBottom = 2, ZoneLeft = 3, ZoneRight = 4, ZoneClient = 5 };
struct TDockZoneHit {
    TDockZone Zone = ZoneNone;
    TDockRect Preview; // client coordinates of the target
};
// The zone of point (x, y) in a client area w x h.
TDockZoneHit GetDockZone(int w, int h, int x, int y);

// A host's caption: " A, B" over the visible clients, in order, that are
// not excluded; empty for none.
struct TDockClientInfo {
    std::string Caption;
    bool Visible = true;
    bool Excluded = false;
};
std::string DockHostCaption(const std::vector<TDockClientInfo> &clients);

} // namespace orlo
