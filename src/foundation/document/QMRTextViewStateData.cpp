/*
 * Converts an editor's view state to and from a map of plain values for the archive.
 * archiveFields() writes required fields unconditionally and optional ones only when set;
 * restoreArchiveFields() reads the same keys and leaves a member alone when its value is missing
 * or has the wrong shape. Both constructors register the class with the shared registry, and so
 * does secureCodingClassArr(), which lets a reader start before an instance exists.
 */
#include "foundation/document/QMRTextViewStateData.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

#include <QVariantList>

namespace {

// Writing and reading share these strings. Changing one makes the field look absent in archives
// already stored, so it would silently keep its default.
const QString kVisibleRectKey = QStringLiteral("visibleRect");
const QString kSelectedRangeKey = QStringLiteral("selectedRange");
const QString kCharRangeKey = QStringLiteral("charRange");
const QString kActiveNumberKey = QStringLiteral("activeNumber");
const QString kDicImgDataKey = QStringLiteral("dicImgData");
const QString kPreviewLinePosKey = QStringLiteral("previewLinePos");
const QString kEditorAreaViewStateKey = QStringLiteral("editorAreaViewState");
const QString kOutlineViewTypeKey = QStringLiteral("outlineViewType");
const QString kWinRectStrKey = QStringLiteral("winRectStr");

// A range of location 5 and length 3 becomes the list [5, 3]; rangeFromValue() expects exactly
// this order.
QVariant rangeValue(velto::platform::TextRange range)
{
    return QVariantList{QVariant::fromValue<qint64>(range.location), QVariant::fromValue<qint64>(range.length)};
}

// A missing key arrives as an invalid QVariant, whose empty list fails the size test. A negative
// length is refused, while a negative location passes.
std::optional<velto::platform::TextRange> rangeFromValue(const QVariant &value)
{
    const QVariantList list = value.toList();
    if (list.size() != 2)
        return std::nullopt;
    bool okLocation = false;
    bool okLength = false;
    const qint64 location = list[0].toLongLong(&okLocation);
    const qint64 length = list[1].toLongLong(&okLength);
    if (!okLocation || !okLength || length < 0)
        return std::nullopt;
    return velto::platform::TextRange{location, length};
}

QString rangeText(velto::platform::TextRange range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

template <typename T>
QString optionalText(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value).toString() : QStringLiteral("(null)");
}

} // namespace

QMRTextViewStateData::QMRTextViewStateData()
{
    registerArchiveClass();
}

// Unlike the default constructor, this one sets the preview line and view mode to 0 rather than
// leaving them unset, so both keys appear in its archive.
QMRTextViewStateData::QMRTextViewStateData(const QRectF &visibleRect, TextRange selectedRange, TextRange charRange)
    : m_visibleRect(visibleRect)
    , m_selectedRange(selectedRange)
    , m_charRange(charRange)
    , m_previewLinePos(0)
    , m_editorAreaViewState(0)
{
    registerArchiveClass();
}

void QMRTextViewStateData::registerArchiveClass()
{
    static velto::platform::Once once;
    once.run([] { velto::platform::ArchiveRegistry::shared().registerClass<QMRTextViewStateData>(kArchiveClassName); });
}

QStringList QMRTextViewStateData::secureCodingClassArr()
{
    registerArchiveClass();
    return {kArchiveClassName};
}

QStringList QMRTextViewStateData::mutableKeys()
{
    return {kVisibleRectKey,     kSelectedRangeKey,       kCharRangeKey,       kActiveNumberKey, kDicImgDataKey,
            kPreviewLinePosKey, kEditorAreaViewStateKey, kOutlineViewTypeKey, kWinRectStrKey};
}

std::shared_ptr<QMRTextViewStateData> QMRTextViewStateData::copy() const
{
    // The copy constructor copies the pointer to the picture sizes, not the map, which is sound
    // because the map is const behind that pointer.
    return std::make_shared<QMRTextViewStateData>(*this);
}

