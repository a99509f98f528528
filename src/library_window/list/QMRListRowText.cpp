/*
 * Turns one list item into a string and the format ranges a QTextLayout draws it with. build()
 * appends the pieces in reading order, so each range starts where the text ended before its piece,
 * and it calls highlight() last, on the finished string, so that the search colour goes over the
 * piece formats. Nothing of the item is changed; apart from the item and the context, the text
 * depends only on the clock, for a document without a usable date.
 */
#include "library_window/list/QMRListRowText.h"

#include <QRegularExpression>

namespace {

// An invalid colour leaves the foreground unset, so the text takes the painter's pen colour.
QTextCharFormat charFormat(const QFont &font, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(font);
    if (color.isValid())
        format.setForeground(color);
    return format;
}

// The range is recorded before the text grows, because its start is the current length: on a row
// of 11 characters a title of 5 gets start 11, length 5. Empty text adds neither characters nor a
// range.
void append(QMRListRowText &row, const QString &text, const QTextCharFormat *format)
{
    if (text.isEmpty())
        return;
    if (format)
        row.formats.append({int(row.text.size()), int(text.size()), *format});
    row.text += text;
}

} // namespace

QMRListRowText::Colors QMRListRowText::Colors::forTheme(bool isDarkTheme)
{
    if (isDarkTheme) {
        const QColor description = QColor::fromRgbF(0.6f, 0.6f, 0.6f);
        return {QColor::fromRgbF(0.88f, 0.88f, 0.88f), description, description};
    }
    return {QColor::fromRgbF(0, 0, 0), QColor::fromRgbF(0.41f, 0.41f, 0.41f), QColor::fromRgbF(0.48f, 0.48f, 0.48f)};
}

// With dateModif 0 and dateAdd 5000 the added date is shown; a value of exactly 1000 still counts
// as missing.
QDateTime QMRListRowText::displayDate(const QMRDBArticle &article, const QDateTime &now)
{
    if (article.dateModif > 1000)
        return QDateTime::fromSecsSinceEpoch(article.dateModif);
    if (article.dateAdd > 1000)
        return QDateTime::fromSecsSinceEpoch(article.dateAdd);
    return now;
}

QString QMRListRowText::categoryText(const QStringList &names)
{
    // A middle dot between blanks, like a full-width one, and commas between the names: Latin-1
    // characters, which every font draws (CJK punctuation shows as a missing-glyph box without a
    // CJK font).
    if (names.isEmpty())
        return {};
    return QStringLiteral(" \u00B7 ") + names.join(QStringLiteral(", "));
}

void QMRListRowText::highlight(QMRListRowText &row, const QStringList &keys, const QColor &color)
{
    QTextCharFormat red;
    red.setForeground(color);
    // The keys change with each search, not with each row: their expressions are kept.
    thread_local QStringList cachedKeys;
    // Both lists are per thread, so they need no lock, and they change together: entry i here
    // belongs to key i, which is why empty keys get an entry too.
    thread_local QList<QRegularExpression> cachedExpressions;
    if (keys != cachedKeys) {
        cachedKeys = keys;
        cachedExpressions.clear();
        for (const QString &key : keys)
            cachedExpressions.append(QRegularExpression(QRegularExpression::escape(key),
                                                        QRegularExpression::CaseInsensitiveOption |
                                                            QRegularExpression::DotMatchesEverythingOption));
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QRegularExpression &expression = cachedExpressions.at(i);
        // An empty key would match at every position without covering a character.
        if (keys.at(i).isEmpty() || !expression.isValid())
            continue;
        // The search runs over the whole joined text, so a key can also colour the date line or a
        // category name. The match offsets count the same units as the format ranges and are used
        // unchanged.
        auto it = expression.globalMatch(row.text);
        while (it.hasNext()) {
            const auto match = it.next();
            if (match.capturedLength() > 0)
                row.formats.append({int(match.capturedStart()), int(match.capturedLength()), red});
        }
    }
}

QMRListRowText QMRListRowText::build(const QMRLibraryListDataItem *item, const Context &context)
{
    QMRListRowText row;
    if (!item)
        return row;
    if (item->isGroup) {
        // Title font, no colour of its own, never highlighted.
        const QTextCharFormat title = charFormat(context.fonts.title, QColor());
        append(row, item->title, &title);
        row.singleLineElided = true;
        return row;
    }
    const int style = normalizedStyle(context.style);
    const QTextCharFormat date = charFormat(context.fonts.small, context.colors.date);
    const QTextCharFormat title = charFormat(context.fonts.title, context.colors.title);
    const QTextCharFormat excerpt = charFormat(context.fonts.body, context.colors.excerpt);

    if (style == Default) {
        const QDateTime now = context.now ? context.now() : QDateTime::currentDateTime();
        const QDateTime when = item->art ? displayDate(*item->art, now) : now;
        const QString dateText = context.formatDate ? context.formatDate(when)
                                                    : when.toString(QStringLiteral("yyyy/MM/dd"));
        append(row, dateText, &date);
        append(row, categoryText(item->cats), &date);
        // Taken before the line break is added, so the break lies outside the date paragraph: a
        // date of 10 characters and the category A give 14.
        row.dateParagraphEnd = row.text.size();
        row.text += QLatin1Char('\n');
    }
    if (!item->title.isEmpty()) {
        append(row, item->title, &title);
        row.text += QLatin1Char(' ');
    }
    // For the title "Plan" and the content "Buy milk", TwoLine gives "Plan ", a line break and
    // "Buy milk", while OneLine gives "Plan Buy milk". TitleOnly leaves the content out.
    if ((style == Default || style == TwoLine || style == OneLine) && !item->content.isEmpty()) {
        if (style != OneLine)
            row.text += QLatin1Char('\n');
        append(row, item->content, &excerpt);
        if (style == OneLine)
            row.singleLineElided = true;
    }
    // OneLine is repeated here because the block above is skipped when the content is empty.
    if (style == TitleOnly || style == OneLine)
        row.singleLineElided = true;
    highlight(row, context.highlightKeys, context.highlightColor);
    return row;
}
