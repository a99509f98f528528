#include "publishing/commands/PublishScript.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

TEST(PublishScript, ValuesStayLiteralInEveryQuotingContext)
{
    const QHash<QString, QString> values{{QStringLiteral("title"), QStringLiteral("a \"b\" 'c' $(x) `y` \\z")}};
    struct Row
    {
        QString script;
        QString expected;
    };
    const Row rows[] = {
        {QStringLiteral("echo {{title}}"), QStringLiteral("echo 'a \"b\" '\\''c'\\'' $(x) `y` \\z'")},
        {QStringLiteral("echo \"{{title}}\""), QStringLiteral("echo \"a \\\"b\\\" 'c' \\$(x) \\`y\\` \\\\z\"")},
        {QStringLiteral("echo '{{title}}'"), QStringLiteral("echo 'a \"b\" '\\''c'\\'' $(x) `y` \\z'")},
        // A quote escaped outside quotes does not open a quoted part.
        {QStringLiteral("echo \\\" {{title}}"), QStringLiteral("echo \\\" 'a \"b\" '\\''c'\\'' $(x) `y` \\z'")},
        // Unknown placeholders stay as written.
        {QStringLiteral("echo {{other}}"), QStringLiteral("echo {{other}}")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script.toStdString());
        EXPECT_EQ(PublishScript::fillTemplate(row.script, values), row.expected);
    }
}

TEST(PublishScript, AValueNeverBringsInAnotherPlaceholder)
{
    const QHash<QString, QString> values{{QStringLiteral("title"), QStringLiteral("{{filePath}}")},
                                         {QStringLiteral("filePath"), QStringLiteral("/tmp/x.md")}};
    EXPECT_EQ(PublishScript::fillTemplate(QStringLiteral("\"{{title}}\" {{filePath}}"), values),
              QStringLiteral("\"{{filePath}}\" '/tmp/x.md'"));
}

TEST(PublishScript, FileNameUsesTheKeyOnlyWhenItIsAUuid)
{
    EXPECT_EQ(PublishScript::scriptFileName(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")),
              QStringLiteral("sh_0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.sh"));
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("../x", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(PublishScript::scriptFileName(QStringLiteral("../x")), QStringLiteral("sh_%1.sh").arg(md5));
}
