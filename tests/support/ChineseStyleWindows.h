#pragma once
// The house style of ChineseStyle.h over what a window shows: its title and
// the captions of its labels, buttons, group boxes, tabs, list and combo rows
// and menu items, as the program joined them at run time. Texts given as
// they are (a catalogue's "# given:" rows) keep their punctuation.
#include "support/ChineseStyle.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QWidget>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orlo::test {

// The Chinese of every catalogue row whose text is given as it is, without
// its quotes.
inline std::set<std::string> GivenChineseTexts()
{
    std::set<std::string> texts;
    const std::regex entry(R"re(^(\d+)\t"(.*)"\t.*$)re");
    for (const auto &f : std::filesystem::directory_iterator(SourceDir() / "data")) {
        if (f.path().extension() != ".msg")
            continue;
        std::istringstream in(ReadFileText(f.path()));
        std::set<int> given;
        std::vector<std::pair<int, std::string>> rows;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (line.rfind("# given:", 0) == 0) {
                std::istringstream numbers(line.substr(8));
                for (int n; numbers >> n;)
                    given.insert(n);
            } else if (std::regex_match(line, m, entry)) {
                rows.emplace_back(std::stoi(m[1]), m[2]);
            }
        }
        for (const auto &[number, text] : rows)
            if (given.count(number))
                texts.insert(text);
    }
    return texts;
}

// The texts window shows, one entry each, with where they come from.
inline std::vector<std::pair<std::string, std::string>> WindowTexts(const QWidget &window)
{
    std::vector<std::pair<std::string, std::string>> texts;
    auto add = [&](const QObject *o, const QString &text) {
        if (!text.isEmpty())
            texts.emplace_back(o->objectName().toStdString() + " (" + o->metaObject()->className() + ")",
                               text.toStdString());
    };
    add(&window, window.windowTitle());
    for (const QLabel *l : window.findChildren<QLabel *>())
        add(l, l->text());
    for (const QAbstractButton *b : window.findChildren<QAbstractButton *>())
        add(b, b->text());
    for (const QDockWidget *d : window.findChildren<QDockWidget *>())
        add(d, d->windowTitle());
    for (const QGroupBox *g : window.findChildren<QGroupBox *>())
        add(g, g->title());
    for (const QTabWidget *t : window.findChildren<QTabWidget *>())
        for (int i = 0; i < t->count(); ++i)
            add(t, t->tabText(i));
    for (const QComboBox *c : window.findChildren<QComboBox *>())
        for (int i = 0; i < c->count(); ++i)
            add(c, c->itemText(i));
    for (const QListWidget *l : window.findChildren<QListWidget *>())
        for (int i = 0; i < l->count(); ++i)
            add(l, l->item(i)->text());
    for (const QMenu *m : window.findChildren<QMenu *>()) {
        add(m, m->title());
        for (const QAction *a : m->actions())
            add(a, a->text());
    }
    return texts;
}

// "where: text: fault" for each text of window that breaks the house style.
inline std::vector<std::string> WindowStyleFaults(const QWidget &window)
{
    static const std::set<std::string> given = GivenChineseTexts();
    std::vector<std::string> faults;
    for (const auto &[where, text] : WindowTexts(window))
        if (!given.count(text))
            if (const std::string fault = StyleFaultOf(text); !fault.empty())
                faults.push_back(where + ": " + text + ": " + fault);
    return faults;
}

} // namespace orlo::test
