#pragma once

#include <QImage>
#include <QString>

// The icons of the publishing services, by the image names of QMRPublishingServiceItem
// ("publish-medium", ...): the brand's logo from the open brand icon set installed from npm at
// bootstrap (simple-icons) where the set has the brand, else a drawing of the symbol icon set
// ("terminal" for scripts, "mail" for the e-mail service, "world" for a brand the set lacks).
class PublishingServiceIcons
{
public:
    static constexpr int kPixelSize = 32;

    // The icon in a square of kPixelSize pixels; a null image for a name without an icon.
    static QImage imageNamed(const QString &imageName);

    // The brand set's name for the image ("wordpress", ...), empty when the image is drawn from
    // the symbol set; and the symbol set's drawing that stands in.
    static QString brandSlugForImageName(const QString &imageName);
    static QString symbolNameForImageName(const QString &imageName);
    // The folder holding the brand set's "icons/<slug>.svg"; empty when it is not installed.
    static QString brandFolder();
};
