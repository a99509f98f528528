#pragma once

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <optional>

namespace velto::platform {

class UserDefaults;

// Where each provider of the publishing and upload services lives: a base URL
// ("https://api.example.com/v1") or a URL template with "{field}" places the caller fills
// ("https://{bucket}.example.com"). Each subsystem registers its providers' defaults at start-up;
// the "serviceHosts" map of the user's settings (provider name → URL or template) overrides them,
// which is how tests point a provider at a loopback peer.
//
// Fields are filled only with checked values: letters, digits, ".", "-" and "_", 1 to 255
// characters, never "." or ".." alone, so a value cannot change the host, the path or the query
// the template gives. The URL made must be an http(s) URL with a host.
//
// Threading: callable from any thread; one lock guards the defaults. The settings are read at
// each look-up, so a changed override applies to the next request.
class ServiceHosts
{
public:
    static ServiceHosts &shared();

    // `defaults` is the settings store to read overrides from; null means UserDefaults::standard().
    explicit ServiceHosts(UserDefaults *defaults = nullptr);

    static inline const QString kOverridesKey = QStringLiteral("serviceHosts");

    void registerDefault(const QString &provider, const QString &urlOrTemplate);
    // The override when the settings have one for the provider, else the registered default;
    // empty for an unknown provider.
    QString hostTemplate(const QString &provider) const;
    // The provider's URL with the template's fields filled; nothing (and the reason in `error`)
    // for an unknown provider, a field value that is not allowed, a field left unfilled or a
    // result that is no http(s) URL.
    std::optional<QUrl> url(const QString &provider, const QMap<QString, QString> &fields = {},
                            QString *error = nullptr) const;
    // The provider's URL with `path` ("/v1/posts") appended to the template's path.
    std::optional<QUrl> url(const QString &provider, const QString &path, const QMap<QString, QString> &fields = {},
                            QString *error = nullptr) const;

    static bool isAllowedFieldValue(const QString &value);

private:
    UserDefaults *m_defaults;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_registered;
};

} // namespace velto::platform
