#include "foundation/views/ToolbarImageResolver.h"

#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/SymbolIconSet.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace velto::foundation {

namespace {

// The disabled state: the same drawing, fainter, so it reads dimmer than the enabled one on
// either appearance (the style's generated disabled pixmap turns light symbols brighter grey).
QImage dimmed(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setOpacity(0.35);
    painter.drawImage(0, 0, image);
    painter.end();
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QIcon resolveToolbarImage(const QMRToolbarItemData::ImageRequest &request)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image;
    if (request.isSymbol) {
        // Symbols are tinted for the window's appearance, not the application's palette: a dark
        // window on a light desktop still needs light symbols.
        const QColor label = ApplicationImages::appearanceColor(request.isDark);
        const qreal pointSize = request.pointSize > 0 ? request.pointSize : SymbolIconSet::kDefaultPointSize;
        image = SymbolIconSet::shared().symbolImage(request.name, pointSize, request.weight, label, ratio);
    } else {
        if (request.isDark)
            image = ApplicationImages::imageNamed(request.name + QLatin1String("_dark"),
                                                  ApplicationImages::kDefaultPointSize, ratio);
        if (image.isNull())
            image = ApplicationImages::imageNamed(request.name, ApplicationImages::kDefaultPointSize, ratio);
    }
    if (image.isNull())
        return {};
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(dimmed(image)), QIcon::Disabled);
    return icon;
}

} // namespace

void installToolbarImageResolver()
{
    QMRToolbarItemData::setImageResolver(resolveToolbarImage);
}

} // namespace velto::foundation
