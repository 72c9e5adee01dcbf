#pragma once
// UTF-8 checks shared by the theme sources (internal).

#include <string>
#include <string_view>
#include <vector>

namespace lumora::tema {

// Whether `testo` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool utf8_valido(std::string_view testo);

// `testo` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_con_sostituzione(std::string_view testo);

}  // namespace lumora::tema

namespace lumora::tema {

// Whether the code point is white space in Unicode's sense (the White_Space property).
bool spazio_unicode(char32_t c);

// The words of `testo` split at Unicode white space (ill-formed bytes count as non-space).
std::vector<std::string_view> parole(std::string_view testo);

// `testo` without Unicode white space at both ends.
std::string_view senza_spazi(std::string_view testo);

}  // namespace lumora::tema
