#pragma once
// The reasons that error texts give after a file's name ("folder not
// writable: /proc: Permission denied"), in the language of the program's
// texts: the catalogue's text for a reason the code names in English, and
// for the common errno values. A program sets the language once it knows it
// (the IDE again at each switch); until then, and in the command-line tools,
// the reasons are English.
#include <initializer_list>
#include <string>
#include <string_view>

namespace orlo {

// The language of the program's texts, one value for the whole program:
// the reasons here, and the dialogs that have no window of the program to
// ask (the symbol definitions, the watch window). A program with windows
// sets it with its language (UseQtTranslations; the IDE again at each
// switch), never from the environment after that.
void SetProgramChinese(bool chinese);
bool ProgramChinese();

// The catalogue's text for a reason named in English ("cannot write"); a
// reason the catalogue does not hold is given back as it is.
std::string ReasonText(std::string_view english);
// The same for a reason with one value put in ("larger than %s bytes").
std::string ReasonText(std::string_view english, const std::string &value);
// The same with a value for each %s, in order.
std::string ReasonText(std::string_view english, std::initializer_list<std::string_view> values);
// What errno value e means: in Chinese the catalogue's text, or for a value
// the catalogue does not hold its number in a Chinese frame; in English the
// system's own (strerror).
std::string ErrnoText(int e);

} // namespace orlo
