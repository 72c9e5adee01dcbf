#pragma once
// The two modes of both programs and the table of the 13 service methods by mode. The wizard
// checks a method against the same table before it calls the service.

#include <array>
#include <optional>
#include <string_view>

namespace lumora {

enum class Modalita : unsigned char { installer = 0, primo_avvio = 1 };

// "installer" / "primo-avvio", as on command lines and on the wire.
std::string_view nome_modalita(Modalita m);
// The mode named exactly (byte for byte), or nothing.
std::optional<Modalita> modalita_da_nome(std::string_view nome);

// The 13 method names, in the table's order.
extern const std::array<std::string_view, 13> nomi_metodi;

// Whether the method exists in that mode; names compared byte for byte.
bool permesso(Modalita m, std::string_view metodo);

}  // namespace lumora
