// The FTL parser: patterns and their indentation, expressions, comments, junk recovery.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fluent/analizzatore.hpp"

using namespace fluent;

namespace {

// Declared ahead because expressions and patterns render each other recursively.
std::string mostra(const Pattern& p);

// Shows the literal as written, so -1.50 stays -1.50 and the rendering reveals how the number was
// spelled.
std::string mostra_numero(const LetteraleNumero& n) { return n.grezzo; }

std::string mostra(const Espressione& e);

// Positional arguments come first, then named ones, comma-separated. A trailing comma in the
// source does not appear, so FUN($a, 1,) renders as FUN($a, 1).
std::string mostra_argomenti(const ArgomentiChiamata& a) {
    std::string s = "(";
    bool primo = true;
    for (const auto& x : a.posizionali) {
        s += (primo ? "" : ", ") + mostra(x);
        primo = false;
    }
    for (const auto& n : a.nominati) {
        s += (primo ? "" : ", ") + n.nome + ": ";
        if (const auto* l = std::get_if<LetteraleStringa>(&n.valore))
            s += "\"" + l->valore + "\"";
        else
            s += mostra_numero(std::get<LetteraleNumero>(n.valore));
        primo = false;
    }
    return s + ")";
}

// A compact rendering of an expression, so that whole trees compare as one string.
std::string mostra(const Espressione& e) {
    struct V {
        std::string operator()(const LetteraleStringa& l) { return "\"" + l.valore + "\""; }
        std::string operator()(const LetteraleNumero& n) { return mostra_numero(n); }
        std::string operator()(const RiferimentoMessaggio& m) {
            return m.id + (m.attributo ? "." + *m.attributo : "");
        }
        std::string operator()(const RiferimentoTermine& t) {
            return "-" + t.id + (t.attributo ? "." + *t.attributo : "") +
                   (t.argomenti ? mostra_argomenti(*t.argomenti) : "");
        }
        std::string operator()(const RiferimentoVariabile& v) { return "$" + v.id; }
        std::string operator()(const RiferimentoFunzione& f) { return f.id + mostra_argomenti(f.argomenti); }
        std::string operator()(const Placeable& p) { return "{" + mostra(*p.espressione) + "}"; }
        // Renders the selector, "->", then each variant as [key] or *[key] followed by its
        // pattern, all on one line apart from newlines inside the patterns.
        std::string operator()(const EspressioneSelezione& s) {
            std::string r = mostra(*s.selettore) + " ->";
            for (const auto& v : s.varianti) {
                r += v.predefinita ? " *[" : " [";
                if (const auto* k = std::get_if<std::string>(&v.chiave.valore))
                    r += *k;
                else
                    r += mostra_numero(std::get<LetteraleNumero>(v.chiave.valore));
                r += "] " + mostra(v.valore);
            }
            return r;
        }
    };
    return std::visit(V{}, e.valore);
}

// Text as parsed, with each placeable in braces and its expression rendered compactly. Spacing
// inside the source braces is dropped, so { $x } becomes {$x}.
std::string mostra(const Pattern& p) {
    std::string s;
    for (const auto& el : p.elementi) {
        if (const auto* t = std::get_if<ElementoTesto>(&el))
            s += t->valore;
        else
            s += "{" + mostra(*std::get<Placeable>(el).espressione) + "}";
    }
    return s;
}

// Returns the first message with that id, skipping terms, comments and junk; null means there is
// none.
const Messaggio* trova(const Risorsa& r, const std::string& id) {
    for (const auto& v : r.voci)
        if (const auto* m = std::get_if<Messaggio>(&v); m && m->id == id) return m;
    return nullptr;
}

}  // namespace

