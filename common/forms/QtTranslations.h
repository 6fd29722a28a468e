#pragma once
// Qt's own texts (the standard buttons, the file and input dialogs), its
// locale (the file dialogs' sizes, types and dates) and the reasons of the
// file layers' errors in the program's language: every program with windows
// calls this once its language is known.

namespace orlo {

// Loads Qt's translations for Chinese and makes Chinese (China) the default
// locale; for English, removes them and gives the system's locale back. Returns
// false when Chinese was asked for and Qt's translations are not installed
// (Qt's own texts then stay English).
bool UseQtTranslations(bool chinese);

} // namespace orlo
