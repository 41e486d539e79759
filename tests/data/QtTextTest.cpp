/*
 * Runs ulv::TrimQ over a table of inputs and checks that ASCII controls and blanks go from both
 * ends only. Inner blanks, DEL and the wider Unicode spaces must stay, and the result must never
 * be a null string, even for null input.
 */
#include "db/QtText.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    const char *name;
    QString in;
    QString out;
};

// The case's name, not its bytes: ctest names the discovered tests with it.
void PrintTo(const TrimCase &c, std::ostream *os) {
    *os << c.name;
}

class TrimQ : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimQ, RemovesOnlyControlsAndSpaceAtBothEnds) {
    const QString got = ulv::TrimQ(GetParam().in);
    EXPECT_EQ(got, GetParam().out);
    // QString treats null and empty as equal, so the comparison above would pass for a null
    // result.
    EXPECT_FALSE(got.isNull()); // a null string would be bound as SQL NULL
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimQ,
    testing::Values(
        TrimCase{"NullIn", QString(), QStringLiteral("")},
        TrimCase{"Empty", QStringLiteral(""), QStringLiteral("")},
        TrimCase{"AllBlanks", QStringLiteral(" \t\r\n\x01 "), QStringLiteral("")},
        TrimCase{"BothEnds", QStringLiteral("\t 信息中心 \n"), QStringLiteral("信息中心")},
        TrimCase{"InnerKept", QStringLiteral(" a  b "), QStringLiteral("a  b")},
        TrimCase{"IdeographicSpaceKept", QStringLiteral("\u3000部\u3000 "),
                 QStringLiteral("\u3000部\u3000")},
        TrimCase{"NoBreakSpaceKept", QStringLiteral("\u00a0x\u00a0"),
                 QStringLiteral("\u00a0x\u00a0")},
        TrimCase{"DelKept", QStringLiteral("\x7fx\x7f"), QStringLiteral("\x7fx\x7f")},
        TrimCase{"NulRemoved", QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("x")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