TEST(Analizzatore, PatternsAndTheirIndentation) {
    struct Caso {
        const char* ftl;
        const char* atteso;   // the value of message "k"
    } casi[] = {
        {"k = Valore", "Valore"},
        {"k =     Spazi prima e dopo     \n", "Spazi prima e dopo"},
        {"k = una\n    due\n\n    tre\n", "una\ndue\n\ntre"},
        {"k =\n    Blocco su\n    due righe\n", "Blocco su\ndue righe"},
        {"k =\n\n\n    Righe vuote sopra ignorate\n", "Righe vuote sopra ignorate"},
        {"k = zero\n     tre\n    due\n   uno\n  zero\n", "zero\n   tre\n  due\n uno\nzero"},
        {"k =\n      due\n    zero\n        quattro\n", "  due\nzero\n    quattro"},
        {"k =\n {\".\"}\n    quattro\n", "{\".\"}\n   quattro"},
        {"k =\n    quattro\n{\".\"}\n", "    quattro\n{\".\"}"},
        {"k = a\r\n  b\r\n", "a\nb"},
        {"k =\tcon tab", "\tcon tab"},
        {"k = a\n   \n\nnext = b", "a"},
        {"k = Testo {$x} e {msg.attr} e {-t} e {\"s\"} e {-1.5}", "Testo {$x} e {msg.attr} e {-t} e {\"s\"} e {-1.5}"},
        {"k = {{ $annidato }}", "{{$annidato}}"},
        {"k = { FUN($a, 1, \"b\", opz: \"x\", num: 2,) }", "{FUN($a, 1, \"b\", opz: \"x\", num: 2)}"},
        {"k = { -t(caso: \"gen\") }", "{-t(caso: \"gen\")}"},
        {"k = { \"\\\\ \\\" \\u00E8 \\U01F600 \\uD800\" }", "{\"\\ \" è 😀 \xEF\xBF\xBD\"}"},
        {"k = { $n ->\n    [uno] Uno\n   *[altro] Altri\n        su due righe\n}",
         "{$n -> [uno] Uno *[altro] Altri\nsu due righe}"},
        {"k = { $n ->\n[0] Zero\n*[other]\n    Altro\n}", "{$n -> [0] Zero *[other] Altro}"},
        {"k = {\n$n\n->\n*[\nchiave\n] V\n}", "{$n -> *[chiave] V}"},
        {"k = { -marchio.genere ->\n *[f] la\n [m] il\n}", "{-marchio.genere -> *[f] la [m] il}"},
        {"k = { NUMBER($n) ->\n [-1.0] meno\n *[other] altro\n}", "{NUMBER($n) -> [-1.0] meno *[other] altro}"},
    };
    // Indentation common to the continuation lines is removed; the first line beside = does not
    // count. In the case with lines indented 5, 4, 3 and 2, the least is 2, so they keep 3, 2, 1
    // and 0 spaces. A placeable starting a line counts too, so {"."} at one space lowers the
    // common indent to 1 and quattro keeps 3.
    for (const auto& c : casi) {
        Risorsa r = analizza_risorsa(c.ftl);
        // The message after << is evaluated only when the expectation fails, so front() is reached
        // only with a non-empty list.
        EXPECT_TRUE(r.errori().empty()) << c.ftl << " -> " << r.errori().front().testo();
        const Messaggio* m = trova(r, "k");
        ASSERT_NE(m, nullptr) << c.ftl;
        ASSERT_TRUE(m->valore) << c.ftl;
        EXPECT_EQ(mostra(*m->valore), c.atteso) << c.ftl;
    }
}

TEST(Analizzatore, AttributesTermsAndNumbers) {
    Risorsa r = analizza_risorsa(
        "solo-attributi =\n    .titolo = Titolo\n    .aiuto =\n        Su più\n        righe\n"
        "-marchio = Lumora\n    .genere = f\n"
        "n = { -1.50 }\n");
    ASSERT_TRUE(r.errori().empty());
    ASSERT_EQ(r.voci.size(), 3u);
    const auto& m = std::get<Messaggio>(r.voci[0]);
    // A message with only attributes parses with an empty value.
    EXPECT_FALSE(m.valore);
    ASSERT_EQ(m.attributi.size(), 2u);
    EXPECT_EQ(m.attributi[0].id, "titolo");
    EXPECT_EQ(mostra(m.attributi[1].valore), "Su più\nrighe");
    const auto& t = std::get<Termine>(r.voci[1]);
    EXPECT_EQ(t.id, "marchio");
    EXPECT_EQ(mostra(t.valore), "Lumora");
    ASSERT_EQ(t.attributi.size(), 1u);
    EXPECT_EQ(mostra(t.attributi[0].valore), "f");
    // The literal keeps its spelling, its value and the count of decimals written, here 2 for
    // -1.50.
    const auto& n = std::get<LetteraleNumero>(
        std::get<Placeable>(std::get<Messaggio>(r.voci[2]).valore->elementi[0]).espressione->valore);
    EXPECT_EQ(n.grezzo, "-1.50");
    EXPECT_DOUBLE_EQ(n.valore, -1.5);
    EXPECT_EQ(n.decimali, 2u);
}

