/*
 * Checks how NaturalOrder::UserLocaleId picks a locale: LC_ALL wins over LC_COLLATE and LANG, an
 * empty LC_ALL is passed over for LC_COLLATE, and with all three unset the id is "C".
 */
#include <gtest/gtest.h>

#include "platform/collate.h"
#include "tests/support/temp_folder.h"

using heron::platform::NaturalOrder;

TEST(NaturalOrder, UserLocaleComesFromTheCollationVariables) {
    using heron::test::ScopedEnv;
    {
        ScopedEnv all("LC_ALL", "sv_SE.UTF-8"), collate("LC_COLLATE", "de_DE.UTF-8"), lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(NaturalOrder::UserLocaleId(), "sv_SE.UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", ""), collate("LC_COLLATE", "de_DE.UTF-8"), lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(NaturalOrder::UserLocaleId(), "de_DE.UTF-8");
    }
    {
        ScopedEnv all("LC_ALL", std::nullopt), collate("LC_COLLATE", std::nullopt), lang("LANG", std::nullopt);
        EXPECT_EQ(NaturalOrder::UserLocaleId(), "C");
    }
}
