/*
 * Loads a theme's files as text and joins them into page templates. Reads by theme file name go
 * through readThemeFile(), which lets resolveInsideTheme() settle the path, and expandIncludes()
 * then works on the text. setupDefaultTemplateString() must run before the assembling methods,
 * which take the fixed parts from m_templates; without it those parts are empty. Override files
 * are instead read from disk at each call. Oversize texts go to the error callback and the work
 * carries on with empty text.
 */
#include "export/site/SiteTheme.h"

#include "export/site/SiteJsonValues.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/StringHelpers.h"
#include "platform/IcuRegex.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Empty parts keep their separators: "H", "B", an empty sidebar and "F" are joined with two spaces
// between "B" and "F".
QString joined(std::initializer_list<QString> parts)
{
    QStringList list(parts);
    return list.join(QLatin1Char(' '));
}

} // namespace

bool SiteTheme::isUsableThemeName(const QString &name)
{
    // Refusing "/" also rules out absolute names, which QDir::filePath() would return unchanged,
    // ignoring the base folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

std::optional<QString> SiteTheme::themeFolderWithName(const QString &name, const QString &userThemesFolder,
                                                      const QString &bundledThemesFolder)
{
    if (!isUsableThemeName(name))
        return std::nullopt;
    for (const QString &base : {userThemesFolder, bundledThemesFolder}) {
        if (base.isEmpty())
            continue;
        const QString folder = QDir(base).filePath(name);
        // Existence alone decides, so a user's folder hides the bundled theme of the same name
        // completely; files are not mixed from both.
        if (QFileInfo::exists(folder))
            return folder;
    }
    return std::nullopt;
}

QString SiteTheme::siteThemeFolder(const QString &siteSkinName, const QString &userThemesFolder,
                                   const QString &bundledThemesFolder)
{
    if (const std::optional<QString> folder = themeFolderWithName(siteSkinName, userThemesFolder, bundledThemesFolder))
        return *folder;
    // Returned without a check: should this folder be missing too, the SiteTheme made from it
    // reads its files as missing.
    return QDir(bundledThemesFolder).filePath(QString::fromLatin1(kDefaultThemeName));
}

// The canonical folder is fixed here and is empty when the folder does not exist, so a folder
// created later needs a new object.
SiteTheme::SiteTheme(const QString &folder, std::function<void(const QString &)> reportError)
    : m_folder(folder), m_canonicalFolder(QFileInfo(folder).canonicalFilePath()), m_reportError(std::move(reportError))
{
}

void SiteTheme::reportError(const QString &message) const
{
    if (m_reportError)
        m_reportError(message);
}

std::optional<QString> SiteTheme::resolveInsideTheme(const QString &relativePath) const
{
    if (m_canonicalFolder.isEmpty() || relativePath.isEmpty() || relativePath.contains(QChar(0))
        || QDir::isAbsolutePath(relativePath))
        return std::nullopt;
    // Whole steps are compared, so "a..b.html" passes, while "x/../post.html" is refused although
    // it would end inside the theme.
    const QStringList steps = relativePath.split(QLatin1Char('/'));
    if (steps.contains(QStringLiteral("..")))
        return std::nullopt;
    // The canonical path follows every link, so a link leading out is caught here.
    const QString canonical = QFileInfo(QDir(m_canonicalFolder).filePath(relativePath)).canonicalFilePath();
    // A missing file has an empty canonical path. The added slash keeps theme "/t/a" from
    // accepting "/t/ab/x.html".
    if (canonical.isEmpty() || !canonical.startsWith(m_canonicalFolder + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

// No theme boundary applies here, so the caller answers for the path. A static method has no error
// callback, and an oversize file gives nothing instead of empty text.
std::optional<QString> SiteTheme::readTextFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileBytes)
        return std::nullopt;
    return QMRData::readTextDetectingEncoding(path);
}

std::optional<QString> SiteTheme::readThemeFile(const QString &relativePath) const
{
    const std::optional<QString> path = resolveInsideTheme(relativePath);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.isFile())
        return std::nullopt;
    // Empty text, not nothing, stands for an oversize file: expandIncludes() then removes the
    // directive, whereas a missing file leaves it standing. The shift by 20 turns bytes into MiB,
    // 8388608 into 8.
    if (info.size() > kMaxFileBytes) {
        reportError(QStringLiteral("Theme file \"%1\" is larger than %2 MiB").arg(relativePath).arg(kMaxFileBytes >> 20));
        return QString();
    }
    return QMRData::readTextDetectingEncoding(*path);
}

namespace {

bool isLineTerminator(QChar c)
{
    // The characters "." of an ICU pattern does not match.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The include directives of a text, as the pattern finds them, in order. The pattern's greedy
// "(.+)" runs from the first opener of a line to the last closer, so a line holds at most one
// directive; the pattern runs once per line that can hold one, from that line's first opener,
// which keeps a long line of openers without a closer from being searched again at every opener.
QList<velto::platform::IcuRegexMatch> includeDirectives(const QString &text)
{
    static const velto::platform::IcuRegex directive(QStringLiteral("<\\!-- include\\((.+)\\) -->"));
    static const QString opener = QStringLiteral("<!-- include(");
    static const QString closer = QStringLiteral(") -->");
    QList<velto::platform::IcuRegexMatch> matches;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineTerminator(text.at(lineEnd)))
            ++lineEnd;
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const qsizetype open = line.indexOf(opener);
        // At least one character must stand between opener and closer, as "(.+)" demands. With an
        // include of "a" at the start of a line, the opener is 13 characters long and the closer
        // starts at 14, so the line qualifies; with empty brackets the closer starts at 13 and the
        // line is skipped.
        if (open >= 0 && line.lastIndexOf(closer) > open + opener.size()) {
            // The search covers only the rest of this line, but the match's offsets count from the
            // start of the whole text, as expandIncludes() needs for copying.
            if (std::optional<velto::platform::IcuRegexMatch> match =
                    directive.firstMatch(text, lineStart + open, lineEnd - lineStart - open))
                matches.append(*match);
        }
        // Steps over the terminator; CR LF merely yields an empty line in between.
        lineStart = lineEnd + 1;
    }
    return matches;
}

} // namespace

