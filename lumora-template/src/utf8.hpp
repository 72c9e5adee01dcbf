#pragma once
// UTF-8 checks shared by the theme sources (internal).

#include <string>
#include <string_view>

namespace lumora::tema {

// Whether `testo` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool utf8_valido(std::string_view testo);

// `testo` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_con_sostituzione(std::string_view testo);

}  // namespace lumora::tema
