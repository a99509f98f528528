#include "library_window/search/QMRSearchController.h"
#include "library_window/search/SearchExcerpt.h"
#include "library_window/search/SearchQuery.h"
#include "library_window/search/SearchTextMatcher.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

TEST(SearchQueryTest, GrammarSplitsKeywordsAndFilters)
{
    struct Case
    {
        const char *query;
        const char *keys; // '|'-separated; "" none
        QStringList tags;
        QStringList cats;
        QStringList titles;
    };
    const Case cases[] = {
        {"green tea -t food,home -c notes", "green|tea", {"food", "home"}, {"notes"}, {}},
        {"-t food tea", "tea", {"food"}, {}, {}},
        {"tea -t food more words", "tea", {"food"}, {}, {}},
        {" -t food tea", "", {"food"}, {}, {}},
        {"-t -c notes", "notes", {"-c"}, {}, {}},
        {"tea -", "tea", {}, {}, {}},
        {"-H Intro", "", {}, {}, {"Intro"}},
        {"-t ,", "", {"", ""}, {}, {}},
        {"-t", "", {}, {}, {}},
        {"   ", "", {}, {}, {}},
        {"a  b", "a|b", {}, {}, {}},
        {"x -c A,,B", "x", {}, {"A", "", "B"}, {}},
    };
    for (const Case &c : cases) {
        const SearchQuery query = SearchQuery::parse(QString::fromUtf8(c.query));
        EXPECT_EQ(query.keys, words(c.keys)) << c.query;
        EXPECT_EQ(query.tags, c.tags) << c.query;
        EXPECT_EQ(query.cats, c.cats) << c.query;
        EXPECT_EQ(query.titles, c.titles) << c.query;
    }
    EXPECT_EQ(SearchQuery::parse(QStringLiteral("green tea")).keyListWithPhrase(),
              (QStringList{"green tea", "green", "tea"}));
}

TEST(SearchQueryTest, ChangeDetectionStoresTheQueryWithThePhraseInFront)
{
    velto::platform::NotificationCenter center;
    QMRSearchController engine(&center);
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea")));
    EXPECT_FALSE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea")));
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("green tea")));
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("green tea")));
    EXPECT_EQ(engine.searchKeyArr(), (QStringList{"green tea", "green", "tea"}));
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea -t food -h Intro")));
    EXPECT_EQ(engine.searchHighlightArr(), (QStringList{"tea", "food", "Intro"}));
    EXPECT_FALSE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea -t food -h Intro")));
    engine.setIsAlwayDoSearch(true);
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea -t food -h Intro")));
    EXPECT_FALSE(engine.isAlwayDoSearch());
    // Nothing to search: false, the stored lists stay.
    EXPECT_FALSE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("  ")));
    EXPECT_EQ(engine.searchKeyArr(), QStringList{"tea"});
    engine.clearSearchData();
    EXPECT_TRUE(engine.searchKeyArr().isEmpty());
    EXPECT_TRUE(engine.setupAndAnalyticsWithSearchString(QStringLiteral("tea")));
}

