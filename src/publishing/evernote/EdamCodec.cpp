/*
 * Encodes calls to the Evernote note store as Thrift binary messages and decodes the replies. The
 * functions that build a call hand a lambda for the arguments to call(), which adds the message
 * header and the closing stop; those that read a reply hand a reader for the result to
 * readReply(), which sorts out errors first. Structs are read through readStruct(), and fields it
 * does not know are kept for notes, resources and data, so a note can be read, changed and sent
 * back without losing them. A failed reply becomes an edam::Error, which description() puts into
 * words.
 */
#include "publishing/evernote/EdamCodec.h"

#include "platform/Localization.h"
#include "publishing/evernote/ThriftBinaryReader.h"
#include "publishing/evernote/ThriftBinaryWriter.h"

#include <functional>

using Type = ThriftBinaryWriter::Type;
using velto::platform::localizedString;

namespace {

// An unset value writes nothing at all, while a set but empty string is written as an empty field.
// The other field writers below keep the same difference.
void writeStringField(ThriftBinaryWriter &out, qint16 id, const std::optional<QString> &value)
{
    if (value) {
        out.writeFieldBegin(Type::String, id);
        out.writeString(*value);
    }
}

void writeBinaryField(ThriftBinaryWriter &out, qint16 id, const std::optional<QByteArray> &value)
{
    if (value) {
        // Thrift's binary protocol has one wire type for text and bytes, so a reader tells them
        // apart by the field id alone.
        out.writeFieldBegin(Type::String, id);
        out.writeBinary(*value);
    }
}

void writeI32Field(ThriftBinaryWriter &out, qint16 id, const std::optional<qint32> &value)
{
    if (value) {
        out.writeFieldBegin(Type::I32, id);
        out.writeI32(*value);
    }
}

void writeI64Field(ThriftBinaryWriter &out, qint16 id, const std::optional<qint64> &value)
{
    if (value) {
        out.writeFieldBegin(Type::I64, id);
        out.writeI64(*value);
    }
}

void writeBoolField(ThriftBinaryWriter &out, qint16 id, const std::optional<bool> &value)
{
    if (value) {
        out.writeFieldBegin(Type::Bool, id);
        out.writeBool(*value);
    }
}

void writeStringListField(ThriftBinaryWriter &out, qint16 id, const std::optional<QStringList> &value)
{
    if (!value)
        return;
    out.writeFieldBegin(Type::List, id);
    out.writeListBegin(Type::String, qint32(value->size()));
    for (const QString &item : *value)
        out.writeString(item);
}

void writeData(ThriftBinaryWriter &out, const edam::Data &data)
{
    writeBinaryField(out, 1, data.bodyHash);
    writeI32Field(out, 2, data.size);
    writeBinaryField(out, 3, data.body);
    // These bytes already hold their own field headers, so they go in as they are, and before the
    // stop, which ends the struct.
    out.writeRaw(data.unknownFields);
    out.writeFieldStop();
}

void writeResource(ThriftBinaryWriter &out, const edam::Resource &resource)
{
    writeStringField(out, 1, resource.guid);
    writeStringField(out, 2, resource.noteGuid);
    if (resource.data) {
        out.writeFieldBegin(Type::Struct, 3);
        writeData(out, *resource.data);
    }
    writeStringField(out, 4, resource.mime);
    writeBoolField(out, 8, resource.active);
    out.writeRaw(resource.unknownFields);
    out.writeFieldStop();
}

// Reads the fields of a struct with `field` (which reads or skips one field and answers whether
// it knew it); unknown ones are kept as encoded bytes when `unknown` is given.
void readStruct(ThriftBinaryReader &in, QByteArray *unknown, const std::function<bool(quint8 type, qint16 id)> &field)
{
    if (!in.enterStruct())
        return;
    quint8 type = 0;
    qint16 id = 0;
    for (;;) {
        // Taken before the header, so that the kept bytes are a complete field that writeRaw() can
        // put back.
        const qsizetype start = in.position();
        if (!in.readFieldBegin(&type, &id))
            break;
        // The callback must either consume the whole value or answer false with nothing read.
        // Otherwise skip() would start in the wrong place and the fields after it would be
        // misread.
        if (!field(type, id)) {
            in.skip(type);
            // Nothing is kept from a field that breaks off in the middle.
            if (unknown && in.ok())
                *unknown += in.bytesFrom(start);
        }
    }
    in.leaveStruct();
}

QStringList readStringList(ThriftBinaryReader &in)
{
    QStringList list;
    quint8 elementType = 0;
    qint32 size = 0;
    if (!in.readListBegin(&elementType, &size))
        return list;
    // The ok() test ends the loop once reading has failed, so a large size in a damaged reply does
    // not keep it running.
    for (qint32 i = 0; i < size && in.ok(); ++i) {
        // Elements of another type are skipped, so the result can be shorter than size.
        if (elementType == Type::String)
            list.append(in.readString());
        else
            in.skip(elementType);
    }
    in.leaveList();
    return list;
}

edam::Data readData(ThriftBinaryReader &in)
{
    edam::Data data;
    readStruct(in, &data.unknownFields, [&](quint8 type, qint16 id) {
        // The type is tested before anything is read. If field 2 came as I64, the && would stop
        // there, false would go back with the value unread, and readStruct() would skip and keep
        // it. With the right type the comma operator stores the value and yields true.
        switch (id) {
        case 1: return type == Type::String && (data.bodyHash = in.readBinary(), true);
        case 2: return type == Type::I32 && (data.size = in.readI32(), true);
        case 3: return type == Type::String && (data.body = in.readBinary(), true);
        default: return false;
        }
    });
    return data;
}

edam::Resource readResource(ThriftBinaryReader &in)
{
    edam::Resource resource;
    readStruct(in, &resource.unknownFields, [&](quint8 type, qint16 id) {
        switch (id) {
        case 1: return type == Type::String && (resource.guid = in.readString(), true);
        case 2: return type == Type::String && (resource.noteGuid = in.readString(), true);
        // The nested readStruct() collects its own unknown fields, so those of the data stay apart
        // from those of the resource.
        case 3: return type == Type::Struct && (resource.data = readData(in), true);
        case 4: return type == Type::String && (resource.mime = in.readString(), true);
        case 8: return type == Type::Bool && (resource.active = in.readBool(), true);
        default: return false;
        }
    });
    return resource;
}

edam::Notebook readNotebook(ThriftBinaryReader &in)
{
    edam::Notebook notebook;
    // Unknown fields are dropped, as notebooks are only read here and not sent back.
    readStruct(in, nullptr, [&](quint8 type, qint16 id) {
        switch (id) {
        case 1: return type == Type::String && (notebook.guid = in.readString(), true);
        case 2: return type == Type::String && (notebook.name = in.readString(), true);
        case 6: return type == Type::Bool && (notebook.defaultNotebook = in.readBool(), true);
        default: return false;
        }
    });
    return notebook;
}

edam::Error readException(ThriftBinaryReader &in, qint16 id)
{
    edam::Error error;
    // The id is the result field the exception came in; readReply() lets only 1 to 3 through, so
    // the last branch means 3.
    error.kind = id == 1 ? edam::Error::Kind::User : id == 2 ? edam::Error::Kind::System : edam::Error::Kind::NotFound;
    readStruct(in, nullptr, [&](quint8 type, qint16 field) {
        // The three exceptions number their fields differently. NotFound has two strings, which go
        // to parameter and message; the others start with an error code, and the string after it
        // is the parameter for User but the message for System.
        if (error.kind == edam::Error::Kind::NotFound) {
            if (field == 1 && type == Type::String)
                return (error.parameter = in.readString(), true);
            if (field == 2 && type == Type::String)
                return (error.message = in.readString(), true);
            return false;
        }
        if (field == 1 && type == Type::I32)
            return (error.errorCode = in.readI32(), true);
        if (field == 2 && type == Type::String) {
            (error.kind == edam::Error::Kind::User ? error.parameter : error.message) = in.readString();
            return true;
        }
        if (field == 3 && type == Type::I32 && error.kind == edam::Error::Kind::System)
            return (error.rateLimitDuration = in.readI32(), true);
        return false;
    });
    return error;
}

edam::Error protocolError(const QString &why)
{
    edam::Error error;
    error.kind = edam::Error::Kind::Protocol;
    error.message = why;
    return error;
}

// Reads a reply of `method`: its result field 0 through `success`, or one of the declared
// exceptions (fields 1 to 3), or the application exception of the message.
template <typename T>
EdamCodec::Result<T> readReply(const QByteArray &bytes, const QString &method, quint8 successType,
                               const std::function<T(ThriftBinaryReader &)> &success)
{
    ThriftBinaryReader in(bytes);
    QString name;
    quint8 messageType = 0;
    qint32 sequenceId = 0;
    if (!in.readMessageBegin(&name, &messageType, &sequenceId))
        return protocolError(in.error());
    // An application exception stands directly after the message header, with no result struct
    // around it, and is accepted whatever method name it carries.
    if (messageType == ThriftBinaryWriter::Exception) {
        edam::Error error;
        error.kind = edam::Error::Kind::Application;
        readStruct(in, nullptr, [&](quint8 type, qint16 id) {
            if (id == 1 && type == Type::String)
                return (error.message = in.readString(), true);
            if (id == 2 && type == Type::I32)
                return (error.errorCode = in.readI32(), true);
            return false;
        });
        return in.ok() ? error : protocolError(in.error());
    }
    // The sequence id is read but not compared; the method name is what ties a reply to its call.
    if (messageType != ThriftBinaryWriter::Reply || name != method)
        return protocolError(QStringLiteral("The answer is not the reply to %1.").arg(method));
    std::optional<T> value;
    std::optional<edam::Error> exception;
    // In a Thrift reply the result is itself a struct: field 0 holds the return value and the
    // declared exceptions have their own ids. A field 0 of another type is skipped and, without an
    // exception, ends in the missing result below.
    readStruct(in, nullptr, [&](quint8 type, qint16 id) {
        if (id == 0 && type == successType)
            return (value = success(in), true);
        if (id >= 1 && id <= 3 && type == Type::Struct)
            return (exception = readException(in, id), true);
        return false;
    });
    // Checked before anything is used, because value or exception may be half read when the bytes
    // end early.
    if (!in.ok())
        return protocolError(in.error());
    if (exception)
        return *exception;
    if (!value)
        return protocolError(QStringLiteral("The reply to %1 holds no result.").arg(method));
    return *value;
}

QByteArray call(const QString &method, const std::function<void(ThriftBinaryWriter &)> &arguments)
{
    ThriftBinaryWriter out;
    out.writeMessageBegin(method, ThriftBinaryWriter::Call, 0);
    arguments(out);
    // The arguments form a struct, which has no opening mark in the binary protocol, only this
    // stop at its end. The lambdas therefore write fields and no stop for the arguments
    // themselves.
    out.writeFieldStop();
    return out.bytes();
}

} // namespace

