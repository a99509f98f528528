#include "library/LibraryDocumentFiles.h"

#include <QDateTime>

namespace velto::library {

QString documentPath(const QDir &docs, qint64 uuid)
{
    return docs.filePath(QStringLiteral("%1.md").arg(uuid));
}

QMRDBArticle newDocumentRow(qint64 uuid)
{
    QMRDBArticle article;
    article.uuid = uuid;
    article.type = 0;
    article.state = 1;
    article.sort = uuid;
    article.dateAdd = QDateTime::currentSecsSinceEpoch();
    article.dateModif = article.dateAdd;
    article.dateArt = article.dateAdd;
    return article;
}

qint64 leadingNumber(QStringView text)
{
    qsizetype end = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    return text.first(end).toLongLong();
}

} // namespace velto::library
