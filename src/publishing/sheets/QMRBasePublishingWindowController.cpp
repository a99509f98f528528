/*
 * Renders a document to the HTML that is sent and keeps the record that lets a later publish
 * update the same post. Rendering cuts off the front matter, then takes the title, and leaves the
 * front matter and the remaining Markdown in members for the sheets to read. The record's file
 * name is a hash of the document's key and the service, so both must be set before a record is
 * read or saved. An empty record path means that there is nothing to read or keep, not an error.
 */
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include "editor/document/DocumentHooks.h"
#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/DateHelpers.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "markdown/front/QMRYAMLHelper.h"
#include "markdown/second_engine/wrap/MarkdownWrap.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

Q_LOGGING_CATEGORY(lcSheet, "velto.publishing.sheet")

bool isKeptControl(char32_t c)
{
    // These are control characters too (Cc), so without this exception the filter would join lines
    // and strip tabs.
    return c == 0x0A || c == 0x0D || c == 0x09 || c == 0x0B || c == 0x0C;
}

} // namespace

// Compares canonical paths, in which links and ".." are already resolved, so a link inside the
// folder that points outside fails. A path that does not exist has an empty canonical form and
// counts as outside, and so does the folder itself.
bool QMRBasePublishingWindowController::isPathInsideFolder(const QString &path, const QString &folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    QString base = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || base.isEmpty())
        return false;
    // The closing slash keeps sibling names apart: without it "/a/media2/x.png" would count as
    // inside "/a/media". The root folder already ends with one.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return file.startsWith(base);
}

QMRBasePublishingWindowController::QMRBasePublishingWindowController(QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("QMRBasePublishingWindowController"));
}

QMRBasePublishingWindowController::~QMRBasePublishingWindowController() = default;

MyPreferences &QMRBasePublishingWindowController::prfs()
{
    if (!m_prfs)
        m_prfs = &MyPreferences::sharedInstance();
    return *m_prfs;
}

QString QMRBasePublishingWindowController::stringByRemoveMutableStringNotXMLCharaterSet(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        // A surrogate pair is judged as one code point, since its halves alone would not match the
        // dropped categories. U+1F600 takes two units: both are copied together and the index
        // moves on by one extra below. An unpaired half has a category of its own and is kept.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const auto category = QChar::category(c);
        const bool drop = (category == QChar::Other_Control || category == QChar::Other_Format) && !isKeptControl(c);
        if (!drop)
            out += text.mid(i, width);
        i += width - 1;
    }
    return out;
}

QString QMRBasePublishingWindowController::getThePublishHTMLString(quint64 kind, QString *title, QMRMarkdownToHTMLInfo *info)
{
    QMRZNDocument *document = doc();
    QString text = document ? document->documentPureString() : QString();

    // Cleared first, so a document that has lost its front matter does not keep the one from the
    // last rendering.
    m_yamlFrontMatter.reset();
    quint64 length = 0;
    auto matter = QMRYAMLHelper::fetchFrontMatter(&length, text);
    if (matter && length > 0) {
        m_yamlFrontMatter = matter;
        text.remove(0, qsizetype(length));
    }
    if (kind == KindNote)
        text = stringByRemoveMutableStringNotXMLCharaterSet(text);

    if (document && document->isLibraryDocument()) {
        static const QRegularExpression terminator(QStringLiteral("[\\n\\r\\x{2029}]"));
        // For "# Plan\nText" the break is at 6: the title comes from "# Plan" and the Markdown to
        // publish is "\nText", so the title is not repeated in the body. Without a break the whole
        // text is the title and the body is empty.
        const qsizetype end = text.indexOf(terminator);
        const QString firstParagraph = end < 0 ? text : text.left(end);
        if (title)
            *title = qmr::string::documentTitleRemoveMark(firstParagraph);
        m_markdownStringForPublish = end < 0 ? QString() : text.mid(end);
    } else {
        // A file keeps its full text as the body, because its title comes from the name. Only the
        // last extension is cut: "notes.v2.md" gives "notes.v2".
        if (document && !document->fileURL().isEmpty() && title)
            *title = QFileInfo(document->fileURL().toLocalFile()).completeBaseName();
        m_markdownStringForPublish = text;
    }

    QString html;
    switch (kind) {
    case KindNote:
        html = MarkdownWrap::markdownToEvernotehHtml(m_markdownStringForPublish, info, prfs());
        break;
    case KindWordpressCom:
        html = MarkdownWrap::markdownCMarkToHtml(m_markdownStringForPublish, 3, info, prfs());
        break;
    case KindSSPAI:
        html = MarkdownWrap::markdownCMarkToHtml(m_markdownStringForPublish, 6, info, prfs());
        break;
    case KindLocalImages:
        html = MarkdownWrap::markdownCMarkToHtml(m_markdownStringForPublish, 7, info, prfs());
        break;
    default:
        html = MarkdownWrap::markdownCMarkToHtml(m_markdownStringForPublish, 0, info, prfs());
        break;
    }
    static const QRegularExpression more(QStringLiteral("<!--\\s*more\\s*-->"), QRegularExpression::CaseInsensitiveOption);
    html.replace(more, QStringLiteral("<!--more-->"));
    return html;
}

