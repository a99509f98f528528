/*
 * Turns an XML-RPC call into a text/xml POST and turns the reply body back into QVariants. On the
 * way out, encodeCall passes the parameters to the recursive writeValue, which picks the XML tag
 * from the variant's type. On the way back, decodeResponse checks the size and hands the body to a
 * Reader, a one-shot pull parser whose methods rely on each other to consume their own end tag, so
 * the order of the reads matters. A failed read travels up as nullopt and ends as a Response with
 * neither value nor fault.
 */
#include "publishing/sheets/XmlRpcCodec.h"

#include "platform/HttpClient.h"
#include "platform/Localization.h"

#include <QDateTime>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

void writeValue(QXmlStreamWriter &xml, const QVariant &value);

// Writes one complete <value> element and calls itself for struct members and array items, so the
// start and end element calls must stay balanced in every case. The choice rests on the variant's
// stored type, not its content: a null QString still has the string type and is written as an
// empty string, not as nil.
void writeValue(QXmlStreamWriter &xml, const QVariant &value)
{
    xml.writeStartElement(QStringLiteral("value"));
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        xml.writeEmptyElement(QStringLiteral("nil"));
        break;
    case QMetaType::Bool:
        xml.writeTextElement(QStringLiteral("boolean"), value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        xml.writeTextElement(QStringLiteral("int"), QString::number(value.toLongLong()));
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong: {
        const qint64 n = value.toLongLong();
        // Uses the standard int tag where the number fits 32 bits and the i8 extension otherwise:
        // 2147483647 is written as int, 2147483648 as i8.
        const bool fits = n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
        xml.writeTextElement(fits ? QStringLiteral("int") : QStringLiteral("i8"), QString::number(n));
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough for any double to read back as the same value; 0.1 is
        // written as 0.10000000000000001.
        xml.writeTextElement(QStringLiteral("double"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::QDateTime:
        xml.writeTextElement(QStringLiteral("dateTime.iso8601"), XmlRpcCodec::formatDateTime(value.toDateTime()));
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("base64"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("struct"));
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so equal maps give the same XML whatever order they
        // were filled in.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml.writeStartElement(QStringLiteral("member"));
            xml.writeTextElement(QStringLiteral("name"), XmlRpcCodec::xmlSafeText(it.key()));
            writeValue(xml, it.value());
            xml.writeEndElement();
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        xml.writeStartElement(QStringLiteral("array"));
        xml.writeStartElement(QStringLiteral("data"));
        // toList() also converts a QStringList, which is why both types can share this case.
        for (const QVariant &item : value.toList())
            writeValue(xml, item);
        xml.writeEndElement();
        xml.writeEndElement();
        break;
    }
    default:
        // The writer escapes markup characters such as < and & by itself but does not remove
        // forbidden control characters, hence the xmlSafeText call. A type without a case of its
        // own ends here as whatever toString() gives.
        xml.writeTextElement(QStringLiteral("string"), XmlRpcCodec::xmlSafeText(value.toString()));
        break;
    }
    xml.writeEndElement();
}

// A reader over one response that gives up (no value) on anything it does not expect.
class Reader
{
public:
    explicit Reader(const QByteArray &body) : m_xml(body) {}

    // Accepts two shapes: params/param/value and fault/value. Only the first param is decoded;
    // finishDocument merely runs over what follows it. The result is filled in after the whole
    // document has parsed, so a body cut off behind a complete value still yields nothing.
    XmlRpcCodec::Response read()
    {
        XmlRpcCodec::Response result;
        if (!nextStart() || m_xml.name() != u"methodResponse")
            return result;
        if (!nextStart())
            return result;
        if (m_xml.name() == u"params") {
            if (!nextStart() || m_xml.name() != u"param" || !nextStart() || m_xml.name() != u"value")
                return result;
            auto value = readValue(1);
            // For a nil reply the optional is set and holds a null QVariant, which keeps it apart
            // from a failed read, where the optional stays empty.
            if (value && finishDocument())
                result.value = *value;
        } else if (m_xml.name() == u"fault") {
            if (!nextStart() || m_xml.name() != u"value")
                return result;
            auto value = readValue(1);
            // A fault has to be a struct, since both of its fields are looked up by name. A
            // missing faultCode becomes 0 and a missing faultString an empty text.
            if (!value || value->typeId() != QMetaType::QVariantMap || !finishDocument())
                return result;
            const QVariantMap fault = value->toMap();
            result.isFault = true;
            result.faultCode = fault.value(QStringLiteral("faultCode")).toLongLong();
            result.faultString = fault.value(QStringLiteral("faultString")).toString();
        }
        return result;
    }

private:
    bool bad() const { return m_failed || m_xml.hasError(); }

    // The next start element; false at an end element, the document's end or an error.
    bool nextStart()
    {
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                // A plain false also means that an end element was reached, so the failure is
                // remembered here for bad() to report. Refusing the DTD also means that no
                // entities declared by the server are ever expanded.
                m_failed = true;
                return false;
            }
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
            if (token == QXmlStreamReader::Characters && !m_xml.isWhitespace())
                return false;
        }
        return false;
    }

    // Reads on to the end of the document so that an error behind the value, such as a missing end
    // tag, still rejects the response.
    bool finishDocument()
    {
        while (!m_xml.atEnd()) {
            if (m_xml.readNext() == QXmlStreamReader::DTD)
                return false;
        }
        return !m_xml.hasError() || m_xml.error() == QXmlStreamReader::NoError;
    }

    // Text up to the current element's end; false on a child element.
    std::optional<QString> readText()
    {
        QString text;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference)
                text += m_xml.text();
            else if (token == QXmlStreamReader::EndElement)
                return text;
            else if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::DTD)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Reads a <value> whose start was just read, through its end.
    std::optional<QVariant> readValue(int depth)
    {
        // Limits the recursion, and so the stack, on nested replies. The outermost value has depth
        // 1 and each struct or array adds one, so with a limit of 64 the 65th nested value is
        // refused.
        if (depth > XmlRpcCodec::kMaxDepth)
            return std::nullopt;
        QString loose;
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::Characters) {
                // Text may arrive in several pieces, so it is collected until the next tag shows
                // what it was: the content of an untyped value, or just the indentation in front
                // of a typed child, in which case it is dropped.
                loose += m_xml.text();
                continue;
            }
            if (token == QXmlStreamReader::EndElement)
                return QVariant(loose); // untyped: a string
            if (token != QXmlStreamReader::StartElement)
                return std::nullopt;
            auto typed = readTyped(depth);
            if (!typed)
                return std::nullopt;
            // Only white space may follow up to </value>.
            while (!m_xml.atEnd()) {
                const auto after = m_xml.readNext();
                if (after == QXmlStreamReader::EndElement)
                    return typed;
                if (after != QXmlStreamReader::Characters || !m_xml.isWhitespace())
                    return std::nullopt;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Expects the stream on the type element's start tag. The struct, array and nil branches walk
    // the child elements themselves; the scalar types share the readText call below them, which
    // also consumes the end tag. An unknown type name gives no value.
    std::optional<QVariant> readTyped(int depth)
    {
        const QString type = m_xml.name().toString();
        if (type == u"struct") {
            QVariantMap map;
            while (nextStart()) {
                if (m_xml.name() != u"member")
                    return std::nullopt;
                QString name;
                std::optional<QVariant> value;
                // Takes name and value in either order. The loop ends when nextStart meets the
                // member's end tag, and because it also ends on an error, bad() is asked before
                // the member is stored.
                while (nextStart()) {
                    if (m_xml.name() == u"name") {
                        auto text = readText();
                        if (!text)
                            return std::nullopt;
                        name = *text;
                    } else if (m_xml.name() == u"value") {
                        value = readValue(depth + 1);
                        if (!value)
                            return std::nullopt;
                    } else {
                        return std::nullopt;
                    }
                }
                if (bad() || !value)
                    return std::nullopt;
                // When a name occurs twice the later value replaces the earlier one.
                map.insert(name, *value);
            }
            if (bad())
                return std::nullopt;
            return QVariant(map);
        }
        if (type == u"array") {
            QVariantList list;
            if (!nextStart() || m_xml.name() != u"data")
                return std::nullopt;
            while (nextStart()) {
                if (m_xml.name() != u"value")
                    return std::nullopt;
                auto value = readValue(depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
            }
            // The loop above has consumed the end tag of data, so this nextStart is expected to
            // meet the end of array. A second child element there makes the array invalid.
            if (bad() || nextStart() || bad())
                return std::nullopt;
            return QVariant(list);
        }
        if (type == u"nil") {
            if (nextStart() || bad())
                return std::nullopt;
            return QVariant();
        }
        auto text = readText();
        if (!text)
            return std::nullopt;
        if (type == u"string")
            return QVariant(*text);
        if (type == u"int" || type == u"i4" || type == u"i8") {
            bool ok = false;
            // All integer tags are read as 64 bit, so callers get a qint64 variant even for int
            // and i4. Text that is not a number or overflows fails the whole response.
            const qint64 n = text->trimmed().toLongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
        }
        if (type == u"boolean") {
            const QString b = text->trimmed();
            if (b == u"1" || b == u"0")
                return QVariant(b == u"1");
            return std::nullopt;
        }
        if (type == u"double") {
            bool ok = false;
            const double d = text->trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
        }
        if (type == u"dateTime.iso8601") {
            auto moment = XmlRpcCodec::parseDateTime(*text);
            return moment ? std::optional<QVariant>(QVariant(*moment)) : std::nullopt;
        }
        // fromBase64 skips characters outside the alphabet by default, so line breaks inside the
        // encoded text do no harm.
        if (type == u"base64")
            return QVariant(QByteArray::fromBase64(text->toLatin1()));
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
    bool m_failed = false;
};

} // namespace

QString XmlRpcCodec::xmlSafeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper surrogate pair is one character above U+FFFF and is copied whole: U+1F600 is
        // stored as D83D DE00. The index moves on by two, so the low half is not judged again as a
        // lone surrogate below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const ushort u = c.unicode();
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            continue;
        out += c;
    }
    return out;
}

