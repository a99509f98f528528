/*
 * Tests the Thrift encoding and decoding of note store calls against a second implementation,
 * Python's Thrift, and then over a real connection. The codec tests describe the same call or
 * reply twice, once as edam structs and once as JSON that python() turns into reference bytes.
 * Hand-built byte strings cover the malformed replies that a proper encoder would not write. The
 * loopback tests start an EvernotePeer, give it its state through setup(), make calls and read
 * back what it stored through notes().
 */
#include "common/TestSupport.h"
#include "platform/Digest.h"
#include "publishing/EvernotePeerSupport.h"
#include "publishing/evernote/EdamCodec.h"
#include "publishing/evernote/EvernoteNoteStore.h"
#include "publishing/evernote/ThriftBinaryReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using velto::test::EvernotePeer;

namespace {

// Comparing hex text instead of raw bytes makes a failed expectation readable, and the JSON
// requests carry their binary fields in the same form.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Must describe the same note as sampleNoteJson(), field by field, since the encoding test
// compares the bytes made from the two. A change to one needs the same change in the other.
edam::Note sampleNote()
{
    edam::Note note;
    note.title = QStringLiteral("Grüße – 日本 😀");
    note.content = QStringLiteral("<?xml version=\"1.0\"?><en-note>x</en-note>");
    // A field that is set to 0 still takes up bytes in Thrift, unlike one that is left out, so
    // these zeros appear in the JSON as well.
    note.created = 0;
    note.updated = 0;
    note.deleted = 0;
    note.active = true;
    note.updateSequenceNum = 0;
    note.notebookGuid = QStringLiteral("nb-1");
    edam::Resource image;
    // The 9 is the byte length of "png bytes", and the hash is the MD5 of those same bytes.
    image.data = edam::Data{velto::platform::Digest::md5("png bytes"), 9, QByteArray("png bytes"), {}};
    image.mime = QStringLiteral("image/png");
    edam::Resource kept;
    kept.guid = QStringLiteral("r-1");
    // A resource known only by hash and size. The body is left unset rather than empty, which on
    // the wire means no body field at all.
    kept.data = edam::Data{QByteArray(16, '\x01'), 1024, std::nullopt, {}};
    note.resources = QList<edam::Resource>{image, kept};
    note.tagNames = QStringList{QStringLiteral("a"), QStringLiteral("b c")};
    return note;
}

// The JSON twin of sampleNote(). Hashes and bodies are hex strings here, and keys are absent where
// the struct leaves a field unset: the first resource has no guid, the second no body.
QJsonObject sampleNoteJson()
{
    return {{"title", QStringLiteral("Grüße – 日本 😀")},
            {"content", "<?xml version=\"1.0\"?><en-note>x</en-note>"},
            {"created", 0},
            {"updated", 0},
            {"deleted", 0},
            {"active", true},
            {"updateSequenceNum", 0},
            {"notebookGuid", "nb-1"},
            {"resources", QJsonArray{QJsonObject{{"data", QJsonObject{{"bodyHash", hex(velto::platform::Digest::md5("png bytes"))},
                                                                      {"size", 9},
                                                                      {"body", hex("png bytes")}}},
                                                 {"mime", "image/png"}},
                                     QJsonObject{{"guid", "r-1"},
                                                 {"data", QJsonObject{{"bodyHash", hex(QByteArray(16, '\x01'))}, {"size", 1024}}}}}},
            {"tagNames", QJsonArray{"a", "b c"}}};
}

// A failure to get the bytes is recorded with its error text, but the test goes on with an empty
// array. The caller's own comparison or its check of the result type then fails too.
QByteArray python(const QJsonObject &request)
{
    QString error;
    const auto bytes = EvernotePeer::pythonBytes(request, &error);
    EXPECT_TRUE(bytes) << error.toStdString();
    return bytes.value_or(QByteArray());
}

} // namespace

