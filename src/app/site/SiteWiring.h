#pragma once

class QMRZNHelper;

// Start-up wiring of the static site: the site output services (the output root, opening an
// output folder, the building flags), the output root of the category settings popovers, and
// the settings popover of a sub-category inside a site in the sidebar.
void installSiteServices(QMRZNHelper &helper);
