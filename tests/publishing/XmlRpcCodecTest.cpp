/*
 * Checks how XML-RPC calls are written and how responses are read. The codec's encoder writes only
 * calls and its decoder reads only responses, so the round trips cut a value out of an encoded
 * call and wrap it as a response. Decoding has three outcomes that callers must tell apart: a
 * value, a fault with code and text, or neither when the body is no usable response.
 */
#include "publishing/sheets/XmlRpcCodec.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Takes the inside of a value element, so the argument must not bring its own outer <value> tags.
QByteArray response(const QByteArray &valueXml)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param><value>" + valueXml +
           "</value></param></params></methodResponse>";
}

} // namespace

TEST(XmlRpcCodec, CallRoundTripsEveryTypeThroughTheReader)
{
    const QDateTime when(QDate(2024, 5, 1), QTime(7, 30, 0), Qt::UTC);
    // One entry for each type the encoder is tested with. The byte array gets its length, 3,
    // explicitly because it begins with a zero byte, at which a plain C string would end.
    const QVariantMap post{
        {QStringLiteral("title"), QStringLiteral("A <b>&\"title\"")},
        {QStringLiteral("categories"), QVariantList{QStringLiteral("One"), QStringLiteral("Two")}},
        {QStringLiteral("dateCreated"), when},
        {QStringLiteral("bits"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("overwrite"), true},
        {QStringLiteral("count"), 42},
        {QStringLiteral("ratio"), 0.5},
    };
    const QByteArray call = XmlRpcCodec::encodeCall(QStringLiteral("metaWeblog.newPost"), {QStringLiteral("7"), post});
    EXPECT_TRUE(call.contains("<methodName>metaWeblog.newPost</methodName>"));
    EXPECT_TRUE(call.contains("<dateTime.iso8601>20240501T07:30:00Z</dateTime.iso8601>"));
    EXPECT_TRUE(call.contains("<boolean>1</boolean>"));
    EXPECT_TRUE(call.contains("<base64>AAH/</base64>"));
    // Text that looks like a number stays a string.
    EXPECT_TRUE(call.contains("<string>7</string>"));

    // The struct read back as a response value keeps every type.
    const qsizetype start = call.indexOf("<value><struct>");
    const qsizetype end = call.lastIndexOf("</struct></value>") + int(strlen("</struct></value>"));
    // Drops the outer tags that response() adds again: 7 characters for <value> in front and 8 for
    // </value> behind. What is left runs from <struct> to </struct>.
    const QByteArray structXml = call.mid(start + 7, end - start - 7 - 8);
    const auto decoded = XmlRpcCodec::decodeResponse(response(structXml));
    ASSERT_TRUE(decoded.value);
    const QVariantMap back = decoded.value->toMap();
    EXPECT_EQ(back.value("title").toString(), QStringLiteral("A <b>&\"title\""));
    EXPECT_EQ(back.value("categories").toList().size(), 2);
    EXPECT_EQ(back.value("dateCreated").toDateTime(), when);
    EXPECT_EQ(back.value("bits").toByteArray(), QByteArray("\x00\x01\xff", 3));
    // The type itself is checked, since toBool would also accept the integer 1.
    EXPECT_EQ(back.value("overwrite").typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value("count").toLongLong(), 42);
    EXPECT_DOUBLE_EQ(back.value("ratio").toDouble(), 0.5);
}

TEST(XmlRpcCodec, StringsLoseCharactersXmlForbids)
{
    // U+0001, U+FFFE and the lone surrogate U+D800 are not allowed in XML 1.0 and are dropped. The
    // tab is allowed, and the emoji is a proper surrogate pair, so both stay.
    const QString text = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b\tc") + QChar(0xFFFE) + QChar(0xD800) +
                         QStringLiteral("d\U0001F600");
    EXPECT_EQ(XmlRpcCodec::xmlSafeText(text), QStringLiteral("ab\tcd\U0001F600"));
    const QByteArray call = XmlRpcCodec::encodeCall(QStringLiteral("m"), {text});
    // Cuts out the whole string element; the 9 is the length of </string>.
    const auto back = XmlRpcCodec::decodeResponse(response(call.mid(call.indexOf("<string>"),
                                                                    call.indexOf("</string>") - call.indexOf("<string>") + 9)));
    ASSERT_TRUE(back.value);
    EXPECT_EQ(back.value->toString(), QStringLiteral("ab\tcd\U0001F600"));
}

TEST(XmlRpcCodec, ReadsValuesAsPeersWriteThem)
{
    struct Row
    {
        QByteArray xml;
        QVariant expected;
    };
    const QDateTime utc(QDate(2024, 5, 1), QTime(7, 30, 0), Qt::UTC);
    // A value without a type element is a string, even when empty. The i8 value does not fit into
    // 32 bits. A date without an offset is read as UTC, and 09:30 at +02:00 is the same moment as
    // 07:30 UTC. Nil gives a value that is present but holds an invalid QVariant, unlike a failed
    // decode, which gives no value.
    const Row rows[] = {
        {"<string>x &amp; y</string>", QStringLiteral("x & y")},
        {"plain text", QStringLiteral("plain text")},
        {"", QString()},
        {"<int>-5</int>", qint64(-5)},
        {"<i4>7</i4>", qint64(7)},
        {"<i8>9000000000</i8>", qint64(9000000000)},
        {"<boolean>0</boolean>", false},
        {"<double>1.25</double>", 1.25},
        {"<dateTime.iso8601>20240501T07:30:00Z</dateTime.iso8601>", utc},
        {"<dateTime.iso8601>2024-05-01T07:30:00</dateTime.iso8601>", utc},
        {"<dateTime.iso8601>2024-05-01T09:30:00+02:00</dateTime.iso8601>", utc},
        {"<base64>aGk=</base64>", QByteArray("hi")},
        {"<nil/>", QVariant()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.xml.toStdString());
        const auto decoded = XmlRpcCodec::decodeResponse(response(row.xml));
        ASSERT_TRUE(decoded.value);
        EXPECT_FALSE(decoded.isFault);
        EXPECT_EQ(*decoded.value, row.expected);
    }
}

TEST(XmlRpcCodec, FaultsGiveCodeAndString)
{
    const QByteArray body = "<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                            "<member><name>faultCode</name><value><int>403</int></value></member>"
                            "<member><name>faultString</name><value><string>Incorrect username or password.</string></value></member>"
                            "</struct></value></fault></methodResponse>";
    const auto decoded = XmlRpcCodec::decodeResponse(body);
    EXPECT_TRUE(decoded.isFault);
    // A fault brings no value, so a caller has to look at isFault before taking a missing value
    // for an unreadable answer.
    EXPECT_FALSE(decoded.value);
    EXPECT_EQ(decoded.faultCode, 403);
    EXPECT_EQ(decoded.faultString, QStringLiteral("Incorrect username or password."));
}

TEST(XmlRpcCodec, WhatIsNoResponseGivesNoValue)
{
    QByteArray deep = response("<string>x</string>");
    QByteArray nested;
    // Seventy arrays inside one another are well-formed XML, but nested more deeply than the
    // reader accepts.
    for (int i = 0; i < 70; ++i)
        nested += "<array><data><value>";
    nested += "<int>1</int>";
    for (int i = 0; i < 70; ++i)
        nested += "</value></data></array>";
    // The cases are an empty body, a web page, a response cut off midway, a document type with its
    // own entity, a number that is not one, a member without a value, and the deep nesting. One
    // bad part spoils the whole response; no partial value comes back.
    const QByteArray bodies[] = {
        "",
        "<html><body>Not found</body></html>",
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><string>cut",
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><methodResponse><params><param><value>"
        "<string>&a;</string></value></param></params></methodResponse>",
        response("<int>twelve</int>"),
        response("<struct><member><name>a</name></member></struct>"),
        response(nested),
    };
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.left(80).toStdString());
        const auto decoded = XmlRpcCodec::decodeResponse(body);
        EXPECT_FALSE(decoded.value);
        // None of these is a fault either, as no peer reported one.
        EXPECT_FALSE(decoded.isFault);
    }
}
