#pragma once

#include "editor/extras/EditorExtrasHooks.h"

// Registers the library document settings popover (QMRCatSettingViewController) as the content the
// editor shows from a library document's categories-and-tags bar.
void registerLibraryDocumentSettings(EditorExtrasHooks &hooks = EditorExtrasHooks::shared());
