#include "markdown/front/TocMarkers.h"

#include "platform/IcuRegex.h"

#include <QList>
#include <QStringView>

namespace velto::markdown {

QString replaceTocMarkers(const QString &html, const std::function<QString()> &makeToc)
{
    using velto::platform::IcuRegex;
    using velto::platform::IcuRegexMatch;
    // Compiled once; IcuRegex is safe to share between threads once made.
    static const IcuRegex tocParagraph(QStringLiteral(R"(<p.*?>\s*\[TOC\]\s*</p>)"), IcuRegex::CaseInsensitive);
    const QList<IcuRegexMatch> markers = tocParagraph.matches(html);
    if (markers.isEmpty())
        return html;
    const QString toc = makeToc();
    QString result;
    result.reserve(html.size() + markers.size() * toc.size());
    qsizetype copied = 0;
    for (const IcuRegexMatch &marker : markers) {
        result += QStringView(html).mid(copied, marker.range().location - copied);
        result += toc;
        copied = marker.range().end();
    }
    result += QStringView(html).mid(copied);
    return result;
}

} // namespace velto::markdown
