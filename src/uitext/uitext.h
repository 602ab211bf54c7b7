// Texts the user sees, looked up by their English text.
//
// This is the language switch and the lookup; the translation tables themselves are filled in
// by the texts component's own work, so T gives the English text for every language for now.
// Set and T are safe from any thread: the selected language is published with one atomic store.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace uitext {

struct Lang {
  std::string_view code;
  std::string_view name;
};

// "en" first, then by code.
std::span<const Lang> Langs();

// Whether code is exactly one of the codes of Langs().
bool Valid(std::string_view code);

// Selects a language; an unknown code selects "en".
void Set(std::string_view code);

// The selected language's code.
std::string_view Current();

// The text in the selected language; the English text itself when no translation exists.
std::string T(std::string_view english);

}  // namespace uitext
