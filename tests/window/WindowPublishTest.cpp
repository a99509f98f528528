/*
 * Checks that a window passes its publish commands on to an object made by a registered factory.
 * The first command after registration makes that object, and later ones from the same window
 * reuse it. The recording object writes to a list owned by the test, which shows both the calls
 * and their order.
 */
#include "window/WindowPublishing.h"
#include "window/WindowTestSupport.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace velto::test;

namespace {

class RecordingPublishCommands : public WindowPublishCommands
{
public:
    QStringList *calls;
    explicit RecordingPublishCommands(QStringList *list) : calls(list) {}
    // Reads the sender's name, so it needs a real sender; the other two ignore theirs and accept
    // null.
    void publishDocumentToService(QObject *sender) override { calls->append(QStringLiteral("publish:") + sender->objectName()); }
    void publishToServicesSettings(QObject *) override { calls->append(QStringLiteral("settings")); }
    void uploadLocalImagesToRemote(QObject *) override { calls->append(QStringLiteral("upload")); }
};

class WindowPublishTest : public ::testing::Test, public WindowFixture
{
protected:
    // The factory is shared and captures the test's local variables by reference, so it must not
    // outlast the test.
    void TearDown() override { WindowPublishing::setFactory({}); }
};

} // namespace

TEST_F(WindowPublishTest, CommandsForwardToTheCommandsMadeOncePerWindow)
{
    auto w = makeWindow(true);
    QAction item;
    item.setObjectName(QStringLiteral("blog"));
    w->publishDocumentToService(&item); // nothing registered: nothing happens
    // A missing factory is not remembered: the same window gets its commands once one is set.
    EXPECT_EQ(w->publishCommands(), nullptr);

    QStringList calls;
    int made = 0;
    WindowPublishing::setFactory([&](QMRBaseWindowController &) {
        ++made;
        return std::make_unique<RecordingPublishCommands>(&calls);
    });
    w->publishDocumentToService(&item);
    w->publishToServicesSettings(nullptr);
    w->uploadLocalImagesToRemote(nullptr);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("publish:blog"), QStringLiteral("settings"), QStringLiteral("upload")}));
    EXPECT_EQ(made, 1);
}
