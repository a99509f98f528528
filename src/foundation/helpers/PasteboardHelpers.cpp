/*
 * Reads and writes the general clipboard through Qt, not the mouse selection. Readers look at the
 * MIME data first, and the setters ignore null values, so a failed conversion upstream does not
 * wipe what the user had copied.
 */
#include "foundation/helpers/PasteboardHelpers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocumentFragment>

#include <memory>

namespace qmr::pasteboard {

namespace {

const QMimeData *clipboardData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

} // namespace

bool qmr_isHasImage()
{
    const QMimeData *data = clipboardData();
    return data && data->hasImage();
}

QImage qmr_readImage()
{
    if (!qmr_isHasImage())
        return {};
    return QGuiApplication::clipboard()->image(QClipboard::Clipboard);
}

std::optional<QString> qmr_readString()
{
    const QMimeData *data = clipboardData();
    if (!data)
        return std::nullopt;
    // Plain text wins when both forms are present; HTML is parsed only when it is the sole text.
    if (data->hasText())
        return data->text();
    if (data->hasHtml())
        return QTextDocumentFragment::fromHtml(data->html()).toPlainText();
    return std::nullopt;
}

void qmr_setString(const QString &text)
{
    // Null is not the same as empty: an empty, non-null string passes and replaces the contents.
    if (text.isNull())
        return;
    // setText replaces everything the clipboard held with the one text.
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void qmr_setImage(const QImage &image)
{
    if (image.isNull())
        return;
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

} // namespace qmr::pasteboard
