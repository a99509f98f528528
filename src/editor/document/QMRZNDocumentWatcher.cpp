/*
 * Asks open and registered documents to schedule their debounced reload, on a poll timer and
 * whenever a window gains focus or the application becomes active. Both triggers end in
 * scanAllDocumentsNow(), which gathers the documents, passes the request on and lets the time this
 * took set the next poll interval. Starting, stopping and scanning move themselves to the main
 * thread, so their state needs no lock. The list of registered documents is guarded by a mutex and
 * holds weak references, so watching does not keep a document alive.
 */
#include "editor/document/QMRZNDocumentWatcher.h"

#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "platform/Dispatch.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>

using velto::platform::Dispatch;

namespace {

constexpr double kIntervalFloor = 0.25;
// Passing the request to all documents in more than 0.82 seconds lengthens the interval, and under
// 0.06 counts as fast. Times between the two leave the interval alone but break a run of fast
// scans.
constexpr double kSlowScanSeconds = 0.82;
constexpr double kFastScanSeconds = 0.06;

} // namespace

QMRZNDocumentWatcher::QMRZNDocumentWatcher(velto::platform::TimerDriver &driver)
    : m_driver(driver)
{
}

QMRZNDocumentWatcher::~QMRZNDocumentWatcher()
{
    // The connections use the application as context and their lambdas capture this, so they would
    // otherwise outlive the watcher and call into a destroyed object.
    for (const QMetaObject::Connection &connection : m_observations)
        QObject::disconnect(connection);
}

QMRZNDocumentWatcher &QMRZNDocumentWatcher::sharedWatcher()
{
    // Made once, also when several threads ask at the same moment (a function-local static).
    static QMRZNDocumentWatcher watcher;
    return watcher;
}

void QMRZNDocumentWatcher::registerDocument(const std::shared_ptr<QMRZNDocument> &document)
{
    if (!document)
        return;
    QMutexLocker locker(&m_mutex);
    for (const auto &tracked : m_trackedDocuments) {
        if (tracked.lock() == document)
            return;
    }
    m_trackedDocuments.push_back(document);
}

void QMRZNDocumentWatcher::unregisterDocument(const QMRZNDocument *document)
{
    if (!document)
        return;
    QMutexLocker locker(&m_mutex);
    // Entries whose document is already gone are swept out as well. This also covers a call from a
    // document's destructor, where lock() no longer succeeds.
    std::erase_if(m_trackedDocuments, [document](const std::weak_ptr<QMRZNDocument> &tracked) {
        const auto strong = tracked.lock();
        return !strong || strong.get() == document;
    });
}

// Returns true when the operation was queued for the main thread, in which case the caller must
// return at once. On the main thread it returns false and the caller carries on.
bool QMRZNDocumentWatcher::runsLaterOnMainThread(void (QMRZNDocumentWatcher::*operation)())
{
    if (Dispatch::isMainThread())
        return false;
    // The watcher may be destroyed before the queued call runs; the expired weak pointer then
    // keeps it from touching this.
    std::weak_ptr<int> alive = m_alive;
    Dispatch::mainAsync([this, alive, operation] {
        if (alive.lock())
            (this->*operation)();
    });
    return true;
}

double QMRZNDocumentWatcher::floorInterval() const
{
    return std::max(basePollInterval, kIntervalFloor);
}

void QMRZNDocumentWatcher::startWatching()
{
    if (runsLaterOnMainThread(&QMRZNDocumentWatcher::startWatching))
        return;
    // Stopping first makes a repeated start harmless: old connections go before new ones are made,
    // so one focus change does not trigger several handlers.
    stopWatching();
    // Must be set before the timer is scheduled, because scheduleTimerWithInterval() does nothing
    // while watching is off.
    m_isWatchingActive = true;
    m_currentPollInterval = floorInterval();
    m_consecutiveFastScanCount = 0;
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_observations.append(QObject::connect(application, &QGuiApplication::focusWindowChanged, application,
                                               [this](QWindow *window) {
                                                   // The window is null when focus leaves the
                                                   // application, which is no reason to scan.
                                                   if (window)
                                                       handleFocusOrActivation();
                                               }));
        m_observations.append(QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                                               [this](Qt::ApplicationState state) {
                                                   if (state == Qt::ApplicationActive)
                                                       handleFocusOrActivation();
                                               }));
    }
    scheduleTimerWithInterval(m_currentPollInterval);
}

