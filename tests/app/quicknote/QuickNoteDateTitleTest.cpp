// The date heading appended when the same quick note is shown again.

#include "app/quicknote/QuickNoteDateTitle.h"
#include "platform/DateFormatter.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace velto::app::quicknote;

namespace {

// Berlin is one hour ahead of UTC in early March, so the instant 1772352000 used below, 08:00 UTC
// on 1 March 2026, reads as 09:00 in the formatted heading.
const DateContext kEnglish{QStringLiteral("en_US"), QStringLiteral("Europe/Berlin")};
const QString kTitle = QStringLiteral("# 2026-03-02 14:05:00 PM \n\n");

TEST(QuickNoteDateTitleTest, AppendsOnlyWhenTheTextDoesNotEndWithAHeading)
{
    // The locale's own medium style (ICU's spacing before the day period included).
    const QString medium = QStringLiteral("words\n# ") +
                           velto::platform::DateFormatter(velto::platform::DateFormatter::Style::Medium,
                                                          velto::platform::DateFormatter::Style::Medium, kEnglish.localeName,
                                                          kEnglish.timeZoneId)
                               .format(QDateTime::fromSecsSinceEpoch(1772352000)) +
                           QStringLiteral("\n");
    // Besides headings, the table fixes two limits: an empty text and an 8-character one get
    // nothing, and a text that does not end with a heading has exactly two line breaks before the
    // new one. "typed some text" gains two breaks, with one break it gains one, with two it gains
    // none.
    const struct
    {
        const char *name;
        QString text;
        QString expected; // the text after the call
    } cases[] = {
        {"8 characters", QStringLiteral("12345678"), QStringLiteral("12345678")},
        {"empty", QString(), QString()},
        {"ends with a heading", QStringLiteral("# 2026-03-01 09:00:00 AM \n\n"), QStringLiteral("# 2026-03-01 09:00:00 AM \n\n")},
        {"heading after text", QStringLiteral("note\n\n## 2026-03-01 21:00:00 PM \n\n"),
         QStringLiteral("note\n\n## 2026-03-01 21:00:00 PM \n\n")},
        {"medium style date", medium, medium},
        {"no line break", QStringLiteral("typed some text"), QStringLiteral("typed some text\n\n") + kTitle},
        {"one line break", QStringLiteral("typed some text\n"), QStringLiteral("typed some text\n\n") + kTitle},
        {"two line breaks", QStringLiteral("typed some text\n\n"), QStringLiteral("typed some text\n\n") + kTitle},
        {"typed after a heading", kTitle + QStringLiteral("more words"), kTitle + QStringLiteral("more words\n\n") + kTitle},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit edit;
        edit.setPlainText(c.text);
        // The return value has to say whether the text changed, so it is derived from the two
        // columns instead of being listed a third time.
        EXPECT_EQ(addDateTitle(edit, kTitle, kEnglish), c.expected != c.text);
        EXPECT_EQ(edit.toPlainText(), c.expected);
    }
}

TEST(QuickNoteDateTitleTest, OneUndoRemovesTheHeading)
{
    QPlainTextEdit edit;
    edit.setPlainText(QStringLiteral("typed some text"));
    ASSERT_TRUE(addDateTitle(edit, kTitle, kEnglish));
    EXPECT_FALSE(addDateTitle(edit, kTitle, kEnglish)) << "showing twice adds one heading";
    // A single undo must take back the added line breaks together with the heading, so both have
    // to go in as one undo step.
    edit.undo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("typed some text"));
}

TEST(QuickNoteDateTitleTest, GermanHeadingIsRecognised)
{
    const DateContext german{QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin")};
    EXPECT_TRUE(textEndsWithDateTitle(QStringLiteral("Notiz\n# 01.03.2026, 09:00:00\n"), german));
    // A line starting with "# " is not enough: what follows has to read as a date in the given
    // locale.
    EXPECT_FALSE(textEndsWithDateTitle(QStringLiteral("Notiz\n# kein Datum hier\n"), german));
}

} // namespace
