#include "base/parole.hpp"

namespace base {

std::vector<std::string_view> parole(std::string_view testo, std::string_view separatori) {
    std::vector<std::string_view> risultato;
    std::size_t i = 0;
    while (i < testo.size()) {
        i = testo.find_first_not_of(separatori, i);
        if (i == std::string_view::npos) break;
        auto fine = testo.find_first_of(separatori, i);
        if (fine == std::string_view::npos) fine = testo.size();
        risultato.push_back(testo.substr(i, fine - i));
        i = fine;
    }
    return risultato;
}

}  // namespace base
