/*
 * Checks the regular expressions that colour tokens in fenced code blocks, from the raw table to a
 * painted document. The table maps a language name to an object of patterns by kind;
 * highlightRegexpByLang() turns a name or alias into an ordered list of kind and pattern pairs,
 * ten for a known name and none for an unknown one. The middle tests compile the patterns and run
 * them on small snippets with the dot matching line ends too. The last two paint a document
 * through the highlighter fixture and compare foreground colours.
 */
#include "highlight/code/QMRFencedCodeBlockHighlighterRegexp.h"
#include "highlight/collect/HighlightCollectSupport.h"
#include "highlight/code/QMRFencedCodeBlockHighlighterRegexpData.h"
#include "highlight/paint/HighlighterTestSupport.h"

#include "platform/IcuRegex.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using velto::platform::IcuRegex;

namespace {

// Answers an empty string both for a kind that is not listed and for one listed with an empty
// pattern, so callers read empty as "this language has no such rule".
QString patternOf(const QList<QMRFencedCodeBlockHighlighterRegexp::Rule> &rules, const QString &kind)
{
    for (const auto &rule : rules) {
        if (rule.first == kind)
            return rule.second;
    }
    return {};
}

} // namespace

TEST(QMRFencedCodeBlockHighlighterRegexpTest, TableHoldsTheEightyEightLanguagesWithTheirKinds)
{
    const QJsonObject &table = QMRFencedCodeBlockHighlighterRegexpData::langRegexpDicData();
    EXPECT_EQ(table.size(), 88);
    int withKeywords = 0;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // Both bounds are reached: "none" has just its number and url patterns, and "template" has
        // twelve kinds.
        EXPECT_GE(entry.size(), 2) << qPrintable(it.key());
        EXPECT_LE(entry.size(), 12) << qPrintable(it.key());
        EXPECT_TRUE(entry.contains(QStringLiteral("url")) && entry.contains(QStringLiteral("number")))
            << qPrintable(it.key());
        withKeywords += entry.contains(QStringLiteral("keyword")) ? 1 : 0;
    }
    // The other six of the 88 languages have no keyword pattern, which is why the token test below
    // skips the keyword check when the pattern is empty.
    EXPECT_EQ(withKeywords, 82);
    EXPECT_EQ(table.value(QStringLiteral("template")).toObject().size(), 12);
    EXPECT_EQ(table.value(QStringLiteral("none")).toObject().keys(), (QStringList{"number", "url"}));
    // Checking both ends of the long pattern catches a cut at either side. The lookarounds keep
    // keywords whole: "import" is not found inside "important".
    EXPECT_TRUE(table.value(QStringLiteral("python"))
                    .toObject()
                    .value(QStringLiteral("keyword"))
                    .toString()
                    .startsWith(QStringLiteral("(?<!\\w)(import|from|as|and|assert|break|class|")));
    EXPECT_TRUE(table.value(QStringLiteral("python"))
                    .toObject()
                    .value(QStringLiteral("keyword"))
                    .toString()
                    .endsWith(QStringLiteral("|xrange|zip|None|self)(?!\\w)")));
}

TEST(QMRFencedCodeBlockHighlighterRegexpTest, EveryPatternCompiles)
{
    const QJsonObject &table = QMRFencedCodeBlockHighlighterRegexpData::langRegexpDicData();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        for (auto kind = entry.begin(); kind != entry.end(); ++kind) {
            // A bad pattern fails an EXPECT and the loop goes on, so one run names every broken
            // language and kind.
            const IcuRegex regex(kind.value().toString(), IcuRegex::DotMatchesLineSeparators);
            EXPECT_TRUE(regex.isValid()) << qPrintable(it.key()) << " " << qPrintable(kind.key()) << ": "
                                         << qPrintable(regex.errorString());
        }
    }
}

