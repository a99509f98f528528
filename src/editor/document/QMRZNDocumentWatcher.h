#pragma once

#include "platform/Timer.h"

#include <QDateTime>
#include <QMetaObject>
#include <QMutex>

#include <functional>
#include <memory>
#include <vector>

class QMRZNDocument;

// Makes every open document check its file for outside changes, on a repeating timer and whenever
// a window gets the focus or the application becomes active. It compares nothing itself: each
// scan asks each document for its debounced reload check. The interval adapts to how long a scan
// took, between a floor of 0.8 s and a ceiling of 3 s.
//
// Threading: the tracked set is guarded by a mutex and may be changed from any thread; timers and
// scans run on the main thread, and startWatching(), stopWatching() and scanAllDocumentsNow()
// called elsewhere re-dispatch themselves there.
class QMRZNDocumentWatcher
{
public:
    explicit QMRZNDocumentWatcher(velto::platform::TimerDriver &driver = velto::platform::TimerDriver::mainLoop());
    ~QMRZNDocumentWatcher();
    QMRZNDocumentWatcher(const QMRZNDocumentWatcher &) = delete;
    QMRZNDocumentWatcher &operator=(const QMRZNDocumentWatcher &) = delete;

    static QMRZNDocumentWatcher &sharedWatcher();

    // Held weakly: a destroyed document drops out without unregistering.
    void registerDocument(const std::shared_ptr<QMRZNDocument> &document);
    void unregisterDocument(const QMRZNDocument *document);

    void startWatching();
    void stopWatching();
    void scheduleTimerWithInterval(double seconds);
    void handleFocusOrActivation();
    void scanAllDocumentsNow();
    std::vector<std::shared_ptr<QMRZNDocument>> collectPrioritizedCandidateDocuments();
    void adjustPollingIntervalForElapsed(double seconds);

    // The open documents of the document controller (added to the tracked ones).
    std::function<std::vector<std::shared_ptr<QMRZNDocument>>()> openDocuments;

    bool isWatchingActive() const { return m_isWatchingActive; }
    bool isScanning() const { return m_isScanning; }
    QDateTime lastScanDate() const { return m_lastScanDate; }
    double currentPollInterval() const { return m_currentPollInterval; }
    qint64 consecutiveFastScanCount() const { return m_consecutiveFastScanCount; }
    bool isTimerActive() const { return m_pollTimer && m_pollTimer->isActive(); }
    qint64 timerIntervalMs() const { return m_pollTimer ? m_pollTimer->intervalMs() : 0; }
    int scanCount() const { return m_scanCount; }

    double basePollInterval = 0.8;
    double maxBackoffInterval = 3.0;
    double minimumScanGap = 0.25;

private:
    double floorInterval() const;
    // Off the main thread: queues the operation there and answers true.
    bool runsLaterOnMainThread(void (QMRZNDocumentWatcher::*operation)());

    velto::platform::TimerDriver &m_driver;
    QMutex m_mutex; // guards m_trackedDocuments
    std::vector<std::weak_ptr<QMRZNDocument>> m_trackedDocuments;
    std::unique_ptr<velto::platform::Timer> m_pollTimer;
    QDateTime m_lastScanDate;
    bool m_isScanning = false;
    bool m_isWatchingActive = false;
    double m_currentPollInterval = 0.8;
    qint64 m_consecutiveFastScanCount = 0;
    int m_scanCount = 0;
    QList<QMetaObject::Connection> m_observations;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
