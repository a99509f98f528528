#pragma once

#include <memory>

class QMRMainMenu;
class QMRZNHelper;

// Start-up wiring of the site settings and commands: the category settings popovers, the
// sidebar's export, site and publish-script commands of every library window, the Site
// Extension preferences pane, the document's website extension fields and the folders and
// windows they reach. The main menu (read when used) opens the preferences on the Site
// Extension pane for a category.
void installSiteUiServices(QMRZNHelper &helper, const std::unique_ptr<QMRMainMenu> &mainMenu);
