// The one decimal reader: the texts where a reader of outside numbers can go wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/decimale.hpp"

namespace {

using base::Segno;

struct Caso {
    std::string_view testo;
    std::uint64_t massimo;
    Segno segno;
    std::optional<std::uint64_t> atteso;
};

TEST(Decimale, CifreEntroIlMassimo) {
    constexpr auto nessuno = Segno::nessuno;
    constexpr auto piu = Segno::piu_ammesso;
    const Caso casi[] = {
        {"0", 10, nessuno, 0},
        {"007", 10, nessuno, 7},
        {"", 10, nessuno, std::nullopt},
        {"+", 10, piu, std::nullopt},
        {"+5", 10, nessuno, std::nullopt},
        {"+5", 10, piu, 5},
        {"-5", 10, piu, std::nullopt},
        {" 5", 10, nessuno, std::nullopt},
        {"5 ", 10, nessuno, std::nullopt},
        {"1a", 10, nessuno, std::nullopt},
        {"10", 10, nessuno, 10},
        {"11", 10, nessuno, std::nullopt},
        // A single digit above a small bound: the bound minus the digit must not wrap.
        {"7", 5, nessuno, std::nullopt},
        {"4294967295", 0xFFFFFFFF, nessuno, 0xFFFFFFFF},
        {"4294967296", 0xFFFFFFFF, nessuno, std::nullopt},
        {"18446744073709551615", UINT64_MAX, nessuno, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, nessuno, std::nullopt},
        {"99999999999999999999999", UINT64_MAX, nessuno, std::nullopt},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(base::decimale(caso.testo, caso.massimo, caso.segno), caso.atteso) << '"' << caso.testo << '"';
}

}  // namespace
