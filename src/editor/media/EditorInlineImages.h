#pragma once

#include "highlight/paint/InlineImageHost.h"
#include "platform/IcuRegex.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QMRImageAttachmentCell;
class QMRZNDocument;
class QPlainTextEdit;
class QTextBlock;

// The pictures shown inside one editor text view. The highlighter hands it the image elements
// it shows (InlineImageHost); each becomes a QMRImageAttachmentCell kept in a side index at the
// position right after the image's Markdown, moved along by every edit. The text view's layout
// reserves the pictures' height below their line (pictureHeightBelow), and the cells' views are
// placed over that room whenever the view updates.
//
// Where the editor looks for "the attachment" at a position (view state sizes, Backspace after
// an image, dimming a selection), it asks this index. Main thread only.
class EditorInlineImages : public QObject, public InlineImageHost
{
    Q_OBJECT

public:
    struct Entry
    {
        qsizetype position = 0;
        std::shared_ptr<QMRImageAttachmentCell> cell;
    };

    EditorInlineImages(QPlainTextEdit &textView, const std::weak_ptr<QMRZNDocument> &document, QObject *parent = nullptr);
    ~EditorInlineImages() override;

    // What a click on a picture does ({"index", "event", "button", "sender"}).
    void setClickAction(std::function<void(const QVariantMap &info)> action);

    // ---- InlineImageHost ----
    void updateImagesInRange(qsizetype from, qsizetype length, const QList<InlineImage> &images) override;
    void reCalAttachmentSize(double imageSetingWidth) override;
    void removeAllAttachmentImageView() override;
    void reloadAllAttachmentImageView() override;
    void removeAllAttachment() override;

    // ---- the side index ----
    const QList<Entry> &entries() const { return m_entries; }
    // The cell at exactly that position (the index right after an image's Markdown), or null.
    std::shared_ptr<QMRImageAttachmentCell> attachmentCellAtIndex(qsizetype position) const;
    QList<Entry> entriesInRange(velto::platform::TextRange range) const;
    // The display sizes of the pictures by path as written (the view state keeps them).
    QMap<QString, QSizeF> dicImgData() const;
    // Reloads every picture with a new base folder (nothing new when empty).
    void reloadAllWithMediaBaseURL(const QUrl &baseURL);
    // Every picture whose source is that file forgets it and shows the missing-file picture.
    void reloadPicturesOfFile(const QUrl &fileURL);
    // Pictures in the range are drawn with the alpha.
    void changeAlpha(velto::platform::TextRange range, double alpha);
    // Removes the views of the pictures in the range (their text is being replaced).
    void removeViewsInRange(velto::platform::TextRange range);

    // The room below the block that its pictures take (the text view's layout asks it).
    double pictureHeightBelow(const QTextBlock &block) const;
    // Places the views of the shown pictures (after layout, scrolling or a resize).
    void placeViews();
    // The padding the cells are laid out with: the document's margin.
    double padding() const;

private:
    void contentsChange(int position, int removed, int added);
    void cellLayoutChanged();
    std::shared_ptr<QMRImageAttachmentCell> makeCell(const InlineImage &image);
    void setUpCell(QMRImageAttachmentCell &cell, const InlineImage &image);
    void dropCell(const std::shared_ptr<QMRImageAttachmentCell> &cell);
    QString key() const;

    QPointer<QPlainTextEdit> m_textView;
    QString m_key;
    std::weak_ptr<QMRZNDocument> m_document;
    QList<Entry> m_entries; // sorted by position
    std::function<void(const QVariantMap &)> m_clickAction;
    bool m_placing = false;
    bool m_placeQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