void EdamCodec::writeNote(ThriftBinaryWriter &out, const edam::Note &note)
{
    writeStringField(out, 1, note.guid);
    writeStringField(out, 2, note.title);
    writeStringField(out, 3, note.content);
    writeBinaryField(out, 4, note.contentHash);
    writeI32Field(out, 5, note.contentLength);
    writeI64Field(out, 6, note.created);
    writeI64Field(out, 7, note.updated);
    writeI64Field(out, 8, note.deleted);
    writeBoolField(out, 9, note.active);
    writeI32Field(out, 10, note.updateSequenceNum);
    writeStringField(out, 11, note.notebookGuid);
    writeStringListField(out, 12, note.tagGuids);
    // A set but empty list is sent with size 0; an unset one leaves field 13 out.
    if (note.resources) {
        out.writeFieldBegin(Type::List, 13);
        out.writeListBegin(Type::Struct, qint32(note.resources->size()));
        for (const edam::Resource &resource : *note.resources)
            writeResource(out, resource);
    }
    // readNote() has no case for field 14, so it comes back among these bytes. They need not be
    // sorted by id, since Thrift fields may stand in any order.
    out.writeRaw(note.unknownFields);
    writeStringListField(out, 15, note.tagNames);
    out.writeFieldStop();
}

edam::Note EdamCodec::readNote(ThriftBinaryReader &in)
{
    edam::Note note;
    readStruct(in, &note.unknownFields, [&](quint8 type, qint16 id) {
        switch (id) {
        case 1: return type == Type::String && (note.guid = in.readString(), true);
        case 2: return type == Type::String && (note.title = in.readString(), true);
        case 3: return type == Type::String && (note.content = in.readString(), true);
        case 4: return type == Type::String && (note.contentHash = in.readBinary(), true);
        case 5: return type == Type::I32 && (note.contentLength = in.readI32(), true);
        case 6: return type == Type::I64 && (note.created = in.readI64(), true);
        case 7: return type == Type::I64 && (note.updated = in.readI64(), true);
        case 8: return type == Type::I64 && (note.deleted = in.readI64(), true);
        case 9: return type == Type::Bool && (note.active = in.readBool(), true);
        case 10: return type == Type::I32 && (note.updateSequenceNum = in.readI32(), true);
        case 11: return type == Type::String && (note.notebookGuid = in.readString(), true);
        case 12: return type == Type::List && (note.tagGuids = readStringList(in), true);
        case 13: {
            if (type != Type::List)
                return false;
            QList<edam::Resource> resources;
            quint8 elementType = 0;
            qint32 size = 0;
            if (in.readListBegin(&elementType, &size)) {
                for (qint32 i = 0; i < size && in.ok(); ++i) {
                    if (elementType == Type::Struct)
                        resources.append(readResource(in));
                    else
                        in.skip(elementType);
                }
                in.leaveList();
            }
            // Assigned even when no element was read, so a list of size 0 leaves note.resources
            // empty rather than unset, and writeNote() sends it back as an empty list.
            note.resources = resources;
            return true;
        }
        case 15: return type == Type::List && (note.tagNames = readStringList(in), true);
        default: return false;
        }
    });
    return note;
}

