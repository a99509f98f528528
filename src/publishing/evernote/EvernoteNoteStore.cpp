/*
 * Turns each note-store request into one HTTP POST and hands its outcome back through a
 * completion. The five calls follow the same path: EdamCodec encodes the arguments with the stored
 * token, post sends the bytes, and the matching EdamCodec reply function decodes the body, unless
 * post already reports an error, which is then passed on undecoded. Address and token are fixed at
 * construction, so a store made by forSession keeps using the credentials it was made with even if
 * the session changes later.
 */
#include "publishing/evernote/EvernoteNoteStore.h"

#include "platform/HttpClient.h"
#include "platform/Localization.h"
#include "publishing/EvernoteSession.h"

using velto::platform::HttpClient;
using velto::platform::HttpError;
using velto::platform::HttpRequest;
using velto::platform::HttpResponse;

EvernoteNoteStore::EvernoteNoteStore(const QUrl &noteStoreUrl, const QString &authenticationToken, QObject *parent)
    : QObject(parent), m_url(noteStoreUrl), m_token(authenticationToken)
{
}

EvernoteNoteStore *EvernoteNoteStore::forSession(EvernoteSession *session, QObject *parent, QString *error)
{
    // A null session, a signed-out session and one without stored credentials all end as an empty
    // optional, so the single check below covers them together with an empty address.
    const std::optional<EvernoteSession::Credentials> credentials =
        session && session->isAuthenticated() ? session->credentials() : std::nullopt;
    if (!credentials || credentials->noteStoreUrl.isEmpty()) {
        if (error)
            *error = velto::platform::localizedString(
                "Not signed in to the note service. Please sign in under Preferences > Publishing.");
        return nullptr;
    }
    // The QObject parent owns the new store; with a null parent the caller has to delete it.
    return new EvernoteNoteStore(QUrl(credentials->noteStoreUrl), credentials->authenticationToken, parent);
}

void EvernoteNoteStore::post(const QByteArray &message,
                             std::function<void(const QByteArray &, const std::optional<edam::Error> &)> done)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_url;
    request.carriesSecret = true; // the token is in the body
    // The body holds the token, so it is not sent on to whatever address a redirect names.
    request.followRedirects = false;
    request.setHeader("Content-Type", "application/x-thrift");
    request.setHeader("Accept", "application/x-thrift");
    request.body = velto::platform::HttpBody::raw(message, "application/x-thrift");
    // Exactly one branch below runs done: with an error and an empty body, or with a body and no
    // error. The callers rely on this and look at the error first.
    HttpClient::shared().send(request, this, [done = std::move(done)](const HttpResponse &response,
                                                                    const std::optional<HttpError> &failure) {
        edam::Error error;
        error.kind = edam::Error::Kind::Transport;
        if (failure) {
            error.message = failure->description();
            done({}, error);
        } else if (!response.isSuccess()) {
            // A status such as 503 lands in errorCode while kind stays Transport, so the number
            // has to be read together with the kind.
            error.errorCode = response.status;
            error.message = velto::platform::localizedString("The note service answered %1.").arg(HttpClient::serverMessage(response));
            done({}, error);
        } else {
            done(response.body, std::nullopt);
        }
    });
}

void EvernoteNoteStore::listNotebooks(Completion<QList<edam::Notebook>> completion)
{
    post(EdamCodec::listNotebooksCall(m_token), [completion](const QByteArray &body, const std::optional<edam::Error> &error) {
        completion(error ? EdamCodec::Result<QList<edam::Notebook>>(*error) : EdamCodec::listNotebooksReply(body));
    });
}

void EvernoteNoteStore::getNote(const QString &guid, bool withContent, bool withResourcesData,
                                bool withResourcesRecognition, bool withResourcesAlternateData,
                                Completion<edam::Note> completion)
{
    post(EdamCodec::getNoteCall(m_token, guid, withContent, withResourcesData, withResourcesRecognition,
                                withResourcesAlternateData),
         [completion](const QByteArray &body, const std::optional<edam::Error> &error) {
             // noteReply also serves createNote and updateNote, so the call's name is passed along
             // and has to be the one encoded in the request.
             completion(error ? EdamCodec::Result<edam::Note>(*error) : EdamCodec::noteReply(body, QStringLiteral("getNote")));
         });
}

void EvernoteNoteStore::getNoteTagNames(const QString &guid, Completion<QStringList> completion)
{
    post(EdamCodec::getNoteTagNamesCall(m_token, guid), [completion](const QByteArray &body, const std::optional<edam::Error> &error) {
        completion(error ? EdamCodec::Result<QStringList>(*error)
                         : EdamCodec::stringListReply(body, QStringLiteral("getNoteTagNames")));
    });
}

void EvernoteNoteStore::createNote(const edam::Note &note, Completion<edam::Note> completion)
{
    post(EdamCodec::createNoteCall(m_token, note), [completion](const QByteArray &body, const std::optional<edam::Error> &error) {
        completion(error ? EdamCodec::Result<edam::Note>(*error) : EdamCodec::noteReply(body, QStringLiteral("createNote")));
    });
}

void EvernoteNoteStore::updateNote(const edam::Note &note, Completion<edam::Note> completion)
{
    post(EdamCodec::updateNoteCall(m_token, note), [completion](const QByteArray &body, const std::optional<edam::Error> &error) {
        completion(error ? EdamCodec::Result<edam::Note>(*error) : EdamCodec::noteReply(body, QStringLiteral("updateNote")));
    });
}
