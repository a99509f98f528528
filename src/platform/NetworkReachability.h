#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace velto::platform {

// Whether the machine can reach the network now, and a signal when that changes, from the
// system's network information (QNetworkInformation: NetworkManager on most desktops).
//
// Online and Site count as reachable, Local and Disconnected as not. When the system cannot tell
// (no backend, or it answers Unknown) the network counts as reachable: callers then simply try,
// and a request that fails reports its own error, instead of the application refusing to work
// on a machine whose network it cannot observe.
//
// Threading: create and use on the main thread; QNetworkInformation reports there.
class NetworkReachability : public QObject
{
    Q_OBJECT

public:
    explicit NetworkReachability(QObject *parent = nullptr);

    bool isReachable() const { return isReachable(m_reachability); }
    QNetworkInformation::Reachability reachability() const { return m_reachability; }

    static bool isReachable(QNetworkInformation::Reachability reachability);

    // Takes a new state from the system's information; emits reachabilityChanged when being
    // reachable or not changes. Tests feed states through this.
    void updateReachability(QNetworkInformation::Reachability reachability);

Q_SIGNALS:
    void reachabilityChanged(bool reachable);

private:
    QNetworkInformation::Reachability m_reachability = QNetworkInformation::Reachability::Unknown;
};

} // namespace velto::platform
