/*
 * Points the external windows' library-mode action at `helper`, captured by reference, so it must
 * outlive them.
 */
#include "app/external/ExternalTreeWiring.h"

#include "app/QMRZNHelper.h"
#include "external/ExternalWindowServices.h"

void wireExternalTree(QMRZNHelper &helper)
{
    ExternalWindowServices::shared().showLibraryModeAction = [&helper] { helper.showLibraryModeAction(); };
}
