#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Reading and writing the general clipboard: the editor copies text, links and images with these,
// and the upload and image windows paste images.
namespace qmr::pasteboard {

// Whether the clipboard holds an image.
bool qmr_isHasImage();
// The image on the clipboard, or a null image.
QImage qmr_readImage();
// The clipboard's plain text, else the plain text of its rich text (HTML); nothing when it holds
// neither (only an image, say).
std::optional<QString> qmr_readString();
// A null string or image does nothing; otherwise the clipboard is cleared and holds only it.
void qmr_setString(const QString &text);
void qmr_setImage(const QImage &image);

} // namespace qmr::pasteboard
