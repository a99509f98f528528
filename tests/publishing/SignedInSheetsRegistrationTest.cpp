/*
 * Registers four publishing sheets, asks a PublishCommands object for the sheet of each service
 * type, and checks that the sheet returned has the right object name and sits under the window
 * from the context.
 */
#include "foundation/settings/MyPreferences.h"
#include "publishing/commands/PublishCommands.h"
#include "publishing/servicesb/QMRPublishToTumblrWindowController.h"
#include "publishing/servicesb/QMRPublishingToBloggerWindowController.h"
#include "publishing/servicesb/QMRPublishingToWordpressCOMWindowController.h"
#include "publishing/servicesb/QMRPublishingToYuqueWindowController.h"

#include <QWidget>

#include <gtest/gtest.h>

TEST(SignedInSheetsRegistration, EachTypeReachesItsSheet)
{
    // Registration comes first because the look-ups below go through the sheet class found for a
    // service type.
    QMRPublishingToWordpressCOMWindowController::registerSheet();
    QMRPublishingToBloggerWindowController::registerSheet();
    QMRPublishingToYuqueWindowController::registerSheet();
    QMRPublishToTumblrWindowController::registerSheet();
    QWidget window;
    PublishWindowContext context;
    // The context hands out the window by reference, so the window is declared before the commands
    // object and outlives it.
    context.window = [&window] { return &window; };
    PublishCommands commands(std::move(context), MyPreferences::sharedInstance());
    const QList<QPair<quint64, QString>> expected{
        {QMRPublishingServiceItem::WordPressCom, "QMRPublishingToWordpressCOMWindowController"},
        {QMRPublishingServiceItem::Blogger, "QMRPublishingToBloggerWindowController"},
        {QMRPublishingServiceItem::Tumblr, "QMRPublishToTumblrWindowController"},
        {QMRPublishingServiceItem::Yuque, "QMRPublishingToYuqueWindowController"},
    };
    for (const auto &[type, name] : expected) {
        QMRBasePublishingWindowController *sheet = commands.sheet(PublishCommands::sheetClassForServiceType(type));
        // Stops at a null sheet, since the next checks dereference it.
        ASSERT_TRUE(sheet) << type;
        EXPECT_EQ(sheet->objectName(), name);
        EXPECT_EQ(sheet->parentWidget(), &window);
    }
    PublishCommands::unregisterAllSheets();
}
