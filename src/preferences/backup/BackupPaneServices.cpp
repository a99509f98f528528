/*
 * Holds one shared set of hooks, created on first use.
 */
#include "preferences/backup/BackupPaneServices.h"

BackupPaneServices &BackupPaneServices::shared()
{
    static BackupPaneServices services;
    return services;
}
