/*
 * Makes output file names from names the user typed. Each kind of page has a function that picks a
 * suffix and a fallback and goes through fileName() to safeName(), which replaces characters and
 * limits the length. link() encodes a finished file name for use in a URL, so it comes last.
 */
#include "export/site/SiteFileName.h"

#include "foundation/helpers/StringHelpers.h"

namespace {

// Cuts only between code points, counting the UTF-8 bytes of each. With a limit of 5, "ab€€"
// counts 1, 2, then 5 bytes; the second "€" would make 8, so "ab€" is returned.
QString cutToUtf8Bytes(const QString &text, int maxBytes)
{
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const char32_t codePoint = text.at(end).isHighSurrogate() && end + 1 < text.size()
                                       ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                                       : text.at(end).unicode();
        const int units = codePoint > 0xFFFF ? 2 : 1;
        const int length = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        if (bytes + length > maxBytes)
            break;
        bytes += length;
        end += units;
    }
    return text.left(end);
}

} // namespace

QString SiteFileName::safeName(const QString &name, const QString &fallback)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        if (fallback.isEmpty() || fallback == QLatin1String(".") || fallback == QLatin1String(".."))
            return QStringLiteral("-");
        // The fallback gets the same replacements and cut. It was just found usable, so this call
        // can't come back to this branch.
        return safeName(fallback, QString());
    }
    QString safe = name;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const QChar c = safe.at(i);
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F
            || (c.category() == QChar::Other_Control))
            safe[i] = QLatin1Char('-');
    }
    // The result never starts with a dot: ".news" becomes "-news".
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('-');
    return cutToUtf8Bytes(safe, kMaxNameBytes);
}

QString SiteFileName::fileName(const QString &name, const QString &fallback, const QString &suffix)
{
    // The suffix is added after the cut, so a long name can't lose its extension, but the whole
    // may exceed kMaxNameBytes by the suffix's length.
    return safeName(name, fallback) + suffix;
}

QString SiteFileName::postFileName(const QString &docName, qint64 identifier)
{
    return fileName(docName, QString::number(identifier), QStringLiteral(".html"));
}

QString SiteFileName::listFileName(const QString &categoryFileName, const QString &fallback, int pageIndex)
{
    // The first page, index 0, has no number: "News" gives "News.html", then "News_1.html" for
    // index 1.
    const QString suffix = pageIndex >= 1 ? QStringLiteral("_%1.html").arg(pageIndex) : QStringLiteral(".html");
    return fileName(categoryFileName, fallback, suffix);
}

QString SiteFileName::tagFileName(const QString &tag)
{
    // The prefix keeps the name from being empty or starting with a dot, so no fallback is needed.
    return fileName(QStringLiteral("tag_") + tag, QString(), QStringLiteral(".html"));
}

QString SiteFileName::categoryFeedFileName(const QString &categoryFileName, const QString &fallback)
{
    return fileName(categoryFileName, fallback, QStringLiteral("-atom.xml"));
}

QString SiteFileName::link(const QString &fileName)
{
    return qmr::string::stringByURLEncodedString(fileName);
}
