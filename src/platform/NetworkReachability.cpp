/*
 * Turns the system's detailed network state into a yes or no answer and signals only when that
 * answer flips. The constructor takes the current state and subscribes to later ones, which all
 * pass through updateReachability().
 */
#include "platform/NetworkReachability.h"

namespace velto::platform {

namespace {

// The process-wide network information, loaded on first use; none when no backend can report
// reachability on this machine.
QNetworkInformation *systemInformation()
{
    // instance() stays null until a backend has loaded, so a failed load is tried again on the
    // next call.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return QNetworkInformation::instance();
}

} // namespace

NetworkReachability::NetworkReachability(QObject *parent)
    : QObject(parent)
{
    // Without a backend the state stays Unknown for good, and isReachable() then answers true.
    if (QNetworkInformation *information = systemInformation()) {
        m_reachability = information->reachability();
        connect(information, &QNetworkInformation::reachabilityChanged, this,
                &NetworkReachability::updateReachability);
    }
}

bool NetworkReachability::isReachable(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
        return false;
    case QNetworkInformation::Reachability::Unknown:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        break;
    }
    return true;
}

void NetworkReachability::updateReachability(QNetworkInformation::Reachability reachability)
{
    // The old answer must be taken before the state is overwritten. Going from Site to Online
    // stores the new state but emits nothing, because both count as reachable.
    const bool wasReachable = isReachable();
    m_reachability = reachability;
    if (isReachable() != wasReachable)
        Q_EMIT reachabilityChanged(isReachable());
}

} // namespace velto::platform
