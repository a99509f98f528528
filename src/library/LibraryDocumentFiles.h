#pragma once

#include "library/QMRDBArticle.h"
#include "platform/Outcome.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

class QMRDBManager;

// What the library's helpers share about the documents of a docs folder: where a document's
// text lives, the row a new document gets, and how a number is read from a file name or link.
namespace velto::library {

// The text file of a document: <docs>/<uuid>.md.
QString documentPath(const QDir &docs, qint64 uuid);

// Moves the document's text and its media folder (media/<uuid>) to the Trash, at once; a missing
// one is no error. Returns one message per item that could not be moved ("<name>: <reason>").
// The caller deletes the document's row only after an empty answer: a text left in the docs
// folder after its row is gone would come back as an untitled document.
QStringList moveDocumentFilesToTrash(const QDir &docs, qint64 uuid);

// The row of a new document: a plain, live document sorted by its uuid, added, changed and
// dated now.
QMRDBArticle newDocumentRow(qint64 uuid);

// Puts a document's text in its file by `write` (a write of the whole file, or a move of a text
// prepared beside it), the way every save path of the library does: in a synchronised library the
// write is held by the sync queues until the document's row is saved
// (QMRDBManager::holdDocumentTextWrite), so a stop in between registers a new document's file and
// sends a changed one at the next start. A failed write lets go of the hold.
velto::platform::Outcome writeDocumentText(QMRDBManager &manager, qint64 uuid, const QString &path, bool isNew,
                                           const std::function<velto::platform::Outcome()> &write);

// How saveDocumentRowAfterText ended.
enum class DocumentRowSave { Saved, NotSaved, DocumentDeleted };

// Saves `row` (QMRDBManager::saveItemDBArticle) after its text was written to the document's file
// in `docs` (writeDocumentText); `written` is what the write put there. When the row is gone, the
// document was deleted while its text was written (in the document list, or by an incoming change
// whose move of the files to the Trash came before this write): letGoOfDeletedDocumentsText
// follows, and the answer is DocumentDeleted. NotSaved: the row is there but could not be saved
// (the text's hold stays, so the next start still sends it).
DocumentRowSave saveDocumentRowAfterText(QMRDBManager &manager, const QDir &docs, const QMRDBArticle &row,
                                         const QByteArray &written);

// A text was written to <docs>/<uuid>.md after the document's row had gone: the file follows the
// deleted document to the Trash, with a media folder made since, unless it no longer holds
// `written` (the document came back meanwhile with a text of its own), and the write's hold is let
// go of. Nothing is left for the stray-file scan to bring back as an untitled document, and the
// text stays in the Trash. Answers the messages of moveDocumentFilesToTrash.
QStringList letGoOfDeletedDocumentsText(QMRDBManager &manager, const QDir &docs, qint64 uuid,
                                        const QByteArray &written);

// How addDocumentWithText ended.
struct NewDocumentOutcome
{
    enum Step { Added, TextNotWritten, RowNotStored };
    Step step = Added;
    QString error; // the interface text naming the write's error when the text was not written
    explicit operator bool() const { return step == Added; }
};

// Adds a new document: writes `text` to `path` (writeDocumentText), then stores `row` and what
// `links` adds in the same operation (its categories and tags; false fails it) in one transaction.
// `withMedia`: the document has a media folder of its own, whose files are queued for comparison
// with that commit. When the row cannot be stored, the file is removed again: without its row it
// would later be registered as a stray untitled document.
NewDocumentOutcome addDocumentWithText(QMRDBManager &manager, const QMRDBArticle &row, const QString &path,
                                       const QByteArray &text, const std::function<bool()> &links = {},
                                       bool withMedia = false);

// The leading signed decimal number of the text (an optional '+' or '-', then ASCII digits);
// 0 when there is none or it does not fit.
qint64 leadingNumber(QStringView text);

// Calls `visit` for every entry of the folder but "." and "..", in the order the file system
// gives them, with the open folder's descriptor (for the *at() calls) and the entry's name as
// stored. A pass over a large documents folder without a path or a file information object per
// entry. False when the folder cannot be read.
bool forEachFolderEntry(const QString &folder, const std::function<void(int folderDescriptor, const char *name)> &visit);

} // namespace velto::library
