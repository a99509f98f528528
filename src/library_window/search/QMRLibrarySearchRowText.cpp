/*
 * Builds the styled text of one result row from a list item, ready for a delegate to draw. The
 * build method picks the information line by the item's type, joins it with title and excerpt, and
 * records which character ranges take which format. The other functions supply the line, the date
 * and the fonts; they keep no state apart from a date formatter held per thread.
 */
#include "library_window/search/QMRLibrarySearchRowText.h"

#include "platform/DateFormatter.h"

#include <QDir>
#include <QFont>
#include <QLocale>

#include <memory>

namespace {

QString joinedWithoutLast(const QStringList &names)
{
    // Each name brings its own separator and chop(1) takes off just the final mark, so the space
    // before it stays: A and B give "A 、B ".
    QString text;
    for (const QString &name : names)
        text += name + QStringLiteral(" \u3001");
    text.chop(1);
    return text;
}

QFont font(qreal points, bool bold)
{
    QFont f;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

} // namespace

QString QMRLibrarySearchRowText::formatDate(const QDateTime &date)
{
    // Made on first use, per thread (ICU formatters are not shared).
    thread_local std::unique_ptr<velto::platform::DateFormatter> formatter;
    if (!formatter)
        formatter = std::make_unique<velto::platform::DateFormatter>(QString::fromLatin1(kDatePattern));
    return formatter->format(date);
}

QString QMRLibrarySearchRowText::libraryInfoLine(const QString &date, const QStringList &cats, const QStringList &tags)
{
    QString line = date + QStringLiteral("  ");
    if (!cats.isEmpty())
        line += QStringLiteral("\u30FB") + joinedWithoutLast(cats);
    if (!tags.isEmpty())
        line += QStringLiteral("  \u30FB") + joinedWithoutLast(tags);
    return line;
}

QString QMRLibrarySearchRowText::externalInfoLine(const QString &date, qint64 size)
{
    QString line = date + QStringLiteral("  ");
    // A size of 0 also stands for an unknown one, which build passes through value_or(0), so
    // neither prints a size.
    if (size != 0)
        line += QStringLiteral("\u30FB") + QLocale().formattedDataSize(size);
    return line;
}

QMRListRowText QMRLibrarySearchRowText::build(QMRListDataItem *item, const QUrl &docsURL, const QStringList &highlightKeys)
{
    QMRListRowText row;
    if (!item)
        return row;
    const QMRListRowText::Colors colors = QMRListRowText::Colors::forTheme(true);
    QTextCharFormat small;
    small.setFont(font(QFont().pointSizeF() > 0 ? QFont().pointSizeF() - 1 : 11, false));
    small.setForeground(colors.excerpt);
    if (item->isGroup) {
        QTextCharFormat bold = small;
        bold.setFont(font(small.font().pointSizeF(), true));
        bold.setForeground(colors.title);
        row.text = item->title;
        row.formats.append({0, int(row.text.size()), bold});
        row.singleLineElided = true;
        return row;
    }
    QString info;
    QString title;
    if (auto *library = dynamic_cast<QMRLibraryListDataItem *>(item)) {
        // The file is read for an empty title, and the loaded text goes into the item itself, so a
        // later build of a row that has gained a title skips the file.
        if (library->title.isEmpty() && library->art)
            library->setupTitleAndContentWithFileURL(QUrl::fromLocalFile(
                QDir(docsURL.toLocalFile()).filePath(QString::number(library->art->uuid) + QStringLiteral(".md"))));
        QDateTime date;
        // dateModif counts as a date above 1000 seconds; a 0 there falls back to dateArt.
        if (library->art)
            date = library->art->dateModif > 1000 ? QDateTime::fromSecsSinceEpoch(library->art->dateModif)
                                                  : QDateTime::fromSecsSinceEpoch(library->art->dateArt);
        info = libraryInfoLine(formatDate(date), library->cats, library->tags);
        title = library->title;
    } else if (auto *external = dynamic_cast<QMRExternalListDataItem *>(item)) {
        const QDateTime date = external->modificationDate.isValid() ? external->modificationDate : external->creationDate;
        info = externalInfoLine(formatDate(date), external->fileSize.value_or(0));
        title = external->fileName;
    }
    QTextCharFormat titleFormat;
    titleFormat.setFont(font(13, true));
    titleFormat.setForeground(colors.title);
    QTextCharFormat body;
    body.setFont(font(13, false));
    body.setForeground(colors.excerpt);
    row.text = info + QLatin1Char('\n') + title + QLatin1Char(' ') + item->content;
    // The three ranges cover the text without gaps. With an information line of 20 characters, a
    // title of 5 and an excerpt of 30 the text has 57: 0 to 20 with the line break, 21 to 25 for
    // the title, 26 to 56 for the space and excerpt.
    const int titleStart = int(info.size()) + 1;
    row.formats.append({0, titleStart, small});
    row.formats.append({titleStart, int(title.size()), titleFormat});
    row.formats.append({titleStart + int(title.size()), int(row.text.size()) - titleStart - int(title.size()), body});
    row.dateParagraphEnd = titleStart;
    row.lineSpacing = 0;
    QMRListRowText::highlight(row, highlightKeys, QColor(255, 59, 48));
    return row;
}
