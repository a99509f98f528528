#pragma once

#include <functional>

class QMRZNHelper;

// Plugs the Publishing preferences pane into the application: the preferences window's Publish
// slot, the image-upload service dialogs the pane opens, and the "Publishing preferences" hooks of
// the publish commands and image windows, which `openPane` serves.
void wirePublishPreferences(QMRZNHelper &helper, std::function<void()> openPane);
