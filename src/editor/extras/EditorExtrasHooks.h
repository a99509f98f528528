#pragma once

#include "markdown/front/QMRMarkNodeDataCodeBlock.h"
#include "markdown/front/QMRMarkNodeDataLink.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QColor;
class QDateTime;
class QMenu;
class QMREditorVC;
class QWidget;

// The folder-access banner over an editor: two buttons (authorise, close) and a dark flag.
class EditorAuthorizeBanner
{
public:
    virtual ~EditorAuthorizeBanner() = default;
    virtual QWidget *view() = 0;
    virtual void setIsDarkMode(bool dark) = 0;
    virtual void setActions(std::function<void()> authorize, std::function<void()> close) = 0;
};

// The detail overlay that renders the image, diagram or math block under the caret.
class EditorDetailOverlay
{
public:
    virtual ~EditorDetailOverlay() = default;
    virtual QWidget *view() = 0;
    virtual void setDocumentURL(const QUrl &url) = 0;
    virtual void setIsDarkMode(bool dark) = 0;
    virtual void setLinkData(const std::shared_ptr<QMRMarkNodeDataLink> &link) = 0;
    virtual void setCodeData(const std::shared_ptr<QMRMarkNodeDataCodeBlock> &code) = 0;
    virtual std::shared_ptr<QMRMarkNodeDataLink> linkData() const = 0;
    virtual std::shared_ptr<QMRMarkNodeDataCodeBlock> codeData() const = 0;
    // The object the overlay posts its frame changes with.
    virtual const void *notificationSender() const { return this; }
};

// The categories-and-tags bar of a library document (drawn by the window layer).
class EditorCategoriesBar
{
public:
    virtual ~EditorCategoriesBar() = default;
    virtual QWidget *view() = 0;
    virtual void setCategories(const QStringList &paths) = 0;
    virtual void setTags(const QStringList &tags) = 0;
    virtual void setIsInTrash(bool inTrash) = 0;
    virtual void setLastModif(const QDateTime &date) = 0;
    virtual void setTitleColor(const QColor &color) = 0;
    virtual void setLineColorLight(const QColor &color) = 0;
    virtual void setIsPopoverOpening(bool opening) = 0;
    // The width of the text column the bar's strip lines up with.
    virtual void setContentWidth(double width) {}
    // Called when the user clicks the bar.
    virtual void setClickHandler(std::function<void()> onClick) = 0;
};

// The categories-and-tags settings of one library document, shown in the bar's popover.
class EditorCategorySettings
{
public:
    virtual ~EditorCategorySettings() = default;
    virtual QWidget *view() = 0;
    virtual void setupDataWithDocUUID(qint64 uuid) = 0;
    virtual bool isDataChnaged() const = 0;
    virtual void saveDocCatsAndTags() = 0;
};

// An export sheet of the export subsystem (image, PDF, image combining), opened by the editor.
class EditorExportSheet
{
public:
    virtual ~EditorExportSheet() = default;
    virtual void setEditorVC(QMREditorVC *editor) = 0;
    virtual void setupUIData() = 0;
    virtual void updateContentData() = 0;
    virtual void show(QWidget *window) = 0;
};

// What the editor's periphery needs of subsystems beside or above it; each is registered at
// start-up. An empty hook gives the plain behaviour its comment states.
struct EditorExtrasHooks
{
    // Asks the user to allow writing to a folder and answers on the main thread (plain: granted
    // when the folder is writable).
    std::function<void(QMREditorVC &editor, const QUrl &folder, std::function<void(bool granted)> done)>
        requestUserAllowURLCanWrite;
    // Copies the files beside the document and inserts their links at the index (plain: links to
    // the files themselves are inserted).
    std::function<void(QMREditorVC &editor, const QStringList &paths, qsizetype index, bool isFixDrag)>
        doCopyFilesInLibrary;
    // The image menu of the inline picture whose image text ends at the index (plain: none, the
    // normal menu shows).
    std::function<QMenu *(QMREditorVC &editor, qsizetype index)> imageContextMenu;
    // Removes the views of the inline pictures whose image text ends inside the range.
    std::function<void(QMREditorVC &editor, qsizetype location, qsizetype length)> removeImageViewsInRange;
    // Reloads the inline pictures (all with an empty URL, else those showing that file).
    std::function<void(QMREditorVC &editor, const QUrl &baseURL, const QUrl &onlyURL)> reloadImageAttachments;
    // Factories of the views (plain: small stand-ins of this library).
    std::function<std::unique_ptr<EditorAuthorizeBanner>(QWidget *parent)> makeAuthorizeBanner;
    std::function<std::unique_ptr<EditorDetailOverlay>(QWidget *parent)> makeDetailOverlay;
    std::function<std::unique_ptr<EditorCategoriesBar>(QWidget *parent)> makeCategoriesBar;
    std::function<std::unique_ptr<EditorCategorySettings>()> makeCategorySettings;
    // The export sheets, by kind "image", "pdf" or "combine" (plain: none, the command does nothing).
    std::function<std::unique_ptr<EditorExportSheet>(const QString &kind)> makeExportSheet;

    // The registered hooks; they start as media() (tests may reset them to the plain ones).
    static EditorExtrasHooks &shared();
    // The editor's own media feature behind the hooks: the real banner, detail overlay, image
    // menu, file copy, picture reload and write-access request (the other hooks stay empty).
    static EditorExtrasHooks media();
    // The plain write-access answer: the folder exists and is writable.
    static bool plainCanWrite(const QUrl &folder);

    // Asks for write access to the folder through the registered hook, or answers the plain check.
    static void requestWrite(QMREditorVC &editor, const QUrl &folder, std::function<void(bool granted)> done);
};

// Notifications the editor's periphery follows (posted by the features that own them).
inline const QString kQMRMDTextViewDidChangedAttachmentNotification =
    QStringLiteral("kQMRMDTextViewDidChangedAttachmentNotification");
inline const QString kQMREditorOverlayViewFrameDidChangeNotification =
    QStringLiteral("kQMREditorOverlayViewFrameDidChangeNotification");
inline const QString kQMRLibraryMediaTableViewDidChangeNotification =
    QStringLiteral("kQMRLibraryMediaTableViewDidChangeNotification");
inline const QString kQMRLibraryCategoryItemDidChangedNotification =
    QStringLiteral("kQMRLibraryCategoryItemDidChangedNotification");
inline const QString kQMRLibraryCategoryTreeNeedToUpdateNotification =
    QStringLiteral("kQMRLibraryCategoryTreeNeedToUpdateNotification");
inline const QString kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification =
    QStringLiteral("kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification");
