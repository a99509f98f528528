/*
 * Builds toolbar icons on demand and keeps one per item. The resolver, its change counter and the
 * dark flag are function-local statics shared by all items. An item stamps its icon with the
 * counter and flag it was made under, and a mismatch on the next request rebuilds it, so the
 * setters need no list of items to refresh.
 */
#include "foundation/data/QMRToolbarItemData.h"

#include <QColor>
#include <QPixmap>

namespace {

// Stands in for the application images until the view layer installs the icon set: every named
// application image is a plain square, and no symbols exist (so symbol items use their
// application image, as on a system without symbol images).
QIcon placeholderImage(const QMRToolbarItemData::ImageRequest &request)
{
    if (request.isSymbol || request.name.isEmpty())
        return {};
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(0x80, 0x80, 0x80));
    return QIcon(pixmap);
}

QMRToolbarItemData::ImageResolver &imageResolver()
{
    static QMRToolbarItemData::ImageResolver resolver;
    return resolver;
}

// Counts resolver changes: an image made under an earlier resolver is made again.
quint64 &resolverGeneration()
{
    static quint64 generation = 0;
    return generation;
}

bool &darkAppearance()
{
    static bool isDark = false;
    return isDark;
}

QIcon resolveImage(const QMRToolbarItemData::ImageRequest &request)
{
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    const auto &resolver = imageResolver();
    return resolver ? resolver(request) : placeholderImage(request);
}

} // namespace

QMRToolbarItemData::QMRToolbarItemData(const QString &identifier, qint64 tag, const QString &imageName,
                                       const QString &imageNameEditing, const QString &imageNameSF,
                                       const QString &label, const QString &labelTip)
    : QMRToolbarItemData(identifier, tag, imageName, imageNameEditing, imageNameSF, label, labelTip,
                         !imageNameSF.isEmpty())
{
}

QMRToolbarItemData::QMRToolbarItemData(const QString &identifier, qint64 tag, const QString &imageName,
                                       const QString &imageNameEditing, const QString &imageNameSF,
                                       const QString &label, const QString &labelTip, bool isSFSymbols)
    : tag(tag)
    , imageName(imageName)
    , imageNameEditing(imageNameEditing)
    , imageNameSF(imageNameSF)
    , label(label)
    , labelTip(labelTip)
    , isSFSymbols(isSFSymbols)
    , m_identifier(identifier)
{
}

QIcon QMRToolbarItemData::image()
{
    const bool isDark = darkAppearance();
    const quint64 generation = resolverGeneration();
    // An icon made at generation 0 fails this test once setImageResolver() has raised the counter
    // to 1.
    if (!m_image.isNull() && m_imageIsDark == isDark && m_imageGeneration == generation)
        return m_image;
    QIcon made;
    if (isSFSymbols && !imageNameSF.isEmpty())
        made = resolveImage({imageNameSF, true, labelTip, kSymbolPointSize, QFont::Light, isDark});
    // Also reached by a symbol item whose symbol gave a null icon: under the placeholder it gets
    // the grey square if imageName is set.
    if (made.isNull() && !imageName.isEmpty())
        made = resolveImage({imageName, false, {}, 0, QFont::Normal, isDark});
    m_image = made;
    m_imageIsDark = isDark;
    m_imageGeneration = generation;
    return made;
}

void QMRToolbarItemData::setImageResolver(ImageResolver resolver)
{
    imageResolver() = std::move(resolver);
    // Function objects cannot be compared, so even installing the same resolver again counts as a
    // change.
    ++resolverGeneration();
}

void QMRToolbarItemData::setDarkAppearance(bool isDark)
{
    // The counter stays as it is: going dark, light and dark again with no request between leaves
    // a dark icon valid.
    darkAppearance() = isDark;
}

bool QMRToolbarItemData::isDarkAppearance()
{
    return darkAppearance();
}
