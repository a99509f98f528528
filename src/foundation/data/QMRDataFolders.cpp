// The folder, theme and built-in text operations of QMRData.

#include "foundation/data/QMRData.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Written without the dot: the format "%1.%2" and the extra 1 in the length arithmetic below stand
// for it.
const QString kThemeExtension = QStringLiteral("veltotheme");

// The folder answers are asked for once and kept for the life of the process (until the roots are
// replaced). Exports ask for the caches folder from worker threads, hence the lock.
struct FolderState
{
    // An empty root means that the platform's own location is used for that folder.
    QMRData::FolderRoots roots;
    // Each optional stays empty until its folder was made successfully, so "not asked yet" and
    // "failed last time" look the same and both lead to another try.
    std::optional<QUrl> applicationSupport;
    std::optional<QUrl> caches;
    std::optional<QUrl> documents;
    std::optional<QUrl> userDarkThemes;
    std::optional<QUrl> userLightThemes;
};

// Not recursive: keptFolder and currentRoots lock it themselves, so neither may be called while it
// is held.
QMutex &folderMutex()
{
    static QMutex mutex;
    return mutex;
}

// The caller must hold folderMutex for as long as it uses the reference.
FolderState &folderState()
{
    static FolderState state;
    return state;
}

QString withTrailingSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    return path;
}

// cleanPath drops a trailing slash and resolves "..", so "/a/b/../c" becomes "/a/c/". The slash at
// the end is relied on: callers append file names straight to toLocalFile().
QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(withTrailingSlash(QDir::cleanPath(path)));
}

// Makes the folder (with intermediate folders) and answers its URL, or nothing when it cannot.
std::optional<QUrl> ensuredFolder(const QString &path)
{
    // mkpath also succeeds when the folder is already there. The empty path is what rootOr answers
    // when the platform knows no location.
    if (path.isEmpty() || !QDir().mkpath(path))
        return std::nullopt;
    return folderURL(path);
}

// The platform's answer for one of the per-user folders, kept once it succeeded.
QUrl keptFolder(std::optional<QUrl> FolderState::*slot, const QString &path)
{
    // Held while the folder is made too, so threads asking at the same moment share one attempt
    // and one answer.
    QMutexLocker lock(&folderMutex());
    auto &kept = folderState().*slot;
    // Once the slot is filled, path is ignored. A failure leaves it empty, so a later call tries
    // again.
    if (!kept)
        kept = ensuredFolder(path);
    return kept.value_or(QUrl());
}

// A replaced root is taken as it is, without the suffix: "/tmp/t" stays "/tmp/t", while a platform
// base of "/home/u/.local/share" with "Velto" gives "/home/u/.local/share/Velto".
QString rootOr(const QString &root, QStandardPaths::StandardLocation location, const QString &suffix)
{
    if (!root.isEmpty())
        return root;
    const QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty())
        return {};
    return suffix.isEmpty() ? base : base + QLatin1Char('/') + suffix;
}

// Answers a copy, so the lock is released before the caller goes on to keptFolder, which takes it
// again.
QMRData::FolderRoots currentRoots()
{
    QMutexLocker lock(&folderMutex());
    return folderState().roots;
}

// Interface texts are looked up by their English text; "untitled" and "welcome-en" are keys
// whose English texts are "Untitled" and the English welcome resource.
QString untitledText()
{
    return QCoreApplication::translate("QMRData", "Untitled");
}

QString welcomeResourceName()
{
    return QCoreApplication::translate("QMRData", "welcome-en");
}

bool themeFileExists(const QString &themeName)
{
    return QMRData::checkThemeNameIsExisting(themeName).isValid();
}

} // namespace

QMRData::QMRData() = default;
QMRData::~QMRData() = default;

QMRData &QMRData::shared()
{
    static QMRData instance;
    return instance;
}

// Swapping the whole state under one lock drops the kept answers together with the old roots. URLs
// handed out earlier still point to the old folders.
void QMRData::setFolderRoots(const FolderRoots &roots)
{
    QMutexLocker lock(&folderMutex());
    folderState() = FolderState{roots, {}, {}, {}, {}, {}};
}

