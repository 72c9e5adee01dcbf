#include "stato.hpp"

namespace lumora {

std::string_view nome_stato_installazione(StatoInstallazione s) {
    switch (s) {
        case StatoInstallazione::in_corso: return "in_corso";
        case StatoInstallazione::riuscita: return "riuscita";
        case StatoInstallazione::fallita: return "fallita";
    }
    return "in_corso";
}

}  // namespace lumora
