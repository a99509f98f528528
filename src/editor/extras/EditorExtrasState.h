#pragma once

#include "editor/extras/EditorExtrasHooks.h"
#include "platform/IcuRegex.h"

#include <QPointer>

#include <memory>

class QFrame;
class QLineEdit;
class QMREditorTableEditViewController;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;
class PreviewFindBar;

// What the editor keeps for its periphery: the banner, the overlays, the categories bar with its
// popover, the export sheets and the preview find bar, each made on first use.
struct EditorExtrasState
{
    EditorExtrasState();
    ~EditorExtrasState();

    // Folder-access banner.
    std::unique_ptr<EditorAuthorizeBanner> needToAuthorizeVC;
    bool isCloseAuthView = false;

    // Table editor and detail overlay.
    std::unique_ptr<QMREditorTableEditViewController> editorTableEditVC;
    velto::platform::TextRange tableEditVCPosRange{-1, 0};
    std::unique_ptr<EditorDetailOverlay> editorLinkVC;
    velto::platform::TextRange imageOrCodeVCPosRange{-1, 0};

    // Categories and tags.
    std::unique_ptr<EditorCategoriesBar> libraryCategoriesAndTagsInfoView;
    QPointer<QFrame> showCatAndTagEditPopover;
    std::unique_ptr<EditorCategorySettings> docCatSettingVC;

    // Export sheets.
    std::unique_ptr<EditorExportSheet> wcSaveToImage;
    std::unique_ptr<EditorExportSheet> wcSaveToPDF;
    std::unique_ptr<EditorExportSheet> wcImagesCombine;

    // Preview find bar.
    QPointer<PreviewFindBar> ctWebViewFindbar;
    bool ignoreCase = true;
    bool wrapAround = true;
    // The last search's answer (matches are counted from 1; 0 for none).
    int findActiveMatch = 0;
    int findNumberOfMatches = 0;
};