QByteArray EdamCodec::listNotebooksCall(const QString &token)
{
    return call(QStringLiteral("listNotebooks"), [&](ThriftBinaryWriter &out) { writeStringField(out, 1, token); });
}

QByteArray EdamCodec::getNoteCall(const QString &token, const QString &guid, bool withContent, bool withResourcesData,
                                  bool withResourcesRecognition, bool withResourcesAlternateData)
{
    return call(QStringLiteral("getNote"), [&](ThriftBinaryWriter &out) {
        writeStringField(out, 1, token);
        writeStringField(out, 2, guid);
        // The plain bools become set optionals, so all four flags are sent, including those that
        // are false.
        writeBoolField(out, 3, withContent);
        writeBoolField(out, 4, withResourcesData);
        writeBoolField(out, 5, withResourcesRecognition);
        writeBoolField(out, 6, withResourcesAlternateData);
    });
}

QByteArray EdamCodec::getNoteTagNamesCall(const QString &token, const QString &guid)
{
    return call(QStringLiteral("getNoteTagNames"), [&](ThriftBinaryWriter &out) {
        writeStringField(out, 1, token);
        writeStringField(out, 2, guid);
    });
}

QByteArray EdamCodec::createNoteCall(const QString &token, const edam::Note &note)
{
    return call(QStringLiteral("createNote"), [&](ThriftBinaryWriter &out) {
        writeStringField(out, 1, token);
        out.writeFieldBegin(Type::Struct, 2);
        // writeNote() ends the note with its own stop; the one call() adds afterwards ends the
        // arguments.
        writeNote(out, note);
    });
}

