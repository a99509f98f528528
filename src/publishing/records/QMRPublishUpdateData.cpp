/*
 * Keeps a publication record as four optional values and converts it to and from two forms: a JSON
 * object for its file and a variant map for archives. Both forms use the same keys and leave out
 * empty values. Reading is lenient: a value of the wrong type is ignored and does not fail the
 * whole record. The JSON path also accepts numeric post ids, which the archive path does not.
 */
#include "publishing/records/QMRPublishUpdateData.h"

#include "foundation/data/QMRData.h"
#include "foundation/helpers/DateHelpers.h"
#include "platform/ArchiveRegistry.h"
#include "platform/Files.h"
#include "platform/Once.h"

#include <QJsonDocument>

#include <cmath>

namespace {

// These keys name the values in files and in archives alike, so changing one makes the values
// already stored under it unreadable.
const QString kLastPublishDateString = QStringLiteral("lastPublishDateString");
const QString kPublishedUUID = QStringLiteral("publishedUUID");
const QString kMedias = QStringLiteral("medias");
const QString kOthers = QStringLiteral("others");

// A post id as text: services answer ids as strings or, for some, as JSON numbers, whose decimal
// text is the id ("1234567", never "1.234567e+06").
std::optional<QString> idText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The minimum qint64 serves as the "not an integer" answer, so an id such as 1234567 is
        // returned at once with all its digits.
        const qint64 integer = value.toInteger(std::numeric_limits<qint64>::min());
        if (integer != std::numeric_limits<qint64>::min())
            return QString::number(integer);
        // The bound keeps the cast to qint64 within range.
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e18)
            return QString::number(qint64(number));
        // Seventeen significant digits are enough to identify a double exactly; 12.5 becomes
        // "12.5".
        return QString::number(number, 'g', 17);
    }
    return std::nullopt;
}

std::optional<QString> textValue(const QVariant &value)
{
    // Tests the exact type because toString() would also convert numbers and other variants.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

std::optional<QVariantMap> mapValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    return std::nullopt;
}

} // namespace

QMRPublishUpdateData::QMRPublishUpdateData()
{
    registerArchiveClass();
}

void QMRPublishUpdateData::registerArchiveClass()
{
    static velto::platform::Once once;
    // Every default construction comes through here, so the guard keeps the registration from
    // being repeated.
    once.run([] { velto::platform::ArchiveRegistry::shared().registerClass<QMRPublishUpdateData>(kArchiveClassName); });
}

QStringList QMRPublishUpdateData::mutableKeys()
{
    return {kLastPublishDateString, kPublishedUUID, kMedias, kOthers};
}

QVariant QMRPublishUpdateData::othersValueByKey(const QString &key) const
{
    if (!m_others)
        return {};
    return m_others->value(key);
}

void QMRPublishUpdateData::stampLastPublishDate(const QDateTime &moment)
{
    m_lastPublishDateString = qmr::date::stringFormDate(moment);
}

std::optional<QDateTime> QMRPublishUpdateData::lastPublishDate() const
{
    if (!m_lastPublishDateString)
        return std::nullopt;
    return qmr::date::dateFormString(*m_lastPublishDateString);
}

QMRPublishUpdateDataPtr QMRPublishUpdateData::copy() const
{
    // The Qt containers share their data until one side changes it, so the copy is cheap yet
    // independent.
    return std::make_shared<QMRPublishUpdateData>(*this);
}

QJsonObject QMRPublishUpdateData::toJsonObject() const
{
    QJsonObject object;
    if (m_lastPublishDateString)
        object.insert(kLastPublishDateString, *m_lastPublishDateString);
    if (m_publishedUUID)
        object.insert(kPublishedUUID, *m_publishedUUID);
    // A map that is present but empty still writes its key as {}, so it reads back as present and
    // not as absent.
    if (m_medias)
        object.insert(kMedias, QJsonObject::fromVariantMap(*m_medias));
    if (m_others)
        object.insert(kOthers, QJsonObject::fromVariantMap(*m_others));
    return object;
}

QMRPublishUpdateDataPtr QMRPublishUpdateData::fromJsonObject(const QJsonObject &object)
{
    auto record = std::make_shared<QMRPublishUpdateData>();
    if (object.value(kLastPublishDateString).isString())
        record->m_lastPublishDateString = object.value(kLastPublishDateString).toString();
    // A numeric id becomes text here, so 1234567 in a file is written back as "1234567".
    record->m_publishedUUID = idText(object.value(kPublishedUUID));
    if (object.value(kMedias).isObject())
        record->m_medias = object.value(kMedias).toObject().toVariantMap();
    if (object.value(kOthers).isObject())
        record->m_others = object.value(kOthers).toObject().toVariantMap();
    return record;
}

QByteArray QMRPublishUpdateData::jsonData() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Indented);
}

QMRPublishUpdateDataPtr QMRPublishUpdateData::readFromFile(const QString &path)
{
    const std::optional<QString> text = QMRData::readTextDetectingEncoding(path);
    if (!text)
        return nullptr;
    QJsonParseError error;
    // Encoded again as UTF-8, whatever the file's encoding was, because the parser takes only
    // UTF-8.
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // An array parses without error, hence the second test. An empty object passes both and gives
    // a record with no values.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    return fromJsonObject(document.object());
}

velto::platform::Outcome QMRPublishUpdateData::writeToFile(const QString &path) const
{
    return velto::platform::Files::writeAtomically(path, jsonData());
}

QVariantMap QMRPublishUpdateData::archiveFields() const
{
    QVariantMap fields;
    if (m_lastPublishDateString)
        fields.insert(kLastPublishDateString, *m_lastPublishDateString);
    if (m_publishedUUID)
        fields.insert(kPublishedUUID, *m_publishedUUID);
    // The maps go in as they are, without the conversion to JSON types that toJsonObject makes.
    if (m_medias)
        fields.insert(kMedias, *m_medias);
    if (m_others)
        fields.insert(kOthers, *m_others);
    return fields;
}

void QMRPublishUpdateData::restoreArchiveFields(const QVariantMap &fields)
{
    // A missing or mistyped entry leaves the current value alone, so restoring into a filled
    // record merges with it and does not clear it first.
    if (auto text = textValue(fields.value(kLastPublishDateString)))
        m_lastPublishDateString = text;
    if (auto text = textValue(fields.value(kPublishedUUID)))
        m_publishedUUID = text;
    if (auto map = mapValue(fields.value(kMedias)))
        m_medias = map;
    if (auto map = mapValue(fields.value(kOthers)))
        m_others = map;
}
