#include "QtPrinters.h"
#include "platform/Desktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using velto::platform::Desktop;

namespace {

// Receives what would go to the desktop, through Qt's own URL-handler hook, so the test launches
// nothing.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *scheme : {"file", "https"})
            QDesktopServices::setUrlHandler(scheme, &m_recorder, "open");
    }
    void TearDown() override
    {
        for (const char *scheme : {"file", "https"})
            QDesktopServices::unsetUrlHandler(scheme);
    }

    UrlRecorder m_recorder;
};

} // namespace

TEST_F(DesktopTest, OpenUrlHandsValidAddressesToTheDesktop)
{
    EXPECT_TRUE(Desktop::openUrl(QUrl("https://example.com/a?b=c")).ok());
    EXPECT_EQ(m_recorder.urls, (QList<QUrl>{QUrl("https://example.com/a?b=c")}));
    EXPECT_FALSE(Desktop::openUrl(QUrl()).ok());
    EXPECT_FALSE(Desktop::openUrl(QUrl("no scheme")).ok());
    EXPECT_EQ(m_recorder.urls.size(), 1);
}

TEST_F(DesktopTest, RevealNeedsAnExistingItem)
{
    QTemporaryDir folder;
    EXPECT_FALSE(Desktop::revealInFileManager(folder.filePath("missing.md")).ok());
    EXPECT_FALSE(Desktop::revealInFileManager(QString()).ok());

    const QString file = folder.filePath("doc.md");
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(Desktop::revealInFileManager(file).ok());
    // Without a file manager on the session bus (as in tests) the item's folder is opened.
    if (!m_recorder.urls.isEmpty()) {
        EXPECT_EQ(m_recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(folder.path())}));
    }
}

#include "DesktopTest.moc"
