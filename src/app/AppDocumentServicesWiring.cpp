// AppVLDelegate: the document-level services the editors and the library window call back into:
// links clicked inside documents and the list of recently opened library documents.

#include "app/AppVLDelegate.h"

#include "app/QMRZNHelper.h"
#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentHooks.h"
#include "library_window/LibraryWindowServices.h"
#include "library_window/recent/QMRLibraryRecentDocumentManager.h"

void AppVLDelegate::wireDocumentServices()
{
    QMRZNHelper &helper = *m_helper;
    // Library, file and relative links clicked in an editor or its preview.
    EditorHooks::shared().openInnerClickURL = [&helper](const QUrl &url, QWidget *window) {
        return helper.openInnerClickURL(url, helper.windowSystem().windowOfWidget(window));
    };

    // The library documents opened last: the sidebar's Recent list reads them, every opened
    // library document adds itself, and the list is written when the application resigns or quits.
    auto recent = std::make_shared<QMRLibraryRecentDocumentManager>(helper.stateFiles().folder());
    LibraryWindowServices::shared().recentDocuments = recent;
    DocumentHooks::shared().addLibraryRecentDocument = [weak = std::weak_ptr<QMRLibraryRecentDocumentManager>(recent)](
                                                           const QVariantMap &item) {
        if (const auto list = weak.lock())
            list->addItem(item);
    };
    AppControllerHooks &app = helper.hooks();
    app.saveRecentDocumentLists = [others = std::move(app.saveRecentDocumentLists), recent] {
        if (others)
            others();
        recent->saveItems();
    };
}

void AppVLDelegate::unwireDocumentServices()
{
    EditorHooks::shared().openInnerClickURL = nullptr;
    DocumentHooks::shared().addLibraryRecentDocument = nullptr;
    LibraryWindowServices::shared().recentDocuments.reset();
}
