/*
 * Keeps a site's publish settings in a private file and prepares its script for the shell.
 * Settings go through toMap and the secure archive to disk, and come back through readRecord and
 * settingsWithRecord, which puts defaults in place of unusable values. The other functions fill a
 * script's placeholders, write it to a file and build the line that starts it. They share no
 * state; the category id in the file names keeps sites apart.
 */
#include "export/siteui/SitePublishScript.h"

#include "foundation/platform/QMRKeyedArchiver.h"
#include "platform/Files.h"
#include "platform/SecureArchive.h"
#include "publishing/commands/PublishScript.h"

#include <QDir>
#include <QFile>
#include <QUrl>

using velto::platform::Outcome;

namespace {

const QStringList kRecordClasses{};

} // namespace

QVariantMap SitePublishScript::Settings::toMap() const
{
    // settingsWithRecord reads these same keys, so a key renamed here alone would come back as its
    // default or, for isShow, as off.
    return {{QStringLiteral("beforeAction"), beforeAction}, {QStringLiteral("sh"), sh}, {QStringLiteral("isShow"), isShow}};
}

QString SitePublishScript::recordPath(const QString &metadataFolder, qint64 catUUID)
{
    return QDir(metadataFolder).filePath(QStringLiteral("publish-sh-%1.sdata").arg(catUUID));
}

std::optional<QVariantMap> SitePublishScript::readRecord(const QString &metadataFolder, qint64 catUUID)
{
    // An empty folder would make the record path relative to the working directory.
    if (metadataFolder.isEmpty())
        return std::nullopt;
    const auto root = QMRKeyedArchiver::qmr_unarchiveObjectWithFile(recordPath(metadataFolder, catUUID), kRecordClasses);
    // On a string, for instance, toMap() would give an empty map, which settingsWithRecord would
    // treat as a real record and read isShow as off instead of the default on.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

SitePublishScript::Settings SitePublishScript::settingsWithRecord(const std::optional<QVariantMap> &record)
{
    Settings settings;
    if (!record)
        return settings;
    const qint64 before = record->value(QStringLiteral("beforeAction")).toLongLong();
    // A missing key reads as 0 and, like a stored 7, leaves the default 1.
    if (before == kBeforeBuild || before == kBeforeRebuild)
        settings.beforeAction = before;
    const QString sh = record->value(QStringLiteral("sh")).toString();
    if (!sh.isEmpty())
        settings.sh = sh;
    settings.isShow = record->value(QStringLiteral("isShow")).toBool();
    return settings;
}

Outcome SitePublishScript::writeRecord(const QString &metadataFolder, qint64 catUUID, const Settings &settings)
{
    QString error;
    // Encoding comes before the write, so a failure here leaves the record on disk as it was.
    const auto data = velto::platform::SecureArchive::encode(settings.toMap(), &error);
    if (!data)
        return Outcome::failure(error);
    return writePrivateFile(recordPath(metadataFolder, catUUID), *data);
}

bool SitePublishScript::containsInput(const QString &script)
{
    return script.contains(QStringLiteral("{{input}}"));
}

PublishScript::Filled SitePublishScript::fillPlaceholders(const QString &script, const QDateTime &now,
                                                         const QString &input)
{
    const QDateTime local = now.toLocalTime();
    QString text = script;
    text.replace(QStringLiteral("{{year}}"), local.toString(QStringLiteral("yyyy")));
    text.replace(QStringLiteral("{{month}}"), local.toString(QStringLiteral("MM")));
    text.replace(QStringLiteral("{{day}}"), local.toString(QStringLiteral("dd")));
    text.replace(QStringLiteral("{{time}}"), local.toString(QStringLiteral("HH:mm:ss")));
    // The typed text goes in after the date replacements, so a {{year}} inside it is not turned
    // into a date by them.
    return PublishScript::fillTemplate(text, {{QStringLiteral("input"), input}});
}

bool SitePublishScript::isOpenableSiteURL(const QString &url)
{
    // The raw text is checked because commandLine puts this text, not the parsed URL, into the
    // shell line.
    for (const QChar c : url) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return false;
    }
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !parsed.host().isEmpty();
}

QString SitePublishScript::commandLine(const QString &sitePath, const QString &scriptPath, const QString &siteURL,
                                       bool isShow)
{
    // The two-argument arg() fills both places in one pass, so a %2 in a folder name is not
    // mistaken for the script's place. The && keeps the script from running in the wrong folder
    // when cd fails.
    QString line = QStringLiteral("cd %1 && sh %2").arg(PublishScript::singleQuotedWord(sitePath),
                                                         PublishScript::singleQuotedWord(scriptPath));
    if (isShow && isOpenableSiteURL(siteURL))
        line += QStringLiteral(" && xdg-open %1").arg(PublishScript::singleQuotedWord(siteURL));
    return line + QLatin1Char('\n');
}

Outcome SitePublishScript::writeScriptFile(const QString &folder, qint64 catUUID, const QString &script, QString *path)
{
    return PublishScript::writeScriptFile(folder, QStringLiteral("sh_%1.sh").arg(catUUID), script, path);
}

Outcome SitePublishScript::writePrivateFile(const QString &path, const QByteArray &data)
{
    return velto::platform::Files::writeAtomically(path, data, QFile::ReadOwner | QFile::WriteOwner);
}
