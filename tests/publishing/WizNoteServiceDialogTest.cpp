/*
 * Drives the WizNote service dialog through adding, editing, cancelling and adding again with
 * simulated typing and clicks. The dialog reports each outcome as a notification, whose user info
 * the fixture collects. For an added service the result carries an archived record, which the test
 * itself puts into the manager; an edit is saved by the dialog and reports no record. The steps
 * form one sequence on one dialog and one manager, so later checks rely on the records and results
 * left by earlier ones.
 */
#include "common/TestSupport.h"
#include "platform/NotificationCenter.h"
#include "publishing/PublishingPeerSupport.h"
#include "publishing/services/QMRPublishingServiceManager.h"
#include "publishing/servicesb/QMRNewPublishingWizNoteWindowController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using velto::test::PublishingPeer;

namespace {

class TestWizNoteDialog : public QMRNewPublishingWizNoteWindowController
{
public:
    QStringList alerts;
    QList<QUrl> helped;

protected:
    void alertWithMessage(const QString &message) override { alerts.append(message); }
    void openHelp(const QUrl &url) override { helped.append(url); }
};

class WizNoteServiceDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dialog.setServiceManager(&m_manager);
        // Observes only this dialog. The observer captures the fixture, so TearDown has to remove
        // it before the fixture is gone.
        m_token = velto::platform::NotificationCenter::defaultCenter().addObserver(
            kQMRNewPublishingWizNoteWindowControllerButtonClicked, &m_dialog,
            [this](const velto::platform::Notification &n) { m_results.append(n.userInfo); });
    }
    void TearDown() override { velto::platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    void add(const QString &email, const QString &name, bool paste)
    {
        // Clearing has to come first: it ends a previous edit, and keyClicks types into whatever
        // text a field already holds.
        m_dialog.clearServiceData();
        QTest::keyClicks(m_dialog.tbPublishEmail, email);
        QTest::keyClicks(m_dialog.tbBlogName, name);
        m_dialog.checkboxIsUseCMDV->setChecked(paste);
        QTest::mouseClick(m_dialog.okButton, Qt::LeftButton);
    }
    // What the Publishing pane does with a new record.
    QMRPublishingServiceItemPtr addedRecord()
    {
        // Reads the newest result, so at least one must have arrived. The caller has to check for
        // null, in which case nothing is added to the manager.
        auto item = velto::platform::archivedRecord<QMRPublishingServiceItem>(m_results.last().value("serviceItem"));
        if (item)
            m_manager.addServiceItem(item);
        return item;
    }

    PublishingPeer m_peer; // points the WizNote site at the loopback address and gives a memory keychain
    QTemporaryDir m_dir;
    // Built from the path of m_dir, so m_dir must stay declared above it. The dialog below uses
    // this manager and is therefore destroyed before it.
    QMRPublishingServiceManager m_manager{m_dir.path()};
    TestWizNoteDialog m_dialog;
    QList<QVariantMap> m_results;
    velto::platform::NotificationCenter::Token m_token = 0;
};

} // namespace

TEST_F(WizNoteServiceDialog, AddsEditsAndAddsAgain)
{
    // Without an address the dialog only alerts: no notification is posted and no record is made.
    // The name alone is not enough.
    add(QString(), QStringLiteral("Notes"), false);
    EXPECT_EQ(m_dialog.alerts, QStringList{"Please fill WizNote Post Email!"});
    EXPECT_TRUE(m_results.isEmpty());

    add(QStringLiteral("me@post.example"), QString(), true);
    ASSERT_EQ(m_results.size(), 1);
    // Tag 12 reports the confirming button and tag 11, further down, the cancel button.
    EXPECT_EQ(m_results.last().value("tag").toInt(), 12);
    const auto first = addedRecord();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->serviceType(), 19u);
    // An empty name is replaced by this default, whereas an empty address was refused above.
    EXPECT_EQ(first->name(), QStringLiteral("Post WizNote by Email"));
    EXPECT_EQ(first->serviceKey(), QStringLiteral("me@post.example"));
    // The check box is stored as a number, 1 for ticked and 0 for not.
    EXPECT_EQ(first->exNum1(), 1);
    EXPECT_EQ(first->url(), m_peer.base() + QStringLiteral("/wiz"));
    EXPECT_TRUE(first->serviceValue().isEmpty());

    // Editing switches the box off and saves at once; no record goes with the result.
    m_dialog.setServiceItem(first);
    EXPECT_TRUE(m_dialog.isEditService());
    EXPECT_EQ(m_dialog.tbPublishEmail->text(), QStringLiteral("me@post.example"));
    EXPECT_TRUE(m_dialog.checkboxIsUseCMDV->isChecked());
    m_dialog.checkboxIsUseCMDV->setChecked(false);
    QTest::mouseClick(m_dialog.okButton, Qt::LeftButton);
    ASSERT_EQ(m_results.size(), 2);
    EXPECT_FALSE(m_results.last().contains("serviceItem"));
    EXPECT_EQ(first->exNum1(), 0);
    // A second manager on the same directory sees only what was written to disk, so this proves
    // the edit was saved and not just changed in memory.
    QMRPublishingServiceManager reread(m_dir.path());
    ASSERT_EQ(reread.services().size(), 1);
    EXPECT_EQ(reread.services().first()->exNum1(), 0);

    // Cancel after changing the form leaves the record as it was.
    m_dialog.setServiceItem(first);
    m_dialog.tbBlogName->setText(QStringLiteral("Changed"));
    QTest::mouseClick(m_dialog.cancelButton, Qt::LeftButton);
    EXPECT_EQ(m_results.last().value("tag").toInt(), 11);
    EXPECT_EQ(first->name(), QStringLiteral("Post WizNote by Email"));

    // Adding after an edit makes a new record and leaves the edited one alone.
    add(QStringLiteral("other@post.example"), QStringLiteral("Other"), false);
    const auto second = addedRecord();
    ASSERT_TRUE(second);
    // This compares pointers, so it shows a separate object and not merely different contents.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->name(), QStringLiteral("Other"));
    EXPECT_EQ(first->serviceKey(), QStringLiteral("me@post.example"));
    EXPECT_EQ(m_manager.services().size(), 2);

    m_dialog.wizNotePostbyEmailHelp();
    ASSERT_EQ(m_dialog.helped.size(), 1);
}
