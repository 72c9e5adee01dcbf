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

// nlohmann's parser takes a NUL byte for the end of the text and skips a leading byte-order mark:
// neither may let a text through as something it is not.
TEST(Json, NulEBomInTesta) {
    using namespace std::string_literals;
    for (const std::string& rotto : {"\0[1]"s, "[1]\0"s, "[1]\0garbage"s, "[1]\0[2]"s, "[1,\0 2]"s,
                                     "[\"a\0b\"]"s, "{\"a\0\":1}"s, "[1] \0"s}) {
        auto albero = base::albero_json(rotto, {});
        ASSERT_FALSE(albero) << rotto.size();
        EXPECT_EQ(albero.error().tipo, Tipo::sintassi) << rotto.size();
    }
    // An escaped NUL is a character of the string, not a NUL byte of the text.
    auto scappato = base::albero_json(R"(["a\u0000b"])", {});
    ASSERT_TRUE(scappato);
    EXPECT_EQ((*scappato)[0].get<std::string>(), "a\0b"s);

    const std::string bom = "\xEF\xBB\xBF[1]";
    EXPECT_EQ(tipo_errore(bom, {}), std::nullopt);
    EXPECT_EQ(tipo_errore(bom, {.bom_ammesso = false}), Tipo::sintassi);
    EXPECT_EQ(tipo_errore("[1]", {.bom_ammesso = false}), std::nullopt);
}

TEST(Json, ValoriMassimiEMembriScartati) {
    // Three values: the array and its two elements.
    EXPECT_EQ(tipo_errore("[1,[]]", {.valori_massimi = 3}), std::nullopt);
    EXPECT_EQ(tipo_errore("[1,[],null]", {.valori_massimi = 3}), Tipo::troppi_valori);
    EXPECT_EQ(tipo_errore("{\"a\":{},\"b\":\"x\"}", {.valori_massimi = 2}), Tipo::troppi_valori);
    EXPECT_EQ(tipo_errore("7", {.valori_massimi = 1}), std::nullopt);

    // Members named `x` at the top are checked but not kept, and cost nothing against the bound.
    const base::RegoleJson senza_x{
        .profondita_massima = 4,
        .scarta = [](std::size_t livello, std::string_view k) { return livello == 1 && k == "x"; },
        .valori_massimi = 3};
    auto albero = base::albero_json(R"({"x":[1,2,{"a":[3]}],"y":{"x":1},"x":"z"})", senza_x);
    ASSERT_TRUE(albero);
    EXPECT_EQ(*albero, nlohmann::json::parse(R"({"y":{"x":1}})"));
    EXPECT_EQ(tipo_errore(R"({"x":[[[[]]]]})", senza_x), Tipo::profondita);
    EXPECT_EQ(tipo_errore(R"({"x":[1,]})", senza_x), Tipo::sintassi);
    EXPECT_EQ(tipo_errore(R"({"y":1,"z":2,"w":3})", senza_x), Tipo::troppi_valori);
}

}  // namespace