TEST(QMRFencedCodeBlockHighlighterRegexpTest, NamesAndAliasesAnswerAsTabled)
{
    // This object serves the whole test and gathers remembered names, while rulesOf() builds a
    // fresh one each time, so expected values never come from its memory.
    QMRFencedCodeBlockHighlighterRegexp rules;
    const auto rulesOf = [](const QString &name) {
        QMRFencedCodeBlockHighlighterRegexp fresh;
        return fresh.highlightRegexpByLang(name);
    };
    struct Case
    {
        const char *name;
        const char *sameAs; // "" for no rules
    };
    // Case counts for aliases but not for these table names: "PYTHON" reaches the python entry,
    // while "PY" is neither an alias as written nor a language of its own.
    const Case cases[] = {
        {"py", "python"},       {"gyp", "python"},      {"rb", "ruby"},         {"pl", "perl"},
        {"php5", "php"},        {"plist", "xml"},       {"xhtml", "html"},      {"ts", "javascript"},
        {"echarts", "javascript"}, {"as", "actionscript3"}, {"as2", "actionscript"}, {"vbnet", "vb"},
        {"aspnet", "aspdotnet-cs"}, {"h", "c"},          {"objc", "objectivec"}, {"c#", "csharp"},
        {"f#", "fsharp"},       {"golang", "go"},       {"Swift", "swift"},     {"PYTHON", "python"},
        {"PY", ""},             {"nosuchlanguage", ""},
    };
    for (const Case &c : cases) {
        const auto got = rules.highlightRegexpByLang(QString::fromUtf8(c.name));
        if (*c.sameAs == 0) {
            EXPECT_TRUE(got.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(got, rulesOf(QString::fromUtf8(c.sameAs))) << c.name;
            // Without the size check, two empty lists would compare equal and a broken alias could
            // pass.
            EXPECT_EQ(got.size(), 10) << c.name;
        }
    }
    // "Plist" matches no alias (they are compared as written) and finds the table's own entry.
    const auto plist = rules.highlightRegexpByLang(QStringLiteral("Plist"));
    // The keyword rule tells the two entries apart: xml, which the alias "plist" leads to, has
    // one, and the entry found for "Plist" has none.
    EXPECT_NE(plist, rulesOf(QStringLiteral("xml")));
    EXPECT_TRUE(patternOf(plist, QStringLiteral("keyword")).isEmpty());
    EXPECT_FALSE(patternOf(rulesOf(QStringLiteral("xml")), QStringLiteral("keyword")).isEmpty());
    // "swift copy" (an info string with a space) has an entry of its own.
    EXPECT_EQ(rules.highlightRegexpByLang(QStringLiteral("swift copy")).size(), 10);
    // Unknown names are looked up again each time; known ones are kept under the name given.
    EXPECT_FALSE(rules.highlightRegexDic().contains(QStringLiteral("PY")));
    EXPECT_FALSE(rules.highlightRegexDic().contains(QStringLiteral("nosuchlanguage")));
    EXPECT_TRUE(rules.highlightRegexDic().contains(QStringLiteral("py")));
    // Ten rules in the fixed order, "project" and "other" never among them.
    QStringList kinds;
    // With twelve kinds, "template" has two more than the ten rules, so a kind that should be left
    // out would show up here.
    for (const auto &rule : rules.highlightRegexpByLang(QStringLiteral("template")))
        kinds.append(rule.first);
    EXPECT_EQ(kinds, QMRFencedCodeBlockHighlighterRegexp::ruleKinds());
    EXPECT_FALSE(kinds.contains(QStringLiteral("project")));
    // A key absent from the dictionary gives an empty string, so a missing kind can keep its place
    // in the list: "none" has two patterns and still answers ten rules.
    EXPECT_EQ(QMRFencedCodeBlockHighlighterRegexp::dicNotNilStringWithKey(QStringLiteral("x"), {}), QString());
}

// One snippet per language: its first keyword, a number, a string and a line comment, each found
// by the rule of its kind.
TEST(QMRFencedCodeBlockHighlighterRegexpTest, EachLanguageFindsItsTokens)
{
    const QJsonObject &table = QMRFencedCodeBlockHighlighterRegexpData::langRegexpDicData();
    QMRFencedCodeBlockHighlighterRegexp rules;
    for (const QString &language : table.keys()) {
        const auto list = rules.highlightRegexpByLang(language);
        ASSERT_EQ(list.size(), 10) << qPrintable(language);
        // Returns the text of the first match, or an empty string when the language lacks the rule
        // or nothing matches.
        const auto find = [&](const QString &kind, const QString &text) {
            const QString pattern = patternOf(list, kind);
            if (pattern.isEmpty())
                return QString();
            const auto match = IcuRegex(pattern, IcuRegex::DotMatchesLineSeparators).firstMatch(text);
            return match ? text.mid(match->range().location, match->range().length) : QString();
        };
        const QString keywordPattern = patternOf(list, QStringLiteral("keyword"));
        if (!keywordPattern.isEmpty()) {
            // Keyword patterns open with these 8 characters, followed by the alternatives. For
            // python the first bar is at index 14, so mid(8, 6) yields "import".
            const qsizetype open = QStringLiteral("(?<!\\w)(").size();
            const QString escaped = keywordPattern.mid(open, keywordPattern.indexOf(u'|', open) - open);
            QString word;
            // Undoes regex escapes: at a backslash the index steps on and the next character is
            // taken in its place, so a\.b becomes a.b. A backslash at the very end is kept.
            for (qsizetype i = 0; i < escaped.size(); ++i)
                word += escaped.at(escaped.at(i) == u'\\' && i + 1 < escaped.size() ? ++i : i);
            // The spaces around the word satisfy the lookarounds at both ends of the pattern.
            EXPECT_EQ(find(QStringLiteral("keyword"), QStringLiteral(" %1 ").arg(word)), word)
                << qPrintable(language);
        }
        EXPECT_EQ(find(QStringLiteral("number"), QStringLiteral("x = 42;")), QStringLiteral("42"))
            << qPrintable(language);
        EXPECT_EQ(find(QStringLiteral("url"), QStringLiteral("see https://example.com/a now")),
                  QStringLiteral("https://example.com/a"));
        // The escaped quotes inside the literal check that a string does not end at the first
        // quote after a backslash. LaTeX and MATLAB get literals in their own delimiters.
        const QString literal = language == u"latex"    ? QStringLiteral("$x+1$")
                                : language == u"matlab" ? QStringLiteral("'it\\'s'")
                                                        : QStringLiteral("\"a \\\"b\\\" c\"");
        const QString foundString = find(QStringLiteral("string"), QStringLiteral("v = %1;").arg(literal));
        if (!patternOf(list, QStringLiteral("string")).isEmpty()) {
            EXPECT_EQ(foundString, literal) << qPrintable(language);
        }
        const QString commentPattern = patternOf(list, QStringLiteral("comment"));
        if (!commentPattern.isEmpty()) {
            // The marker is the pattern's first character (unescaped) up to ".*?".
            QString marker = commentPattern.mid(commentPattern.startsWith(u'(') ? 1 : 0);
            // For a pattern that starts with (//.*? the bracket is skipped, the text before .*? is
            // kept and backslashes are dropped, which leaves // as the marker.
            marker = marker.left(marker.indexOf(QStringLiteral(".*?")));
            marker.remove(u'\\');
            const QString line = QStringLiteral("code %1 note\n").arg(marker);
            // mid(5) drops "code " from the line, so the match has to start at the marker and
            // include the line break.
            EXPECT_EQ(find(QStringLiteral("comment"), line), line.mid(5)) << qPrintable(language);
            // Without its line break a last-line comment stays uncoloured.
            EXPECT_TRUE(find(QStringLiteral("comment"), line.chopped(1)).isEmpty()) << qPrintable(language);
        }
    }
}

TEST(QMRFencedCodeBlockHighlighterRegexpTest, CodeBlocksAreColouredOnARealDocument)
{
    // Three blocks cover a known language, a name in capitals and an unknown name. The trailing x
    // and y tell the two import lines apart.
    velto::test::HighlighterFixture f(QStringLiteral("```swift\nlet s = \"a\" // c\n```\n\n"
                                                     "```PYTHON\nimport x\n```\n\n"
                                                     "```nosuch\nimport y\n```\n"));
    ASSERT_TRUE(f.paintAll());
    const auto colorAt = [&](int position) { return velto::test::formatAt(f.document(), position).foreground().color(); };
    using velto::test::colorOfType;
    EXPECT_EQ(colorAt(f.position("let")), colorOfType(100008));
    EXPECT_EQ(colorAt(f.position("\"a\"")), colorOfType(100005));
    EXPECT_EQ(colorAt(f.position("// c")), colorOfType(100002));
    EXPECT_EQ(colorAt(f.position("import x")), colorOfType(100008));
    // An unknown language has no rules, so its text keeps the colour of type 7, although the same
    // word is coloured as a keyword in the PYTHON block.
    EXPECT_EQ(colorAt(f.position("import y")), colorOfType(7));
}

TEST(QMRFencedCodeBlockHighlighterRegexpTest, CodeTokensNeedTheCodeBlockStyle)
{
    velto::test::HighlighterFixture f(QStringLiteral("```python\nimport x\n```\n"));
    // The rules for python are unchanged and only style 7 goes, so any loss of the keyword colour
    // comes from that. The removal must precede styleDidChange(), and both must precede painting.
    f.highlighter().style().dicStyles().remove(7);
    f.highlighter().styleDidChange();
    ASSERT_TRUE(f.paintAll());
    EXPECT_EQ(velto::test::formatAt(f.document(), f.position("import")).foreground().color(), QColor(10, 20, 30));
}
