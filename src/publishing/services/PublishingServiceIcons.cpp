/*
 * Finds a 32-pixel picture for a publishing or image-upload service by its image name. A static
 * table maps the name to a logo in the brand folder and to a substitute symbol. imageNamed() tries
 * the logo's SVG first, then the symbol, then the "world" symbol. Whether a logo can be used is
 * checked on disk at each call, so the same name can give a different picture depending on which
 * resources are installed.
 */
#include "publishing/services/PublishingServiceIcons.h"

#include "foundation/data/QMRData.h"
#include "foundation/platform/SymbolIconSet.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr char kBrandNpmFolder[] = "/assets-npm/node_modules/simple-icons";

struct IconSource
{
    const char *brandSlug;  // in the brand set; may be null
    const char *symbolName; // the symbol set's stand-in
};

// Built on first use and then shared. The keys have to match the names the callers pass, such as
// those from QMRPublishingServiceItem::displayImageNameForType(). A name missing here gets no icon
// at all, not even the "world" fallback, so a new service needs a row.
const QHash<QString, IconSource> &iconTable()
{
    static const QHash<QString, IconSource> table{
        {QStringLiteral("publish-wordpress-org"), {"wordpress", "brand-wordpress"}},
        {QStringLiteral("publish-wordpress-com"), {"wordpress", "brand-wordpress"}},
        {QStringLiteral("publish-metaweblogAPI"), {nullptr, "world"}},
        {QStringLiteral("publish-tumblr"), {"tumblr", "brand-tumblr"}},
        {QStringLiteral("publish-evernote"), {"evernote", "notebook"}},
        {QStringLiteral("publish-blogger"), {"blogger", "brand-blogger"}},
        {QStringLiteral("publish-medium"), {"medium", "brand-medium"}},
        {QStringLiteral("publish-wizNote"), {nullptr, "mail"}},
        {QStringLiteral("publish-sspai"), {"sspai", "world"}},
        {QStringLiteral("publish-cmd"), {nullptr, "terminal"}},
        {QStringLiteral("publish-yuque"), {"yuque", "world"}},
        {QStringLiteral("publish-ghost"), {"ghost", "ghost"}},
        // Image-upload services.
        {QStringLiteral("publish-google-photo"), {"googlephotos", "brand-google-photos"}},
        {QStringLiteral("publish-imgur"), {"imgur", "photo"}},
        {QStringLiteral("publish-qiniu"), {nullptr, "cloud-upload"}},
        {QStringLiteral("publish-upyun"), {nullptr, "cloud-upload"}},
        {QStringLiteral("publish-tencentCOS"), {nullptr, "bucket"}},
        {QStringLiteral("publish-smms"), {nullptr, "photo"}},
        {QStringLiteral("publish-aliyun"), {"alibabacloud", "bucket"}},
        {QStringLiteral("publish-amazonS3"), {nullptr, "brand-aws"}},
        {QStringLiteral("publish-cloudflareR2"), {"cloudflare", "brand-cloudflare"}},
        {QStringLiteral("publish-azureblob"), {nullptr, "brand-azure"}},
        {QStringLiteral("publish-upload-custom"), {nullptr, "upload"}},
    };
    return table;
}

// Draws the SVG over the full square and recolours it. A file that cannot be opened or parsed
// gives a null image, which imageNamed() takes as the signal to use the symbol instead.
QImage renderSvg(const QString &path, const QColor &color)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSvgRenderer renderer(file.readAll());
    if (!renderer.isValid())
        return {};
    QImage image(PublishingServiceIcons::kPixelSize, PublishingServiceIcons::kPixelSize,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this clearing, leftovers would show and would be
    // tinted as well.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // The brand drawings are single-colour paths: tint them in the brand's colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn takes the colour from this fill and scales it by the alpha already drawn: the
    // background stays transparent and a half-covered edge pixel stays half covered.
    painter.fillRect(image.rect(), color);
    return image;
}

} // namespace

// Tries the folders in order: the bundled assets, the npm folder under the resources, then the
// build's resource folder if one was compiled in. The first that contains an "icons" subfolder
// wins, even if it lacks a particular logo; later folders are not searched for it.
QString PublishingServiceIcons::brandFolder()
{
    QStringList candidates;
    const QString resources = QMRData::resourceFolderPath();
    if (!resources.isEmpty())
        candidates << resources + QStringLiteral("/assets/simple-icons") << resources + QLatin1String(kBrandNpmFolder);
#ifdef VELTO_BUILD_RESOURCE_DIR
    candidates << QStringLiteral(VELTO_BUILD_RESOURCE_DIR) + QLatin1String(kBrandNpmFolder);
#endif
    for (const QString &candidate : std::as_const(candidates)) {
        if (QDir(candidate).exists(QStringLiteral("icons")))
            return candidate;
    }
    return {};
}

// Gives the slug only if its SVG file exists now. For example "publish-evernote" gives "evernote"
// when icons/evernote.svg is present, and an empty text when it is not, although the table names a
// slug.
QString PublishingServiceIcons::brandSlugForImageName(const QString &imageName)
{
    const auto it = iconTable().constFind(imageName);
    if (it == iconTable().cend() || !it->brandSlug)
        return {};
    const QString folder = brandFolder();
    const QString slug = QString::fromLatin1(it->brandSlug);
    if (folder.isEmpty() || !QFile::exists(QDir(folder).filePath(QStringLiteral("icons/%1.svg").arg(slug))))
        return {};
    return slug;
}

// Reads the table alone, so it names the substitute even when the brand logo is the one being
// shown. An unknown name gives a null string.
QString PublishingServiceIcons::symbolNameForImageName(const QString &imageName)
{
    const auto it = iconTable().constFind(imageName);
    return it == iconTable().cend() ? QString() : QString::fromLatin1(it->symbolName);
}

QImage PublishingServiceIcons::imageNamed(const QString &imageName)
{
    if (!iconTable().contains(imageName))
        return {};
    // A slug shows that the file exists, not that it can be drawn, so the result of renderSvg() is
    // checked too before the symbol is given up.
    const QString slug = brandSlugForImageName(imageName);
    if (!slug.isEmpty()) {
        const QImage brand =
            renderSvg(QDir(brandFolder()).filePath(QStringLiteral("icons/%1.svg").arg(slug)), QColor(0x33, 0x33, 0x33));
        if (!brand.isNull())
            return brand;
    }
    const auto &set = velto::foundation::SymbolIconSet::shared();
    QImage symbol = set.imageForSetName(symbolNameForImageName(imageName), kPixelSize, QFont::Normal,
                                        QColor(0x33, 0x33, 0x33), 1);
    if (symbol.isNull()) // a symbol set without that drawing
        symbol = set.imageForSetName(QStringLiteral("world"), kPixelSize, QFont::Normal, QColor(0x33, 0x33, 0x33), 1);
    return symbol;
}