QByteArray EdamCodec::updateNoteCall(const QString &token, const edam::Note &note)
{
    return call(QStringLiteral("updateNote"), [&](ThriftBinaryWriter &out) {
        writeStringField(out, 1, token);
        out.writeFieldBegin(Type::Struct, 2);
        writeNote(out, note);
    });
}

EdamCodec::Result<QList<edam::Notebook>> EdamCodec::listNotebooksReply(const QByteArray &bytes)
{
    // The result type is named because it cannot be deduced from a lambda through std::function.
    // The method name must match the one in listNotebooksCall(), or readReply() rejects the
    // answer.
    return readReply<QList<edam::Notebook>>(bytes, QStringLiteral("listNotebooks"), Type::List, [](ThriftBinaryReader &in) {
        QList<edam::Notebook> notebooks;
        quint8 elementType = 0;
        qint32 size = 0;
        if (!in.readListBegin(&elementType, &size))
            return notebooks;
        for (qint32 i = 0; i < size && in.ok(); ++i) {
            if (elementType == Type::Struct)
                notebooks.append(readNotebook(in));
            else
                in.skip(elementType);
        }
        in.leaveList();
        return notebooks;
    });
}

EdamCodec::Result<edam::Note> EdamCodec::noteReply(const QByteArray &bytes, const QString &method)
{
    // The caller passes the name of the method it called, so one reader serves different calls
    // that answer with a note; with another name a good answer counts as a protocol error.
    return readReply<edam::Note>(bytes, method, Type::Struct, [](ThriftBinaryReader &in) { return readNote(in); });
}