TEST(EvernoteCodec, EveryCallEncodesAsPythonThriftDoes)
{
    edam::Note update = sampleNote();
    update.guid = QStringLiteral("note-1");
    // A list that is set but empty is different from an unset one: it is written as a field with a
    // count of zero. The JSON therefore needs the empty array as well.
    update.tagGuids = QStringList();
    QJsonObject updateJson = sampleNoteJson();
    updateJson.insert("guid", "note-1");
    updateJson.insert("tagGuids", QJsonArray());
    // The ö makes this 14 characters but 15 bytes in UTF-8, so a length prefix that counted
    // characters would not match Python's.
    const QString token = QStringLiteral("S=s1:U=1:E=tök");
    // Each row holds one call encoded by EdamCodec and the request from which Python encodes the
    // same call. The second getNote row passes true, true, false, true, so a third flag written in
    // the wrong place changes the bytes.
    const struct {
        const char *name;
        QByteArray ours;
        QJsonObject request;
    } cases[] = {
        {"listNotebooks", EdamCodec::listNotebooksCall(token), {{"call", "listNotebooks"}, {"args", QJsonObject{{"token", token}}}}},
        {"getNote", EdamCodec::getNoteCall(token, QStringLiteral("g-1"), false, false, false, false),
         {{"call", "getNote"},
          {"args", QJsonObject{{"token", token}, {"guid", "g-1"}, {"withContent", false}, {"withResourcesData", false},
                               {"withResourcesRecognition", false}, {"withResourcesAlternateData", false}}}}},
        {"getNote with data", EdamCodec::getNoteCall(token, QStringLiteral("g-1"), true, true, false, true),
         {{"call", "getNote"},
          {"args", QJsonObject{{"token", token}, {"guid", "g-1"}, {"withContent", true}, {"withResourcesData", true},
                               {"withResourcesRecognition", false}, {"withResourcesAlternateData", true}}}}},
        {"getNoteTagNames", EdamCodec::getNoteTagNamesCall(token, QStringLiteral("g-2")),
         {{"call", "getNoteTagNames"}, {"args", QJsonObject{{"token", token}, {"guid", "g-2"}}}}},
        {"createNote", EdamCodec::createNoteCall(token, sampleNote()),
         {{"call", "createNote"}, {"args", QJsonObject{{"token", token}, {"note", sampleNoteJson()}}}}},
        {"updateNote", EdamCodec::updateNoteCall(token, update),
         {{"call", "updateNote"}, {"args", QJsonObject{{"token", token}, {"note", updateJson}}}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hex(c.ours), hex(python(c.request))) << c.name;
}

TEST(EvernoteCodec, RepliesFromPythonThriftDecode)
{
    const auto notebooks = EdamCodec::listNotebooksReply(python(
        {{"reply", "listNotebooks"},
         {"success", QJsonArray{QJsonObject{{"guid", "n1"}, {"name", "Zeta"}, {"stack", "S"}, {"serviceCreated", 5}},
                                QJsonObject{{"guid", "n2"}, {"name", "Alpha"}, {"defaultNotebook", true}}}}}));
    // The result is either the value or an edam::Error. std::get throws on the wrong alternative,
    // so the type is asserted before the value is taken out.
    ASSERT_TRUE(std::holds_alternative<QList<edam::Notebook>>(notebooks));
    const auto &list = std::get<QList<edam::Notebook>>(notebooks);
    ASSERT_EQ(list.size(), 2);
    // Zeta comes before Alpha here, which shows that the decoder keeps the order of the reply and
    // does not sort by name.
    EXPECT_EQ(list.at(0).name.value_or(QString()), QStringLiteral("Zeta"));
    EXPECT_EQ(list.at(1).guid.value_or(QString()), QStringLiteral("n2"));
    EXPECT_TRUE(list.at(1).defaultNotebook.value_or(false));

    // A note with fields this code does not model (its attributes) is written back unchanged.
    QJsonObject stored = sampleNoteJson();
    stored.insert("guid", "note-9");
    stored.insert("sourceApplication", "peer");
    // The method name is passed along because a reply names the call it answers, and the decoder
    // refuses one that answers another call.
    const auto note = EdamCodec::noteReply(python({{"reply", "getNote"}, {"success", stored}}), QStringLiteral("getNote"));
    ASSERT_TRUE(std::holds_alternative<edam::Note>(note));
    const edam::Note &read = std::get<edam::Note>(note);
    EXPECT_EQ(read.title, sampleNote().title);
    ASSERT_TRUE(read.resources);
    EXPECT_EQ(read.resources->at(1).data->size.value_or(0), 1024);
    // A body that was not sent has to stay unset after decoding. Were it turned into an empty one,
    // the update below would write a field that Python's bytes do not have.
    EXPECT_FALSE(read.resources->at(1).data->body);
    EXPECT_FALSE(read.unknownFields.isEmpty());
    // Equal bytes prove more than survival: the unknown fields must also be written at the same
    // place among the known ones as Python writes them.
    EXPECT_EQ(hex(EdamCodec::updateNoteCall(QStringLiteral("t"), read)),
              hex(python({{"call", "updateNote"}, {"args", QJsonObject{{"token", "t"}, {"note", stored}}}})));

    // ÿ takes two bytes in UTF-8, so decoding the tag as Latin-1 would give two characters and
    // fail the comparison.
    const auto tags = EdamCodec::stringListReply(python({{"reply", "getNoteTagNames"}, {"success", QJsonArray{"x", "ÿ"}}}),
                                                 QStringLiteral("getNoteTagNames"));
    ASSERT_TRUE(std::holds_alternative<QStringList>(tags));
    EXPECT_EQ(std::get<QStringList>(tags), (QStringList{QStringLiteral("x"), QStringLiteral("ÿ")}));
}

TEST(EvernoteCodec, DeclaredExceptionsBecomeReadableTexts)
{
    // The error code alone does not decide the text. Code 14 on Note.title must mention the limit
    // of 255, and code 2 on Tag.name the limit of 100, while the last word of several rows is the
    // symbolic name of the code.
    const struct {
        QJsonObject reply;
        edam::Error::Kind kind;
        QStringList words;
    } cases[] = {
        {{{"reply", "createNote"}, {"userException", QJsonObject{{"errorCode", 14}, {"parameter", "Note.title"}}}},
         edam::Error::Kind::User, {"title", "too long", "255", "LEN_TOO_LONG"}},
        {{{"reply", "createNote"}, {"userException", QJsonObject{{"errorCode", 2}, {"parameter", "Tag.name"}}}},
         edam::Error::Kind::User, {"tag", "100", "BAD_DATA_FORMAT"}},
        {{{"reply", "createNote"}, {"userException", QJsonObject{{"errorCode", 9}, {"parameter", "authenticationToken"}}}},
         edam::Error::Kind::User, {"sign in again", "Preferences > Publishing", "AUTH_EXPIRED"}},
        {{{"reply", "updateNote"}, {"userException", QJsonObject{{"errorCode", 7}}}}, edam::Error::Kind::User,
         {"quota", "QUOTA_REACHED"}},
        {{{"reply", "createNote"}, {"systemException", QJsonObject{{"errorCode", 19}, {"rateLimitDuration", 42}}}},
         edam::Error::Kind::System, {"42 seconds", "RATE_LIMIT_REACHED"}},
        {{{"reply", "getNote"}, {"notFoundException", QJsonObject{{"identifier", "Note.guid"}, {"key", "g-7"}}}},
         edam::Error::Kind::NotFound, {"Note.guid", "g-7"}},
    };
    for (const auto &c : cases) {
        // The row's "reply" entry serves twice, as the method Python answers and as the method the
        // decoder expects, so the two cannot disagree. One decoder fits the rows because
        // createNote, updateNote and getNote all return a note.
        const auto result = EdamCodec::noteReply(python(c.reply), c.reply.value("reply").toString());
        ASSERT_TRUE(std::holds_alternative<edam::Error>(result));
        const edam::Error &error = std::get<edam::Error>(result);
        EXPECT_EQ(error.kind, c.kind);
        for (const QString &word : c.words)
            EXPECT_TRUE(error.description().contains(word, Qt::CaseInsensitive))
                << error.description().toStdString() << " lacks " << word.toStdString();
    }
}

TEST(EvernoteCodec, BrokenRepliesFailWithoutCrashing)
{
    QJsonObject stored = sampleNoteJson();
    stored.insert("sourceApplication", "peer");
    const QByteArray good = python({{"reply", "createNote"}, {"success", stored}});
    // The intact reply has to decode first. Otherwise the loop below could pass for a reply that
    // was unusable from the start, or not run at all for an empty one.
    ASSERT_TRUE(std::holds_alternative<edam::Note>(EdamCodec::noteReply(good, QStringLiteral("createNote"))));
    // Every truncation of a good reply is an error.
    for (qsizetype size = 0; size < good.size(); ++size) {
        // Sizes run from 0 up to one byte short of the full reply, so even losing only the final
        // stop byte of the result struct has to be noticed.
        const auto result = EdamCodec::noteReply(good.left(size), QStringLiteral("createNote"));
        ASSERT_TRUE(std::holds_alternative<edam::Error>(result)) << size;
        EXPECT_EQ(std::get<edam::Error>(result).kind, edam::Error::Kind::Protocol);
    }

    // A valid message start shared by most cases below. With it in front, the decoder gets past
    // the header and meets the damage in the fields.
    ThriftBinaryWriter header;
    header.writeMessageBegin(QStringLiteral("listNotebooks"), ThriftBinaryWriter::Reply, 0);
    const auto reply = [&](const QByteArray &fields) { return header.bytes() + fields; };
    ThriftBinaryWriter lengthPastEnd; // a string of 2^31-1 bytes in a reply of a few
    // Field 0 of a Thrift reply holds the return value; declared exceptions use higher ids.
    lengthPastEnd.writeFieldBegin(ThriftBinaryWriter::List, 0);
    lengthPastEnd.writeListBegin(ThriftBinaryWriter::String, 1);
    lengthPastEnd.writeI32(0x7fffffff);
    ThriftBinaryWriter hugeList; // a list claiming a billion notebooks
    hugeList.writeFieldBegin(ThriftBinaryWriter::List, 0);
    // No element follows the count, so the expected error is that the data ends too early.
    hugeList.writeListBegin(ThriftBinaryWriter::Struct, 1000000000);
    ThriftBinaryWriter wrongType; // the result as a number
    // This reply is complete and well-formed. Only the type of field 0 is wrong, so the expected
    // outcome is a reply without a result and not a parsing error.
    wrongType.writeFieldBegin(ThriftBinaryWriter::I32, 0);
    wrongType.writeI32(7);
    wrongType.writeFieldStop();
    ThriftBinaryWriter unknownType;
    // The size of a value follows from its type, so a decoder cannot skip a field whose type it
    // does not know.
    unknownType.writeFieldBegin(ThriftBinaryWriter::Type(99), 0);
    ThriftBinaryWriter negative;
    // Field 5 is not part of the result, so the negative length has to be caught while an unknown
    // field is being skipped.
    negative.writeFieldBegin(ThriftBinaryWriter::String, 5);
    negative.writeI32(-4);
    ThriftBinaryWriter deep; // 10,000 nested structs in an unknown field
    deep.writeFieldBegin(ThriftBinaryWriter::Struct, 9);
    for (int i = 0; i < 10000; ++i)
        deep.writeFieldBegin(ThriftBinaryWriter::Struct, 1);
    // The field above opens one struct and the loop 10,000 more, which makes 10,001 stops. The
    // extra stop after this loop closes the result struct, so depth is the only thing wrong with
    // these bytes.
    for (int i = 0; i < 10001; ++i)
        deep.writeFieldStop();
    deep.writeFieldStop();
    ThriftBinaryWriter deepLists;
    deepLists.writeFieldBegin(ThriftBinaryWriter::List, 9);
    for (int i = 0; i < 10000; ++i)
        deepLists.writeListBegin(ThriftBinaryWriter::List, 1);
    // Lists have no stop byte, so the chain of 10,000 headers simply ends in an empty one. The
    // closing field stop is left out, yet the error expected is the nesting limit, not the end of
    // the data.
    deepLists.writeListBegin(ThriftBinaryWriter::I32, 0);
    ThriftBinaryWriter nonStrict;
    // The older Thrift layout starts with the name, so the first four bytes are its length, 13,
    // where the strict layout has a version word with the top bit set.
    nonStrict.writeString(QStringLiteral("listNotebooks"));
    nonStrict.writeByte(ThriftBinaryWriter::Reply);
    nonStrict.writeI32(0);
    nonStrict.writeFieldStop();
    ThriftBinaryWriter otherMethod;
    // Well-formed but for a different method. The error must speak of the wrong reply, although
    // the result is absent as well.
    otherMethod.writeMessageBegin(QStringLiteral("getNote"), ThriftBinaryWriter::Reply, 0);
    otherMethod.writeFieldStop();
    const struct {
        const char *name;
        QByteArray bytes;
        // A fragment of the expected message. As each row must fail with the kind Protocol, the
        // text is what shows that the intended check caught it.
        const char *words;
    } cases[] = {
        {"length past the end", reply(lengthPastEnd.bytes()), "ends before"},
        {"huge list", reply(hugeList.bytes()), "ends before"},
        {"wrong field type", reply(wrongType.bytes()), "no result"},
        {"unknown type", reply(unknownType.bytes()), "unknown type"},
        {"negative length", reply(negative.bytes()), "negative"},
        {"deep structs", reply(deep.bytes()), "nests deeper"},
        {"deep lists", reply(deepLists.bytes()), "nests deeper"},
        {"non-strict header", nonStrict.bytes(), "not a Thrift"},
        {"reply to another call", otherMethod.bytes(), "not the reply"},
        {"empty", QByteArray(), "ends before"},
    };
    for (const auto &c : cases) {
        const auto result = EdamCodec::listNotebooksReply(c.bytes);
        ASSERT_TRUE(std::holds_alternative<edam::Error>(result)) << c.name;
        const edam::Error &error = std::get<edam::Error>(result);
        EXPECT_EQ(error.kind, edam::Error::Kind::Protocol) << c.name;
        EXPECT_TRUE(error.message.contains(QLatin1String(c.words), Qt::CaseInsensitive))
            << c.name << ": " << error.message.toStdString();
    }
}

TEST(EvernoteNoteStoreLoopback, CallsReachAThriftNoteStoreAndItsRefusalsComeBack)
{
    EvernotePeer peer;
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    ASSERT_TRUE(peer.setup({{"notebooks", QJsonArray{QJsonObject{{"guid", "nb-1"}, {"name", "Work"}}}}}));
    EvernoteNoteStore store(peer.noteStoreUrl(), EvernotePeer::kToken);

    // The answer arrives later through the callback. An empty optional means no answer yet, which
    // keeps waiting apart from an answer that is an error.
    std::optional<EdamCodec::Result<QList<edam::Notebook>>> listed;
    store.listNotebooks([&](const auto &result) { listed = result; });
    ASSERT_TRUE(velto::test::waitFor([&] { return listed.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<QList<edam::Notebook>>(*listed));
    // value(0) returns a default notebook if the list is empty, so the comparison fails without an
    // out-of-range access.
    EXPECT_EQ(std::get<QList<edam::Notebook>>(*listed).value(0).name.value_or(QString()), QStringLiteral("Work"));

    // Create, read back, update keeping the resource without its body.
    edam::Note note;
    note.title = QStringLiteral("T");
    const QByteArray png("\x89PNG data");
    const QByteArray hash = velto::platform::Digest::md5(png);
    // The hash ties the tag to the resource attached below. The tag carries the MD5 as hex text,
    // while the resource carries the same 16 bytes raw.
    note.content = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
                                  "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note><en-media type=\"image/png\" hash=\"%1\"/></en-note>")
                       .arg(QString::fromLatin1(hash.toHex()));
    edam::Resource resource;
    resource.data = edam::Data{hash, qint32(png.size()), png, {}};
    resource.mime = QStringLiteral("image/png");
    note.resources = QList<edam::Resource>{resource};
    note.tagNames = QStringList{QStringLiteral("x")};
    std::optional<EdamCodec::Result<edam::Note>> created;
    store.createNote(note, [&](const auto &result) { created = result; });
    ASSERT_TRUE(velto::test::waitFor([&] { return created.has_value(); }));
    // The streamed text is evaluated only when the assertion fails, so std::get<edam::Error> is
    // reached only when the result does hold an error.
    ASSERT_TRUE(std::holds_alternative<edam::Note>(*created)) << std::get<edam::Error>(*created).description().toStdString();
    const QString guid = std::get<edam::Note>(*created).guid.value_or(QString());
    ASSERT_FALSE(guid.isEmpty());

    std::optional<EdamCodec::Result<edam::Note>> fetched;
    // With all four flags false, the reply brings the resource without its body, which is the
    // state the update below starts from.
    store.getNote(guid, false, false, false, false, [&](const auto &result) { fetched = result; });
    ASSERT_TRUE(velto::test::waitFor([&] { return fetched.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<edam::Note>(*fetched));
    edam::Note again = std::get<edam::Note>(*fetched);
    ASSERT_EQ(again.resources.value_or(QList<edam::Resource>()).size(), 1);
    EXPECT_FALSE(again.resources->at(0).data->body);
    // The fetch did not ask for the content, so it is put back before the update, as are the tag
    // names. The resource goes out as it was fetched, with no body.
    again.content = note.content;
    again.tagNames = note.tagNames;
    std::optional<EdamCodec::Result<edam::Note>> updated;
    store.updateNote(again, [&](const auto &result) { updated = result; });
    ASSERT_TRUE(velto::test::waitFor([&] { return updated.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<edam::Note>(*updated)) << std::get<edam::Error>(*updated).description().toStdString();
    const QJsonObject kept = peer.notes().value(guid).toObject();
    EXPECT_EQ(kept.value("sourceApplication").toString(), QStringLiteral("peer")); // attributes survived
    // This test sets no file name, so the value comes from the peer's side and reached the update
    // through the fetched note.
    EXPECT_EQ(kept.value("resources").toArray().at(0).toObject().value("fileName").toString(), QStringLiteral("stored"));

    std::optional<EdamCodec::Result<QStringList>> tags;
    store.getNoteTagNames(guid, [&](const auto &result) { tags = result; });
    ASSERT_TRUE(velto::test::waitFor([&] { return tags.has_value(); }));
    EXPECT_EQ(std::get<QStringList>(*tags), QStringList{QStringLiteral("x")});

    // Refusals: a wrong token, a dropped connection, an application exception.
    const struct {
        QJsonObject fail;
        QString token;
        edam::Error::Kind kind;
    } refusals[] = {
        {{}, QStringLiteral("wrong"), edam::Error::Kind::User},
        {{{"method", "listNotebooks"}, {"drop", true}}, EvernotePeer::kToken, edam::Error::Kind::Transport},
        {{{"method", "listNotebooks"}, {"application", true}}, EvernotePeer::kToken, edam::Error::Kind::Application},
    };
    for (const auto &refusal : refusals) {
        // The failure setting stays in the peer between calls, so each row writes its own. An
        // empty object is sent as null, which leaves the wrong token as the only cause of the
        // first refusal.
        ASSERT_TRUE(peer.setup({{"fail", refusal.fail.isEmpty() ? QJsonValue() : QJsonValue(refusal.fail)}}));
        EvernoteNoteStore other(peer.noteStoreUrl(), refusal.token);
        std::optional<EdamCodec::Result<QList<edam::Notebook>>> failed;
        other.listNotebooks([&](const auto &result) { failed = result; });
        ASSERT_TRUE(velto::test::waitFor([&] { return failed.has_value(); }));
        ASSERT_TRUE(std::holds_alternative<edam::Error>(*failed));
        EXPECT_EQ(std::get<edam::Error>(*failed).kind, refusal.kind) << std::get<edam::Error>(*failed).description().toStdString();
    }
}

TEST(EvernoteNoteStoreLoopback, TheServicesOwnSdkTalksToTheSamePeer)
{
    const QString sdk = velto::test::fixturePath(QStringLiteral("../npm/node_modules/evernote/package.json"));
    // The SDK and Node are optional, so a machine without them skips this test instead of failing
    // it.
    if (!QFileInfo::exists(sdk) || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        GTEST_SKIP() << "the npm evernote SDK (tests/npm) or node is not installed";
    EvernotePeer peer(true);
    ASSERT_TRUE(peer.isRunning()) << peer.startError().toStdString();
    ASSERT_TRUE(peer.setup({{"notebooks", QJsonArray{QJsonObject{{"guid", "nb-1"}, {"name", "Work"}}}}}));
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Node reads this variable once, when the process starts, so it has to be in place before
    // start(). It makes Node accept the peer's certificate; the copied system environment keeps
    // the rest, such as PATH.
    environment.insert(QStringLiteral("NODE_EXTRA_CA_CERTS"), peer.certificateFile());
    node.setProcessEnvironment(environment);
    node.start(QStringLiteral("node"), {velto::test::fixturePath(QStringLiteral("publishing/evernote/sdk_client.js")),
                                        peer.noteStoreUrl().toString(), EvernotePeer::kToken});
    // Blocks for up to 60 seconds without running this thread's event loop.
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    // Output that is not valid JSON becomes an empty object, and the comparisons below then fail.
    const QJsonObject answer = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    EXPECT_EQ(answer.value("notebooks").toArray(), QJsonArray{"Work"});
    // The guid the script printed is looked up in the peer's own store, so the note is checked as
    // it was received and not as the SDK reported it.
    const QJsonObject stored = peer.notes().value(answer.value("guid").toString()).toObject();
    EXPECT_EQ(stored.value("title").toString(), QStringLiteral("From the SDK"));
    EXPECT_EQ(stored.value("resources").toArray().size(), 1);
}
