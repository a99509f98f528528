#include "foundation/document/QMRTextViewStateData.h"

#include "platform/ArchiveRegistry.h"
#include "platform/Once.h"

namespace {

const QString kActiveNumberKey = QStringLiteral("activeNumber");

} // namespace

QMRTextViewStateData::QMRTextViewStateData()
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

QVariantMap QMRTextViewStateData::archiveFields() const
{
    return {{kActiveNumberKey, QVariant::fromValue<qint64>(m_activeNumber)}};
}

void QMRTextViewStateData::restoreArchiveFields(const QVariantMap &fields)
{
    bool ok = false;
    const qint64 activeNumber = fields.value(kActiveNumberKey).toLongLong(&ok);
    if (ok)
        m_activeNumber = activeNumber;
}
