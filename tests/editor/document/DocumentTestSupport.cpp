/*
 * Gives each test a document environment built from the fixture's own members and puts the
 * previous one back afterwards. SetUp installs it as the current environment, so documents made by
 * a DocumentController or by the code under test use it too. An observer on the notification
 * centre records posts in m_posted, which the lookup helpers then search. The other helpers open,
 * edit and save documents and move the manual clock, running queued events where a result may
 * arrive that way.
 */
#include "editor/document/DocumentTestSupport.h"

#include "common/TestSupport.h"
#include "editor/document/DocumentController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextCursor>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace velto::test {

void DocumentTest::SetUp()
{
    LibraryHelperTest::SetUp();
    m_env.prfs = &m_prfs;
    m_env.libraryHelper = &m_helper;
    m_env.center = &m_center;
    m_env.timerDriver = &m_timers;
    m_env.watcher = &m_watcher;
    m_env.hooks = &m_hooks;
    // Counts the calls instead of computing links, so tests can check when and how often it is
    // asked for.
    m_env.recomputeBackLinks = [this] { ++m_backLinkRuns; };
    m_env.versionsFolder = m_files.filePath(QStringLiteral("versions"));
    // Must be read before the next line overwrites it; TearDown puts it back.
    m_previous = DocumentEnvironment::current();
    DocumentEnvironment::current() = m_env;
    // Neither a name nor a sender is given, so that tests can pick posts by either one afterwards.
    m_token = m_center.addObserver({}, nullptr, [this](const velto::platform::Notification &notification) {
        m_posted.append({notification.name, notification.sender, notification.userInfo});
    });
}

void DocumentTest::TearDown()
{
    // The observer's callback writes into this fixture, so it is removed before anything else is
    // taken down.
    m_center.removeObserver(m_token);
    DocumentEnvironment::current() = m_previous;
    LibraryHelperTest::TearDown();
}

QString DocumentTest::write(const QString &name, const QByteArray &bytes)
{
    const QString filePath = m_files.filePath(name);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(writeFile(filePath, bytes)) << filePath.toStdString();
    return filePath;
}

QMRZNDocument::Ptr DocumentTest::open(const QString &filePath, DocumentError *error)
{
    auto document = std::make_shared<QMRZNDocument>(m_env);
    const QUrl url = QUrl::fromLocalFile(filePath);
    DocumentError readError;
    // The type is derived from the file's contents and place, as the controller does it. The
    // caller's error is written on failure alone, and may be null.
    if (!document->readFromURL(url, DocumentController::typeForContentsOfURL(url), &readError)) {
        if (error)
            *error = readError;
        return nullptr;
    }
    return document;
}

std::optional<DocumentError> DocumentTest::save(QMRZNDocument &document, QMRZNDocument::SaveOperation operation,
                                                const QUrl &url, const QString &typeName)
{
    bool completed = false;
    std::optional<DocumentError> result;
    // An empty URL or type name stands for the document's own, which makes a plain save the
    // default.
    document.saveToURL(url.isEmpty() ? document.fileURL() : url, typeName.isEmpty() ? document.fileType() : typeName, operation,
                       [&](const std::optional<DocumentError> &error) {
                           completed = true;
                           result = error;
                       });
    // The order matters: first the write finishes, then queued events run, because the completion
    // may be delivered through them. It writes to locals of this function, so it has to run before
    // the return.
    document.waitForPendingWrites();
    QCoreApplication::processEvents();
    EXPECT_TRUE(completed);
    return result;
}

void DocumentTest::type(QMRZNDocument &document, const QString &text)
{
    QTextCursor cursor(document.textStorage());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

void DocumentTest::setText(QMRZNDocument &document, const QString &text)
{
    QTextCursor cursor(document.textStorage());
    cursor.select(QTextCursor::Document);
    // Inserting over a selection replaces it, so this is an ordinary edit of the text document,
    // not a reload.
    cursor.insertText(text);
}

void DocumentTest::setModified(const QString &filePath, const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    struct timespec times[2];
    // The first entry is the access time, the second the modification time; both get the same
    // value. For example 1500 ms becomes 1 s and 500000000 ns.
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(filePath).constData(), times, 0), 0);
}

QDateTime DocumentTest::modified(const QString &filePath)
{
    QFileInfo info(filePath);
    // Asks the file system again, so a time changed during the test is seen.
    info.setCaching(false);
    return info.lastModified();
}

void DocumentTest::advance(qint64 ms)
{
    // Timers first, then events, so that work queued by a timer that has just run is done before
    // returning.
    m_timers.advance(ms);
    QCoreApplication::processEvents();
}

QStringList DocumentTest::postedBy(const QMRZNDocument &document) const
{
    QStringList names;
    for (const Posted &posted : m_posted) {
        // The sender is compared as an address and is not dereferenced.
        if (posted.sender == &document)
            names.append(posted.name);
    }
    return names;
}

QVariantMap DocumentTest::lastUserInfo(const QString &name) const
{
    // Searched from the newest entry back. Without a match the map is empty, so a value looked up
    // in it is invalid and reads as false or as an empty string.
    for (auto it = m_posted.crbegin(); it != m_posted.crend(); ++it) {
        if (it->name == name)
            return it->userInfo;
    }
    return {};
}

int DocumentTest::postCount(const QString &name) const
{
    return int(std::count_if(m_posted.cbegin(), m_posted.cend(), [&name](const Posted &posted) { return posted.name == name; }));
}

} // namespace velto::test
