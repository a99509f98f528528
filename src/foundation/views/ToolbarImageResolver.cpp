#include "foundation/views/ToolbarImageResolver.h"

#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/platform/ApplicationImages.h"
#include "foundation/platform/SymbolIconSet.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>

namespace velto::foundation {

namespace {

QIcon resolveToolbarImage(const QMRToolbarItemData::ImageRequest &request)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image;
    if (request.isSymbol) {
        const QColor label = qGuiApp ? QGuiApplication::palette().color(QPalette::ButtonText) : QColor(Qt::black);
        const qreal pointSize = request.pointSize > 0 ? request.pointSize : SymbolIconSet::kDefaultPointSize;
        image = SymbolIconSet::shared().symbolImage(request.name, pointSize, request.weight, label, ratio);
    } else {
        image = ApplicationImages::imageNamed(request.name, ApplicationImages::kDefaultPointSize, ratio);
    }
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

} // namespace

void installToolbarImageResolver()
{
    QMRToolbarItemData::setImageResolver(resolveToolbarImage);
}

} // namespace velto::foundation