EdamCodec::Result<QStringList> EdamCodec::stringListReply(const QByteArray &bytes, const QString &method)
{
    return readReply<QStringList>(bytes, method, Type::List, [](ThriftBinaryReader &in) { return readStringList(in); });
}

// ---------------------------------------------------------------------------------------------
// Error texts

namespace edam {

QString Error::errorCodeName(qint32 code)
{
    // The position gives the code, counted from 1: code 1 is names[0], "UNKNOWN", and code 19 is
    // names[18], "RATE_LIMIT_REACHED". Inserting a name in the middle would shift the ones after
    // it. A code such as 0 or 20 is shown as a number.
    static const char *const names[] = {"UNKNOWN", "BAD_DATA_FORMAT", "PERMISSION_DENIED", "INTERNAL_ERROR",
                                        "DATA_REQUIRED", "LIMIT_REACHED", "QUOTA_REACHED", "INVALID_AUTH",
                                        "AUTH_EXPIRED", "DATA_CONFLICT", "ENML_VALIDATION", "SHARD_UNAVAILABLE",
                                        "LEN_TOO_SHORT", "LEN_TOO_LONG", "TOO_FEW", "TOO_MANY",
                                        "UNSUPPORTED_OPERATION", "TAKEN_DOWN", "RATE_LIMIT_REACHED"};
    if (code >= 1 && code <= qint32(std::size(names)))
        return QString::fromLatin1(names[code - 1]);
    return QString::number(code);
}

namespace {

// The field a parameter names, in words.
QString parameterInWords(const QString &parameter)
{
    if (parameter == QLatin1String("Note.title"))
        return localizedString("The title");
    if (parameter == QLatin1String("Tag.name") || parameter == QLatin1String("Note.tagNames"))
        return localizedString("A tag");
    if (parameter == QLatin1String("Note.content"))
        return localizedString("The note's text");
    // Matched by prefix, so "Resource.mime" and "Data.body" both become an attachment.
    if (parameter.startsWith(QLatin1String("Resource")) || parameter.startsWith(QLatin1String("Data")))
        return localizedString("An attachment");
    if (parameter.isEmpty())
        return localizedString("A field of the note");
    // A name without a wording here is shown as the service sent it.
    return parameter;
}

QString limitInWords(const QString &parameter)
{
    // Each limit starts with a space because it is set directly behind the sentence: "The title is
    // too long (at most 255 characters, no line breaks)." For other fields the empty result leaves
    // "The note's text is too long." with no gap.
    if (parameter == QLatin1String("Note.title"))
        return localizedString(" (at most 255 characters, no line breaks)");
    if (parameter == QLatin1String("Tag.name") || parameter == QLatin1String("Note.tagNames"))
        return localizedString(" (at most 100 characters, no commas)");
    return {};
}

} // namespace

QString Error::description() const
{
    switch (kind) {
    case Kind::User: {
        const QString name = errorCodeName(errorCode);
        QString text;
        switch (errorCode) {
        case INVALID_AUTH:
        case AUTH_EXPIRED:
            text = localizedString("The sign-in to the note service is no longer valid. Please sign in again under "
                                   "Preferences > Publishing.");
            break;
        case LEN_TOO_LONG:
            text = localizedString("%1 is too long%2.").arg(parameterInWords(parameter), limitInWords(parameter));
            break;
        case LEN_TOO_SHORT:
            text = localizedString("%1 is too short or empty.").arg(parameterInWords(parameter));
            break;
        case BAD_DATA_FORMAT:
            text = localizedString("%1 is not in a form the service accepts%2.")
                       .arg(parameterInWords(parameter), limitInWords(parameter));
            break;
        case ENML_VALIDATION:
            text = localizedString("The service refused the note's text as invalid.");
            break;
        case QUOTA_REACHED:
            text = localizedString("The account's upload quota for this month is used up.");
            break;
        case LIMIT_REACHED:
            text = localizedString("The account reached a limit of the service.");
            break;
        case PERMISSION_DENIED:
            text = localizedString("The account may not change this note or notebook.");
            break;
        case DATA_REQUIRED:
            text = localizedString("%1 is missing.").arg(parameterInWords(parameter));
            break;
        default:
            text = localizedString("The service refused the request.");
        }
        // The sentence is followed by the code's name and, if there is one, the raw parameter, as
        // in "An attachment is missing. (DATA_REQUIRED, Resource.data)". The values go in with one
        // arg() call, so a percent sign in the parameter is not taken for a marker.
        return parameter.isEmpty() ? QStringLiteral("%1 (%2)").arg(text, name)
                                   : QStringLiteral("%1 (%2, %3)").arg(text, name, parameter);
    }
    case Kind::System:
        // A duration of 0 or more counts as a rate limit even under another error code. With the
        // rate limit code and a negative duration, qMax() makes the text say 0 seconds.
        if (errorCode == RATE_LIMIT_REACHED || rateLimitDuration >= 0)
            return localizedString("The service is busy; please try again in %1 seconds. (%2)")
                .arg(qMax(rateLimitDuration, 0))
                .arg(errorCodeName(errorCode));
        return message.isEmpty() ? localizedString("The service failed (%1).").arg(errorCodeName(errorCode))
                                 : localizedString("The service failed: %1 (%2)").arg(message, errorCodeName(errorCode));
    case Kind::NotFound:
        // An empty parameter would leave two spaces in a row; simplified() folds them into one.
        return localizedString("The service does not know %1 %2.").arg(parameter, message).simplified();
    case Kind::Application:
        return localizedString("The service could not run the request: %1").arg(message);
    case Kind::Protocol:
        return localizedString("The service's answer could not be read: %1").arg(message);
    case Kind::Transport:
        // A transport error shows its message unchanged, through the return after the switch.
        break;
    }
    return message;
}

} // namespace edam
