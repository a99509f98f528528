#include "publishing/PublishingServices.h"

#include "publishing/commands/PublishCommands.h"
#include "publishing/records/QMRPublishUpdateData.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/services/PublishingHosts.h"
#include "publishing/evernote/QMRPublishingToEvernoteWindowController.h"
#include "publishing/sheets/QMRPublishingToGhostWindowController.h"
#include "publishing/sheets/QMRPublishingToMediumWindowController.h"
#include "publishing/sheets/QMRPublishingToSSPAIWindowController.h"
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"

void registerPublishingServices()
{
    QMRPublishingServiceItem::registerArchiveClass();
    QMRPublishUpdateData::registerArchiveClass();
    // Every document window gets its publish commands; each sheet registers for its service types.
    PublishCommands::install();
    QMRPublishingToWordpressWindowController::registerSheet();
    QMRPublishingToMediumWindowController::registerSheet();
    QMRPublishingToSSPAIWindowController::registerSheet();
    QMRPublishingToGhostWindowController::registerSheet();
    QMRPublishingToEvernoteWindowController::registerSheet();
    publishing_hosts::registerDefaults();
}
