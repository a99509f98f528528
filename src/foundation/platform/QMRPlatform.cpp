// The instance of QMRPlatform: the editor view-state store and the reachability monitor.

#include "foundation/platform/QMRPlatform.h"

#include "foundation/data/QMRData.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRKeyedArchiver.h"

#include "platform/NetworkReachability.h"

namespace {

const QString kTextViewStateFileName = QStringLiteral("textViewStateData.sdata");

// Empty when there is no support folder; both the load and the save take that as nothing to do.
// The file name is appended without a separator, so the folder's URL has to end in a slash.
QString textViewStateFilePath()
{
    const QUrl support = QMRData::applicationSupportDirURL();
    return support.isEmpty() ? QString() : support.toLocalFile() + kTextViewStateFileName;
}

} // namespace

QMRPlatform::QMRPlatform()
{
    m_textViewStateDataDic.reserve(25);
}

QMRPlatform::~QMRPlatform() = default;

QMRPlatform &QMRPlatform::shared()
{
    static QMRPlatform instance;
    return instance;
}

void QMRPlatform::addTextViewStateData(const QUrl &documentURL, const std::shared_ptr<QMRTextViewStateData> &stateData)
{
    if (documentURL.isEmpty() || !stateData)
        return;
    // Replaces the document's earlier state. Ownership is shared, so changes the caller later
    // makes to the object are seen by the store too.
    m_textViewStateDataDic.insert(documentURL, stateData);
}

std::shared_ptr<QMRTextViewStateData> QMRPlatform::getTextViewStateByURL(const QUrl &documentURL) const
{
    // A URL without a state gives a null pointer.
    return m_textViewStateDataDic.value(documentURL);
}

void QMRPlatform::readTextViewStateDataFromDisk()
{
    // Cleared before reading, so a missing or unreadable file leaves an empty store, and states
    // added before this call are lost.
    m_textViewStateDataDic.clear();
    const QString path = textViewStateFilePath();
    const std::optional<QVariant> root =
        path.isEmpty() ? std::nullopt
                       : QMRKeyedArchiver::qmr_unarchiveObjectWithFile(path, QMRTextViewStateData::secureCodingClassArr());
    if (!root)
        return;
    const QVariantMap stored = root->toMap();
    for (auto entry = stored.constBegin(); entry != stored.constEnd(); ++entry) {
        auto state = velto::platform::archivedRecord<QMRTextViewStateData>(entry.value());
        if (!state)
            continue;
        // One more launch without a new state. Compared without sign, so a damaged negative
        // counter also ends the state's life.
        state->setActiveNumber(state->activeNumber() + 1);
        // A state read with the count 364 becomes 365 and is kept; one read with 365 becomes 366
        // and is left out.
        if (static_cast<quint64>(state->activeNumber()) > static_cast<quint64>(kTextViewStateMaxLaunches))
            continue;
        m_textViewStateDataDic.insert(QUrl(entry.key()), state);
    }
}

void QMRPlatform::saveTextViewStateDataToDisk() const
{
    const QString path = textViewStateFilePath();
    if (path.isEmpty())
        return;
    QVariantMap stored;
    // The fully encoded form is what the load parses back with QUrl, so the key survives the round
    // trip. The counts raised at load are saved here too, which is how they add up over launches.
    for (auto entry = m_textViewStateDataDic.constBegin(); entry != m_textViewStateDataDic.constEnd(); ++entry)
        stored.insert(entry.key().toString(QUrl::FullyEncoded), velto::platform::archivedRecordValue(entry.value()));
    QMRKeyedArchiver::qmr_archiveRootObject(stored, path);
}

velto::platform::NetworkReachability &QMRPlatform::netWorkReachability()
{
    if (!m_netWorkReachability)
        m_netWorkReachability = std::make_unique<velto::platform::NetworkReachability>();
    return *m_netWorkReachability;
}
