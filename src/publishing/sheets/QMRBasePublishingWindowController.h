#pragma once

#include "markdown/front/QMRYAMLFrontMatter.h"
#include "publishing/records/QMRPublishUpdateData.h"
#include "publishing/services/QMRPublishingServiceItem.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class MyPreferences;
struct QMRMarkdownToHTMLInfo;
#include "editor/document/QMRZNDocument.h"

// The common base of the windows that send one document somewhere (the publish sheets, the
// local-images upload window, the EPUB export). It renders the HTML that is sent for a publish
// kind, takes the title and front matter from the document, keeps the publication record (one JSON
// file per document and service: the post's id, the uploaded images, per-service extras) and lists
// the local images of the HTML.
//
// The sheet is a dialog opened window-modal on the document window and ended with done(code).
// Subclasses override setDoc()/setServiceItem(); every operation here reads them through doc() and
// serviceItem(). Main thread only.
class QMRBasePublishingWindowController : public QDialog
{
    Q_OBJECT

public:
    // The publish kinds of getThePublishHTMLString().
    enum PublishKind : quint64 { KindDefault = 0, KindNote = 1, KindWordpressCom = 2, KindSSPAI = 3, KindLocalImages = 4 };

    explicit QMRBasePublishingWindowController(QWidget *parent = nullptr);
    ~QMRBasePublishingWindowController() override;

    MyPreferences &prfs();
    void setPrfs(MyPreferences *preferences) { m_prfs = preferences; }

    QMRZNDocument *doc() const { return m_doc.data(); }
    virtual void setDoc(QMRZNDocument *document) { m_doc = document; }
    QMRPublishingServiceItemPtr serviceItem() const { return m_serviceItem; }
    virtual void setServiceItem(const QMRPublishingServiceItemPtr &item) { m_serviceItem = item; }

    const std::optional<QMRYAMLFrontMatter> &yamlFrontMatter() const { return m_yamlFrontMatter; }
    void setYamlFrontMatter(const std::optional<QMRYAMLFrontMatter> &matter) { m_yamlFrontMatter = matter; }
    QString &markdownStringForPublish() { return m_markdownStringForPublish; }
    void setMarkdownStringForPublish(const QString &text) { m_markdownStringForPublish = text; }

    // The HTML to publish for the kind. The title of the document goes to `title` when given
    // (library documents: the first line without its heading marks; files: the file name without
    // its extension; an unsaved document leaves it as it is).
    QString getThePublishHTMLString(quint64 kind, QString *title, QMRMarkdownToHTMLInfo *info);
    // The text without control and format characters (Cc, Cf; supplementary ones too), keeping
    // LF, CR, TAB, VT and FF.
    static QString stringByRemoveMutableStringNotXMLCharaterSet(const QString &text);
    static QString displayUpdateTitleStringByDate(const QDateTime &date);

    // The document's key in the record's name; empty without a document with a file.
    QString publishedDocumentKey() const;
    // The record's file; empty without a document, its file or a service.
    QString publishedMetaDataPath() const;
    QMRPublishUpdateDataPtr publishUpdateData() const;
    // Stamps and writes the record; a failed write is reported in a warning naming the file.
    velto::platform::Outcome savePublishUpdateData(const QMRPublishUpdateDataPtr &data);
    // Whether the last savePublishUpdateData() failed and the user should hear of it (shown by
    // the sheets as a warning; tests read it).
    QString lastRecordWriteWarning() const { return m_lastRecordWriteWarning; }

    // The local images (and linked files when asked) of the HTML: "html", "path", "url", "filename",
    // "filenameEncoded" and, for links, "linkText". Only files that lie inside the document's
    // media folder are listed.
    QList<QVariantMap> allMediasWithHtml(const QString &html, bool isGetAttachments) const;
    // Whether the file, with every link resolved, lies inside the folder.
    static bool isPathInsideFolder(const QString &path, const QString &folder);

protected:
    // Shows the record write warning on the sheet (a message box); tests turn it off.
    virtual void showRecordWriteWarning(const QString &text);

private:
    MyPreferences *m_prfs = nullptr;
    QPointer<QMRZNDocument> m_doc;
    QMRPublishingServiceItemPtr m_serviceItem;
    std::optional<QMRYAMLFrontMatter> m_yamlFrontMatter;
    QString m_markdownStringForPublish;
    QString m_lastRecordWriteWarning;
};