TEST(Analizzatore, CommentsOfThreeLevels) {
    Risorsa r = analizza_risorsa(
        "### Risorsa\n### seconda riga\n\n## Gruppo\n\n# Sciolto\n\n# Del messaggio\n#\n# ancora\nk = v\n"
        "# Finale senza voce");
    ASSERT_TRUE(r.errori().empty());
    // There are five entries: the resource, group and standalone comments, the message, and the
    // trailing comment. The comment directly above k attaches to it instead of standing alone, and
    // its bare "#" line becomes an empty line.
    ASSERT_EQ(r.voci.size(), 5u);
    const auto& c0 = std::get<Commento>(r.voci[0]);
    EXPECT_EQ(c0.livello, Commento::Livello::risorsa);
    EXPECT_EQ(c0.contenuto, "Risorsa\nseconda riga");
    EXPECT_EQ(std::get<Commento>(r.voci[1]).livello, Commento::Livello::gruppo);
    EXPECT_EQ(std::get<Commento>(r.voci[2]).contenuto, "Sciolto");
    const auto& m = std::get<Messaggio>(r.voci[3]);
    EXPECT_EQ(m.commento, "Del messaggio\n\nancora");
    EXPECT_EQ(std::get<Commento>(r.voci[4]).contenuto, "Finale senza voce");
}