// The first source that answers wins: the replaced root, the environment variable, the installed
// folder beside the program, then the folder fixed at build time. Nothing is kept, so each call
// looks again.
QString QMRData::resourceFolderPath()
{
    const FolderRoots roots = currentRoots();
    if (!roots.resources.isEmpty())
        return roots.resources;
    const QString fromEnvironment = qEnvironmentVariable("VELTO_RESOURCE_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // applicationDirPath needs an application object, so this step is passed over when none
    // exists.
    if (QCoreApplication::instance()) {
        const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velto");
        // Unlike the two sources above, this one is checked on disk, so a program run from its
        // build folder falls through to the next. "/opt/bin/../share/velto" is answered as
        // "/opt/share/velto".
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
    }
#ifdef VELTO_BUILD_RESOURCE_DIR
    return QStringLiteral(VELTO_BUILD_RESOURCE_DIR);
#else
    return {};
#endif
}

// The generic data location is shared by applications, hence the "Velto" suffix. The answer is
// empty when the folder cannot be made.
QUrl QMRData::applicationSupportDirURL()
{
    return keptFolder(&FolderState::applicationSupport,
                      rootOr(currentRoots().applicationSupport, QStandardPaths::GenericDataLocation,
                             QStringLiteral("Velto")));
}

QUrl QMRData::applicationCacheDirURL()
{
    return keptFolder(&FolderState::caches, rootOr(currentRoots().caches, QStandardPaths::GenericCacheLocation,
                                                   QStringLiteral("Velto")));
}

// No suffix here: this is the user's documents folder itself.
QUrl QMRData::applicationDocumentsDirURL()
{
    return keptFolder(&FolderState::documents,
                      rootOr(currentRoots().documents, QStandardPaths::DocumentsLocation, QString()));
}

QUrl QMRData::applicationThemesDarkAppAssetURL()
{
    // The built-in theme folders are neither made nor kept, so the URL may name a folder that does
    // not exist.
    return folderURL(resourceFolderPath() + QStringLiteral("/assets/themes/dark"));
}

QUrl QMRData::applicationThemesLightAppAssetURL()
{
    return folderURL(resourceFolderPath() + QStringLiteral("/assets/themes/light"));
}

QUrl QMRData::applicationThemesBaseCSSFileAssetURL()
{
    return QUrl::fromLocalFile(QDir::cleanPath(resourceFolderPath() + QStringLiteral("/assets/themes/base.css")));
}

QUrl QMRData::applicationThemesDarkUserCustomURL()
{
    // Asked for before keptFolder is entered: from inside it, this call would wait for the lock
    // its own thread holds.
    const QUrl support = applicationSupportDirURL();
    if (support.isEmpty())
        return {};
    // The support path already ends in "/", so "themes/dark" is appended without one.
    return keptFolder(&FolderState::userDarkThemes, support.toLocalFile() + QStringLiteral("themes/dark"));
}

QUrl QMRData::applicationThemesLightUserCustomURL()
{
    const QUrl support = applicationSupportDirURL();
    if (support.isEmpty())
        return {};
    return keptFolder(&FolderState::userLightThemes, support.toLocalFile() + QStringLiteral("themes/light"));
}

void QMRData::createURLIfNotExist(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return;
    // Whatever already exists at the path is left alone, and a failure to make the folder is not
    // reported.
    const QString path = folderURL.toLocalFile();
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
}

void QMRData::moveFileOrDirToTrashWithURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    // Returns at once; the caller is not told how the move went.
    velto::platform::Dispatch::globalAsync([path = url.toLocalFile()] { velto::platform::Files::moveToTrash(path); });
}

QStringList QMRData::applicationThemesFetchThemeNamesByURL(const QUrl &folderURL)
{
    if (!folderURL.isLocalFile())
        return {};
    QStringList names;
    const QDir folder(folderURL.toLocalFile());
    // Folders and hidden entries are listed as well, so a theme may be either a file or a folder.
    for (const QString &entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The extension must match exactly: "a.VELTOTHEME" is not a theme. A hidden file named
        // ".veltotheme" has no extension, only a name.
        const QString name = entry.first(std::max<qsizetype>(0, entry.size() - kThemeExtension.size() - 1));
        // "Writer.veltotheme" has 17 characters, and 17 - 10 - 1 leaves "Writer". For "a.md" the
        // sum is negative, so the max above makes the name empty and the entry is skipped.
        if (!name.isEmpty() && QFileInfo(entry).suffix() == kThemeExtension)
            names.append(name);
    }
    // Compares character codes, not the language's alphabet: "Writer" comes before "dracula"
    // because capitals have lower codes.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return names;
}

// Answers the first match, built-in folders before the user's and dark before light. An empty name
// stands for the translated "Untitled".
QUrl QMRData::checkThemeNameIsExisting(const QString &themeName)
{
    const QString name = themeName.isEmpty() ? untitledText() : themeName;
    // Both values go into one arg call, so a "%2" inside a theme name is not taken for a
    // placeholder.
    const QString fileName = QStringLiteral("%1.%2").arg(name, kThemeExtension);
    const QUrl folders[] = {applicationThemesDarkAppAssetURL(), applicationThemesLightAppAssetURL(),
                            applicationThemesDarkUserCustomURL(), applicationThemesLightUserCustomURL()};
    for (const QUrl &folder : folders) {
        // An empty folder would leave a bare file name, which would be looked up in the working
        // directory.
        if (folder.isEmpty())
            continue;
        const QString path = folder.toLocalFile() + fileName;
        if (QFileInfo::exists(path))
            return QUrl::fromLocalFile(path);
    }
    return {};
}

