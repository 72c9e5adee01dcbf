#pragma once
// Byte text cut into pieces: words at a set of separator bytes, lines at line feeds, and a
// piece trimmed of a set of bytes at both ends. These work on bytes and know nothing of
// UTF-8: the separators are ASCII, which never occurs inside a multi-byte sequence (utf8.hpp
// has the Unicode forms).

#include <string_view>
#include <vector>

namespace base {

// The ASCII white space of the C locale's isspace: space, tab, line feed, vertical tab, form
// feed, carriage return.
inline constexpr std::string_view spazi_ascii = " \t\n\v\f\r";

// The runs of bytes of `testo` that hold none of `separatori`, in order; empty runs are skipped.
std::vector<std::string_view> parole(std::string_view testo, std::string_view separatori);

// `testo` without the bytes of `spazi` at either end; empty when it holds nothing else.
std::string_view rifila(std::string_view testo, std::string_view spazi = spazi_ascii);

// What becomes of a carriage return that ends a line.
enum class RitornoCarrello {
    prima_di_a_capo,  // dropped when a line feed follows it; one that ends the text stays
    a_fine_riga,      // dropped at the end of every line, the last one's too
    tenuto,           // kept, for lines written back as they were read
};

// Whether empty lines are among the lines given (a line emptied by its carriage return too).
enum class RigheVuote { tenute, saltate };

struct OpzioniRighe {
    RitornoCarrello ritorno = RitornoCarrello::prima_di_a_capo;
    RigheVuote vuote = RigheVuote::tenute;
};

// The lines of `testo`, split at line feeds, which are not part of any line. A last line
// without a line feed counts; a text that ends with a line feed has no empty line after it,
// and the empty text has no lines at all.
std::vector<std::string_view> righe(std::string_view testo, OpzioniRighe opzioni = {});

}  // namespace base