// Every broken entry becomes junk with a positioned error, and the message after it still parses.
TEST(Analizzatore, JunkIsRecoveredWithPositionedErrors) {
    // riga and colonna count within the case's own text, starting from 1; the checks below add one
    // line for the message placed in front.
    struct Caso {
        std::string ftl;
        std::size_t riga, colonna;
        const char* tipo;
    } casi[] = {
        {"rotto\t= v\n\n", 1, 6, "atteso_uguale"},
        {"rotto =\n\tnon rientrato\n", 1, 8, "valore_atteso"},
        {"  [rientrato] = v\n", 1, 1, "voce_attesa"},
        {"#commento-senza-spazio\n", 1, 2, "commento_non_valido"},
        {"#### quattro\n", 1, 4, "commento_non_valido"},
        {"-termine =\n", 1, 11, "valore_termine_atteso"},
        {"rotto = a }\n", 1, 11, "graffa_chiusa_inattesa"},
        {"rotto = { $n ->\n    [a] A\n}\n", 2, 10, "variante_predefinita_mancante"},
        {"rotto = { $n ->\n   *[a] A\n   *[b] B\n}\n", 3, 4, "piu_varianti_predefinite"},
        {"rotto = { $n -> *[a] A }\n", 1, 17, "varianti_attese"},
        {"rotto = { $n ->\n *[a] A }\n", 2, 9, "attesa_fine_riga"},
        {"rotto = { messaggio ->\n *[a] A\n}\n", 1, 11, "messaggio_come_selettore"},
        {"rotto = { -termine ->\n *[a] A\n}\n", 1, 11, "termine_come_selettore"},
        {"rotto = { -termine.attr }\n", 1, 11, "attributo_termine_come_placeable"},
        {"rotto = { \"\\q\" }\n", 1, 12, "escape_sconosciuto"},
        {"rotto = { \"\\u12G4\" }\n", 1, 12, "escape_unicode_non_valido"},
        {"rotto = { \"aperta\n}\n", 1, 18, "stringa_non_chiusa"},
        {"rotto = {\nF(\"abc\n", 2, 7, "stringa_non_chiusa"},
        {"rotto = { F(a: 1, $b) }\n", 1, 19, "posizionale_dopo_nominato"},
        {"rotto = { F(a: 1, a: 2) }\n", 1, 19, "argomento_duplicato"},
        {"rotto = { F(a: $b) }\n", 1, 16, "valore_argomento_letterale"},
        {"rotto = { 1. }\n", 1, 13, "numero_non_valido"},
        {"rotto = { [x] }\n", 1, 11, "espressione_attesa"},
        {"rotto = { $n ->\n *[a b] A\n}\n", 2, 6, "attesa_parentesi_quadra_chiusa"},
        {"rotto = è { $x\n", 2, 1, "attesa_graffa_chiusa"},
        {"rotto =\n    .attr\n", 2, 10, "atteso_uguale"},
        {"rotto = " + std::string(200, '{') + "\n", 1, 73, "annidamento_eccessivo"},
    };
    // E.g. "rotto = " followed by 200 opening braces fails at column 73: eight characters, then
    // the 65th brace.
    for (const auto& c : casi) {
        const std::string ftl = "primo = 1\n" + c.ftl + "dopo = ancora qui\n";
        Risorsa r = analizza_risorsa(ftl);
        const auto errori = r.errori();
        // Exactly one error per case: the broken entry must not drag errors into the message after
        // it.
        ASSERT_EQ(errori.size(), 1u) << c.ftl;
        EXPECT_EQ(errori[0].tipo, c.tipo) << c.ftl;
        EXPECT_EQ(errori[0].riga, c.riga + 1) << c.ftl;
        EXPECT_EQ(errori[0].colonna, c.colonna) << c.ftl;
        ASSERT_NE(trova(r, "primo"), nullptr) << c.ftl;
        const Messaggio* dopo = trova(r, "dopo");
        ASSERT_NE(dopo, nullptr) << c.ftl;
        EXPECT_EQ(mostra(*dopo->valore), "ancora qui");
        // The junk holds the broken text, from its first line up to the next entry.
        const Spazzatura* junk = nullptr;
        for (const auto& v : r.voci)
            if (const auto* s = std::get_if<Spazzatura>(&v)) junk = s;
        ASSERT_NE(junk, nullptr);
        // Only the first four characters are compared, which is enough to show that the junk
        // starts at the broken entry's first line.
        EXPECT_EQ(junk->contenuto.substr(0, 4), c.ftl.substr(0, 4)) << c.ftl;
    }
}

namespace {

// The only error of a one-entry resource, or "" when the entry parsed.
std::string unico_errore(const std::string& ftl) {
    // Reports "tipo colonna", e.g. "nome_funzione_non_valido 7", since in "k = { " the expression
    // starts at column 7.
    const auto errori = analizza_risorsa(ftl).errori();
    if (errori.empty()) return "";
    EXPECT_EQ(errori.size(), 1u) << ftl;
    return errori[0].tipo + " " + std::to_string(errori[0].colonna);
}

}  // namespace

// Only a name in capitals can be called; a lower-case or mixed-case name before an argument list
// makes the whole entry junk, while the same name without one is a message reference.
TEST(Analizzatore, FunctionNamesAreCapitals) {
    struct Caso {
        const char* espressione;
        const char* errore;   // "" when the entry parses
    } casi[] = {
        {"FUN()", ""},
        {"F1_X-Y($x)", ""},
        {"NUMBER ($n)", ""},
        {"FUN", ""},
        {"fun", ""},
        {"-fun()", ""},
        {"fun()", "nome_funzione_non_valido 7"},
        {"Fun()", "nome_funzione_non_valido 7"},
        {"fUN()", "nome_funzione_non_valido 7"},
        {"FUn()", "nome_funzione_non_valido 7"},
        {"message()", "nome_funzione_non_valido 7"},
        {"fun (1)", "nome_funzione_non_valido 7"},
        {"F(fun())", "nome_funzione_non_valido 9"},
    };
    // Each expression is wrapped as "k = { X }". Column 7 is the start of X, and for F(fun())
    // column 9 is the name of the nested call.
    for (const auto& c : casi)
        EXPECT_EQ(unico_errore(std::string("k = { ") + c.espressione + " }\n"), c.errore) << c.espressione;
}

