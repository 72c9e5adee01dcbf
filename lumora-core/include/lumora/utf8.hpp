#pragma once
// Small UTF-8 text helpers for what the kernel and system commands print.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace lumora {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool testo_utf8_valido(std::string_view testo);

// The bytes as UTF-8 text: each maximal ill-formed subsequence becomes one U+FFFD, as the
// usual lossy decoders do. The result equals the input exactly when testo_utf8_valido holds.
std::string utf8_con_sostituzione(std::string_view byte);

// The code point that starts at byte `i` (below the text's size) and its length in bytes. A
// maximal ill-formed subsequence reads as one U+FFFD of that length, as utf8_con_sostituzione
// replaces it.
std::pair<char32_t, std::size_t> decodifica_utf8(std::string_view testo, std::size_t i);

// Whether the code point has the Unicode White_Space property.
bool spazio_unicode(char32_t c);

// The text without Unicode white space (the White_Space property) at either end. The text
// must be valid UTF-8.
std::string_view rifila_spazi(std::string_view testo);

}  // namespace lumora
