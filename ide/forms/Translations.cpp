/*
 * Swaps Qt's own Chinese translation in or out; the one translator installed is kept in a
 * function-static pointer and removed and deleted at the start of each call, so repeated calls
 * never stack translators.
 */
#include "ide/forms/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orlo {

void InstallQtTranslations(bool chinese)
{
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (!chinese)
        return;
    auto *t = new QTranslator;
    if (t->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        translator = t;
    } else {
        // A translation that fails to load leaves Qt's texts in English.
        delete t;
    }
}

} // namespace orlo
