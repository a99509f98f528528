/*
 * Holds the process-wide services object, made on first use, and the default category popover,
 * which hands the node to the window's tree and ignores the anchor and rectangle.
 */
#include "library_window/LibraryWindowServices.h"

#include "library_window/QMRLibraryWindowController.h"
#include "library_window/tree/QMRTreeViewController.h"

LibraryWindowServices &LibraryWindowServices::shared()
{
    static LibraryWindowServices services;
    return services;
}

void LibraryWindowServices::showCategoryNamePopover(QMRLibraryWindowController *window, const QMRCatTreeItem::Ptr &node,
                                                    QWidget *, const QRect &)
{
    if (window && window->libraryTreeVC())
        window->libraryTreeVC()->settingCatNameWithTreeNode(node);
}
