#include "publishing/PublishingServices.h"

#include "publishing/records/QMRPublishUpdateData.h"
#include "publishing/services/QMRPublishingServiceItem.h"

void registerPublishingServices()
{
    QMRPublishingServiceItem::registerArchiveClass();
    QMRPublishUpdateData::registerArchiveClass();
}