QString QMRBasePublishingWindowController::displayUpdateTitleStringByDate(const QDateTime &date)
{
    return velto::platform::localizedString("Update published document ( published in %@ )")
        .replace(QStringLiteral("%@"), date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString QMRBasePublishingWindowController::publishedDocumentKey() const
{
    QMRZNDocument *document = doc();
    if (!document || !document->fileURL().isLocalFile())
        return {};
    if (document->isLibraryDocument())
        return QStringLiteral("main-%1").arg(document->libraryDocumentUUID());
    const QString path = document->fileURL().toLocalFile();
    if (document->isExternalInnerDocument()) {
        const auto settings = document->externalSettingData();
        if (!settings || !settings->externalFolderURL.isLocalFile())
            return {};
        // With folder "/n/notes/" the slash is dropped and "/n/notes/a.md" gives the key "/a.md".
        // The key does not name the folder's own place, so it stays the same when the folder moves
        // along with the record files kept in it.
        QString folder = settings->externalFolderURL.toLocalFile();
        if (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        return path.startsWith(folder) ? path.mid(folder.size()) : path;
    }
    return path;
}

QString QMRBasePublishingWindowController::publishedMetaDataPath() const
{
    QMRZNDocument *document = doc();
    const QMRPublishingServiceItemPtr item = serviceItem();
    const QString key = publishedDocumentKey();
    if (!item || key.isEmpty())
        return {};
    // Services without an address (a MetaWeblog blog saved without "url") are told apart by
    // their own id, so two such blogs never share a record.
    const QString serviceName = item->url().isEmpty() ? item->serviceValue() : item->url();
    // Both values go into one arg() call, so a "%1" or "%2" inside a file path is not taken for a
    // place marker. The hash also turns path and address into a plain file name of fixed length.
    const QString fileName = qmr::string::MD5Hash(QStringLiteral("%1-%2").arg(key, serviceName)) + QStringLiteral(".data");
    if (document->isExternalInnerDocument()) {
        const auto settings = document->externalSettingData();
        if (!settings || !settings->externalFolderURL.isLocalFile())
            return {};
        const QString folder = QDir(settings->externalFolderURL.toLocalFile()).filePath(QStringLiteral(".VeltoMetaData"));
        QDir().mkpath(folder);
        return QDir(folder).filePath(fileName);
    }
    const QUrl metaData = document->environment().library().mainLibraryMetaDataURL();
    if (!metaData.isLocalFile())
        return {};
    return QDir(metaData.toLocalFile()).filePath(fileName);
}

QMRPublishUpdateDataPtr QMRBasePublishingWindowController::publishUpdateData() const
{
    const QString path = publishedMetaDataPath();
    if (path.isEmpty())
        return nullptr;
    return QMRPublishUpdateData::readFromFile(path);
}

velto::platform::Outcome QMRBasePublishingWindowController::savePublishUpdateData(const QMRPublishUpdateDataPtr &data)
{
    m_lastRecordWriteWarning.clear();
    if (!data)
        return velto::platform::Outcome::success();
    // The date is stamped before the path is looked up, so the caller's object carries it even
    // when no record file applies. A missing path counts as success, as there is nothing to keep.
    data->stampLastPublishDate();
    const QString path = publishedMetaDataPath();
    if (path.isEmpty())
        return velto::platform::Outcome::success();
    const velto::platform::Outcome written = data->writeToFile(path);
    if (!written) {
        // The next publish would create a second post instead of updating this one.
        m_lastRecordWriteWarning =
            velto::platform::localizedString("The publication record could not be saved to %1: %2")
                .arg(QDir::toNativeSeparators(path), written.error());
        qCWarning(lcSheet) << "publication record not written:" << path << written.error();
        showRecordWriteWarning(m_lastRecordWriteWarning);
        return written;
    }
    // A record is announced only after it was written, and by file name alone, for library
    // documents when the library is kept in iCloud.
    QMRZNDocument *document = doc();
    if (document && document->isLibraryDocument() && prfs().isLibraryStoreIniCloud()) {
        document->environment().notifications().post(
            kQMRLibrarySyncItemAddNotification, nullptr,
            {{QStringLiteral("op"), QStringLiteral("save")},
             {QStringLiteral("type"), QStringLiteral("metadata")},
             {QStringLiteral("data"), QVariantMap{{QStringLiteral("fileName"), QFileInfo(path).fileName()}}}});
    }
    return written;
}

void QMRBasePublishingWindowController::showRecordWriteWarning(const QString &text)
{
    QMessageBox::warning(this, velto::platform::localizedString("Warning"), text);
}

QList<QVariantMap> QMRBasePublishingWindowController::allMediasWithHtml(const QString &html, bool isGetAttachments) const
{
    QMRZNDocument *document = doc();
    if (!document)
        return {};
    const QUrl media = document->mediaSaveURL(nullptr, nullptr);
    QList<QVariantMap> result;
    // A media folder that is not local lists nothing, and an item without a "path" is dropped
    // because an empty path has no canonical form.
    for (const QVariantMap &item : QMRPlatform::fetchImagesAttachmentsInfoWithHtml(html, media, media, isGetAttachments)) {
        // A symbolic link that leads out of the folder is not the document's file to send.
        if (media.isLocalFile() && isPathInsideFolder(item.value(QStringLiteral("path")).toString(), media.toLocalFile()))
            result.append(item);
    }
    return result;
}
