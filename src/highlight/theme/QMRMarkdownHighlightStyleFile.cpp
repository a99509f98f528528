// The theme file: its text, the lookup of a theme by name among the built-in and the user's
// themes, and saving an edited theme back over the user's file.

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include "highlight/theme/ThemeFileValues.h"

#include "foundation/data/QMRData.h"
#include "platform/Files.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

using velto::highlight::colorFromThemeText;
using velto::highlight::flagFromThemeValue;
using velto::highlight::themeTextFromColor;
using velto::platform::Files;
using velto::platform::Outcome;

namespace {

const QString kSeparator = QString(45, QLatin1Char('='));
const QString kLineEnds = QStringLiteral("\n\n\n\n");
const QString kThemeExtension = QStringLiteral(".veltotheme");
const QString kEditorKey = QStringLiteral("editor");
const QString kIsAutoGenCSSKey = QStringLiteral("isAutoGenCSS");

// Theme names come from settings, which the user can import from elsewhere: a name that could
// step out of the theme folders or hide as a dot file names no theme, and no path is built
// from it.
bool isSafeThemeName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QStringLiteral("..")) && !name.contains(QChar(0)) && !name.startsWith(QLatin1Char('.'));
}

// Why a theme file gave no text.
QString unreadableReason(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read (%1)").arg(file.errorString());
    return QStringLiteral("it is not valid text in its encoding (UTF-8 unless a byte-order mark says otherwise)");
}

// The theme text split into its settings object and its CSS, or the reason it cannot be.
struct ParsedThemeText
{
    QJsonObject dic;
    QString css;
    QString error;
};

ParsedThemeText parseThemeText(const QString &content)
{
    ParsedThemeText parsed;
    if (content.isEmpty()) {
        parsed.error = QStringLiteral("it is empty");
        return parsed;
    }
    const qsizetype separator = content.indexOf(kSeparator);
    if (separator < 0) {
        parsed.error = QStringLiteral("it has no separator line of 45 \"=\"");
        return parsed;
    }
    const QString jsonPart = content.first(separator).trimmed();
    parsed.css = content.sliced(separator + kSeparator.size()).trimmed();
    QJsonParseError jsonError;
    const QJsonDocument document = QJsonDocument::fromJson(jsonPart.toUtf8(), &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
        parsed.error = QStringLiteral("its settings are not valid JSON (%1 at offset %2)")
                           .arg(jsonError.errorString())
                           .arg(jsonError.offset);
    else if (!document.isObject())
        parsed.error = QStringLiteral("its settings are not a JSON object");
    else
        parsed.dic = document.object();
    return parsed;
}

} // namespace

// --- Theme dictionary ---

QJsonObject QMRMarkdownHighlightStyle::themeData() const
{
    QJsonObject editor;
    for (const ColorKey &key : colorKeys())
        editor.insert(QLatin1String(key.fileKey), themeTextFromColor(colorOf(key.field)));
    QJsonObject dic{{kEditorKey, editor}, {kIsAutoGenCSSKey, m_isAutoGenCSS}};
    for (const StyleElement &element : styleElementsDataArr())
        setupDicWithKeyName(QLatin1String(element.name), element.nodeType, dic);
    return dic;
}

void QMRMarkdownHighlightStyle::setupDicWithKeyName(const QString &keyName, quint64 nodeType, QJsonObject &dic) const
{
    if (const QMRMarkdownHighlightStyleItemPtr item = styleItemForNodeType(nodeType))
        dic.insert(keyName, item->dicData());
}

void QMRMarkdownHighlightStyle::setupDicStylesWithKey(const QString &keyName, quint64 nodeType, const QJsonObject &dic,
                                                      QStringList *warnings)
{
    const QJsonValue member = dic.value(keyName);
    if (!member.isObject())
        return;
    m_dicStyles.insert(nodeType, std::make_shared<QMRMarkdownHighlightStyleItem>(
                                     QMRMarkdownHighlightStyleItem::initFromDicData(member.toObject(), warnings, keyName)));
}

void QMRMarkdownHighlightStyle::setupThemeDataWithDic(const QJsonObject &dic, QStringList *warnings)
{
    if (const QJsonValue editorValue = dic.value(kEditorKey); editorValue.isObject()) {
        const QJsonObject editor = editorValue.toObject();
        for (const ColorKey &key : colorKeys()) {
            const QString member = QLatin1String(key.fileKey);
            const QJsonValue value = editor.value(member);
            if (!value.isUndefined() && !value.isString() && warnings)
                warnings->append(QStringLiteral("\"editor.%1\" is not a string").arg(member));
            setColorOf(key.field, colorFromThemeText(value.toString(), warnings, QStringLiteral("editor.") + member));
        }
    }
    m_dicStyles.clear();
    for (const StyleElement &element : styleElementsDataArr())
        setupDicStylesWithKey(QLatin1String(element.name), element.nodeType, dic, warnings);
}

// --- Theme text ---

