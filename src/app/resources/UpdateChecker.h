#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QWidget;

// Looks for a newer version in an appcast feed (RSS 2.0 whose items carry the version in the
// appcast attributes of <enclosure> or in elements of the same names). It only tells the user:
// nothing is ever downloaded or installed (the package manager updates the application).
//
// The feed is read over HTTPS only (plain HTTP only from 127.0.0.1, for tests). Each check adds a
// fresh "t" query item so that caches between us and the server hand out the current feed.
//
// Threading: main thread only.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    struct Release
    {
        QString version;      // the build ("sparkle:version")
        QString shortVersion; // the version users see ("sparkle:shortVersionString")
        QUrl link;            // the download or release-notes page
    };
    enum class Result { NewerVersion, UpToDate, Failed };
    struct Outcome
    {
        Result result = Result::Failed;
        Release release;
        QString error;
    };
    using Completion = std::function<void(const Outcome &outcome)>;

    static constexpr int kDefaultTimeoutMs = 30000;

    UpdateChecker(QString currentShortVersion, QString currentBuild, QObject *parent = nullptr);
    ~UpdateChecker() override;

    QUrl feedURL() const { return m_feedURL; }
    void setFeedURL(const QUrl &url) { m_feedURL = url; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Fetches the feed and answers (on the main thread) exactly once.
    void checkForUpdates(Completion completion);
    // The user's check: the feed address with a new "t", then the outcome shown on `parent`.
    void checkForUpdatesNow(const QUrl &baseFeedURL, qint64 stamp, QWidget *parent);
    // Shows an outcome: a newer version with "Open Download Page" and "Later", "up to date", or
    // the error. `openPage` opens the page (the desktop's browser by default).
    static void showOutcome(const Outcome &outcome, QWidget *parent,
                            std::function<void(const QUrl &)> openPage = {});

    // The feed's newest release, or the reason the text is no appcast.
    static std::optional<Release> parseAppcast(const QByteArray &xml, QString *error);
    // Dotted versions compared part by part as numbers (missing parts count as 0): <0, 0, >0.
    static int compareVersions(const QString &a, const QString &b);
    // Whether `release` is newer than the running version (version first, then build).
    static bool isNewer(const Release &release, const QString &currentShortVersion, const QString &currentBuild);
    // HTTPS anywhere, plain HTTP only to 127.0.0.1.
    static bool isAllowedFeedURL(const QUrl &url);
    // The address with the query item "t" set to the stamp (other query items kept).
    static QUrl feedURLWithStamp(const QUrl &base, qint64 stamp);
    // Only http(s) pages are opened from a feed.
    static bool isOpenablePage(const QUrl &url);

private:
    QString m_currentShortVersion;
    QString m_currentBuild;
    QUrl m_feedURL;
    int m_timeoutMs = kDefaultTimeoutMs;
    QNetworkAccessManager *m_network = nullptr;
};
