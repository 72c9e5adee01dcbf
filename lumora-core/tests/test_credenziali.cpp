#include "lumora/credenziali.hpp"

#include <gtest/gtest.h>

TEST(Credenziali, DocumentoCompatto) {
    struct Caso {
        std::optional<std::string> passphrase;
        const char* atteso;
    } casi[] = {
        {std::nullopt, R"({"root_enc_password":"$6$sale$hash"})"},
        {"segreta", R"({"encryption_password":"segreta","root_enc_password":"$6$sale$hash"})"},
        {" a\"b\\c ", R"({"encryption_password":" a\"b\\c ","root_enc_password":"$6$sale$hash"})"},
    };
    for (const auto& c : casi) EXPECT_EQ(lumora::credenziali_archinstall("$6$sale$hash", c.passphrase).dump(), c.atteso);
}