QString XmlRpcCodec::formatDateTime(const QDateTime &moment)
{
    // Converts to UTC before formatting, because the Z is appended as plain text: 05:04:05 at
    // +02:00 is written as 03:04:05Z. Fractions of a second are dropped.
    return moment.toUTC().toString(QStringLiteral("yyyyMMdd'T'HH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> XmlRpcCodec::parseDateTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*(\d{4})-?(\d{2})-?(\d{2})T(\d{2}):?(\d{2}):?(\d{2})(?:\.\d+)?(Z|[+-]\d{2}:?\d{2})?\s*$)"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern checks only the digits' layout; QDate and QTime reject impossible values such as
    // month 13 or hour 24.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(7);
    if (!zone.isEmpty() && zone != u"Z") {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // The offset says how far local time is ahead of UTC, so it is subtracted below. For
        // +05:30 the digits are 0530, giving 5 * 3600 + 30 * 60 = 19800 seconds, and 12:00 becomes
        // 06:30 UTC.
        offset = (digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offset);
}

QByteArray XmlRpcCodec::encodeCall(const QString &methodName, const QVariantList &params)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("methodCall"));
    xml.writeTextElement(QStringLiteral("methodName"), methodName);
    xml.writeStartElement(QStringLiteral("params"));
    for (const QVariant &param : params) {
        xml.writeStartElement(QStringLiteral("param"));
        writeValue(xml, param);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

XmlRpcCodec::Response XmlRpcCodec::decodeResponse(const QByteArray &body)
{
    // The size is checked before any parsing; a body of exactly kMaxResponseSize bytes is still
    // read.
    if (body.isEmpty() || body.size() > kMaxResponseSize)
        return {};
    Reader reader(body);
    return reader.read();
}

velto::platform::HttpRequest XmlRpcCodec::httpRequest(const QUrl &endpoint, const QString &referer, const QString &methodName,
                                                      const QVariantList &params)
{
    velto::platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.body = velto::platform::HttpBody::raw(encodeCall(methodName, params), "text/xml");
    request.setHeader("referer", referer.toUtf8());
    request.carriesSecret = true;
    request.allowInsecureCredentials = true;
    return request;
}

void XmlRpcCodec::showErrorAlert(QWidget *parent, const QString &message)
{
    const QString title = velto::platform::localizedString("Error:");
    // The title is also passed as the main text, since macOS does not show the window title of a
    // message box. exec() returns only when the alert has been dismissed.
    QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    box.setInformativeText(message);
    box.addButton(velto::platform::localizedString("Ok"), QMessageBox::AcceptRole);
    box.exec();
}
