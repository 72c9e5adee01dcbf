// lumora-installer: the full-screen wizard of installation and first boot.

#include <pthread.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "applicazione.hpp"
#include "cli.hpp"
#include "lumora/template/caricamento.hpp"

extern "C" void lumora_frontend_register_resource(void);

namespace {

struct Contesto {
    std::optional<webshell::Configurazione> configurazione;
};

void* crea_contesto(void* dati) {
    auto* contesto = static_cast<Contesto*>(dati);
    lumora_frontend_register_resource();
    contesto->configurazione = lumora::app::configurazione_shell("/lumora_frontend/");
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumora;
    auto cli = app::leggi_cli(argc, argv);
    if (!cli) return cli.error();

    std::string riga_kernel = app::leggi_testo("/proc/cmdline").value_or("");
    std::optional<std::string> configurato = app::leggi_testo("/etc/lumora-installer/tema");

    auto scelto = tema::scegli_tema(riga_kernel, configurato, cli->temi);
    if (!scelto) {
        std::fprintf(stderr, "template: %.*s\n", int(scelto.error().codice().size()), scelto.error().codice().data());
        return 1;
    }
    for (const auto& avviso : scelto->avvisi) std::cerr << avviso << '\n';
    for (const auto& avviso : scelto->tema.avvisi) std::cerr << avviso << '\n';
    std::cerr.flush();

    // The context (embedded front end, settings, access rule, icon) is built on a thread of its
    // own whose stack size is named here, so that the room this step has does not depend on how
    // the wizard was started: the main thread's stack, and glibc's default for a new thread,
    // both follow whatever RLIMIT_STACK the launcher left (2 MiB for a thread when it is
    // unlimited). The thread is joined before anything else runs.
    Contesto contesto;
    pthread_attr_t attributi;
    pthread_attr_init(&attributi);
    pthread_attr_setstacksize(&attributi, 8 * 1024 * 1024);
    pthread_t filo;
    if (pthread_create(&filo, &attributi, crea_contesto, &contesto) != 0) {
        std::fprintf(stderr, "lumora-installer: errore interno: impossibile creare il thread del contesto\n");
        return 101;
    }
    pthread_join(filo, nullptr);
    pthread_attr_destroy(&attributi);
    if (!contesto.configurazione) {
        std::fprintf(stderr, "lumora-installer: il contesto generato non si è creato\n");
        return 101;
    }

    webshell::Shell shell(std::move(*contesto.configurazione));
    tema::TemaCaricato per_schema = scelto->tema;
    app::registra_app(shell, std::move(per_schema));
    auto socket = cli->socket;
    auto modalita = cli->modalita;
    auto tema_app = std::move(scelto->tema);
    shell.al_avvio([&](webshell::Applicazione& applicazione) {
        return app::prepara_app(applicazione, socket, std::move(tema_app), modalita);
    });
    auto esito = shell.esegui();
    if (!esito) {
        std::fprintf(stderr, "lumora-installer: errore interno della shell: %s\n", esito.error().testo().c_str());
        return 101;
    }
    return *esito;
}
