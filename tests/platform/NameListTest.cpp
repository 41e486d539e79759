// The name list's prefix search against the plain rule (the first entry in
// list order that begins with the text, case aside), over the ways it keeps
// the folded names and over runs of edits whose searches build on the last.
#include "platform/NameList.h"

#include <gtest/gtest.h>

#include <random>

namespace {

int Reference(const QStringList &entries, const QString &needle) {
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].size() >= needle.size() &&
            QStringView(entries[i]).left(needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void Append(ulv::TNameList &list, const QStringList &entries) {
    list.Append(std::vector<QStringView>(entries.begin(), entries.end()));
}

struct SearchCase {
    const char *name;
    QStringList entries;
    QStringList needles; // searched in this order, each after the one before
};

void PrintTo(const SearchCase &c, std::ostream *os) {
    *os << c.name;
}

class NameListSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(NameListSearch, FindsTheFirstEntryBeginningWithTheText) {
    ulv::TNameList list;
    Append(list, GetParam().entries);
    for (const QString &needle : GetParam().needles)
        EXPECT_EQ(list.FindPrefix(needle), Reference(GetParam().entries, needle))
            << needle.toStdString();
}

const QStringList Typing = {"n", "n0", "n09", "n091", "n09",  "n092",  "N0921", "n09",
                            "",  "x",  "n0",  "N09B", "n09b", "n09bx", "n09",   "n0912345678901"};

INSTANTIATE_TEST_SUITE_P(
    Kinds, NameListSearch,
    testing::Values(
        // Every character its own fold: no folded copy at all.
        SearchCase{"OwnFold",
                   {"alpha", "n09a", "n0912", "n09b", "n0921", "图书馆", "n09", "zeta"},
                   Typing + QStringList{"图", "图书馆分", "ALPHA", "alphabet"}},
        // Capitals in names long enough for a folded copy.
        SearchCase{"FoldedCopy",
                   {"Library Main", "N09A Reading Room", "n0912 Stacks", "N09B Archive",
                    "N0921 Archive", "\u1E9Etra\u00DFe Branch", "\U00010400\U00010401 Deseret",
                    "LIBRARY main hall"},
                   Typing + QStringList{"library m", "LIBRARY MAIN H", "\u00DFtra",
                                        "\U00010428\U00010429", "\U00010400", "\u00DF"}},
        // Capitals in names too short for a copy: folded as compared.
        SearchCase{"FoldedAsCompared",
                   {"A", "Ab", "N", "N0", "N09", "n091", "\u1E9E", "\U00010400"},
                   Typing + QStringList{"a", "AB", "aB", "\u00DF", "\U00010428"}},
        SearchCase{"EmptyList", {}, {"", "a", "ab", "a"}},
        SearchCase{"EmptyEntries", {"", "", "a"}, {"", "a", "", "b"}}));

// Random edits (typing, Backspace, replacing the whole text) over names made
// of few letters in both cases, so that most searches build on the last.
TEST(NameListSearchRuns, EditsAgreeWithTheRule) {
    const QStringList letters = {"a",      "A",      "b",          "B",
                                 "\u00DF", "\u1E9E", "\U00010400", "\U00010428"};
    std::mt19937 random(23);
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    for (const int nameLength : {2, 12}) { // without and with a folded copy
        QStringList entries;
        for (int i = 0; i < 400; ++i) {
            QString name;
            for (int k = 0, n = 1 + pick(nameLength); k < n; ++k)
                name += letters[pick(letters.size())];
            entries << name;
        }
        ulv::TNameList list;
        Append(list, entries);
        QString text;
        for (int step = 0; step < 3000; ++step) {
            const int edit = pick(10);
            if (edit < 6)
                text += letters[pick(letters.size())];
            else if (edit < 9)
                text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
            else
                text = entries[pick(entries.size())].left(pick(6));
            ASSERT_EQ(list.FindPrefix(text), Reference(entries, text))
                << "step " << step << ", text " << text.toStdString();
        }
    }
}

// What was searched before entries arrive, or before the list is emptied,
// does not decide a later search; nor does the other list over the same
// characters.
TEST(NameListSearchRuns, ChangesToTheListsAreSeen) {
    ulv::TNameList olds, news;
    news.ShareWith(olds);
    Append(olds, {"alpha", "beta"});
    news.Append({olds.View(0), olds.View(1)});
    EXPECT_EQ(news.FindPrefix(u"zz"), -1);
    EXPECT_EQ(olds.FindPrefix(u"z"), -1);

    // Capitals arrive: the characters now need a folded copy.
    Append(olds, {"ZZ Top Floor", "zz"});
    EXPECT_EQ(olds.FindPrefix(u"zz"), 2);
    EXPECT_EQ(news.FindPrefix(u"zz"), -1);
    news.Append({olds.View(3), olds.View(2)});
    EXPECT_EQ(news.FindPrefix(u"zz"), 2);
    EXPECT_EQ(news.FindPrefix(u"ZZ t"), 3);
    EXPECT_EQ(news.FindPrefix(u"BETA"), 1);

    olds.Clear();
    EXPECT_EQ(olds.FindPrefix(u"zz"), -1);
    Append(olds, {"Zed", "zz"});
    EXPECT_EQ(olds.FindPrefix(u"zz"), 1);
    EXPECT_EQ(olds.FindPrefix(u"ZE"), 0);
    EXPECT_EQ(news.FindPrefix(u"zz"), 2); // its own characters are still held
}

} // namespace
