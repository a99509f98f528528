#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace velto::foundation {

// The application's symbol images: an open SVG icon set installed from npm at bootstrap
// (resources/assets-npm, never committed) stands in for the platform symbol images the
// application names. A table maps the symbol names the application uses ("list.bullet",
// "square.and.pencil", ...) to the set's names; any other name is looked up in the set as it
// stands, so names picked from the set's own catalogue (the icon picker) resolve too.
//
// A drawing is read from its file and drawn the first time it is asked for at a size, weight,
// colour and pixel ratio, and the image kept (a window asks for the same few again and again:
// its toolbar, its sidebar's rows, its menus); the catalogue (a large JSON file that only the
// icon picker's lists need) is read once, on first use, and never changed after, so a set may be
// asked from any thread (the icon picker builds its lists on a background queue).
class SymbolIconSet
{
public:
    struct Entry
    {
        QString name;
        QString category;
        QStringList tags;
    };

    static constexpr qreal kDefaultPointSize = 15;

    // The set found in the default folder (see defaultFolder), made on first use.
    static SymbolIconSet &shared();
    // The first folder holding the set: "assets/icons" in the application's resource folder (an
    // installed copy), then where npm put it under the resource folder or the source tree's.
    // Empty when none has it.
    static QString defaultFolder();

    // `folder` is the package folder holding "icons.json" and "icons/outline", "icons/filled".
    explicit SymbolIconSet(const QString &folder);

    bool isAvailable() const { return !entries().empty(); }
    const QString &folder() const { return m_folder; }

    // The set's catalogue in its own order: every icon that has an outline drawing.
    const std::vector<Entry> &entries() const;

    // The set's name for an application symbol name: the table's, else the name itself when the
    // set has it; nothing for an unknown name. A set name ending in "-filled" is the filled
    // drawing of the icon before the suffix.
    std::optional<QString> setNameForSymbol(const QString &symbolName) const;
    bool hasSymbol(const QString &symbolName) const { return setNameForSymbol(symbolName).has_value(); }

    // The symbol drawn in `color` with strokes as heavy as `weight`, in a square of `pointSize`
    // points at the device pixel ratio; a null image for an unknown name.
    QImage symbolImage(const QString &symbolName, qreal pointSize = kDefaultPointSize,
                       QFont::Weight weight = QFont::Normal, const QColor &color = Qt::black,
                       qreal devicePixelRatio = 1) const;
    // The same drawn by a set's own name (with the "-filled" convention), bypassing the table.
    QImage imageForSetName(const QString &setName, qreal pointSize, QFont::Weight weight, const QColor &color,
                           qreal devicePixelRatio) const;

    // The application symbol names the table knows, for tests and tools.
    static QStringList tableSymbolNames();

private:
    // imageForSetName's drawing, read from the file each time.
    QImage drawImageForSetName(const QString &setName, qreal pointSize, QFont::Weight weight, const QColor &color,
                               qreal devicePixelRatio) const;
    bool hasSetName(const QString &setName) const;
    // The drawing's file of a set name (with the "-filled" convention).
    QString drawingPath(const QString &setName) const;

    QString m_folder;
    mutable std::once_flag m_catalogueRead;
    mutable std::vector<Entry> m_entries;
    // Images drawn so far, by set name and drawing parameters (see drawnImageKey).
    mutable std::mutex m_drawnMutex;
    mutable QHash<QString, QImage> m_drawn;
};

} // namespace velto::foundation
