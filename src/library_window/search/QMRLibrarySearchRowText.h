#pragma once

#include "library/QMRExternalListDataItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "library_window/list/QMRListRowText.h"

#include <QUrl>

// The text of one quick-search row: a header is its title in bold; a document row is its
// information line (date, then categories and tags, or the file size), a line break, the title in
// bold and the excerpt, with every literal, case-insensitive occurrence of the highlight words in
// red.
class QMRLibrarySearchRowText
{
public:
    static constexpr const char *kDatePattern = "yyyy/MM/dd H:m aa";

    // The information line of a library row: "<date>  ", then "・A 、B" for categories and
    // "  ・t" for tags, each list's last character removed.
    static QString libraryInfoLine(const QString &date, const QStringList &cats, const QStringList &tags);
    // The information line of an external row: "<date>  " and "・<size>" when the size is not 0.
    static QString externalInfoLine(const QString &date, qint64 size);

    // The whole row. A library row without title loads its title and excerpt from its file in
    // `docsURL` first.
    static QMRListRowText build(QMRListDataItem *item, const QUrl &docsURL, const QStringList &highlightKeys);
    // The date of the row as the panel shows it.
    static QString formatDate(const QDateTime &date);
};
