#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velto::platform::cloud {

// The private copies of the assets that one operation (or one batch of a zone fetch) delivers.
// They live in a folder of their own below `parentFolder`, made on first use and removed with
// this object, once the callbacks that received them have returned; whatever the receiver moved
// away by then is kept.
class DeliveredAssets
{
public:
    explicit DeliveredAssets(QString parentFolder);
    ~DeliveredAssets();
    DeliveredAssets(const DeliveredAssets &) = delete;
    DeliveredAssets &operator=(const DeliveredAssets &) = delete;

    // A copy of the file at `source`; none when it cannot be made.
    std::optional<QString> copy(const QString &source);
    // A file holding `bytes`; none when it cannot be written.
    std::optional<QString> write(const QByteArray &bytes);

private:
    std::optional<QString> nextPath();

    const QString m_parent;
    QString m_folder;
    int m_count = 0;
};

} // namespace velto::platform::cloud
