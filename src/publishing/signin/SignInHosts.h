#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The sign-in providers' addresses, registered with ServiceHosts (the "serviceHosts" setting, and
// tests, can point each one elsewhere). The Google profile host and the Imgur web host are not
// asked anything: they only make the addresses that identify an upload service.
namespace signin_hosts {

inline const QString kWordpressCom = QStringLiteral("wordpressCom");
inline const QString kGoogleAccounts = QStringLiteral("googleAccounts");
inline const QString kGoogleApis = QStringLiteral("googleApis");
inline const QString kGooglePhotos = QStringLiteral("googlePhotos");
inline const QString kYuque = QStringLiteral("yuque");
inline const QString kTumblr = QStringLiteral("tumblr");
inline const QString kTumblrWww = QStringLiteral("tumblrWww");
inline const QString kEvernote = QStringLiteral("evernote");
inline const QString kYinxiang = QStringLiteral("yinxiang");
inline const QString kImgurApi = QStringLiteral("imgurApi");
inline const QString kSee = QStringLiteral("see");

inline const QString kGoogleProfileHost = QStringLiteral("plus.google.com");
inline const QString kImgurWebHost = QStringLiteral("imgur.com");

void registerDefaults();
// The provider's URL with the path appended; nothing (and why in `error`) when it cannot be made.
std::optional<QUrl> url(const QString &provider, const QString &path = {}, QString *error = nullptr);

} // namespace signin_hosts
