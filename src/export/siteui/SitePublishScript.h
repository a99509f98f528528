#pragma once

#include "platform/Outcome.h"
#include "publishing/commands/PublishScript.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// A site's publish script: its settings record in the library's metadata folder, the filling of
// its placeholders and the shell line that runs it.
//
// Scripts often hold deploy credentials, so the record is readable by the user alone (0600), the
// script file is 0700 and the script folder is 0700. The user's script runs as typed; the values put
// around it (site folder, script file, site address) are each one single-quoted shell word, so no
// name the user gave a category or a site can become code.
class SitePublishScript
{
public:
    // Step before the run: 1 none, 2 save and build, 3 save, clear and rebuild.
    static constexpr qint64 kBeforeNone = 1;
    static constexpr qint64 kBeforeBuild = 2;
    static constexpr qint64 kBeforeRebuild = 3;

    struct Settings {
        qint64 beforeAction = kBeforeNone;
        QString sh = QStringLiteral("#!/bin/sh");
        bool isShow = true;
        QVariantMap toMap() const;
        friend bool operator==(const Settings &, const Settings &) = default;
    };

    // "publish-sh-<id>.sdata" in the metadata folder (a ".data" sibling is read the same way).
    static QString recordPath(const QString &metadataFolder, qint64 catUUID);
    // The stored record, as written; nothing when there is none or it cannot be read.
    static std::optional<QVariantMap> readRecord(const QString &metadataFolder, qint64 catUUID);
    // The settings the pane shows for a record: defaults for a missing one; a "beforeAction" other
    // than 2 or 3 reads 1, an empty "sh" keeps "#!/bin/sh", a missing "isShow" reads off.
    static Settings settingsWithRecord(const std::optional<QVariantMap> &record);
    // Writes the record atomically, mode 0600.
    static velto::platform::Outcome writeRecord(const QString &metadataFolder, qint64 catUUID, const Settings &settings);

    static bool containsInput(const QString &script);
    // Fills {{year}}, {{month}}, {{day}}, {{time}} (local time of `now`, digits and colons written
    // as they are) and {{input}} (the typed text, passed the way PublishScript passes every value:
    // never as shell code). Refused where {{input}} stands in a quoted here-document or arithmetic.
    static PublishScript::Filled fillPlaceholders(const QString &script, const QDateTime &now, const QString &input);

    // Only an http(s) address with a host and without control characters or line breaks gets the
    // open step.
    static bool isOpenableSiteURL(const QString &url);
    // `cd '<site>' && sh '<script>' && xdg-open '<url>'` and a line break; without isShow (or an
    // address that cannot be opened) the line ends after the script.
    static QString commandLine(const QString &sitePath, const QString &scriptPath, const QString &siteURL, bool isShow);

    // "sh_<id>.sh" in `folder`, written atomically with mode 0700, the folder made 0700. The
    // written path, or the failure.
    static velto::platform::Outcome writeScriptFile(const QString &folder, qint64 catUUID, const QString &script,
                                                    QString *path = nullptr);

    // Writes `data` atomically to `path`, readable and writable by the user alone.
    static velto::platform::Outcome writePrivateFile(const QString &path, const QByteArray &data);
};
