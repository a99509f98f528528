#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

#include <functional>

// One toolbar item that a document window's toolbar can show: its identifier, the command tag it
// sends, its images and its texts. The window shell builds its toolbar buttons from these and
// marks a descriptor as being edited (isEdit) while its command is active.
class QMRToolbarItemData
{
public:
    // What `image()` asks the image resolver for: either a symbol from the application's symbol
    // set (with the point size and accessibility description to draw it with) or an image of the
    // application's own by name.
    struct ImageRequest
    {
        QString name;
        bool isSymbol = false;
        QString accessibilityDescription;
        qreal pointSize = 0;
        QFont::Weight weight = QFont::Normal;
        // Whether the image is drawn for a dark window (symbols are tinted light there).
        bool isDark = false;
    };
    // Answers the image for a request, or a null icon when there is none (a symbol that does not
    // exist, say). The symbol set and the application images are chosen by the view layer, which
    // installs its resolver at start-up; until then a placeholder resolver stands in.
    using ImageResolver = std::function<QIcon(const ImageRequest &)>;

    static constexpr qreal kSymbolPointSize = 15;

    // isSFSymbols is true exactly when imageNameSF is not empty.
    QMRToolbarItemData(const QString &identifier, qint64 tag, const QString &imageName,
                       const QString &imageNameEditing, const QString &imageNameSF, const QString &label,
                       const QString &labelTip);
    QMRToolbarItemData(const QString &identifier, qint64 tag, const QString &imageName,
                       const QString &imageNameEditing, const QString &imageNameSF, const QString &label,
                       const QString &labelTip, bool isSFSymbols);

    const QString &identifier() const { return m_identifier; }

    qint64 tag = 0;
    QString imageName;
    QString imageNameEditing;
    QString imageNameSF;
    QString label;
    QString labelTip;
    bool isSFSymbols = false;
    bool isEdit = false;

    // The item's image, made on the first request for the current appearance and resolver and
    // kept until either changes: the symbol named imageNameSF (15
    // points, light) when the item is a symbol item and the symbol exists, else the application
    // image named imageName; a null icon when neither exists (items without an image name), which
    // is asked for again on the next call.
    QIcon image();

    // Replaces the resolver every descriptor asks (an empty function restores the placeholder).
    // Images made by the previous resolver are made again on their next request: the descriptors
    // are shared by every window, and one that asked before the icon set was installed would
    // otherwise keep the placeholder.
    static void setImageResolver(ImageResolver resolver);

    // The appearance images are made for: windows set it from their theme (dark or light) before
    // they set their toolbar icons again; images made for the other appearance are remade.
    static void setDarkAppearance(bool isDark);
    static bool isDarkAppearance();

private:
    QString m_identifier;
    QIcon m_image;
    bool m_imageIsDark = false;
    quint64 m_imageGeneration = 0;
};
