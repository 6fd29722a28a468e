// The install test's hand in a program's windows. Preloaded (LD_PRELOAD)
// into an installed Qt program, it writes what the program's windows show
// into the file ORLO_PROBE_OUT every 200 ms: window titles, menu commands,
// buttons, labels, tree and list rows and the status bar's line, one a line.
// ORLO_PROBE_TRIGGER names a command (the object name of a menu action) that
// it starts once, as a click on the menu would, when it is enabled;
// ORLO_PROBE_CLICK a button (its object name) that it clicks whenever one is
// shown and enabled, such as the OK of a box that comes at start. The
// probe reads no file of the program; the program finds its own files as
// it would without it.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QString OutPath, Trigger, Click;
bool Triggered = false;

void AddItem(QStringList &lines, const QTreeWidgetItem *item)
{
    QStringList columns;
    for (int c = 0; c < item->columnCount(); ++c)
        columns << item->text(c);
    lines << "row " + columns.join('\t');
    for (int i = 0; i < item->childCount(); ++i)
        AddItem(lines, item->child(i));
}

QStringList Texts()
{
    QStringList lines;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        lines << "window " + QString::fromLatin1(w->metaObject()->className()) + "\t" + w->windowTitle();
        for (QAction *a : w->findChildren<QAction *>())
            if (!a->text().isEmpty())
                lines << "action " + a->objectName() + "\t" + a->text() + (a->isEnabled() ? "" : "\t(off)");
        for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
            if (b->isVisible() && !b->text().isEmpty())
                lines << "button " + b->text();
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisible() && !l->text().isEmpty())
                lines << "label " + l->text();
        for (QTreeWidget *t : w->findChildren<QTreeWidget *>())
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                AddItem(lines, t->topLevelItem(i));
        for (QListWidget *l : w->findChildren<QListWidget *>())
            for (int i = 0; i < l->count(); ++i)
                lines << "row " + l->item(i)->text();
        if (auto *m = qobject_cast<QMainWindow *>(w); m && m->statusBar() && !m->statusBar()->currentMessage().isEmpty())
            lines << "status " + m->statusBar()->currentMessage();
    }
    return lines;
}

void Tick()
{
    const QStringList lines = Texts();
    if (!Click.isEmpty()) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>(Click))
                if (b->isVisible() && b->isEnabled())
                    QTimer::singleShot(0, b, [b] { b->click(); });
        }
    }
    // The command is started from the main window once no box waits for
    // an answer, as a user would.
    if (!Trigger.isEmpty() && !Triggered && !QApplication::activeModalWidget()) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (QAction *a = w->findChild<QAction *>(Trigger); a && a->isEnabled()) {
                Triggered = true;
                // Queued, so that a modal box the command opens does not
                // stop the probe's own writing.
                QTimer::singleShot(0, a, [a] { a->trigger(); });
                break;
            }
        }
    }
    // Whole or not at all: the test may read at any time.
    QFile out(OutPath + ".tmp");
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.write((lines.join('\n') + (Triggered ? "\ntriggered " + Trigger : QString()) + "\n").toUtf8());
        out.close();
        ::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(OutPath).constData());
    }
}

// Called while the application object is made: the timer starts from its
// event loop, once the program runs.
void Start()
{
    if (OutPath.isEmpty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
                return;
            auto *timer = new QTimer(QCoreApplication::instance());
            timer->setInterval(200);
            QObject::connect(timer, &QTimer::timeout, Tick);
            timer->start();
        },
        Qt::QueuedConnection);
}

// At load: the settings are taken and the preload is dropped from the
// environment, so that a program the probed one starts runs without it.
__attribute__((constructor)) void Load()
{
    OutPath = qEnvironmentVariable("ORLO_PROBE_OUT");
    Trigger = qEnvironmentVariable("ORLO_PROBE_TRIGGER");
    Click = qEnvironmentVariable("ORLO_PROBE_CLICK");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ORLO_PROBE_OUT");
    ::unsetenv("ORLO_PROBE_TRIGGER");
    ::unsetenv("ORLO_PROBE_CLICK");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
