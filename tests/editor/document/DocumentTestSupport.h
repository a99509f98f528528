#pragma once

#include "editor/document/QMRZNDocument.h"
#include "editor/document/QMRZNDocumentWatcher.h"
#include "library/LibraryTestSupport.h"
#include "platform/ManualTimerDriver.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace velto::test {

// A test with a document environment of its own: a temporary library, settings, a notification
// centre, a hand-driven timer driver, a watcher and hooks. Documents made during the test take it.
class DocumentTest : public LibraryHelperTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A file in the test's folder (folders made as needed); answers its path.
    QString write(const QString &name, const QByteArray &bytes);
    QString path(const QString &name) const { return m_files.filePath(name); }
    // A document read from the file; null (with the error) when the read failed.
    QMRZNDocument::Ptr open(const QString &filePath, DocumentError *error = nullptr);
    // Saves and waits for the write; answers the save's error.
    std::optional<DocumentError> save(QMRZNDocument &document,
                                      QMRZNDocument::SaveOperation operation = QMRZNDocument::SaveOperation::Save,
                                      const QUrl &url = {}, const QString &typeName = {});
    // Types text at the end of the document, as a user would.
    static void type(QMRZNDocument &document, const QString &text);
    // Replaces the whole text, as a user selecting all and typing would.
    static void setText(QMRZNDocument &document, const QString &text);
    // Sets a file's modification time.
    static void setModified(const QString &filePath, const QDateTime &time);
    static QDateTime modified(const QString &filePath);
    // Moves the hand-driven clock on (running due timers) and lets queued main-thread work run.
    void advance(qint64 ms);
    // The notifications posted by `document`, in order.
    QStringList postedBy(const QMRZNDocument &document) const;
    // Forgets the notifications recorded so far.
    void forgetPosted() { m_posted.clear(); }
    QVariantMap lastUserInfo(const QString &name) const;
    // How often a notification was posted, by any sender.
    int postCount(const QString &name) const;

    QTemporaryDir m_files;
    velto::platform::ManualTimerDriver m_timers;
    QMRZNDocumentWatcher m_watcher{m_timers};
    DocumentHooks m_hooks;
    DocumentEnvironment m_env;
    int m_backLinkRuns = 0;

private:
    struct Posted
    {
        QString name;
        const void *sender = nullptr;
        QVariantMap userInfo;
    };
    DocumentEnvironment m_previous;
    QList<Posted> m_posted;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace velto::test
