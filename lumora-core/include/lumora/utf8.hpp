#pragma once
// The service's UTF-8 helpers are base's; these names stay for the code that reads them here.

#include <string_view>

#include "base/utf8.hpp"

namespace lumora {

using base::decodifica_utf8;
using base::ha_controlli;
using base::rifila_spazi;
using base::spazio_unicode;
using base::utf8_con_sostituzione;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool testo_utf8_valido(std::string_view testo) { return base::utf8_valido(testo); }

}  // namespace lumora
