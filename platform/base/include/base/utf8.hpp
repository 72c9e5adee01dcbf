#pragma once
// UTF-8 as the Unicode Standard defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. Lossy reading follows the standard's recommended practice (as browsers and Python
// do): each maximal subpart of an ill-formed sequence becomes one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Whether the bytes are well-formed UTF-8.
bool utf8_valido(std::string_view testo);

// The bytes as UTF-8 text, each maximal subpart of an ill-formed sequence replaced by one
// U+FFFD. The result equals the input exactly when utf8_valido holds.
std::string utf8_con_sostituzione(std::string_view byte);

// The length in bytes of utf8_con_sostituzione(byte), found without building it.
std::size_t lunghezza_con_sostituzione(std::string_view byte);

// The code point that starts at byte `i` (below the text's size) and its length in bytes. A
// maximal subpart of an ill-formed sequence reads as one U+FFFD of that length, as
// utf8_con_sostituzione replaces it.
std::pair<char32_t, std::size_t> decodifica_utf8(std::string_view testo, std::size_t i);

// Whether the code point has the Unicode White_Space property.
bool spazio_unicode(char32_t c);

// The text without Unicode white space at either end (ill-formed bytes count as non-space).
std::string_view rifila_spazi(std::string_view testo);

// The words of the text split at Unicode white space (ill-formed bytes count as non-space).
std::vector<std::string_view> parole_unicode(std::string_view testo);

// Whether the UTF-8 text holds a control character: U+0000-U+001F and U+007F as bytes,
// U+0080-U+009F as their two-byte form.
bool ha_controlli(std::string_view testo);

}  // namespace base
