/*
 * Checks both directions of the date conversion on four fixed dates, for example 2024-01-01 at
 * noon as 45292.5. It also checks that an invalid QDateTime gives 0 and that 1e12 gives an invalid
 * QDateTime.
 */
#include "store/OleDate.h"

#include <gtest/gtest.h>

TEST(OleDateTest, DaysSinceTheEndOf1899WithTheTimeAsFraction)
{
    const struct
    {
        const char* name;
        QDateTime local;
        double ole;
    } kCases[] = {
        {"the epoch", QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {"two days on", QDateTime(QDate(1900, 1, 1), QTime(0, 0)), 2.0},
        {"noon of a recent day", QDateTime(QDate(2024, 1, 1), QTime(12, 0)), 45292.5},
        {"before the epoch the fraction counts forward", QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ToOleDate(c.local), c.ole);
        EXPECT_EQ(FromOleDate(c.ole), c.local);
    }
    EXPECT_EQ(ToOleDate(QDateTime()), 0.0);
    EXPECT_FALSE(FromOleDate(1e12).isValid());
}
