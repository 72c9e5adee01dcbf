// The JSON tree builder: the bound on nesting, repeated keys and bare scalars, as each caller
// sets them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace {

using Tipo = base::ErroreJson::Tipo;

std::string annidati(std::size_t n, std::string_view dentro = "") {
    return std::string(n, '[') + std::string(dentro) + std::string(n, ']');
}

std::optional<Tipo> tipo_errore(std::string_view testo, const base::RegoleJson& regole) {
    auto albero = base::albero_json(testo, regole);
    if (albero) return std::nullopt;
    return albero.error().tipo;
}

TEST(Json, LimiteDiProfondita) {
    const base::RegoleJson regole{.profondita_massima = 4};
    EXPECT_EQ(tipo_errore(annidati(4, "1"), regole), std::nullopt);
    EXPECT_EQ(tipo_errore(annidati(5), regole), Tipo::profondita);
    EXPECT_EQ(tipo_errore("{\"a\":{\"b\":[[{}]]}}", regole), Tipo::profondita);
    EXPECT_EQ(tipo_errore("{\"a\":{\"b\":[{}]}}", regole), std::nullopt);

    // The innermost level allowed may be opened but must stay empty.
    const base::RegoleJson vuoto{.profondita_massima = 4, .ultimo_livello_vuoto = true};
    EXPECT_EQ(tipo_errore(annidati(4), vuoto), std::nullopt);
    EXPECT_EQ(tipo_errore(annidati(3, "[],1"), vuoto), std::nullopt);
    EXPECT_EQ(tipo_errore(annidati(4, "1"), vuoto), Tipo::profondita);
    EXPECT_EQ(tipo_errore("[[[{\"a\":1}]]]", vuoto), Tipo::profondita);
    EXPECT_EQ(tipo_errore("[[[{}]]]", vuoto), std::nullopt);
    EXPECT_EQ(tipo_errore(annidati(5), vuoto), Tipo::profondita);
}

TEST(Json, AlberoEChiaviRipetute) {
    const base::RegoleJson libere{};
    auto albero = base::albero_json(" {\"a\": [1, -2, 2.5, \"x\", null, true, {}], \"a\": {\"b\": 1}} ", libere);
    ASSERT_TRUE(albero);
    EXPECT_EQ(*albero, nlohmann::json::parse(R"({"a": {"b": 1}})"));  // the last of two keys counts
    auto elenco = base::albero_json("[1, -2, 2.5, \"x\", null, true, {}]", libere);
    ASSERT_TRUE(elenco);
    EXPECT_EQ(*elenco, nlohmann::json::parse("[1, -2, 2.5, \"x\", null, true, {}]"));

    const base::RegoleJson in_cima{.chiave_unica = [](std::size_t livello, std::string_view k) {
        return livello == 1 && k == "id";
    }};
    EXPECT_EQ(tipo_errore(R"({"id": 1, "x": 1, "x": 2})", in_cima), std::nullopt);
    EXPECT_EQ(tipo_errore(R"({"p": {"id": 1, "id": 2}})", in_cima), std::nullopt);
    EXPECT_EQ(tipo_errore(R"([{"id": 1, "id": 2}])", in_cima), std::nullopt);
    auto doppia = base::albero_json(R"({"id": 1, "p": {"id": 3}, "id": 2})", in_cima);
    ASSERT_FALSE(doppia);
    EXPECT_EQ(doppia.error().tipo, Tipo::chiave_ripetuta);
    EXPECT_EQ(doppia.error().testo, "id");

    // Each object keeps its own keys.
    const base::RegoleJson ovunque{.chiave_unica = [](std::size_t, std::string_view) { return true; }};
    EXPECT_EQ(tipo_errore(R"([{"a": 1}, {"a": 2}, {"a": {"a": 3}}])", ovunque), std::nullopt);
    EXPECT_EQ(tipo_errore(R"([{"a": 1}, {"b": {"a": 2, "a": 3}}])", ovunque), Tipo::chiave_ripetuta);
}

TEST(Json, SintassiEScalari) {
    EXPECT_EQ(tipo_errore("7", {}), std::nullopt);
    EXPECT_EQ(tipo_errore("7", {.scalare_in_cima = false}), Tipo::scalare_in_cima);
    EXPECT_EQ(tipo_errore("[7]", {.scalare_in_cima = false}), std::nullopt);
    for (std::string_view rotto : {"", "[1,]", "{\"a\" 1}", "[1] [2]", "[\"\xC3\"]", "{'a': 1}"}) {
        auto albero = base::albero_json(rotto, {});
        ASSERT_FALSE(albero) << rotto;
        EXPECT_EQ(albero.error().tipo, Tipo::sintassi) << rotto;
        EXPECT_FALSE(albero.error().testo.empty()) << rotto;
    }
}

}  // namespace
