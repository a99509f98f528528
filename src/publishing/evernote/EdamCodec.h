#pragma once

#include "publishing/evernote/EdamTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

class ThriftBinaryReader;
class ThriftBinaryWriter;

// The five note-store calls as Thrift binary messages: the call's bytes (strict header, sequence
// id 0, the arguments by their field ids) and the reading of its reply into the result or the
// declared exception.
class EdamCodec
{
public:
    template <typename T>
    using Result = std::variant<T, edam::Error>;

    static QByteArray listNotebooksCall(const QString &token);
    static QByteArray getNoteCall(const QString &token, const QString &guid, bool withContent, bool withResourcesData,
                                  bool withResourcesRecognition, bool withResourcesAlternateData);
    static QByteArray getNoteTagNamesCall(const QString &token, const QString &guid);
    static QByteArray createNoteCall(const QString &token, const edam::Note &note);
    static QByteArray updateNoteCall(const QString &token, const edam::Note &note);

    static Result<QList<edam::Notebook>> listNotebooksReply(const QByteArray &bytes);
    static Result<edam::Note> noteReply(const QByteArray &bytes, const QString &method);
    static Result<QStringList> stringListReply(const QByteArray &bytes, const QString &method);

    static void writeNote(ThriftBinaryWriter &out, const edam::Note &note);
    static edam::Note readNote(ThriftBinaryReader &in);
};
