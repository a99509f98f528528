#pragma once

#include <QStringList>
#include <QTextDocument>

// The rich-text form of a rendered page: relative pictures resolve against a base folder, and
// only picture files inside the allowed folders that decode as images are taken in (never
// network addresses), so a "../" source pulls nothing else into a copy or an export.
class ExportRichTextDocument : public QTextDocument
{
public:
    ExportRichTextDocument(const QUrl &baseURL, const QStringList &allowedFolders, QObject *parent = nullptr);

    // The rich-text page template around the body HTML.
    static QString pageTemplateWithBody(const QString &bodyHtml);
    // The font-family list of the rich-text pages (ending in the generic sans-serif).
    static QString pageFontFamilies();

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QUrl m_baseURL;
    QStringList m_allowedFolders;
};
