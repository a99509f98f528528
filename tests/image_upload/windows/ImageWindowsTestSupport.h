#pragma once

#include "image_upload/records/QMRImagesUploadServiceItem.h"

#include "common/loopback/LoopbackPeer.h"

#include <QByteArray>
#include <QSize>
#include <QString>

namespace velto::test {

// PNG bytes of a picture of noise (so a large picture stays large once compressed).
QByteArray noisePngBytes(const QSize &size);
// A custom-form service posting to the peer's /imgup (tests/image_upload/windows/upload_names.py).
QMRImagesUploadServiceItemPtr namesUploadService(const LoopbackPeer &peer, const QString &name);
// How many uploads reached the peer's /imgup.
int namesUploadCount(const LoopbackPeer &peer);

} // namespace velto::test
