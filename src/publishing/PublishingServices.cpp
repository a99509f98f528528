#include "publishing/PublishingServices.h"

#include "publishing/commands/PublishCommands.h"
#include "publishing/records/QMRPublishUpdateData.h"
#include "publishing/services/QMRPublishingServiceItem.h"
#include "publishing/sheets/QMRPublishingToWordpressWindowController.h"

void registerPublishingServices()
{
    QMRPublishingServiceItem::registerArchiveClass();
    QMRPublishUpdateData::registerArchiveClass();
    // Every document window gets its publish commands; the XML-RPC sheet serves types 10 and 12.
    PublishCommands::install();
    QMRPublishingToWordpressWindowController::registerSheet();
}
