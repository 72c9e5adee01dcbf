#pragma once
// The two modes of both programs and the one description of the 13 service methods: each
// method's name, the modes it exists in and how long the wizard waits for its reply. The
// service's dispatch table adds a handler to each description, the wizard checks a method's
// mode against it before it calls, and the wizard's client takes its time-out from it. Adding
// a method means a row here and its handler in the service.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace lumora {

enum class Modalita : unsigned char { installer = 0, primo_avvio = 1 };

// "installer" / "primo-avvio", as on command lines and on the wire.
std::string_view nome_modalita(Modalita m);
// The mode named exactly (byte for byte), or nothing.
std::optional<Modalita> modalita_da_nome(std::string_view nome);

// The modes a method exists in, as bits: installer 1, primo-avvio 2.
enum class Modi : unsigned char { installer = 1, primo_avvio = 2, entrambi = 3 };

// Which of the wizard connection's two reply time-outs a call waits for: `risposta` (every
// method but one) or `connetti` (the Wi-Fi connection, which waits for the network itself).
enum class Attesa : unsigned char { risposta, connetti };

struct DescrizioneMetodo {
    std::string_view nome;
    Modi modi;
    Attesa attesa;

    constexpr bool ammesso(Modalita m) const {
        const auto bit = m == Modalita::installer ? Modi::installer : Modi::primo_avvio;
        return (static_cast<unsigned>(modi) & static_cast<unsigned>(bit)) != 0;
    }
};

// Every method of the service, in the order of the permission table by mode.
inline constexpr std::array<DescrizioneMetodo, 13> metodi_servizio{{
    {"versione", Modi::entrambi, Attesa::risposta},
    {"info_sistema", Modi::entrambi, Attesa::risposta},
    {"valida", Modi::entrambi, Attesa::risposta},
    {"valuta_password", Modi::entrambi, Attesa::risposta},
    {"riavvia", Modi::entrambi, Attesa::risposta},
    {"reti", Modi::installer, Attesa::risposta},
    {"stato_rete", Modi::installer, Attesa::risposta},
    {"connetti", Modi::installer, Attesa::connetti},
    {"installa", Modi::installer, Attesa::risposta},
    {"salva_log", Modi::installer, Attesa::risposta},
    {"crea_account", Modi::primo_avvio, Attesa::risposta},
    {"applica_preferenze", Modi::primo_avvio, Attesa::risposta},
    {"concludi", Modi::primo_avvio, Attesa::risposta},
}};

// The description of the method with exactly that name (byte for byte), or null.
constexpr const DescrizioneMetodo* descrizione_metodo(std::string_view nome) {
    for (const auto& descrizione : metodi_servizio)
        if (descrizione.nome == nome) return &descrizione;
    return nullptr;
}

// Whether the method exists in that mode; names compared byte for byte, any other name is
// refused in both modes.
constexpr bool permesso(Modalita m, std::string_view metodo) {
    const auto* descrizione = descrizione_metodo(metodo);
    return descrizione != nullptr && descrizione->ammesso(m);
}

// The time-out that a call of `metodo` waits for; a name outside the table waits as most do.
constexpr Attesa attesa_metodo(std::string_view metodo) {
    const auto* descrizione = descrizione_metodo(metodo);
    return descrizione ? descrizione->attesa : Attesa::risposta;
}

// No name twice: lookups by name must find the one row.
static_assert([] {
    for (std::size_t i = 0; i < metodi_servizio.size(); ++i)
        if (descrizione_metodo(metodi_servizio[i].nome) != &metodi_servizio[i]) return false;
    return true;
}());

}  // namespace lumora
