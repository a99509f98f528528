/*
 * Connects the publishing code at start-up by filling the registries that later look-ups use.
 * registerPublishingServices() covers archive classes, window commands, publish sheets and hosts,
 * and then calls registerPublishingServiceDialogs(), which ties service types to the dialogs that
 * set them up. A publish sheet is created later, when PublishCommands first needs it in a window.
 */
#include "publishing/PublishingServices.h"

#include "publishing/commands/PublishCommands.h"
#include "publishing/dialogs/PublishingServiceDialogs.h"
#include "publishing/dialogs/QMRNewPublishingGhostWindowController.h"
#include "publishing/dialogs/QMRNewPublishingMediumWindowController.h"
#include "publishing/dialogs/QMRNewPublishingSSPAIWindowController.h"
#include "publishing/dialogs/QMRNewPublishingScriptWindowController.h"
#include "publishing/dialogs/QMRNewPublishingWordpressWindowController.h"
#include "publishing/records/QMRPublishUpdateData.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/PublishingHosts.h"
#include "publishing/servicesb/QMRNewPublishingWizNoteWindowController.h"
#include "publishing/servicesb/QMRNewPublishingYuQueWindowController.h"
#include "publishing/servicesb/QMRPublishToTumblrWindowController.h"
#include "publishing/servicesb/QMRPublishingToBloggerWindowController.h"
#include "publishing/servicesb/QMRPublishingToWordpressCOMWindowController.h"
#include "publishing/servicesb/QMRPublishingToYuqueWindowController.h"
#include "publishing/evernote/QMRPublishingToEvernoteWindowController.h"
#include "publishing/sheets/QMRPublishingToGhostWindowController.h"
#include "publishing/sheets/QMRPublishingToMediumWindowController.h"
#include "publishing/sheets/QMRPublishingToSSPAIWindowController.h"
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"

void registerPublishingServices()
{
    // The data of a publish menu action is decoded as a QMRPublishingServiceItem record too, so
    // this has to be done before such an action is used.
    QMRPublishingServiceItem::registerArchiveClass();
    QMRPublishUpdateData::registerArchiveClass();
    // Every document window gets its publish commands; each sheet registers for its service types.
    PublishCommands::install();
    // PublishCommands finds sheets by class name. A service type whose name from
    // sheetClassForServiceType() has no registration opens nothing and leaves just a logged
    // warning, so a new sheet needs an entry in both places. RunScript and WizNote have none here
    // because PublishCommands handles them without a sheet.
    QMRPublishingToWordpressWindowController::registerSheet();
    QMRPublishingToMediumWindowController::registerSheet();
    QMRPublishingToSSPAIWindowController::registerSheet();
    QMRPublishingToGhostWindowController::registerSheet();
    QMRPublishingToWordpressCOMWindowController::registerSheet();
    QMRPublishingToBloggerWindowController::registerSheet();
    QMRPublishingToYuqueWindowController::registerSheet();
    QMRPublishToTumblrWindowController::registerSheet();
    QMRPublishingToEvernoteWindowController::registerSheet();
    publishing_hosts::registerDefaults();
    registerPublishingServiceDialogs();
}

// WordPress.com, Evernote, Yinxiang, Blogger and Tumblr have a publish sheet but get no dialog
// here.
void registerPublishingServiceDialogs()
{
    using Item = QMRPublishingServiceItem;
    using Dialogs = PublishingServiceDialogs;
    Dialogs::registerDialogClass<QMRNewPublishingWordpressWindowController, Item>(
        Item::WordPress, kQMRNewPublishingWordpressWindowControllerButtonClicked);
    // MetaWeblog shares the WordPress dialog, just as the two share one publish sheet.
    Dialogs::registerDialogClass<QMRNewPublishingWordpressWindowController, Item>(
        Item::MetaWeblog, kQMRNewPublishingWordpressWindowControllerButtonClicked);
    Dialogs::registerDialogClass<QMRNewPublishingMediumWindowController, Item>(
        Item::Medium, kQMRNewPublishingMediumWindowControllerButtonClicked);
    Dialogs::registerDialogClass<QMRNewPublishingSSPAIWindowController, Item>(
        Item::SSPAI, kQMRNewPublishingSSPAIWindowControllerButtonClicked);
    // RunScript, Ghost and Yuque are registered without a button-clicked constant, unlike the
    // other types in this list.
    Dialogs::registerDialogClass<QMRNewPublishingScriptWindowController, Item>(Item::RunScript);
    Dialogs::registerDialogClass<QMRNewPublishingGhostWindowController, Item>(Item::Ghost);
    Dialogs::registerDialogClass<QMRNewPublishingWizNoteWindowController, Item>(
        Item::WizNote, kQMRNewPublishingWizNoteWindowControllerButtonClicked);
    Dialogs::registerDialogClass<QMRNewPublishingYuQueWindowController, Item>(Item::Yuque);
}
