#pragma once

#include "markdown/front/QMRMarkNodeDataLink.h"

#include <QList>
#include <QSizeF>
#include <QUrl>

#include <memory>
#include <optional>

// Shows the pictures of image elements inside the editor text, in space the text view's layout
// reserves below the image's line. No character enters the text for a picture, so the undo stack,
// the modified flag and the positions stay as the user left them. The editor's media support
// implements it and registers it with the highlighter.
class InlineImageHost
{
public:
    struct InlineImage
    {
        std::shared_ptr<QMRMarkNodeDataLink> link;
        // The address as written in the Markdown.
        QString url;
        // Position right after the image's text; the picture shows below that line.
        qsizetype position = 0;
        int blockNumber = 0;
        // Indent of the picture: the line's hanging indent + 2 when that exceeds 6, else 0.
        double headIndent = 0.0;
        // Width cap of the picture (360 for display type 1), 0 for none.
        double imageSetingWidth = 0.0;
        // The size remembered in the document's saved view state, shown until the picture loads.
        std::optional<QSizeF> firstCalImageSize;
        // Where relative addresses start from, and whether they name members of a TextBundle.
        QUrl baseURL;
        bool isTextBundle = false;
        bool isInICloudDrive = false;
    };

    virtual ~InlineImageHost() = default;

    // The pictures whose position lies in [from, from + length] are now exactly `images`
    // (pictures shown there before and not listed are removed; listed ones at the same position
    // with the same address are reused).
    virtual void updateImagesInRange(qsizetype from, qsizetype length, const QList<InlineImage> &images) = 0;
    // Every picture takes the width cap and lays itself out again.
    virtual void reCalAttachmentSize(double imageSetingWidth) = 0;
    // Every picture removes its views from the text view.
    virtual void removeAllAttachmentImageView() = 0;
    // Every picture loads its media again.
    virtual void reloadAllAttachmentImageView() = 0;
    // Every picture and its views go.
    virtual void removeAllAttachment() = 0;
};
