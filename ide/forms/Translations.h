#pragma once
// Qt's own texts (the buttons and titles of its dialogs) in the IDE's
// language: loads Qt's translation of Chinese from Qt's translations folder,
// or removes it for English.
namespace orlo {
void InstallQtTranslations(bool chinese);
}
