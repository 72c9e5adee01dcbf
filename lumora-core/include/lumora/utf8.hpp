#pragma once
// Small UTF-8 text helpers for what the kernel and system commands print.

#include <string>
#include <string_view>

namespace lumora {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool testo_utf8_valido(std::string_view testo);

// The text without Unicode white space (the White_Space property) at either end. The text
// must be valid UTF-8.
std::string_view rifila_spazi(std::string_view testo);

}  // namespace lumora
