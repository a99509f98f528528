#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velto::editor::ExportPages {

// One embedded picture of an exported page: the whole image tag as found, the file's bytes and
// the source as written in the tag.
struct Picture
{
    QString html;
    QByteArray data;
    QString filenameEncoded;
};

// The bytes of a local picture for its source as written, or nothing.
using PictureLookup = std::function<std::optional<QByteArray>(const QString &source)>;

// Replaces the sources of local pictures (not http or https) that the lookup finds by data URLs
// ("data:image/png;base64,…" with a line break after every 64 characters; png, gif, else jpeg by
// the source's extension). Tags whose picture is not found stay as they are.
QString embedLocalPictures(const QString &html, const PictureLookup &lookup);

// The export page's body: the content element, wrapped in the table-of-contents frame when
// `tocType` is not 0.
QString exportBody(const QString &html, qint64 tocType);

// The save-as-image page's frame: the border-style script and the style sheet, for the border
// setting (0 to 3), the theme's background and the frame-line colour.
QString imageFrameCSSJS(qint64 borderTag, const QColor &background, const QColor &frameLine);

// The save-as-image page's body.
QString imagePageBody(const QString &html);

// The bytes of the picture file at `path` when its real location lies inside one of `folders`
// (links followed) and its bytes decode as an image; nothing otherwise, so a "../" source never
// pulls another file into a page.
std::optional<QByteArray> readPictureInside(const QString &path, const QStringList &folders);

} // namespace velto::editor::ExportPages