// If "Writer" and "Writer-1" are taken, the answer is "Writer-2". No file is made, so the name is
// free just at the time of the call.
QString QMRData::fetchThemeUniqueNameWithName(const QString &themeName)
{
    if (!themeFileExists(themeName))
        return themeName;
    for (qint64 number = 1;; ++number) {
        const QString candidate = QStringLiteral("%1-%2").arg(themeName).arg(number);
        if (!themeFileExists(candidate))
            return candidate;
    }
}

QStringList QMRData::defaultFontNameLists()
{
    return {QStringLiteral("Avenir Next"), QStringLiteral("Helvetica Neue"), QStringLiteral("Courier"),
            QStringLiteral("Menlo"), QStringLiteral("Georgia")};
}

QStringList QMRData::defaultThemeLightLists()
{
    return {QStringLiteral("Writer"),           QStringLiteral("Yosemite"),
            QStringLiteral("Solarized Light"),  QStringLiteral("silk-light"),
            QStringLiteral("sakura"),           QStringLiteral("rose-pine-dawn"),
            QStringLiteral("horizon-light"),    QStringLiteral("gruvbox-light-soft"),
            QStringLiteral("gruvbox-light-medium"), QStringLiteral("gruvbox-light-hard"),
            QStringLiteral("base16-default-light")};
}

QStringList QMRData::defaultThemeDarkLists()
{
    return {QStringLiteral("Solarized Dark"),  QStringLiteral("Tomorrow"),
            QStringLiteral("Tomorrow Blue"),   QStringLiteral("Monokai"),
            QStringLiteral("base16-default-dark"), QStringLiteral("base16-mocha"),
            QStringLiteral("base16-ocean"),    QStringLiteral("black-metal-bathory"),
            QStringLiteral("darkmoss"),        QStringLiteral("dracula"),
            QStringLiteral("espresso"),        QStringLiteral("gruvbox-dark-soft"),
            QStringLiteral("gruvbox-dark-medium"), QStringLiteral("gruvbox-dark-hard"),
            QStringLiteral("heetch"),          QStringLiteral("hopscotch"),
            QStringLiteral("horizon-dark"),    QStringLiteral("mellow-purple"),
            QStringLiteral("paraiso"),         QStringLiteral("pasque"),
            QStringLiteral("rose-pine")};
}

QString QMRData::tranVeltoStringToVeltoProString(const QString &text) const
{
    QString result = text;
    return result.replace(QStringLiteral("Velto"), QStringLiteral("Velto Pro"));
}

QString QMRData::fetchTitleWithContent(const QString &content) const
{
    // The first paragraph: everything before the first line end of any kind.
    qsizetype end = 0;
    while (end < content.size()) {
        const QChar c = content.at(end);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029)
            || c == QChar(0x85))
            break;
        ++end;
    }
    // The line end itself is left out, and with "\r\n" the scan stops at "\r", so neither
    // character reaches the title. Content that starts with a line end gives an empty paragraph
    // and so "Untitled".
    const QString title = qmr::string::documentTitleRemoveMark(content.first(end));
    return title.isEmpty() ? untitledText() : title;
}

std::optional<QString> QMRData::readTextDetectingEncoding(const QString &path)
{
    // Only a regular file within the size cap is read: a pipe, a device or a link to one in a
    // folder someone else made must neither block the caller nor fill the memory.
    const std::optional<QByteArray> read = velto::platform::RegularFiles::read(path, nullptr);
    if (!read)
        return std::nullopt;
    // A byte order mark decides the encoding below; without one the bytes are taken as UTF-8.
    const QByteArray &bytes = *read;
    // Stateless: the whole file is one call, so bytes left over at its end are an error too.
    QStringDecoder decoder(QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8),
                           QStringConverter::Flag::Stateless);
    // decode() hands back a proxy, and the conversion runs when it becomes a QString. That has to
    // happen before hasError() is asked.
    const QString text = decoder.decode(bytes);
    // Bytes that do not fit the encoding fail the whole read, so text with replacement characters
    // is not handed out.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString QMRData::fetchWelcomeContent() const
{
    // The translation of the key names the file, so each language can bring its own. If that file
    // cannot be read, the short heading below is used, not the English file.
    const QString name = welcomeResourceName();
    if (const auto text = readTextDetectingEncoding(resourceFolderPath() + QLatin1Char('/') + name + QStringLiteral(".md")))
        return *text;
    return QStringLiteral("# Welcome to Velto!");
}
