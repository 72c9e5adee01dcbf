#pragma once
// What NetworkManager's client prints in terse mode (`nmcli -t`), read into typed records: the
// Wi-Fi list of `nmcli -t -f SSID,SIGNAL,SECURITY,ACTIVE dev wifi list` and the state of
// `nmcli -t -f STATE general`. Pure: the caller runs the command and passes its text.
//
// Terse mode writes one record per line with the values joined by ':', and escapes only ':'
// and '\' inside a value, each with a '\'. A line feed inside a value is written as it is, and a
// Wi-Fi name is bytes chosen by whoever runs the access point, so a name may cut its record in
// two lines. Since every ':' of a name is escaped, the pieces of a cut name before the last one
// hold no unescaped ':': a line of one field is such a piece, and the line after it up to its
// fields is the rest of that record. Both are dropped, so no name makes a second entry or sets
// another field.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The records of terse output: each line (base::righe: a carriage return before the line feed
// goes with it, a last line without one counts) split at every unescaped ':'. A '\' escapes the next
// character, whatever it is; a '\' that ends the line stays in the last field. An empty line
// gives one empty field.
std::vector<std::vector<std::string>> leggi_terse(std::string_view testo);

// The SIGNAL field: an optional "+" and digits up to 255, capped at 100; anything else is 0.
unsigned segnale_da_campo(std::string_view campo);

// The longest Wi-Fi name, in bytes.
inline constexpr std::size_t massimo_byte_ssid = 32;

// Whether `ssid` is a name that can be offered and joined: 1 to 32 bytes of well-formed UTF-8
// without control characters.
bool ssid_valido(std::string_view ssid);

struct ReteWifi {
    std::string ssid;
    unsigned segnale = 0;  // 0-100, in percent
    bool protetta = false;
    bool attiva = false;
    bool operator==(const ReteWifi&) const = default;
};

// How many networks the list keeps, the strongest first. One entry of the reply to `reti` takes
// at most 122 bytes of JSON (the four keys with their longest values, 55 + 2 bytes, a name of
// 32 bytes each written as two, and a comma), so 256 of them and the line around them
// ({"id":<20 digits>,"risultato":[…]}, 42 bytes) stay under 32 KiB: always far inside the
// wizard's 1 MiB line.
inline constexpr std::size_t massimo_reti = 256;

// The Wi-Fi list: one network per name, in byte order of the name. Only whole records count
// (four fields, on a line not cut from the one before) whose name passes ssid_valido: hidden
// networks (no name) drop out. When a name comes twice the stronger line wins, the first one on
// a tie. Of more than massimo_reti networks the strongest are kept (on equal signal the first
// names in byte order).
std::vector<ReteWifi> reti_da_nmcli(std::string_view testo);

// Why an activating command (`nmcli --wait 90 device wifi connect <ssid>`, `nmcli --wait 90
// connection up uuid <uuid> passwd-file <file>`) failed, read from what it wrote: standard output
// and standard error, each line by line.
enum class FallimentoAttivazione { password_errata, rete_non_trovata, altro };

// nmcli repeats the names it works on in its messages ("Error: No network with SSID '<ssid>'
// found."), always between single quotes. Those places are cut out of each line, and only the
// pieces between them, nmcli's own words, are searched, so that no network name can put a
// phrase there: "Secrets were required" or "802-11-wireless-security.psk: property is invalid"
// give password_errata, else "No network with SSID" gives rete_non_trovata, else altro. `nomi`
// are the names the command was given (the SSID, and the profile's name).
FallimentoAttivazione fallimento_attivazione(std::string_view uscita, std::string_view errore,
                                             std::initializer_list<std::string_view> nomi);

// Whether the STATE value says connected: the first value that is not blank, trimmed, begins
// with "connected" (so partial connectivity, "connected (site only)", counts).
bool connessa_da_nmcli(std::string_view testo);

}  // namespace lumora
