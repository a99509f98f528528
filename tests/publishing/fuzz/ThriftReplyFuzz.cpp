// Fuzz target for the note store's reply reading (Thrift binary protocol): any bytes are read as
// the reply of each call; a reply must decode or fail, never read outside its bytes, recurse
// without bound or crash.
//
// Built two ways: as a libFuzzer target (clang, -DVELTO_LIBFUZZER, see CMakeLists.txt), and as a
// self-driving program under AddressSanitizer and UndefinedBehaviorSanitizer that mutates seed
// replies with a fixed random seed (CTest label sanitize).
#include "publishing/evernote/EdamCodec.h"
#include "publishing/evernote/ThriftBinaryWriter.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)EdamCodec::listNotebooksReply(bytes);
    (void)EdamCodec::noteReply(bytes, QStringLiteral("getNote"));
    (void)EdamCodec::noteReply(bytes, QStringLiteral("createNote"));
    (void)EdamCodec::stringListReply(bytes, QStringLiteral("getNoteTagNames"));
    return 0;
}

#ifndef VELTO_LIBFUZZER
namespace {

QByteArray noteReplySeed()
{
    ThriftBinaryWriter out;
    out.writeMessageBegin(QStringLiteral("getNote"), ThriftBinaryWriter::Reply, 0);
    out.writeFieldBegin(ThriftBinaryWriter::Struct, 0);
    edam::Note note;
    note.guid = QStringLiteral("g");
    note.title = QStringLiteral("title");
    note.content = QStringLiteral("<en-note/>");
    note.tagNames = QStringList{QStringLiteral("a")};
    edam::Resource resource;
    resource.data = edam::Data{QByteArray(16, 'h'), 3, QByteArray("abc"), {}};
    resource.mime = QStringLiteral("image/png");
    note.resources = QList<edam::Resource>{resource};
    EdamCodec::writeNote(out, note);
    out.writeFieldStop();
    return out.bytes();
}

QByteArray listReplySeed()
{
    ThriftBinaryWriter out;
    out.writeMessageBegin(QStringLiteral("listNotebooks"), ThriftBinaryWriter::Reply, 0);
    out.writeFieldBegin(ThriftBinaryWriter::List, 0);
    out.writeListBegin(ThriftBinaryWriter::Struct, 2);
    for (const char *name : {"one", "two"}) {
        out.writeFieldBegin(ThriftBinaryWriter::String, 2);
        out.writeString(QString::fromLatin1(name));
        out.writeFieldBegin(ThriftBinaryWriter::Map, 9); // an unknown field with a map
        out.writeByte(ThriftBinaryWriter::String);
        out.writeByte(ThriftBinaryWriter::I32);
        out.writeI32(1);
        out.writeString(QStringLiteral("k"));
        out.writeI32(7);
        out.writeFieldStop();
    }
    out.writeFieldStop();
    return out.bytes();
}

QByteArray exceptionSeed()
{
    ThriftBinaryWriter out;
    out.writeMessageBegin(QStringLiteral("createNote"), ThriftBinaryWriter::Reply, 0);
    out.writeFieldBegin(ThriftBinaryWriter::Struct, 1);
    out.writeFieldBegin(ThriftBinaryWriter::I32, 1);
    out.writeI32(14);
    out.writeFieldBegin(ThriftBinaryWriter::String, 2);
    out.writeString(QStringLiteral("Note.title"));
    out.writeFieldStop();
    out.writeFieldStop();
    return out.bytes();
}

} // namespace

int main(int argc, char **argv)
{
    const long rounds = argc > 1 ? std::atol(argv[1]) : 100000;
    std::mt19937 random(20240101);
    const QByteArray seeds[] = {noteReplySeed(), listReplySeed(), exceptionSeed()};
    for (long round = 0; round < rounds; ++round) {
        QByteArray bytes = seeds[round % 3];
        const int mutations = 1 + int(random() % 8);
        for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 5) {
            case 0: bytes[at] = char(random()); break;                          // a byte changed
            case 1: bytes.truncate(at); break;                                  // cut short
            case 2: bytes.insert(at, char(random() % 16)); break;               // a type-like byte added
            case 3: bytes.insert(at, bytes.mid(at, qsizetype(random() % 32))); break; // a run repeated
            default: bytes[at] = char(0x7f); break;                             // a length byte made large
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("thrift reply fuzz: %ld rounds\n", rounds);
    return 0;
}
#endif
