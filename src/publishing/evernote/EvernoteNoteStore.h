#pragma once

#include "publishing/evernote/EdamCodec.h"

#include <QObject>
#include <QUrl>

#include <functional>

class EvernoteSession;

// The client of one account's note store: the five calls the publish sheet makes, each a Thrift
// binary message posted to the note-store address with the application's HTTP client. The
// authentication token travels in the message body, so the address must be https (or this
// machine, for tests). Completions run once on the main thread unless the store is destroyed first.
class EvernoteNoteStore : public QObject
{
    Q_OBJECT

public:
    template <typename T>
    using Completion = std::function<void(const EdamCodec::Result<T> &)>;

    EvernoteNoteStore(const QUrl &noteStoreUrl, const QString &authenticationToken, QObject *parent = nullptr);
    // The store of the session's signed-in account; null when the session is not signed in (then
    // `error` says so).
    static EvernoteNoteStore *forSession(EvernoteSession *session, QObject *parent, QString *error);

    void listNotebooks(Completion<QList<edam::Notebook>> completion);
    void getNote(const QString &guid, bool withContent, bool withResourcesData, bool withResourcesRecognition,
                 bool withResourcesAlternateData, Completion<edam::Note> completion);
    void getNoteTagNames(const QString &guid, Completion<QStringList> completion);
    void createNote(const edam::Note &note, Completion<edam::Note> completion);
    void updateNote(const edam::Note &note, Completion<edam::Note> completion);

    QUrl noteStoreUrl() const { return m_url; }

private:
    void post(const QByteArray &message, std::function<void(const QByteArray &body, const std::optional<edam::Error> &)> done);

    QUrl m_url;
    QString m_token;
};