QString SiteTheme::expandIncludes(const QString &text, const QString &fileName) const
{
    const QList<velto::platform::IcuRegexMatch> matches = includeDirectives(text);
    if (matches.isEmpty())
        return text;
    QHash<QString, std::optional<QString>> included; // each file read once per expansion
    QString expanded;
    qsizetype copied = 0;
    // `copied` marks the first character of the text not yet handled: the stretch before a
    // directive is copied unchanged, then the directive is replaced. This relies on the matches
    // being in order and not overlapping.
    for (const velto::platform::IcuRegexMatch &match : matches) {
        const QString path = match.captured(text, 1);
        auto it = included.find(path);
        if (it == included.end())
            it = included.insert(path, readThemeFile(path));
        const velto::platform::TextRange range = match.range();
        expanded += QStringView(text).mid(copied, range.location - copied);
        // Included text goes in as it is and is not searched again, so includes reach one level
        // deep and a file that includes itself cannot loop.
        if (it.value())
            expanded += *it.value();
        else
            expanded += QStringView(text).mid(range.location, range.length);
        copied = range.end();
        // Checked after each directive, so repeating one large file stops early: eight ASCII files
        // of 8 MiB, included on lines of their own, already pass 64 MiB. The result is then
        // dropped whole, not cut.
        if (expanded.size() > kMaxExpandedLength) {
            reportError(QStringLiteral("Theme file \"%1\" is larger than %2 MiB with its includes")
                            .arg(fileName)
                            .arg(kMaxExpandedLength >> 20));
            return QString();
        }
    }
    expanded += QStringView(text).mid(copied);
    return expanded;
}

QString SiteTheme::readSkinContentByFileName(const QString &fileName) const
{
    const std::optional<QString> text = readThemeFile(fileName);
    if (!text)
        return QString();
    return expandIncludes(*text, fileName);
}

QString SiteTheme::getStringWithPath(const QString &path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (m_canonicalFolder.isEmpty() || !canonical.startsWith(m_canonicalFolder + QLatin1Char('/')))
        return QString();
    // Back to a relative name, so the usual checks run again: in theme "/t/a" (4 characters),
    // "/t/a/x/post.html" gives "x/post.html".
    return readSkinContentByFileName(canonical.mid(m_canonicalFolder.size() + 1));
}

