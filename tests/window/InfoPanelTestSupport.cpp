/*
 * Builds outline rows as variant maps and sets up the back-link helper that the info panel tests
 * share.
 */
#include "InfoPanelTestSupport.h"

namespace velto::test {

QVariantMap headingRow(const QString &title, qint64 level, qint64 start, qint64 length)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("level"), level},
            {QStringLiteral("start"), start},
            {QStringLiteral("range"), QVariant::fromValue(velto::platform::TextRange{start, length})}};
}

QVariantMap linkRow(const QString &title, qint64 start)
{
    // Starts from a heading row, so a link carries the same keys and adds two.
    QVariantMap row = headingRow(title, 2, start, 3);
    row.insert(QStringLiteral("isLink"), true);
    row.insert(QStringLiteral("url"), QStringLiteral("zovazezi://1"));
    return row;
}

void InfoPanelTest::SetUp()
{
    // The helper below takes members of the base fixture, so the base SetUp has to come first.
    LibraryHelperTest::SetUp();
    m_backLinks = std::make_unique<QMRLibraryBackLinkHelper>(m_prfs, m_helper, m_backLinkDB);
}

} // namespace velto::test
