#include "library/LibraryNoteLinks.h"

namespace velto::library {

QString noteLinkMarkdown(const QString &title, qint64 uuid)
{
    QString text;
    text.reserve(title.size() + 8);
    for (const QChar c : title) {
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        text += c;
    }
    return QStringLiteral("[%1](%2://%3)").arg(text, kLibraryDocumentLinkScheme).arg(uuid);
}

} // namespace velto::library
