#include "common/forms/QtTranslations.h"

#include "common/Reasons.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace orlo {

bool UseQtTranslations(bool chinese)
{
    // One translator for the program's life, installed while Chinese is on.
    static std::unique_ptr<QTranslator> translator;
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    // The system's reasons in error texts (a folder that cannot be written,
    // a full disk) are not the program's catalogue texts either.
    SetProgramChinese(chinese);
    QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China) : QLocale::system());
    if (!chinese)
        return true;
    auto t = std::make_unique<QTranslator>();
    if (!t->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(t.get());
    translator = std::move(t);
    return true;
}

} // namespace orlo
