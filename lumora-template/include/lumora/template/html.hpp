#pragma once
// A small forgiving scanner of start tags, used to check theme pages at start-up. It builds no
// document tree and never fails.

#include <string>
#include <string_view>
#include <vector>

namespace lumora::tema {

struct Attributo {
    std::string nome;    // ASCII letters lower-cased
    std::string valore;  // exactly as written, without quotes; empty when absent

    bool operator==(const Attributo&) const = default;
};

struct Elemento {
    std::string nome;  // ASCII letters lower-cased; may be empty
    std::vector<Attributo> attributi;

    bool operator==(const Elemento&) const = default;
};

// The start tags of `testo` in source order. Comments, closing tags, declarations and
// processing instructions are skipped; an unfinished tag or comment ends the scan.
std::vector<Elemento> elementi_html(std::string_view testo);

}  // namespace lumora::tema