void QMRZNDocumentWatcher::stopWatching()
{
    if (runsLaterOnMainThread(&QMRZNDocumentWatcher::stopWatching))
        return;
    m_isWatchingActive = false;
    m_pollTimer.reset();
    for (const QMetaObject::Connection &connection : m_observations)
        QObject::disconnect(connection);
    m_observations.clear();
}

void QMRZNDocumentWatcher::scheduleTimerWithInterval(double seconds)
{
    m_pollTimer.reset();
    if (!m_isWatchingActive)
        return;
    m_pollTimer = std::make_unique<velto::platform::Timer>(m_driver);
    const double interval = std::max(seconds, kIntervalFloor);
    m_pollTimer->start(qint64(std::llround(interval * 1000)), true, [this] { scanAllDocumentsNow(); });
}

void QMRZNDocumentWatcher::handleFocusOrActivation()
{
    scanAllDocumentsNow();
}

std::vector<std::shared_ptr<QMRZNDocument>> QMRZNDocumentWatcher::collectPrioritizedCandidateDocuments()
{
    std::vector<std::shared_ptr<QMRZNDocument>> candidates;
    auto addOnce = [&candidates](const std::shared_ptr<QMRZNDocument> &document) {
        if (document && std::find(candidates.begin(), candidates.end(), document) == candidates.end())
            candidates.push_back(document);
    };
    const auto open = openDocuments ? openDocuments() : DocumentController::shared().documents();
    for (const auto &document : open)
        addOnce(document);
    {
        // The lock covers only the copying of the list. Documents are called after it is released,
        // so they may register or unregister without a deadlock.
        QMutexLocker locker(&m_mutex);
        for (const auto &tracked : m_trackedDocuments)
            addOnce(tracked.lock());
    }
    // Active documents move to the front and are asked first; within both groups the order stays
    // as collected.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [](const std::shared_ptr<QMRZNDocument> &document) { return document->isActiveDocument(); });
    return candidates;
}

void QMRZNDocumentWatcher::scanAllDocumentsNow()
{
    if (runsLaterOnMainThread(&QMRZNDocumentWatcher::scanAllDocumentsNow))
        return;
    const QDateTime now = m_driver.clock().now();
    // Drops a scan that starts inside another or follows the last one too closely. Focus and
    // activation signals often arrive together and then cost one scan.
    if (m_isScanning || (m_lastScanDate.isValid() && m_lastScanDate.msecsTo(now) < qint64(minimumScanGap * 1000)))
        return;
    m_isScanning = true;
    m_lastScanDate = now;
    ++m_scanCount;
    const auto candidates = collectPrioritizedCandidateDocuments();
    if (!candidates.empty()) {
        QElapsedTimer elapsed;
        elapsed.start();
        for (const auto &document : candidates)
            document->qmr_scheduleDebouncedReload();
        adjustPollingIntervalForElapsed(elapsed.nsecsElapsed() / 1e9);
    }
    m_isScanning = false;
}

void QMRZNDocumentWatcher::adjustPollingIntervalForElapsed(double seconds)
{
    const double floor = floorInterval();
    const double current = m_currentPollInterval;
    double next = current;
    // Backs off by half, to at least 1.5 seconds and at most the larger of maxBackoffInterval and
    // the floor: 0.5 goes to 1.5, and 2 goes to 3 if the limit allows.
    if (seconds > kSlowScanSeconds) {
        m_consecutiveFastScanCount = 0;
        next = std::min(std::max(maxBackoffInterval, floor), std::max(1.5 * current, 1.5));
    } else if (seconds < kFastScanSeconds) {
        if (current <= floor)
            return;
        // Speeding up takes three fast scans without a slower one between them, then cuts the
        // interval by 35 percent. With a floor of 1, an interval of 1.6 becomes 1.04 and, being
        // within 0.1 of the floor, snaps to 1.
        if (++m_consecutiveFastScanCount >= 3) {
            m_consecutiveFastScanCount = 0;
            next = std::max(0.65 * current, floor);
            if (next - floor < 0.1)
                next = floor;
        }
    } else {
        m_consecutiveFastScanCount = 0;
    }
    // Rescheduling replaces the timer and restarts its wait, so changes of 0.05 seconds or less
    // are ignored.
    if (std::abs(next - current) > 0.05) {
        m_currentPollInterval = next;
        scheduleTimerWithInterval(next);
    }
}
