// uitext: the interface language and the translation of user-visible texts.
//
// Every text the user sees is written in English in the code and passes through T, which
// returns it in the selected language; the English text itself is the key (no message ids).
// The tables are built into the program, built once on first use and never change; the
// selection is one process-wide record published with a single atomic store, so T takes no
// lock and allocates nothing. Any thread may call any function here.
//
//   uitext::Set("sv");
//   label(uitext::T("Screen"));        // "Skärm"
//   uitext::T("Screen ");              // "Screen " — keys match exactly, spaces included
//
// Callers translate fragments separately and join them, and translate a format before filling
// it; a text composed at run time stays English unless that exact text is a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace uitext {

// Views of static text: a Lang never dangles.
struct Lang {
  std::string_view code;  // two letters, "en"
  std::string_view name;  // the language's own name, "English"
};

// The translation of `text` in the current language, or `text` itself when it is empty, when
// English is selected, or when the table has no (or an empty) entry for it. The result views
// either the argument or the static table, so it lives as long as the argument does; its data
// is NUL-terminated whenever the argument's was.
std::string_view T(std::string_view text);
inline std::string_view T(const char* text) { return T(std::string_view(text != nullptr ? text : "")); }
// A temporary (a text composed just now) is returned by value so the result cannot dangle.
std::string T(std::string&& text);

// Selects the interface language; a code that is not Valid selects "en".
void Set(std::string_view code);

// True for the code of one of the built-in languages (exact, case-sensitive).
bool Valid(std::string_view code);

// A fresh copy of the languages: "en" first, then the others by code.
std::vector<Lang> Langs();

// The code of the current selection ("en" until the first Set).
std::string_view Current();

}  // namespace uitext
