#pragma once
// Qt's own texts (the standard buttons, the file and input dialogs) in the
// program's language: every program with windows calls this once its
// language is known.

namespace orlo {

// Loads Qt's translations for Chinese, or removes them for English. Returns
// false when Chinese was asked for and Qt's translations are not installed
// (Qt's own texts then stay English).
bool UseQtTranslations(bool chinese);

} // namespace orlo
