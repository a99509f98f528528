#include "foundation/platform/SymbolIconSet.h"

#include "foundation/data/QMRData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <utility>

namespace velto::foundation {

namespace {

// The symbol names the application itself uses (toolbar items, sidebar defaults) and the set's
// drawing that stands for each.
constexpr std::pair<const char *, const char *> kSymbolTable[] = {
    {"bold", "bold"},
    {"italic", "italic"},
    {"underline", "underline"},
    {"strikethrough", "strikethrough"},
    {"link", "link"},
    {"list.bullet", "list"},
    {"list.number", "list-numbers"},
    {"checkmark.square", "square-check"},
    {"text.quote", "quote"},
    {"curlybraces", "braces"},
    {"curlybraces.square", "source-code"},
    {"x.squareroot", "square-root"},
    {"calendar.badge.clock", "calendar-time"},
    {"increase.indent", "indent-increase"},
    {"decrease.indent", "indent-decrease"},
    {"sidebar.left", "layout-sidebar"},
    {"square.and.pencil", "edit"},
    {"arrow.up.doc", "file-upload"},
    {"arrow.down.doc", "file-download"},
    {"eye", "eye"},
    {"eye.fill", "eye-filled"},
    {"clock", "clock"},
    {"rectangle.righthalf.fill", "layout-sidebar-right"},
    {"textformat", "typography"},
    {"tablecells", "table"},
    {"photo.on.rectangle", "photo"},
    {"info.circle", "info-circle"},
    {"square.and.arrow.up", "share-2"},
    {"magnifyingglass", "search"},
    {"pin", "pin"},
    {"folder", "folder"},
    {"network", "world"},
};

constexpr char kFilledSuffix[] = "-filled";
// Where npm installs the set under the resource folder.
constexpr char kNpmFolder[] = "/assets-npm/node_modules/@tabler/icons";

// Stroke widths of the set's 24-unit drawings for each font weight (the set draws at 2).
qreal strokeWidthForWeight(QFont::Weight weight)
{
    if (weight <= QFont::Thin)
        return 1;
    if (weight <= QFont::ExtraLight)
        return 1.25;
    if (weight <= QFont::Light)
        return 1.5;
    if (weight <= QFont::Normal)
        return 2;
    if (weight <= QFont::Medium)
        return 2.25;
    if (weight <= QFont::DemiBold)
        return 2.5;
    return 2.75;
}

std::vector<SymbolIconSet::Entry> readCatalogue(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("icons.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject catalogue = QJsonDocument::fromJson(file.readAll()).object();
    std::vector<SymbolIconSet::Entry> entries;
    entries.reserve(size_t(catalogue.size()));
    // QJsonObject iterates in key order; the set's catalogue is written in that order too.
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) {
        const QJsonObject icon = it.value().toObject();
        const QJsonObject styles = icon.value(QLatin1String("styles")).toObject();
        const QString name = icon.value(QLatin1String("name")).toString(it.key());
        if (!styles.contains(QLatin1String("outline")))
            continue;
        SymbolIconSet::Entry entry;
        entry.name = name;
        entry.category = icon.value(QLatin1String("category")).toString();
        for (const auto &tag : icon.value(QLatin1String("tags")).toArray())
            entry.tags.append(tag.toVariant().toString());
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

SymbolIconSet &SymbolIconSet::shared()
{
    static SymbolIconSet set(defaultFolder());
    return set;
}

QString SymbolIconSet::defaultFolder()
{
    // An installed application carries a copy of the set among its resources; a build that is
    // not installed reads the set where npm put it in the source tree.
    const QString resources = QMRData::resourceFolderPath();
    QStringList candidates;
    if (!resources.isEmpty())
        candidates << resources + QStringLiteral("/assets/icons") << resources + QLatin1String(kNpmFolder);
#ifdef VELTO_BUILD_RESOURCE_DIR
    candidates << QStringLiteral(VELTO_BUILD_RESOURCE_DIR) + QLatin1String(kNpmFolder);
#endif
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFile::exists(QDir(candidate).filePath(QStringLiteral("icons.json"))))
            return candidate;
    }
    return {};
}

SymbolIconSet::SymbolIconSet(const QString &folder)
    : m_folder(folder)
{
}

const std::vector<SymbolIconSet::Entry> &SymbolIconSet::entries() const
{
    // Read when first asked for: the application's own images need only their drawings, so the
    // catalogue stays off the way to the first window.
    std::call_once(m_catalogueRead, [this] {
        if (!m_folder.isEmpty())
            m_entries = readCatalogue(m_folder);
    });
    return m_entries;
}

QString SymbolIconSet::drawingPath(const QString &setName) const
{
    const bool filled = setName.endsWith(QLatin1String(kFilledSuffix));
    const QString baseName = filled ? setName.chopped(int(qstrlen(kFilledSuffix))) : setName;
    return QDir(m_folder).filePath(QStringLiteral("icons/%1/%2.svg")
                                       .arg(filled ? QStringLiteral("filled") : QStringLiteral("outline"), baseName));
}

bool SymbolIconSet::hasSetName(const QString &setName) const
{
    // The set has a name when it has that drawing (the catalogue lists the drawings the package holds).
    if (m_folder.isEmpty() || setName.isEmpty() || setName.contains(QLatin1Char('/')) || setName.startsWith(QLatin1Char('.')))
        return false;
    return QFileInfo(drawingPath(setName)).isFile();
}

std::optional<QString> SymbolIconSet::setNameForSymbol(const QString &symbolName) const
{
    if (symbolName.isEmpty())
        return std::nullopt;
    for (const auto &[appName, setName] : kSymbolTable) {
        if (symbolName == QLatin1String(appName)) {
            const QString name = QString::fromLatin1(setName);
            return hasSetName(name) ? std::optional<QString>(name) : std::nullopt;
        }
    }
    return hasSetName(symbolName) ? std::optional<QString>(symbolName) : std::nullopt;
}

QImage SymbolIconSet::symbolImage(const QString &symbolName, qreal pointSize, QFont::Weight weight,
                                  const QColor &color, qreal devicePixelRatio) const
{
    const auto setName = setNameForSymbol(symbolName);
    if (!setName)
        return {};
    return imageForSetName(*setName, pointSize, weight, color, devicePixelRatio);
}

namespace {

// The drawn images kept: far more than the symbols a session draws at its few sizes and colours.
constexpr qsizetype kMostDrawnImages = 512;

QString drawnImageKey(const QString &setName, qreal pointSize, QFont::Weight weight, const QColor &color,
                      qreal devicePixelRatio)
{
    return setName + QLatin1Char('|') + QString::number(pointSize, 'g', 17) + QLatin1Char('|')
           + QString::number(int(weight)) + QLatin1Char('|') + QString::number(color.rgba64(), 16) + QLatin1Char('|')
           + QString::number(devicePixelRatio, 'g', 17);
}

} // namespace

QImage SymbolIconSet::imageForSetName(const QString &setName, qreal pointSize, QFont::Weight weight,
                                      const QColor &color, qreal devicePixelRatio) const
{
    if (setName.isEmpty() || pointSize <= 0 || devicePixelRatio <= 0)
        return {};
    const QString key = drawnImageKey(setName, pointSize, weight, color, devicePixelRatio);
    {
        std::lock_guard lock(m_drawnMutex);
        if (const auto found = m_drawn.constFind(key); found != m_drawn.cend())
            return *found;
    }
    QImage image = drawImageForSetName(setName, pointSize, weight, color, devicePixelRatio);
    // Only drawings that were there are kept: a name asked for before its file exists is looked
    // for again next time.
    if (!image.isNull()) {
        std::lock_guard lock(m_drawnMutex);
        if (m_drawn.size() >= kMostDrawnImages)
            m_drawn.clear();
        m_drawn.insert(key, image);
    }
    return image;
}

QImage SymbolIconSet::drawImageForSetName(const QString &setName, qreal pointSize, QFont::Weight weight,
                                          const QColor &color, qreal devicePixelRatio) const
{
    if (!hasSetName(setName))
        return {};
    QFile file(drawingPath(setName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The drawings paint in "currentColor" with a stroke width of 2 on the root element; both are
    // set here, the colour without its alpha, which the painter's opacity applies to the whole.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    svg.replace("stroke-width=\"2\"", QByteArrayLiteral("stroke-width=\"")
                                          + QByteArray::number(strokeWidthForWeight(weight)) + '"');
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    const int side = int(std::ceil(pointSize * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QStringList SymbolIconSet::tableSymbolNames()
{
    QStringList names;
    for (const auto &row : kSymbolTable)
        names << QString::fromLatin1(row.first);
    return names;
}

} // namespace velto::foundation
