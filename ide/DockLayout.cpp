/*
 * Computes the docking framework's geometry and caption rules from plain numbers, so that the
 * widgets only draw what these functions return. A frame's caption strip is found first; its close
 * button and the 32 gradient stripes are placed inside that strip. Captions are shortened against
 * a caller-supplied width measure, drop zones are worked out from a client size, and a host's
 * caption is joined from its views.
 */
#include "ide/DockLayout.h"

#include "common/TextCodec.h"

#include <cmath>

namespace orlo {

int DockGrabberSize(int textHeight)
{
    // Heights outside 9 to 1000 fall back to 11; otherwise the strip is two pixels taller than the
    // text, e.g. a height of 13 gives 15.
    if (textHeight < 9 || textHeight > 1000)
        return 11;
    return textHeight + 2;
}

TDockRect DockCaptionStrip(const TDockRect &f, int g, bool vertical)
{
    return vertical ? TDockRect{f.L, f.T, f.L + g, f.B} : TDockRect{f.L, f.T, f.R, f.T + g};
}

TDockRect DockCloseButton(const TDockRect &s, int g, bool vertical)
{
    // The button's side is the strip thickness less 4; with a thickness of 15 and a horizontal
    // strip {0,0,200,15} this gives {187,3,197,12}.
    const int a = g - 4;
    TDockRect r;
    if (!vertical) {
        r = {s.R - a - 2, s.T + 3, s.R - 3, s.T + a + 1};
        // In a strip too narrow for the button, its left edge is pinned 3 pixels inside the strip.
        if (r.L < s.L)
            r.L = s.L + 3;
    } else {
        r = {s.L + 4, s.T + 3, s.L + a + 1, s.T + a};
        if (r.B > s.B)
            r.B = s.B - 3;
    }
    return r;
}

bool DockCloseHit(const TDockRect &b, int x, int y)
{
    return x >= b.L && x <= b.R && y >= b.T && y <= b.B;
}

namespace {
// Rounds to nearest, halves to even.
int RoundEven(double v) { return int(std::nearbyint(v)); }
// Stripe i lies i/32 of the way from s to e; e.g. from 0x80 to 0xC0, stripe 16 gives 128 +
// round(16*64/32) = 160.
int Channel(int s, int e, int i) { return s + RoundEven(i * (double(e - s) / 32.0)); }
} // namespace

TDockRgb DockStripeColour(TDockRgb s, TDockRgb e, int i)
{
    return {Channel(s.R, e.R, i), Channel(s.G, e.G, i), Channel(s.B, e.B, i)};
}

TDockRect DockStripeRect(const TDockRect &r, int i, bool vertical)
{
    if (!vertical) {
        const double w = r.R - r.L;
        // Neighbouring stripes share an edge, so none leaves a gap; min keeps the last stripe
        // inside the rectangle.
        const int l = r.L + RoundEven(i * w / 32.0);
        const int right = std::min(r.R, r.L + RoundEven((i + 1) * w / 32.0));
        return {l, r.T, right, r.B};
    }
    const double h = r.B - r.T;
    // Vertical stripes count from the bottom edge upward.
    return {r.L, r.B - RoundEven((i + 1) * h / 32.0), r.R, r.B - RoundEven(i * h / 32.0)};
}

uint32_t DockWindowBit(int tag)
{
    // Tags outside 1 to 20 give 0, which DockCaptionActive skips, so a topTag of 0 never marks a
    // caption active.
    return tag >= 1 && tag <= 20 ? uint32_t(1) << (tag - 1) : 0;
}

bool DockCaptionActive(const std::vector<int> &tags, uint32_t topTag)
{
    for (int t : tags)
        if (DockWindowBit(t) != 0 && DockWindowBit(t) == topTag)
            return true;
    return false;
}

std::string DockFitCaption(const std::string &caption, int extent, int g, bool vertical,
                           const std::function<int(const std::string &)> &width)
{
    // For example, a horizontal strip 200 wide with thickness 15 leaves 200 - 1 - 15 - 10 = 174
    // pixels.
    int room = vertical ? extent - 1 - g : extent - 1 - g - 10;
    if (room <= 0)
        return {};
    std::string text = caption;
    bool removed = false;
    while (!text.empty() && width(text) > room) {
        // Drop one whole UTF-8 character from the end.
        text.erase(Utf8StartAtOrBefore(text, text.size() - 1));
        // The width of "..." is taken off the room only once, at the first removal.
        if (!removed) {
            removed = true;
            room -= width("...");
        }
    }
    return removed ? text + "..." : text;
}

TDockZoneHit GetDockZone(int w, int h, int x, int y)
{
    // The left and right fifths take the full height, corners included, because they are tested
    // first; the top and bottom fifths cover only the middle columns. For example, in 100 x 100
    // the point (10,10) is ZoneLeft, previewing the left half.
    const int w5 = w / 5, h5 = h / 5;
    auto in = [&](int l, int t, int r, int b) { return x >= l && x < r && y >= t && y < b; };
    if (in(0, 0, w5, h))
        return {ZoneLeft, {0, 0, w / 2, h}};
    if (in(w5, 0, 4 * w5, h5))
        return {ZoneTop, {0, 0, w, h / 2}};
    if (in(4 * w5, 0, w, h))
        return {ZoneRight, {w / 2, 0, w, h}};
    if (in(w5, 4 * h5, 4 * w5, h))
        return {ZoneBottom, {0, h / 2, w, h}};
    if (in(w5, h5, 4 * w5, 4 * h5))
        return {ZoneClient, {w5, h5, 4 * w5, 4 * h5}};
    // Points outside every zone, including those beyond the area, give ZoneNone with an empty
    // preview.
    return {};
}

std::string DockHostCaption(const std::vector<TDockClientInfo> &clients)
{
    std::string c = " ";
    for (const auto &v : clients)
        if (v.Visible && !v.Excluded)
            c += v.Caption + ", ";
    // Drops the trailing ", "; when no client is listed only the leading blank remains, and
    // erasing from 0 leaves an empty caption.
    c.erase(c.size() >= 2 ? c.size() - 2 : 0);
    return c;
}

} // namespace orlo
