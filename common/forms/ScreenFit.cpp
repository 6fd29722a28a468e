#include "common/forms/ScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace orlo {

namespace {

int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) { return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0)); }

} // namespace

QRect FitToScreens(int32_t left, int32_t top, int32_t width, int32_t height, const QList<QRect> &screens,
                   int minWidth, int minHeight)
{
    // In 64 bits: left + width of the file's values may not fit in an int.
    const int64_t w = std::max<int64_t>(width, minWidth), h = std::max<int64_t>(height, minHeight);
    const int64_t x0 = left, y0 = top, x1 = x0 + w, y1 = y0 + h;
    if (screens.isEmpty())
        return QRect(0, 0, int(std::min<int64_t>(w, 4096)), int(std::min<int64_t>(h, 4096)));
    const int64_t mx = x0 + w / 2, my = y0 + h / 2;
    int best = -1;
    int64_t bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect &s = screens[i];
        if (mx >= s.left() && mx <= s.right() && my >= s.top() && my <= s.bottom()) {
            best = i;
            break;
        }
        const int64_t area = Overlap(x0, x1, s.left(), int64_t(s.right()) + 1) *
                             Overlap(y0, y1, s.top(), int64_t(s.bottom()) + 1);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    const QRect s = screens[best < 0 ? 0 : best];
    const int fw = int(std::clamp<int64_t>(w, std::min(minWidth, s.width()), s.width()));
    const int fh = int(std::clamp<int64_t>(h, std::min(minHeight, s.height()), s.height()));
    const int fx = int(std::clamp<int64_t>(x0, s.left(), int64_t(s.left()) + s.width() - fw));
    const int fy = int(std::clamp<int64_t>(y0, s.top(), int64_t(s.top()) + s.height() - fh));
    return QRect(fx, fy, fw, fh);
}

QPoint PlaceBesideOthers(QSize size, const QList<QRect> &taken, const QRect &area, int gap)
{
    const int w = std::min(size.width(), area.width()), h = std::min(size.height(), area.height());
    // The first taken window that a window at (x, y) would come closer
    // than gap to; null when none.
    auto blocker = [&](int x, int y) -> const QRect * {
        const QRect r(x, y, w, h);
        for (const QRect &t : taken)
            if (r.intersects(t.adjusted(-gap, -gap, gap, gap)))
                return &t;
        return nullptr;
    };
    for (int x = area.left() + area.width() - w; x >= area.left();) {
        int nextX = x - 1;
        for (int y = area.top(); y + h <= area.top() + area.height();) {
            const QRect *t = blocker(x, y);
            if (!t)
                return QPoint(x, y);
            // The next column starts left of everything that blocks here.
            nextX = std::min(nextX, t->left() - gap - w);
            y = t->top() + t->height() + gap;
        }
        x = nextX;
    }
    // No free place: the place that covers the last window least, then the
    // others least, scanned as above on a grid of a few pixels.
    auto covered = [&](const QRect &r, const QRect &t) {
        const QRect i = r.intersected(t);
        return i.isEmpty() ? int64_t(0) : int64_t(i.width()) * i.height();
    };
    QPoint best(area.left() + area.width() - w, area.top());
    int64_t bestLast = -1, bestAll = 0;
    constexpr int Step = 8;
    for (int x = area.left() + area.width() - w; x >= area.left(); x -= Step)
        for (int y = area.top(); y + h <= area.top() + area.height(); y += Step) {
            const QRect r(x, y, w, h);
            const int64_t last = taken.isEmpty() ? 0 : covered(r, taken.back());
            int64_t all = 0;
            for (const QRect &t : taken)
                all += covered(r, t);
            if (bestLast < 0 || last < bestLast || (last == bestLast && all < bestAll)) {
                best = QPoint(x, y);
                bestLast = last;
                bestAll = all;
            }
        }
    return best;
}

int CaptionWidth(const QString &caption)
{
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The window manager's own face may be a little wider; beside the text
    // its title bar holds the icon, the minimise, maximise and close buttons
    // (dialogs have them too) and the frame's edges: about six title
    // heights. Never wider than the screen.
    const int width = fm.horizontalAdvance(caption) * 11 / 10 + 6 * (fm.height() + 8);
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? std::min(width, screen->availableGeometry().width()) : width;
}

namespace {

// Watches every dialog of the application for its caption's room.
class TCaptionRoom : public QObject {
public:
    explicit TCaptionRoom(QObject *parent) : QObject(parent) { setObjectName("CaptionRoom"); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::WindowTitleChange)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->isWindow() || w->windowType() != Qt::Dialog)
            return false;
        if (type == QEvent::Show || w->isVisible())
            Fit(*w);
        return false;
    }

private:
    static void Fit(QWidget &w)
    {
        // A window with no title of its own shows the program's name there
        // (the message boxes of the prompts without a caption).
        const QString title = w.windowTitle();
        const int need = CaptionWidth(title.isEmpty() ? QGuiApplication::applicationDisplayName() : title);
        QLayout *layout = w.layout();
        auto *spacer = static_cast<QSpacerItem *>(w.property("CaptionRoom").value<void *>());
        if (layout && !spacer) {
            // An item of no height as wide as the caption asks, where the
            // layout takes the widest of its items (the dialogs' usual
            // layouts: a column, or a grid).
            auto *box = qobject_cast<QBoxLayout *>(layout);
            auto *grid = qobject_cast<QGridLayout *>(layout);
            const bool column = box && (box->direction() == QBoxLayout::TopToBottom ||
                                        box->direction() == QBoxLayout::BottomToTop);
            if (column || grid) {
                spacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
                if (column)
                    box->addItem(spacer);
                else
                    grid->addItem(spacer, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
                w.setProperty("CaptionRoom", QVariant::fromValue(static_cast<void *>(spacer)));
            }
        }
        if (spacer) {
            const QMargins m = layout->contentsMargins();
            const int room = std::max(0, need - m.left() - m.right());
            if (spacer->sizeHint().width() != room) {
                spacer->changeSize(room, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
                layout->invalidate();
                layout->activate();
            }
        } else if (w.minimumWidth() < need) {
            w.setMaximumWidth(std::max(w.maximumWidth(), need));
            w.setMinimumWidth(need);
        }
        if (w.width() < w.minimumWidth())
            w.resize(w.minimumWidth(), w.height());
    }
};

} // namespace

void KeepDialogCaptionsWhole()
{
    if (!qApp || qApp->findChild<TCaptionRoom *>("CaptionRoom", Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new TCaptionRoom(qApp));
}

QList<QRect> AvailableScreenAreas()
{
    QList<QRect> areas;
    for (QScreen *s : QGuiApplication::screens())
        areas.push_back(s->availableGeometry());
    return areas;
}

} // namespace orlo