void SiteTheme::setupDefaultTemplateString()
{
    // A missing file leaves its field empty and does not stop the setup.
    m_templates.header = readSkinContentByFileName(QStringLiteral("header.html"));
    m_templates.footer = readSkinContentByFileName(QStringLiteral("footer.html"));
    m_templates.sidebar = readSkinContentByFileName(QStringLiteral("sidebar.html"));
    m_templates.post = readSkinContentByFileName(QStringLiteral("post.html"));
    m_templates.page = readSkinContentByFileName(QStringLiteral("page.html"));
    m_templates.category = readSkinContentByFileName(QStringLiteral("category.html"));
    m_templates.tags = readSkinContentByFileName(QStringLiteral("tags.html"));
    m_templates.archives = readSkinContentByFileName(QStringLiteral("archives.html"));
    m_templates.atom = readSkinContentByFileName(QStringLiteral("atom.xml"));
    m_templates.sitemap = readSkinContentByFileName(QStringLiteral("sitemap.xml"));
}

void SiteTheme::setupSiteConfigVars()
{
    // Resetting first lets a key deleted from the file return to its default on the next call.
    m_config = Config();
    const std::optional<QString> text = readThemeFile(QStringLiteral("extensions/config.json"));
    if (!text)
        return;
    const QVariantMap object = qmr::string::buildJsonObjectByString(*text).toMap();
    // A missing key gives an invalid QVariant, for which siteBooleanOfJsonValue() returns nothing,
    // so the field keeps its default.
    const auto read = [&object](const char *key, bool &field) {
        if (const std::optional<bool> value = siteBooleanOfJsonValue(object.value(QString::fromLatin1(key))))
            field = *value;
    };
    read("isCreateCategoriesPages", m_config.isCreateCategoriesPages);
    read("isCreateTagsPages", m_config.isCreateTagsPages);
    read("isCreateTreeVars", m_config.isCreateTreeVars);
    read("isCreateArchivesVarsToIndex", m_config.isCreateArchivesVarsToIndex);
}

QString SiteTheme::overrideOr(const QString &prefix, const QString &name, const QString &suffix,
                              const QString &fallback) const
{
    // Without this, an empty name would look up a file such as "page-.html".
    if (name.isEmpty())
        return fallback;
    const QString text = readSkinContentByFileName(prefix + name + suffix);
    // An empty override counts as none, whether the file is blank, missing or too large.
    return text.isEmpty() ? fallback : text;
}

QString SiteTheme::postTemplateString(const QStringList &categoryFileNames) const
{
    QString body = m_templates.post;
    // Stops at the first non-empty file: for "news" and "tech" with just "post-tech.html" in the
    // theme, that one is used.
    for (const QString &name : categoryFileNames) {
        const QString text = name.isEmpty() ? QString()
                                            : readSkinContentByFileName(QStringLiteral("post-") + name
                                                                        + QStringLiteral(".html"));
        if (!text.isEmpty()) {
            body = text;
            break;
        }
    }
    return joined({m_templates.header, body, m_templates.sidebar, m_templates.footer});
}

QString SiteTheme::pageTemplateStringWithArticle(const QString &pageFileName) const
{
    // Unlike the other kinds, a page is assembled without the sidebar.
    const QString body = overrideOr(QStringLiteral("page-"), pageFileName, QStringLiteral(".html"), m_templates.page);
    return joined({m_templates.header, body, m_templates.footer});
}

QString SiteTheme::categoryTemplateStringWithCat(const QString &categoryFileName) const
{
    const QString body =
        overrideOr(QStringLiteral("category-"), categoryFileName, QStringLiteral(".html"), m_templates.category);
    return joined({m_templates.header, body, m_templates.sidebar, m_templates.footer});
}

QString SiteTheme::tagsTemplateString() const
{
    return joined({m_templates.header, m_templates.tags, m_templates.sidebar, m_templates.footer});
}

QString SiteTheme::archivesTemplateString() const
{
    return joined({m_templates.header, m_templates.archives, m_templates.sidebar, m_templates.footer});
}

QString SiteTheme::categoryFeedTemplateString(const QString &categoryFileName) const
{
    // An empty name would otherwise read "-atom.xml". There is no fallback to the theme's general
    // atom template here; the caller gets empty text.
    if (categoryFileName.isEmpty())
        return QString();
    return readSkinContentByFileName(categoryFileName + QStringLiteral("-atom.xml"));
}
