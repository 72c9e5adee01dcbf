// Whether a theme's stylesheet makes the page dark, as the wizard reads it for GTK's widgets.

#include "schema_colori.hpp"

#include <gtest/gtest.h>

using lumora::app::foglio_scuro;

TEST(SchemaColori, FoglioScuroOChiaro) {
    const struct {
        const char* foglio;
        bool scuro;
    } casi[] = {
        {":root {\n  --sfondo: #11141a;\n  color-scheme: dark;\n}\nbody { margin: 0; }", true},
        {"html{color-scheme:only dark}", true},
        {"html, body { color-scheme: dark }", true},
        {":ROOT { Color-Scheme: DARK }", true},
        {":root { background: url(\"a;b}\"); --x: 'color-scheme: light;'; color-scheme: dark }", true},
        {":root { color-scheme: dark !important } :root { color-scheme: light }", true},
        // Both schemes offered: the page follows the user's preference, which is light here.
        {":root { color-scheme: light dark }", false},
        {":root { color-scheme: dark light }", false},
        {":root { color-scheme: normal }", false},
        {"", false},
        {"body { margin: 0; }", false},
        {"/* :root { color-scheme: dark } */ body { margin: 0 }", false},
        {".scuro { color-scheme: dark }", false},
        {"@media (prefers-color-scheme: dark) { :root { color-scheme: dark } }", false},
        {"@import url(\"x.css\"); :root { color-scheme: dark }", true},
        {":root { color-scheme: dark } :root { color-scheme: light }", false},
        {":root { color-scheme: light } html { color-scheme: dark }", false},
        {":root { color-scheme: dark !ignota }", false},
        {":root { & .x { color-scheme: light } color-scheme: dark }", true},
        {":root { color-scheme: dark", true},
    };
    for (const auto& caso : casi) EXPECT_EQ(foglio_scuro(caso.foglio), caso.scuro) << caso.foglio;
}
