#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace velto::foundation {

class SymbolIconSet;

// The application's own named images (toolbar buttons, sidebar rows), drawn from the symbol icon
// set: a table maps each image name to one of the set's drawings. A name with the suffix "_dark"
// is the variant for the dark appearance, drawn in a light grey instead of a dark one.
class ApplicationImages
{
public:
    static constexpr qreal kDefaultPointSize = 16;

    // The named image, or a null image when the application has no image of that name.
    static QImage imageNamed(const QString &name, qreal pointSize = kDefaultPointSize, qreal devicePixelRatio = 1);
    static QImage imageNamed(const SymbolIconSet &set, const QString &name, qreal pointSize, qreal devicePixelRatio);

    // The grey the images are drawn in for the light or the dark appearance.
    static QColor appearanceColor(bool isDark);

    // Every image name the table knows (without "_dark" variants), for tests and tools.
    static QStringList imageNames();
};

} // namespace velto::foundation
