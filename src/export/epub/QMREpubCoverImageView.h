#pragma once

#include "publishing/sheets/BannerImageWell.h"

class QMimeData;

// The cover well of the EPUB sheet: an image well that shows the cover and takes an image file or
// image data dropped onto it. Any drop, whatever its outcome, ends the automatic cover.
//
// Threading: main thread.
class QMREpubCoverImageView : public BannerImageWell
{
    Q_OBJECT

public:
    explicit QMREpubCoverImageView(QWidget *parent = nullptr);

    // Takes the image of a drop; whatever the outcome, the well no longer shows the automatic
    // cover.
    void performDragOperation(const QMimeData *data);

    // Yes while the well shows the automatic cover; no once an image was dropped or a stored
    // cover was loaded.
    bool isCanChangeImage = true;

protected:
    void dropEvent(QDropEvent *event) override;
};
