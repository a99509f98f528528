#pragma once

#include <QImage>
#include <QString>

// The automatic cover of an EPUB book: the name (50 px) and the author (28 px) centred on a white
// page of 900 × 1180 pixels, the name 350 px from the top, drawn without a web view.
//
// Threading: any thread (draws into an image only).
class EpubAutomaticCover
{
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 1180;

    // The page the cover is drawn from.
    static QString coverHTML(const QString &name, const QString &author);
    static QImage render(const QString &name, const QString &author);
    // The image as the well shows it: encoded as JPEG of quality 0.99 and read back.
    static QImage renderAsJpeg(const QString &name, const QString &author);
};
