/*
 * Checks that elementi_html lists start tags as lowercase names with their attributes in order,
 * skipping end tags, declarations, processing instructions and comments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumora/template/html.hpp"

using namespace lumora::tema;

TEST(Html, CasiDelloScanner) {
    struct Caso {
        std::string testo;
        std::vector<Elemento> attesi;
    };
    // Quoted values may hold > and the other quote, a quote in an unquoted value hides >, vertical
    // tab is not whitespace, and an unterminated tag, comment or quote drops what follows.
    const Caso casi[] = {
        {"<DIV Data-Testo=titolo>x</DIV>", {{"div", {{"data-testo", "titolo"}}}}},
        {R"(<a href="x>y" title='di "lui"'>z</a>)", {{"a", {{"href", "x>y"}, {"title", R"(di "lui")"}}}}},
        {R"(<input disabled class = "c d">)", {{"input", {{"disabled", ""}, {"class", "c d"}}}}},
        {"<img src=a/b.png/><br/>", {{"img", {{"src", "a/b.png/"}}}, {"br", {}}}},
        {"<!DOCTYPE html><?xml version=\"1.0\"?></p><!-- <script>x</script> --><p>", {{"p", {}}}},
        {"<!-->a<b>", {{"b", {}}}},
        {"<p><div class='x'", {{"p", {}}}},
        {"<p><!-- <i>", {{"p", {}}}},
        {"<>", {{"", {}}}},
        {"<a =x href=y>", {{"a", {}}}},
        {"<p title=\"aperto><i>", {}},
        {"<span a=1 a=2 b c= d=\"\" e=x/y>", {{"span", {{"a", "1"}, {"a", "2"}, {"b", ""}, {"c", "d=\"\""}, {"e", "x/y"}}}}},
        {"<p\ttitle\f=\r'x'\n>&amp;<", {{"p", {{"title", "x"}}}}},
        {"<p\vtitle=x>", {{"p\vtitle=x", {}}}},
        {"<p title=x'y>z'>", {{"p", {{"title", "x'y>z'"}}}}},
        {"testo senza tag", {}},
        {"<", {}},
    };
    for (const Caso& caso : casi) EXPECT_EQ(elementi_html(caso.testo), caso.attesi) << caso.testo;
}