QString QMRMarkdownHighlightStyle::themeToStringContent() const
{
    QString json = QString::fromUtf8(QJsonDocument(themeData()).toJson(QJsonDocument::Indented));
    // Qt ends the document with a line end; the four that follow are the format's own.
    while (json.endsWith(QLatin1Char('\n')))
        json.chop(1);
    if (json.isEmpty())
        json = QStringLiteral("{}");
    return json + kLineEnds + kSeparator + kLineEnds + m_cssCustomContent;
}

bool QMRMarkdownHighlightStyle::readStyleDataWithThemeContent(const QString &content, QString *error)
{
    // A damaged settings part fails the whole read: taking only the CSS would leave a bare editor
    // with the previous colours and no element styles, and hide the damage from the user.
    const ParsedThemeText parsed = parseThemeText(content);
    if (!parsed.error.isEmpty()) {
        if (error)
            *error = parsed.error;
        return false;
    }
    QStringList warnings;
    m_isAutoGenCSS = flagFromThemeValue(parsed.dic.value(kIsAutoGenCSSKey));
    setupThemeDataWithDic(parsed.dic, &warnings);
    m_lastLoadWarnings = warnings;
    m_cssCustomContent = parsed.css;
    if (m_isAutoGenCSS) {
        buildCSSContentByEditorTheme();
        m_cssContent = m_cssContent + QLatin1Char('\n') + parsed.css;
    } else {
        m_cssContent = parsed.css;
    }
    return true;
}

// --- Lookup ---

void QMRMarkdownHighlightStyle::readStyleDataWithName(const QString &name)
{
    m_styleName = name;
    m_lastLoadError.clear();
    m_lastLoadWarnings.clear();
    m_isFallback = false;
    m_loadedFilePath.clear();

    if (!isSafeThemeName(name)) {
        m_lastLoadError = QStringLiteral("the name \"%1\" names no theme file (it holds \"/\", \"\\\", \"..\", a NUL "
                                         "or a leading \".\")")
                              .arg(QString(name).replace(QChar(0), QStringLiteral("\\0")));
        qWarning().noquote() << "Theme" << m_lastLoadError;
        loadFallbackTheme();
        return;
    }
    // An empty name would find the theme file named "Untitled": it names no theme here.
    const QUrl url = name.isEmpty() ? QUrl() : QMRData::checkThemeNameIsExisting(name);
    if (url.isEmpty()) {
        loadFallbackTheme();
        return;
    }
    const QString path = url.toLocalFile();
    QString reason;
    if (const auto text = QMRData::readTextDetectingEncoding(path); !text)
        reason = unreadableReason(path);
    else if (readStyleDataWithThemeContent(*text, &reason))
        m_loadedFilePath = path;
    if (reason.isEmpty())
        return;
    m_lastLoadError = QStringLiteral("%1: %2").arg(path, reason);
    qWarning().noquote() << "Theme" << name << "could not be read:" << m_lastLoadError;
    loadFallbackTheme();
}

void QMRMarkdownHighlightStyle::loadFallbackTheme()
{
    m_isFallback = true;
    const QUrl folder = QMRData::applicationThemesLightAppAssetURL();
    const QString path = folder.toLocalFile() + QLatin1String(kFallbackThemeName) + kThemeExtension;
    const auto text = folder.isEmpty() ? std::nullopt : QMRData::readTextDetectingEncoding(path);
    QString error;
    if (!text || !readStyleDataWithThemeContent(*text, &error))
        qWarning().noquote() << "The built-in theme" << path << "could not be read:"
                             << (text ? error : unreadableReason(path));
}

QUrl QMRMarkdownHighlightStyle::fetchCurrentCustomThemeFileURL() const
{
    if (m_styleName.isEmpty() || !isSafeThemeName(m_styleName))
        return {};
    for (const QUrl &folder :
         {QMRData::applicationThemesDarkUserCustomURL(), QMRData::applicationThemesLightUserCustomURL()}) {
        if (folder.isEmpty())
            continue;
        const QString path = folder.toLocalFile() + m_styleName + kThemeExtension;
        if (QFileInfo::exists(path))
            return QUrl::fromLocalFile(path);
    }
    return {};
}

Outcome QMRMarkdownHighlightStyle::saveToDisk() const
{
    if (m_isFallback)
        return Outcome::failure(QStringLiteral("theme \"%1\" was not loaded from its file; saving would replace that "
                                               "file with the built-in theme")
                                    .arg(m_styleName));
    const QUrl url = fetchCurrentCustomThemeFileURL();
    if (url.isEmpty())
        return Outcome::failure(QStringLiteral("theme \"%1\" has no file among the user's themes").arg(m_styleName));
    const QString path = url.toLocalFile();
    // A user's file named like a built-in theme is never loaded: the style holds the built-in
    // theme, which must not replace the user's file.
    if (!m_loadedFilePath.isEmpty() && QFileInfo(m_loadedFilePath) != QFileInfo(path))
        return Outcome::failure(QStringLiteral("theme \"%1\" is a built-in theme").arg(m_styleName));
    const Outcome written = Files::writeAtomically(path, themeToStringContent().toUtf8());
    if (!written)
        return Outcome::failure(QStringLiteral("theme \"%1\" could not be saved to %2: %3")
                                    .arg(m_styleName, path, written.error()));
    return written;
}