TEST(SearchQueryTest, MatcherFoldsCaseAndNormalisationButKeepsAccents)
{
    struct Case
    {
        QString text;
        QString word;
        bool contains;
    };
    const QString eComposed = QStringLiteral("caf\u00E9");
    const QString eDecomposed = QStringLiteral("cafe\u0301");
    const Case cases[] = {
        {eComposed, eDecomposed, true},
        {eDecomposed, eComposed, true},
        {QStringLiteral("CAF\u00C9 au lait"), eDecomposed, true},
        {QStringLiteral("cafe"), eComposed, false}, // accents count
        {eComposed, QStringLiteral("cafe"), false}, // NFC keeps é one character
        {QStringLiteral("Stra\u00DFe"), QStringLiteral("STRASSE"), true},
        {QStringLiteral("STRASSE"), QStringLiteral("stra\u00DFe"), true},
        {QStringLiteral("\u039F\u0394\u039F\u03A3"), QStringLiteral("\u03BF\u03B4\u03BF\u03C2"), true}, // final sigma
        {QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul"), true},                     // dotted I
        {QStringLiteral("tea \U0001F375 time"), QStringLiteral("\U0001F375"), true},
        {QStringLiteral("Tea"), QStringLiteral("t"), true},
        {QStringLiteral("Tea"), QString(), false},
        {QString(), QStringLiteral("a"), false},
        {QStringLiteral("a.b"), QStringLiteral("."), true},
        {QStringLiteral("ab"), QStringLiteral("a.b"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchTextMatcher::contains(c.text, c.word), c.contains) << c.text.toStdString() << " / " << c.word.toStdString();
}

TEST(SearchQueryTest, MatchesMapBackToOriginalPositions)
{
    const QString text = QStringLiteral("xx Stra\u00DFe and cafe\u0301 \U0001F375 end");
    const SearchTextMatcher::FoldedText folded(text);
    const auto strasse = SearchTextMatcher::findAll(folded, SearchTextMatcher::fold(QStringLiteral("STRASSE")));
    ASSERT_EQ(strasse.size(), 1);
    EXPECT_EQ(text.mid(strasse.first().start, strasse.first().length), QStringLiteral("Stra\u00DFe"));
    const auto cafe = SearchTextMatcher::findAll(folded, SearchTextMatcher::fold(QStringLiteral("caf\u00E9")));
    ASSERT_EQ(cafe.size(), 1);
    EXPECT_EQ(text.mid(cafe.first().start, cafe.first().length), QStringLiteral("cafe\u0301"));
    const auto end = SearchTextMatcher::findAll(folded, QStringLiteral("end"));
    ASSERT_EQ(end.size(), 1);
    EXPECT_EQ(text.mid(end.first().start, end.first().length), QStringLiteral("end"));
    // Each search starts right after the previous match: "aa" twice in "aaaa", not three times.
    EXPECT_EQ(SearchTextMatcher::findAll(SearchTextMatcher::FoldedText(QStringLiteral("aaaa")), QStringLiteral("aa")).size(), 2);
}

// The folded text's own search finds what QString's does, at every start: words at the text's
// start and end, around the eight-unit steps of its scan, repeated units, units past Latin-1 and
// surrogate pairs, a word as long as the text or longer.
TEST(SearchQueryTest, FoldedSearchFindsWhatQStringFinds)
{
    const QString alphabet = QStringLiteral("aab\u00E9\u65E5\U0001F375");
    std::mt19937 random(85);
    auto randomText = [&](int length) {
        QString text;
        while (text.size() < length)
            text += alphabet.at(int(random() % alphabet.size()));
        return text.left(length);
    };
    int found = 0;
    for (int round = 0; round < 400; ++round) {
        const SearchTextMatcher::FoldedText folded(randomText(int(random() % 40)));
        const QString &text = folded.folded();
        QList<QString> words = {randomText(1 + int(random() % 4)), text, text + QStringLiteral("a")};
        if (!text.isEmpty()) {
            const qsizetype start = qsizetype(random() % quint32(text.size()));
            words.append(text.mid(start, 1 + qsizetype(random() % 9)));
        }
        for (const QString &word : words) {
            if (word.isEmpty())
                continue; // an empty word is found nowhere, unlike in QString
            for (qsizetype from = -2; from <= text.size() + 1; ++from) {
                const qsizetype expected = QStringView(text).indexOf(QStringView(word), from);
                ASSERT_EQ(folded.indexOf(word, from), expected)
                    << text.toStdString() << " / " << word.toStdString() << " from " << from;
                found += expected >= 0;
            }
        }
    }
    EXPECT_GT(found, 1000); // the cases hit as well as miss
}

TEST(SearchQueryTest, ExcerptPiecesAndTail)
{
    // Every case also through the Latin-1 form the search's cache holds most texts in: the same
    // answer and excerpt.
    auto excerpt = [](const QString &text, const QStringList &keys) {
        QString out;
        const bool found = SearchExcerpt::checkContentHasKeyAndHighlight(text, SearchExcerpt::Keys(keys), &out);
        const QByteArray latin1 = text.toLatin1();
        QString fromLatin1;
        const bool foundInLatin1 = SearchExcerpt::checkContentHasKeyAndHighlight(
            QLatin1StringView(latin1), SearchTextMatcher::FoldedText(text), SearchExcerpt::Keys(keys), &fromLatin1);
        EXPECT_EQ(foundInLatin1, found) << text.left(40).toStdString();
        EXPECT_EQ(fromLatin1, out) << text.left(40).toStdString();
        return found ? out : QStringLiteral("<none>");
    };
    const QString filler = QString(400, QLatin1Char('z'));
    struct Case
    {
        QString text;
        QStringList keys;
        QString expected;
    };
    const Case cases[] = {
        // A match at 3: no "...", the piece starts at the match; tail from 10 past its end.
        {QStringLiteral("abcKEY0123456789tail"), {"key"}, QStringLiteral("KEY0123456789...tail")},
        // A match at 6 or later: "..." and 5 characters before it.
        {QStringLiteral("012345678KEYabcdefghijXYZ"), {"key"}, QStringLiteral("...45678KEYabcde...XYZ")},
        // The text ends soon after the match: the piece is cut at the end, no tail.
        {QStringLiteral("0123456789KEY12"), {"key"}, QStringLiteral("...56789KEY12")},
        // Length 100, match at 85 of length 10: the piece [80, 100) holds the match.
        {QString(85, QLatin1Char('a')) + QStringLiteral("KKKKKKKKKK") + QStringLiteral("bbbbb"), {"kkkkkkkkkk"},
         QStringLiteral("...aaaaaKKKKKKKKKKbbbbb")},
        // Every key must occur.
        {QStringLiteral("green and tea"), {"green tea", "green", "tea"}, QStringLiteral("<none>")},
        // Line feeds become spaces.
        {QStringLiteral("a\nKEY\nb"), {"key"}, QStringLiteral("KEY b")},
        // A folded match maps back to the original's units (Latin-1 beyond ASCII).
        {QStringLiteral("xx Stra\u00DFe yy"), {"STRASSE"}, QStringLiteral("Stra\u00DFe yy")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(excerpt(c.text, c.keys), c.expected) << c.text.left(40).toStdString();

    // 300 characters or more of pieces: no tail; 299: the tail.
    QString many;
    for (int i = 0; i < 19; ++i) // 19 pieces of 16 characters: 304
        many += QStringLiteral("0123456789KEY0123456789");
    many += filler;
    const QString longExcerpt = excerpt(many, {"key"});
    EXPECT_GE(longExcerpt.size(), 300);
    EXPECT_FALSE(longExcerpt.endsWith(QStringLiteral("zzz")));
    QString some;
    for (int i = 0; i < 18; ++i) // 288

        some += QStringLiteral("0123456789KEY0123456789");
    some += filler;
    const QString withTail = excerpt(some, {"key"});
    EXPECT_TRUE(withTail.endsWith(QString(120, QLatin1Char('z')))) << withTail.size();
}

} // namespace
