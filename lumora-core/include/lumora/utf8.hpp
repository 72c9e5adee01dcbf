#pragma once
// Small UTF-8 text helpers for what the kernel and system commands print.

#include <string>
#include <string_view>

namespace lumora {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool testo_utf8_valido(std::string_view testo);

// The bytes as UTF-8 text: each maximal ill-formed subsequence becomes one U+FFFD, as the
// usual lossy decoders do. The result equals the input exactly when testo_utf8_valido holds.
std::string utf8_con_sostituzione(std::string_view byte);

// The text without Unicode white space (the White_Space property) at either end. The text
// must be valid UTF-8.
std::string_view rifila_spazi(std::string_view testo);

}  // namespace lumora
