#pragma once
// Test helpers for programs that drive a page in WebKitGTK: run the body of an async JavaScript
// function in a web view, and read what it gave as text. The including program links WebKitGTK.

#include <string>

#include <webkit2/webkit2.h>

namespace prova {

// Runs `corpo` in the page of `vista` as the body of an async function, without arguments, in
// the page's own world; `finito` is called on the main loop and reads the value with
// `risultato_js`.
inline void esegui_js(WebKitWebView* vista, const std::string& corpo, GAsyncReadyCallback finito, gpointer dati) {
    webkit_web_view_call_async_javascript_function(vista, corpo.c_str(), gssize(corpo.size()), nullptr, nullptr,
                                                   nullptr, nullptr, finito, dati);
}

// The function's value turned to text the way JavaScript's String() does; a thrown error or a
// failed call gives "errore JavaScript: <message>".
inline std::string risultato_js(GObject* sorgente, GAsyncResult* risultato) {
    GError* errore = nullptr;
    JSCValue* valore =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(sorgente), risultato, &errore);
    std::string ottenuto;
    if (!valore) {
        ottenuto = std::string("errore JavaScript: ") + (errore ? errore->message : "?");
        g_clear_error(&errore);
    } else {
        char* testo = jsc_value_to_string(valore);
        ottenuto = testo ? testo : "";
        g_free(testo);
        g_object_unref(valore);
    }
    return ottenuto;
}

}  // namespace prova