QString QMRTextViewStateData::description() const
{
    const QRectF r = m_visibleRect;
    // The four numbers fill %1 to %4 one by one. The texts go in through a single arg() call, so a
    // percent sign followed by a digit inside the window text is not taken for a place marker.
    return QStringLiteral("visibleRect:{{%1, %2}, {%3, %4}} charRange:%5 selectedRange:%6 linePos:%7 areaState:%8 "
                          "outlineView:%9 winRect:%10 ")
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(rangeText(m_charRange), rangeText(m_selectedRange), optionalText(m_previewLinePos),
             optionalText(m_editorAreaViewState), optionalText(m_outlineViewType),
             m_winRectStr.value_or(QStringLiteral("(null)")));
}

QVariantMap QMRTextViewStateData::archiveFields() const
{
    QVariantMap fields;
    fields.insert(kVisibleRectKey, QVariantList{m_visibleRect.x(), m_visibleRect.y(), m_visibleRect.width(),
                                                m_visibleRect.height()});
    fields.insert(kSelectedRangeKey, rangeValue(m_selectedRange));
    fields.insert(kCharRangeKey, rangeValue(m_charRange));
    fields.insert(kActiveNumberKey, QVariant::fromValue<qint64>(m_activeNumber));
    // A null map writes no key, whereas an empty map writes an empty one, so the two stay distinct
    // after reading.
    if (m_dicImgData) {
        QVariantMap sizes;
        for (auto it = m_dicImgData->constBegin(); it != m_dicImgData->constEnd(); ++it)
            sizes.insert(it.key(), QVariantList{it.value().width(), it.value().height()});
        fields.insert(kDicImgDataKey, sizes);
    }
    if (m_previewLinePos)
        fields.insert(kPreviewLinePosKey, QVariant::fromValue<qint64>(*m_previewLinePos));
    if (m_editorAreaViewState)
        fields.insert(kEditorAreaViewStateKey, QVariant::fromValue<qint64>(qint64(*m_editorAreaViewState)));
    if (m_outlineViewType)
        fields.insert(kOutlineViewTypeKey, QVariant::fromValue<qint64>(*m_outlineViewType));
    if (m_winRectStr)
        fields.insert(kWinRectStrKey, *m_winRectStr);
    return fields;
}

// Nothing is reset first: an optional already set on this object survives when its key is absent,
// so absence reads back as unset only on a fresh object.
void QMRTextViewStateData::restoreArchiveFields(const QVariantMap &fields)
{
    const QVariantList rect = fields.value(kVisibleRectKey).toList();
    if (rect.size() == 4)
        m_visibleRect = QRectF(rect[0].toDouble(), rect[1].toDouble(), rect[2].toDouble(), rect[3].toDouble());
    if (const auto range = rangeFromValue(fields.value(kSelectedRangeKey)))
        m_selectedRange = *range;
    if (const auto range = rangeFromValue(fields.value(kCharRangeKey)))
        m_charRange = *range;
    bool ok = false;
    const qint64 activeNumber = fields.value(kActiveNumberKey).toLongLong(&ok);
    if (ok)
        m_activeNumber = activeNumber;
    // An entry without exactly two numbers in its list is dropped and the others are kept.
    if (fields.contains(kDicImgDataKey)) {
        auto sizes = std::make_shared<ImageSizes>();
        const QVariantMap stored = fields.value(kDicImgDataKey).toMap();
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
            const QVariantList size = it.value().toList();
            if (size.size() == 2)
                sizes->insert(it.key(), QSizeF(size[0].toDouble(), size[1].toDouble()));
        }
        // The new map is filled before the pointer is replaced, so copies holding the previous map
        // do not see it change.
        m_dicImgData = std::move(sizes);
    }
    const qint64 line = fields.value(kPreviewLinePosKey).toLongLong(&ok);
    if (ok)
        m_previewLinePos = line;
    const qint64 mode = fields.value(kEditorAreaViewStateKey).toLongLong(&ok);
    // The mode is unsigned in memory but archived signed; without this test a stored -1 would
    // become 18446744073709551615.
    if (ok && mode >= 0)
        m_editorAreaViewState = quint64(mode);
    const qint64 outline = fields.value(kOutlineViewTypeKey).toLongLong(&ok);
    if (ok)
        m_outlineViewType = outline;
    // toString() reports no failure, so without the key test a missing text would become an empty
    // string instead of staying unset.
    if (fields.contains(kWinRectStrKey))
        m_winRectStr = fields.value(kWinRectStrKey).toString();
}
