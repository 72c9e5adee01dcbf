// The result type and TRY: values and errors pass through, for values and for void alike.

#include <gtest/gtest.h>

#include <string>

#include "base/risultato.hpp"

namespace {

base::Risultato<int> numero(bool riesce) {
    if (!riesce) return std::unexpected(base::Errore::di("no"));
    return 7;
}

base::Risultato<void> passo(bool riesce, int& fatti) {
    if (!riesce) return std::unexpected(base::Errore::sistema("read", 5));
    ++fatti;
    return {};
}

base::Risultato<std::string> tutto(bool primo, bool secondo, int& fatti) {
    const int n = TRY(numero(primo));
    TRY(passo(secondo, fatti));
    TRY(passo(true, fatti));
    return std::to_string(n);
}

TEST(Risultato, TryPassaValoriEdErrori) {
    int fatti = 0;
    EXPECT_EQ(tutto(true, true, fatti), base::Risultato<std::string>("7"));
    EXPECT_EQ(fatti, 2);
    fatti = 0;
    EXPECT_EQ(tutto(false, true, fatti).error(), base::Errore::di("no"));
    EXPECT_EQ(tutto(true, false, fatti).error(), base::Errore::sistema("read", 5));
    EXPECT_EQ(fatti, 0);  // nothing after the failed step ran
}

TEST(Risultato, ConfrontiESconversioni) {
    const std::expected<int, base::Errore> semplice = 3;
    const base::Risultato<int> da_semplice = semplice;
    EXPECT_EQ(da_semplice, base::Risultato<int>(3));
    EXPECT_NE(da_semplice, base::Risultato<int>(std::unexpected(base::Errore::di("x"))));
    EXPECT_EQ(da_semplice, 3);
    EXPECT_EQ(base::Risultato<int>(std::unexpected(base::Errore::di("x"))), std::unexpected(base::Errore::di("x")));
    const std::expected<int, base::Errore> di_nuovo = da_semplice;
    EXPECT_EQ(di_nuovo, 3);
}

}  // namespace