// A variant is chosen by a literal, a variable, a call or a term attribute; a message, a bare term
// or a placeable (a nested select expression included) before "->" makes the entry junk.
TEST(Analizzatore, WhatMaySelectAVariant) {
    struct Caso {
        const char* selettore;
        const char* errore;   // "" when the entry parses
    } casi[] = {
        {"\"testo\"", ""},
        {"3", ""},
        {"-1.5", ""},
        {"$v", ""},
        {"NUMBER($v)", ""},
        {"-t.a", ""},
        {"-t.a(x: 1)", ""},
        {"m", "messaggio_come_selettore 7"},
        {"m.a", "messaggio_come_selettore 7"},
        {"-t", "termine_come_selettore 7"},
        {"-t(x: 1)", "termine_come_selettore 7"},
        {"{3}", "placeable_come_selettore 7"},
        {"{ $v }", "placeable_come_selettore 7"},
        {"{ $v ->\n *[a] A\n}", "placeable_come_selettore 7"},
    };
    // The selector goes into "k = { S ->" followed by one default variant, so an allowed selector
    // leaves the entry valid and error column 7 points at S.
    for (const auto& c : casi)
        EXPECT_EQ(unico_errore(std::string("k = { ") + c.selettore + " ->\n *[a] A\n}\n"), c.errore)
            << c.selettore;
}

// Nesting is bounded at 64 levels, each placeable and each call's argument list counting one.
TEST(Analizzatore, NestingIsBoundedAtSixtyFourLevels) {
    // placeable(n) nests n braces around $x. With 65 the error is at column 69: the 65th brace
    // after the four characters "k = ".
    auto placeable = [](int n) { return std::string(n, '{') + "$x" + std::string(n, '}'); };
    // The surrounding braces count as one level, so 63 nested calls make 64 levels. With 64 calls
    // the error lands at column 134, the opening parenthesis of the 64th call after "k = { " and
    // 63 "F(" pairs.
    auto chiamate = [](int n) {
        std::string s = "{ ";
        for (int i = 0; i < n; ++i) s += "F(";
        return s + "$x" + std::string(n, ')') + " }";
    };
    // Variants whose values are placeables holding the next select expression.
    auto varianti = [](int n) {
        std::string s = "$x";
        // Each round wraps the previous value, so n rounds give n select expressions nested in
        // variant values; at 65 the error is reported at column 7 of the first line.
        for (int i = 0; i < n; ++i) s = "{ $x ->\n *[a] " + s + "\n}";
        return s;
    };
    struct Caso {
        std::string pattern;
        const char* errore;
    } casi[] = {
        {placeable(64), ""},
        {placeable(65), "annidamento_eccessivo 69"},
        {chiamate(63), ""},
        {chiamate(64), "annidamento_eccessivo 134"},
        {varianti(64), ""},
        {varianti(65), "annidamento_eccessivo 7"},
    };
    for (const auto& c : casi) EXPECT_EQ(unico_errore("k = " + c.pattern + "\n"), c.errore) << c.pattern;
}

TEST(Analizzatore, JunkSwallowsIndentedLinesUntilTheNextEntry) {
    // The junk runs over the indented lines and the blank one and stops at the comment in column
    // 1. That comment then attaches to b, leaving two entries.
    Risorsa r = analizza_risorsa("a = {\n  rotto\n    ancora\n\n# commento\nb = ok\n");
    ASSERT_EQ(r.voci.size(), 2u);
    EXPECT_EQ(std::get<Spazzatura>(r.voci[0]).contenuto, "a = {\n  rotto\n    ancora\n\n");
    EXPECT_EQ(std::get<Messaggio>(r.voci[1]).commento, "commento");
}
