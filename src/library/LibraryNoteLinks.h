#pragma once

#include <QString>

namespace velto::library {

// The scheme of links to library documents, the one the application opens and the back-link
// index reads.
inline constexpr QLatin1String kLibraryDocumentLinkScheme("zovazezi");

// A Markdown link to a library document: "[title](zovazezi://<uuid>)", with "[", "]" and "\" of
// the title escaped so that the link text stays one link.
QString noteLinkMarkdown(const QString &title, qint64 uuid);

} // namespace velto::library
