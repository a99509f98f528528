#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The providers' addresses the publishing services talk to, registered with ServiceHosts (so the
// "serviceHosts" setting, and tests, can point each one elsewhere).
namespace publishing_hosts {

inline const QString kMedium = QStringLiteral("medium");
inline const QString kMediumTokenHelp = QStringLiteral("mediumTokenHelp");
inline const QString kSSPAI = QStringLiteral("sspai");
inline const QString kSSPAICdn = QStringLiteral("sspaiCdn");
inline const QString kSSPAITokenPage = QStringLiteral("sspaiTokenPage");
inline const QString kQiniuUpload = QStringLiteral("qiniuUpload");
inline const QString kWizNote = QStringLiteral("wizNote");
inline const QString kWizNoteHelp = QStringLiteral("wizNoteHelp");

// Registers the defaults once with ServiceHosts::shared().
void registerDefaults();
// The provider's URL with the path appended; nothing (and why in `error`) when it cannot be made.
std::optional<QUrl> url(const QString &provider, const QString &path = {}, QString *error = nullptr);

} // namespace publishing_hosts
