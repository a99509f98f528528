// The daily quick note's document: when a new one is due, its date heading, and finding or
// creating its file and row.

#include "library/QMRLibraryHelper.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDir>

using velto::platform::DateFormatter;
using velto::platform::Files;

namespace {

// Decides whether a new daily quick note is due, and opens or creates its document. The two steps
// share the stored name and creation date of the last note; creation does not run the check itself
// but follows isCreateNewDoc. In the library a note is a file named by its identifier plus a
// database row, elsewhere just a file named after the day. Clock, locale, time zone and
// identifiers can be supplied through m_quickNote.
constexpr qint64 kSecondsPerDay = 86400;
// Identifiers of library documents are greater than this; shorter numbers are other names.
constexpr qint64 kSmallestDocumentIdentifier = 999999;
// Category identifiers at or below this mean "no category".
constexpr qint64 kSmallestCategoryIdentifier = 9999;

const QString kHeadingDatePattern = QStringLiteral("yyyy-MM-dd HH:mm:ss aa");

// Cuts only the last extension: "12.a.md" gives "12.a", and a name without a dot is returned
// whole.
QString baseName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace

QString QMRLibraryHelper::quickNoteLastSaveFileName() const
{
    // The name is later joined to a folder path, so only a single path component is accepted;
    // anything else reads as if no note had been saved.
    const QString name = m_prfs.dailyQuickNoteLastSaveFileName();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return {};
    return name;
}

bool QMRLibraryHelper::quickNoteCheckIsCreateNewNote()
{
    // A name such as "daily-2024-05-01.md" is not a number and converts to 0, so notes outside the
    // library skip the row check.
    const qint64 lastUUID = baseName(quickNoteLastSaveFileName()).toLongLong();
    if (lastUUID > kSmallestDocumentIdentifier) {
        if (const auto manager = mainLibraryDBManager()) {
            const auto row = manager->itemDBArticleWithUUID(lastUUID);
            // A last note whose row has another state is replaced at once, whatever its age. A
            // missing row or manager leaves the decision to the dates below.
            if (row && row->state != 1)
                return true;
        }
    }
    const QDateTime created = m_prfs.dailyQuickNoteLastCreateDate();
    if (!created.isValid())
        return true;
    // Zero or less means that age alone never makes a new note due.
    const qint64 days = m_prfs.dailyQuickNoteNewNoteType();
    if (days <= 0)
        return false;

    // Both moments reduced to their local calendar day, read as that day's midnight UTC (and one
    // second after it for today): the time of day plays no part.
    const DateFormatter lastDay(QStringLiteral("yyyy-MM-dd'T'00:00:00+0000"), m_quickNote.localeName,
                                m_quickNote.timeZoneId);
    const DateFormatter today(QStringLiteral("yyyy-MM-dd'T'00:00:01+0000"), m_quickNote.localeName,
                              m_quickNote.timeZoneId);
    const DateFormatter reader(QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"), m_quickNote.localeName,
                               m_quickNote.timeZoneId);
    const auto lastValue = reader.parse(lastDay.format(created));
    const auto todayValue = reader.parse(today.format(quickNoteClock().now()));
    if (!lastValue || !todayValue)
        return true;
    // Counts from 15 up are treated as one day. With 1, a note made Monday at 23:50 gives Monday
    // 00:00:00 plus 86400 seconds; Tuesday at 00:10 reads as Tuesday 00:00:01, one second past
    // that, so a new note is due. With 3, a note of the 1st lasts until the 4th begins.
    const qint64 span = (days < 15 ? days : 1) * kSecondsPerDay;
    return todayValue->toSecsSinceEpoch() > lastValue->toSecsSinceEpoch() + span;
}

const velto::platform::Clock &QMRLibraryHelper::quickNoteClock() const
{
    return m_quickNote.clock ? *m_quickNote.clock : velto::platform::Clock::system();
}

QString QMRLibraryHelper::quickNoteTitleWithNowDate() const
{
    const DateFormatter formatter(kHeadingDatePattern, m_quickNote.localeName, m_quickNote.timeZoneId);
    // Gives a first-level heading such as "# 2024-05-01 09:30:00 AM" and an empty line, so typed
    // text starts below it.
    return QStringLiteral("# %1 \n\n").arg(formatter.format(quickNoteClock().now()));
}

// Each path calls completion once, before returning, with either a URL or an error; it is called
// unchecked and so must be set.
void QMRLibraryHelper::quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(const QUrl &folder, bool isLib, bool isCreateNewDoc,
                                                                     const QUrl &currentDocURL,
                                                                     const QuickNoteCompletion &completion)
{
    const auto fail = [&](const QString &message) {
        completion({}, QMRLibraryError{QStringLiteral("QuickNote"), 500, message});
    };
    if (!folder.isLocalFile()) {
        fail(velto::platform::localizedString("The library has no docs folder."));
        return;
    }
    const QDir dir(folder.toLocalFile());
    // One reading serves the file name, the row's dates and the stored creation date, so these
    // cannot fall on different days around midnight.
    const QDateTime now = quickNoteClock().now();
    const QString content = m_prfs.isDisableDailyQuickNoteAutoAddDate() ? QString() : quickNoteTitleWithNowDate();

    const qint64 uuid = m_quickNote.nextIdentifier ? m_quickNote.nextIdentifier() : QMRCommon::nowDateUUID();
    QString candidate = QStringLiteral("%1.md").arg(uuid);
    if (!isLib) {
        const QString day =
            DateFormatter(QStringLiteral("yyyy-MM-dd"), m_quickNote.localeName, m_quickNote.timeZoneId).format(now);
        candidate = QStringLiteral("daily-%1.md").arg(day);
        // Numbers are tried only when a new note is demanded: with "daily-2024-05-01.md" and
        // "daily-2024-05-01-1.md" present it picks "-2". Otherwise the plain name stays, so that
        // the day's existing note is opened below.
        for (qint64 number = 1; isCreateNewDoc && Files::exists(dir.filePath(candidate)); ++number)
            candidate = QStringLiteral("daily-%1-%2.md").arg(day).arg(number);
    }

    const QString storedLast = quickNoteLastSaveFileName();
    const QString lastName = storedLast.isEmpty() ? candidate : storedLast;
    bool existingLast = false;
    QString chosen = candidate;
    // The last note is reopened only if its file is in this folder; a name saved for another
    // folder falls back to the candidate.
    if (!isCreateNewDoc && Files::exists(dir.filePath(lastName))) {
        chosen = lastName;
        existingLast = true;
    }

    const QString path = dir.filePath(chosen);
    const QUrl url = QUrl::fromLocalFile(path);
    // An existing file is opened and not written over. The stored name and date stay as they were,
    // so the due check keeps counting from the day the note was created.
    if (url == currentDocURL || existingLast || Files::exists(path)) {
        completion(url, std::nullopt);
        return;
    }

    if (!isLib) {
        if (const auto written = Files::writeAtomically(path, content.toUtf8()); !written) {
            fail(written.error());
            return;
        }
    } else {
        const QString notAdded =
            velto::platform::localizedString("The quick note's document could not be added to the library.");
        // Fetched before anything is written, so a library without a database leaves no stray file
        // behind.
        const auto manager = mainLibraryDBManager();
        if (!manager) {
            fail(notAdded);
            return;
        }
        const qint64 catUUID = m_prfs.dailyV4QuickNoteStoreCatUUID();
        QMRDBArticle row = velto::library::newDocumentRow(uuid);
        row.dateAdd = now.toSecsSinceEpoch();
        row.dateModif = row.dateAdd;
        row.dateArt = row.dateAdd;
        // The category goes in as a callback so that it is stored together with the row, as
        // libraryCopyDocuments does with tags and categories.
        const velto::library::NewDocumentOutcome added =
            velto::library::addDocumentWithText(*manager, row, path, content.toUtf8(), [&] {
                if (catUUID > kSmallestCategoryIdentifier)
                    manager->updateDBArticleWithCatIIDS(uuid, {catUUID});
                return true;
            });
        if (!added) {
            // Only a failed text write brings its own message; other failures get the general one.
            fail(added.step == velto::library::NewDocumentOutcome::TextNotWritten ? added.error : notAdded);
            return;
        }
    }
    // Saved only after the note exists, so a failed attempt leaves the previous note as the last
    // one, and before completion, so the callback already sees the new values.
    m_prfs.setDailyQuickNoteLastSaveFileName(chosen);
    m_prfs.setDailyQuickNoteLastCreateDate(now);
    completion(url, std::nullopt);
}
