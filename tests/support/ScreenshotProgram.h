#pragma once
// The frame every screenshot program shares (scripts/screenshots.sh runs
// them under Xvfb with ORLO_LANG=en and zh): the one argument, the folder the
// pictures go to (made when it is missing); the language shown, "en" or "zh",
// as the programs themselves choose it; and the pictures' names in that
// folder, PREFIX-LANGUAGE-NAME.png (the main window's programs:
// PREFIX-NAME-LANGUAGE.png).
#include "common/Platform.h"
#include "common/Reasons.h"
#include "support/WindowPicture.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QThread>
#include <QWidget>

#include <iostream>
#include <string>

namespace orlo::test {

class TScreenshotProgram {
public:
    enum TNames { LanguageFirst, LanguageLast };

    // program: the program's name for the usage line; prefix: the first
    // part of each picture's name.
    TScreenshotProgram(int argc, char **argv, const char *program, const QString &prefix,
                       TNames names = LanguageFirst)
        : prefix_(prefix), names_(names), chinese_(SystemLanguageIsChinese()), language_(chinese_ ? "zh" : "en")
    {
        // The picture program's language, as a program sets its own once.
        SetProgramChinese(chinese_);
        if (argc < 2) {
            std::cerr << "usage: " << program << " OUTPUT-FOLDER\n";
            return;
        }
        outDir_ = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(outDir_);
        ok_ = true;
    }

    // False when no folder was named (the usage line has been said): the
    // program ends with Usage().
    bool Ok() const { return ok_; }
    static int Usage() { return 2; }

    const QString &OutDir() const { return outDir_; }
    bool Chinese() const { return chinese_; }
    const QString &Language() const { return language_; }
    std::string Lang() const { return language_.toStdString(); }

    // A path in the output folder.
    QString PathOf(const QString &file) const { return outDir_ + "/" + file; }
    std::string Under(const std::string &file) const { return PathOf(QString::fromStdString(file)).toStdString(); }

    // The picture called name in the output folder.
    QString PictureOf(const QString &name) const
    {
        return PathOf(names_ == LanguageFirst ? prefix_ + "-" + language_ + "-" + name + ".png"
                                              : prefix_ + "-" + name + "-" + language_ + ".png");
    }

    // w's picture called name; ShowAndSave shows w first.
    void Save(QWidget &w, const QString &name) const { SaveWindowPicture(w, PictureOf(name)); }
    void ShowAndSave(QWidget &w, const QString &name) const
    {
        w.show();
        Save(w, name);
    }
    // w's picture under a file name of its own.
    void SaveAs(QWidget &w, const QString &file) const { SaveWindowPicture(w, PathOf(file)); }

    // The screen under w called name, for pictures with windows of their
    // own over w (hints, menus).
    void GrabScreen(QWidget &w, const QString &name) const
    {
        const QString path = PictureOf(name);
        const QRect r(w.mapToGlobal(QPoint(0, 0)), w.size());
        if (QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path))
            std::cout << path.toStdString() << "\n";
        else
            std::cerr << "cannot write " << path.toStdString() << "\n";
    }

    // Lets timers and late paints (a hint's delay) run before a picture.
    static void Settle()
    {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    }

private:
    QString prefix_;
    TNames names_;
    bool chinese_;
    QString language_;
    QString outDir_;
    bool ok_ = false;
};

} // namespace orlo::test
