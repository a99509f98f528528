/*
 * Converts between QVariant values and XML property lists through two recursive helpers that
 * mirror each other: one emits an element for a value by its type, the other builds a value from
 * an element by its name. Text is built and parsed whole in memory, and the file functions only
 * add disk access around that. A failure deep inside a nested value travels up through the
 * recursion, so the caller gets a complete result or nothing.
 */
#include "platform/PropertyList.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace velto::platform {

namespace {

// Appends one value as its element and calls itself for the members of a map or list. When it
// answers false, the elements opened so far stay open in the writer, so the caller must drop the
// text written up to then.
bool writeValue(QXmlStreamWriter &out, const QVariant &value, QString *error)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        out.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        // A QVariantMap iterates in ascending key order, so equal maps give the same text whatever
        // order they were filled in.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.writeTextElement(QStringLiteral("key"), it.key());
            if (!writeValue(out, it.value(), error))
                return false;
        }
        out.writeEndElement();
        return true;
    }
    // A QStringList is widened to a list of variants here, so it comes back from reading as a
    // QVariantList of strings.
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        out.writeStartElement(QStringLiteral("array"));
        for (const QVariant &element : value.toList()) {
            if (!writeValue(out, element, error))
                return false;
        }
        out.writeEndElement();
        return true;
    }
    case QMetaType::QString:
        out.writeTextElement(QStringLiteral("string"), value.toString());
        return true;
    case QMetaType::Bool:
        // The element's name is the value itself; there is no text to write.
        out.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        out.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits are enough to get the identical double back: 0.1 is written as
        // 0.10000000000000001 and reads as 0.1 again. Fewer digits could change the value on a
        // round trip.
        out.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        return true;
    case QMetaType::QByteArray:
        out.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return true;
    case QMetaType::QDateTime:
        // The time is moved to UTC first, so 14:30:00 at two hours ahead of UTC is written as
        // 12:30:00 with a closing Z. This format carries whole seconds; milliseconds are dropped.
        out.writeTextElement(QStringLiteral("date"), value.toDateTime().toUTC().toString(Qt::ISODate));
        return true;
    // An invalid QVariant ends here too, so a single empty member makes the whole value
    // unwritable.
    default:
        if (error)
            *error = QStringLiteral("A property list cannot hold a value of type %1.").arg(QString::fromLatin1(value.typeName()));
        return false;
    }
}

// Reads the value whose start element the reader stands on.
std::optional<QVariant> readValue(QXmlStreamReader &in)
{
    // Copied, because in.name() changes as the reader moves on. A successful read leaves the
    // reader on the end element of this same value; the loops for dict and array rely on that to
    // find the next sibling.
    const QString name = in.name().toString();
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        // The loop ends at the closing tag but also on a parse error, so a map returned from here
        // may be incomplete until the caller has checked in.hasError().
        while (in.readNextStartElement()) {
            if (in.name() != QLatin1String("key"))
                return std::nullopt;
            const QString key = in.readElementText();
            // A key followed directly by the end of the dict has no value, and the whole dict is
            // refused.
            if (!in.readNextStartElement())
                return std::nullopt;
            auto element = readValue(in);
            if (!element)
                return std::nullopt;
            // When a key occurs twice, the later value replaces the earlier one.
            map.insert(key, *element);
        }
        return map;
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (in.readNextStartElement()) {
            auto element = readValue(in);
            if (!element)
                return std::nullopt;
            list.append(*element);
        }
        return list;
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Moves to the closing tag; without it the parent's loop would take this element's end for
        // its own and stop early.
        in.skipCurrentElement();
        return QVariant(name == QLatin1String("true"));
    }
    // The remaining kinds hold text alone: a child element inside one raises a reader error, which
    // the next check turns into a failure.
    const QString text = in.readElementText();
    if (in.hasError())
        return std::nullopt;
    if (name == QLatin1String("string"))
        return QVariant(text);
    if (name == QLatin1String("integer")) {
        bool ok = false;
        // Decimal only: empty text, other characters or a number outside the qint64 range clear
        // `ok` and refuse the element.
        const qint64 number = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double number = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
    }
    // The decoder skips characters outside the Base64 alphabet, so data broken over several
    // indented lines reads correctly.
    if (name == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (name == QLatin1String("date")) {
        QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional<QVariant>(QVariant(date)) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> PropertyList::toXml(const QVariant &value, QString *error)
{
    QByteArray xml;
    QXmlStreamWriter out(&xml);
    out.setAutoFormatting(true);
    out.setAutoFormattingIndent(-1); // one tab, as property lists are usually laid out
    out.writeStartDocument();
    out.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    out.writeStartElement(QStringLiteral("plist"));
    out.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // The partly written text is local to this call and is discarded with the failure.
    if (!writeValue(out, value, error))
        return std::nullopt;
    out.writeEndElement();
    out.writeEndDocument();
    return xml;
}

std::optional<QVariant> PropertyList::fromXml(const QByteArray &xml, QString *error)
{
    QXmlStreamReader in(xml);
    const auto fail = [&](const QString &why) -> std::optional<QVariant> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!in.readNextStartElement() || in.name() != QLatin1String("plist"))
        return fail(QStringLiteral("The text is no property list."));
    if (!in.readNextStartElement())
        return fail(QStringLiteral("The property list is empty."));
    auto value = readValue(in);
    // The reader's error counts even when a value came back: for text cut off after the first
    // entry of a dict, readValue still returns a map with that entry, and only hasError() shows
    // that the rest is absent.
    if (!value || in.hasError())
        return fail(in.hasError() ? in.errorString() : QStringLiteral("The property list holds an unknown element."));
    return value;
}

std::optional<QVariant> PropertyList::readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return fromXml(file.readAll(), error);
}

Outcome PropertyList::writeFile(const QString &path, const QVariant &value)
{
    QString error;
    const auto xml = toXml(value, &error);
    // The text is complete before the path is touched, so a value that cannot be written leaves an
    // existing file as it was.
    if (!xml)
        return Outcome::failure(error);
    return Files::writeAtomically(path, *xml);
}

} // namespace velto::platform
