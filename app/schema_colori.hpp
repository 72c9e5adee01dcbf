#pragma once
// Whether the theme is dark, read from its stylesheet: GTK draws some of the page's controls
// itself (a select's pop-up list), and they should follow the page's colour scheme.

#include <string_view>

#include "lumora/template/tema_caricato.hpp"

namespace lumora::app {

// Whether the root element's `color-scheme` in `foglio` names `dark` and not `light`. Only
// rules at the top level of the sheet whose selector list holds `:root` or `html` count;
// `!important` beats normal, `:root` beats `html`, and a later declaration an earlier one.
// Rules inside at-rules (media queries and the like) are not looked at.
bool foglio_scuro(std::string_view foglio);

// foglio_scuro of the theme's `stile.css`; a sheet that cannot be read is not dark.
bool tema_scuro(const tema::TemaCaricato& tema);

}  // namespace lumora::app
