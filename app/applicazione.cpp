#include "applicazione.hpp"

#include <glib.h>

#include <cmath>
#include <memory>

#include "base/risultato.hpp"
#include "gestore_comandi.hpp"
#include "gestore_risorse.hpp"
#include "schema_colori.hpp"
#include "cliente_servizio.hpp"
#include "stato_app.hpp"

namespace lumora::app {

// The page talks to the native side through the web view's script message handler, which no
// fetch directive governs, so connect-src needs only the theme scheme. Frames are forbidden.
const char* const politica_contenuti =
    "default-src 'self' lumora:; script-src 'self'; style-src 'self' lumora:; "
    "img-src 'self' lumora: data:; font-src lumora:; connect-src lumora:; frame-src 'none'";

webshell::Icona icona_predefinita() {
    constexpr int lato = 512;
    webshell::Icona icona{lato, lato, std::vector<std::uint8_t>(std::size_t(lato) * lato * 4)};
    // A warm disc on a transparent ground, brighter towards the centre.
    for (int y = 0; y < lato; ++y)
        for (int x = 0; x < lato; ++x) {
            double dx = x - lato / 2.0 + 0.5, dy = y - lato / 2.0 + 0.5;
            double r = std::sqrt(dx * dx + dy * dy) / (lato / 2.0);
            auto* p = &icona.rgba[(std::size_t(y) * lato + x) * 4];
            double luce = r < 1.0 ? 1.0 - 0.6 * r : 0.0;
            p[0] = std::uint8_t(255 * luce);
            p[1] = std::uint8_t(190 * luce);
            p[2] = std::uint8_t(80 * luce);
            p[3] = r < 1.0 ? 255 : 0;
        }
    return icona;
}

webshell::Configurazione configurazione_shell(std::string radice_risorse) {
    webshell::Configurazione c;
    c.nome_prodotto = nome_prodotto;
    c.versione = versione;
    c.identificativo = identificativo;
    c.radice_risorse = std::move(radice_risorse);
    c.politica_contenuti = politica_contenuti;
    for (auto comando : comandi_pagina) c.comandi_ammessi.emplace_back(comando);
    c.comandi_ammessi.emplace_back(webshell::comando_ascolta);
    c.finestra_ammessa = "principale";
    c.script_globale = true;
    c.nome_globale = "__lumora";
    // The service's own limit for a request: what the page sends cannot be deeper.
    c.profondita_messaggi = profondita_massima;
    c.icona = icona_predefinita();
    return c;
}

void registra_app(webshell::Shell& shell, tema::TemaCaricato tema) {
    auto copia = std::make_shared<const tema::TemaCaricato>(std::move(tema));
    shell.registra_schema("lumora", [copia](const webshell::RichiestaSchema& richiesta) {
        return gestore_risorse(*copia, richiesta);
    });
    shell.registra_comandi(gestore_comandi);
}

base::Risultato<void, webshell::ErroreShell> prepara_app(webshell::Applicazione& app, const std::filesystem::path& socket,
                                             tema::TemaCaricato tema, Modalita modalita) {
    webshell::Applicazione maniglia = app;
    auto inoltra_evento = [maniglia](json evento) { maniglia.emetti(evento_servizio, std::move(evento)); };
    auto cliente = ClienteServizio::avvia(socket, 30, std::chrono::seconds(1), inoltra_evento);
    const bool scura = tema_scuro(tema);
    app.gestisci(std::make_shared<StatoApp>(StatoApp{std::move(tema), cliente, modalita}));
    webshell::OpzioniFinestra opzioni;
    opzioni.etichetta = "principale";
    opzioni.pagina = "index.html";
    opzioni.titolo = "Lumora";
    opzioni.schermo_intero = true;
    TRY(app.crea_finestra(opzioni));
    // Changing the variant makes GTK load its whole theme again, tens of milliseconds. In an idle
    // once the window is set up, that happens while the web process starts rather than before it
    // is started; GTK's pop-ups only come with the page, so the first one still follows the theme.
    struct Variante {
        webshell::Applicazione app;
        bool scura;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer dati) -> gboolean {
            auto* v = static_cast<Variante*>(dati);
            v->app.usa_variante_scura(v->scura);
            return G_SOURCE_REMOVE;
        },
        new Variante{app, scura}, [](gpointer dati) { delete static_cast<Variante*>(dati); });
    return {};
}

}  // namespace lumora::app
