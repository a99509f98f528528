/*
 * Drives the sheet that turns a rendered document into one picture. The m_source callbacks supply
 * the HTML, base URL, title and selection state from the editor; loadTheHTMLContentWithURL shows
 * the page in the preview and remembers it in m_lastHtml and m_lastBaseURL. Save, Copy and Share
 * all go through makeWebViewToImage, which captures that remembered page, so a page has to be
 * loaded before there can be an output. They differ in what their completion does with the result,
 * and their buttons are off while a capture runs.
 */
#include "export/images/QMRSaveToImageWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "export/images/ImageExportFiles.h"
#include "foundation/web/ExportPageLoader.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/ImageHelpers.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/SaveAsPanel.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "window/export/WindowExportCommands.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

using velto::platform::Files;
using velto::platform::localizedString;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;

namespace {

constexpr double kJPEGQuality = 0.99;

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An unknown tag leaves the selection as it is. A list that was just refilled then stays on its
// first entry, which QComboBox selects by itself.
void selectTag(QComboBox *combo, qint64 tag)
{
    const int index = combo->findData(tag);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// Gives 0 when nothing is selected: the whole document as a scope, and the narrowest page as a
// size.
qint64 selectedTag(const QComboBox *combo)
{
    return combo->currentData().toLongLong();
}

} // namespace

QMRSaveToImageWindowController::QMRSaveToImageWindowController(MyPreferences &prfs, NotificationCenter &center,
                                                               QObject *parent)
    : QMRPublishBaseWindowController(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_capture(new WebPageImageCapture(this))
{
}

QMRSaveToImageWindowController::~QMRSaveToImageWindowController() = default;

// Gives the page width in CSS pixels, used for the preview and the capture alike. Tag 1 and
// unknown tags share the default of 460.
int QMRSaveToImageWindowController::pageWidthForSizeTag(qint64 tag)
{
    switch (tag) {
    case 2: return 560;
    case 3: return 760;
    case 4: return 920;
    default: return 460;
    }
}

void QMRSaveToImageWindowController::setEditorVC(QMREditorVC *editor)
{
    QMRPublishBaseWindowController::setEditorVC(editor);
    if (!editor) {
        // Empties all the callbacks. The methods below test each one before calling it, so a sheet
        // without an editor loads no page.
        m_source = {};
        return;
    }
    // The callbacks hold a guarded pointer, so after the editor is closed they answer false or
    // empty values instead of reaching a destroyed object. They ask the editor each time they are
    // called, and so give its current text and title.
    const QPointer<QMREditorVC> weak(editor);
    m_source.hasSelection = [weak] {
        return weak && weak->textView() && weak->textView()->textCursor().hasSelection();
    };
    m_source.html = [weak](bool isSelected) { return weak ? weak->fetchWebViewRenderHTMLWithIsSelected(isSelected) : QString(); };
    m_source.previewBaseURL = [weak] {
        const auto doc = weak ? weak->document() : nullptr;
        return doc ? doc->previewMarkdownBaseURL() : QUrl();
    };
    m_source.title = [weak] {
        const auto doc = weak ? weak->document() : nullptr;
        return doc ? doc->documentTitleRemoveMark() : QString();
    };
    const auto doc = editor->document();
    // The preview and the capture are each given the document: the capture receives the HTML
    // itself, not the preview's view.
    webView()->setDoc(doc);
    m_capture->setDoc(doc);
}

// ---------------------------------------------------------------------------------------------
// The window

void QMRSaveToImageWindowController::buildWindow(QDialog &window)
{
    window.setObjectName(QStringLiteral("QMRSaveToImageWindowController"));
    window.resize(1000, 720);
    // Leaves room for the widest preset, 920, plus 40 for the margins: 960.
    window.setMinimumWidth(pageWidthForSizeTag(4) + 40);
    m_lbScope = named(new QLabel(&window), "lbScope");
    m_popUpScopeChoose = named(new QComboBox(&window), "popUpScopeChoose");
    m_tranSaveAsImgSize = named(new QLabel(&window), "tranSaveAsImgSize");
    m_popUpSizeChoose = named(new QComboBox(&window), "popUpSizeChoose");
    m_tranSaveAsImgBorder = named(new QLabel(&window), "tranSaveAsImgBorder");
    m_popUpBorderChoose = named(new QComboBox(&window), "popUpBorderChoose");
    m_previewView = named(new QWebEngineView(&window), "webView");
    m_lbMessage = named(new QLabel(&window), "lbMessage");
    m_lbMessage->setWordWrap(true);
    m_tranCancel = named(new QPushButton(&window), "tranCancel");
    m_tranCopyAsImg = named(new QPushButton(&window), "tranCopyAsImg");
    m_tranSaveAsImg = named(new QPushButton(&window), "tranSaveAsImg");
    m_btnSentToAction = named(makeShareButton(&window), "btnSentToAction");
    // The picture is made first; the menu pops up once its file is ready.
    m_btnSentToAction->setMenu(nullptr);
    m_btnSentToAction->setPopupMode(QToolButton::DelayedPopup);

    auto *top = new QHBoxLayout;
    top->addWidget(m_lbScope);
    top->addWidget(m_popUpScopeChoose);
    top->addSpacing(16);
    top->addWidget(m_tranSaveAsImgSize);
    top->addWidget(m_popUpSizeChoose);
    top->addSpacing(16);
    top->addWidget(m_tranSaveAsImgBorder);
    top->addWidget(m_popUpBorderChoose);
    top->addStretch();

    // The page is as wide as the preset, centred by equal margins.
    auto *middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(m_previewView);
    middle->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_btnSentToAction);
    bottom->addStretch();
    bottom->addWidget(m_tranCancel);
    bottom->addWidget(m_tranCopyAsImg);
    bottom->addWidget(m_tranSaveAsImg);

    auto *layout = new QVBoxLayout(&window);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addWidget(m_lbMessage);
    layout->addLayout(bottom);
    webView()->attachView(m_previewView);
}

void QMRSaveToImageWindowController::translateUI()
{
    QDialog *sheet = window();
    sheet->setWindowTitle(localizedString("Publish/tranSaveAsImg"));
    m_tranCancel->setText(localizedString("Publish/tranCancel"));
    m_tranSaveAsImgSize->setText(localizedString("Publish/tranSaveAsImgSize"));
    m_tranCopyAsImg->setText(localizedString("Publish/tranCopyAsImg"));
    m_tranSaveAsImg->setText(localizedString("Publish/tranSaveAsImg"));
    m_tranSaveAsImgBorder->setText(localizedString("Publish/tranSaveAsImgBorder"));
    m_lbScope->setText(localizedString("Publish/Scope:"));
}

void QMRSaveToImageWindowController::windowDidLoad()
{
    // 0 is not one of the size tags 1 to 4. It is replaced by 3, a page 760 wide, before the size
    // list is filled from the setting.
    if (m_prfs.saveAsImageSizeSettingTag() == 0)
        m_prfs.setSaveAsImageSizeSettingTag(3);
    translateUI();
    setupPopScopeItems();
    updateContentData();
    setupPopUpSizeItems();
    setupPopUpBorderItems();
    setupWebViewWidth();

    // activated comes only from a choice by the user, so the selections made by the setup methods
    // above neither reload the page nor write the settings.
    connect(m_popUpScopeChoose, &QComboBox::activated, this, &QMRSaveToImageWindowController::popUpScopeChooseAction);
    connect(m_popUpSizeChoose, &QComboBox::activated, this, &QMRSaveToImageWindowController::popUpSizeChooseAction);
    connect(m_popUpBorderChoose, &QComboBox::activated, this, &QMRSaveToImageWindowController::popUpBorderChooseAction);
    connect(m_tranCancel, &QPushButton::clicked, this, &QMRSaveToImageWindowController::cancelButtonAction);
    connect(m_tranCopyAsImg, &QPushButton::clicked, this, &QMRSaveToImageWindowController::copyAsImageAction);
    connect(m_tranSaveAsImg, &QPushButton::clicked, this, &QMRSaveToImageWindowController::saveAsImageAction);
    // The share button acts on press.
    connect(m_btnSentToAction, &QToolButton::pressed, this, &QMRSaveToImageWindowController::shareToAction);
    // Counts every loaded signal, whatever its flag says.
    connect(webView(), &ExportPageLoader::loaded, this, [this](bool) { ++m_loadCount; });

    m_prefsObserver = ScopedObserver(
        m_center, m_center.addObserver(QString(kQMRPreferencesDidChangeNotification), &m_prfs,
                                       [this](const Notification &n) { preferencesDidChangedNotification(n); }));
}

void QMRSaveToImageWindowController::setupUIData()
{
    // Preselects the scope: the selection if there is one, otherwise the whole document. This can
    // run before the window is built; the list is then filled by windowDidLoad from the value
    // stored here.
    m_exportScopeType = (m_source.hasSelection && m_source.hasSelection()) ? 1 : 0;
    if (isWindowLoaded())
        setupPopScopeItems();
}

void QMRSaveToImageWindowController::setupPopScopeItems()
{
    const bool hasSelection = m_source.hasSelection && m_source.hasSelection();
    m_popUpScopeChoose->clear();
    m_popUpScopeChoose->addItem(localizedString("Publish/ScopeAll"), 0);
    // Without a selection the entry stays in the list with another text and is disabled below, so
    // the rows and tags are the same in both cases.
    m_popUpScopeChoose->addItem(localizedString(hasSelection ? "Publish/ScopeSelected" : "Publish/ScopeSelectedNone"), 1);
    // The model a QComboBox makes for itself is a QStandardItemModel, which is what allows a
    // single row to be disabled. Row 1 is the entry just added.
    if (auto *model = qobject_cast<QStandardItemModel *>(m_popUpScopeChoose->model()))
        model->item(1)->setEnabled(hasSelection);
    // clear() dropped the selection, so it is restored from the member.
    selectTag(m_popUpScopeChoose, m_exportScopeType);
}

void QMRSaveToImageWindowController::setupPopUpSizeItems()
{
    m_popUpSizeChoose->clear();
    const char *keys[] = {"Publish/tranImgSizeMenuItemPhone", "Publish/tranImgSizeMenuItemPhonePlus",
                          "Publish/tranImgSizeMenuItemComputer", "Publish/tranImgSizeMenuItemComputer2"};
    // The tags start at 1 and the array at 0, so tag 3 takes keys[2].
    for (int tag = 1; tag <= 4; ++tag)
        m_popUpSizeChoose->addItem(localizedString(keys[tag - 1]), tag);
    selectTag(m_popUpSizeChoose, m_prfs.saveAsImageSizeSettingTag());
}

void QMRSaveToImageWindowController::setupPopUpBorderItems()
{
    m_popUpBorderChoose->clear();
    const char *keys[] = {"Publish/tranImgBorderMenuItemNone", "Publish/tranImgBorderMenuItemSolid",
                          "Publish/tranImgBorderMenuItemSolidNoGradient", "Publish/tranImgBorderMenuItemNoSolidNoGradient"};
    // Border tags start at 0 and index the array directly. The same number is stored in the
    // settings and passed to the page's script, so the order of the keys matters.
    for (int tag = 0; tag <= 3; ++tag)
        m_popUpBorderChoose->addItem(localizedString(keys[tag]), tag);
    selectTag(m_popUpBorderChoose, m_prfs.saveAsImageBorderSettingTag());
}

// Reads the list and not the setting, so the size list has to be filled first. This sets the
// preview only; makeWebViewToImage works out its width with the same function, so both are given
// the same page width.
void QMRSaveToImageWindowController::setupWebViewWidth()
{
    // CSS pixels are the view's logical pixels.
    m_previewView->setFixedWidth(pageWidthForSizeTag(selectedTag(m_popUpSizeChoose)));
}

// ---------------------------------------------------------------------------------------------
// The page

void QMRSaveToImageWindowController::loadTheHTMLContentWithURL(const QUrl &baseURL)
{
    if (!m_source.html)
        return;
    // A base URL passed in wins; an empty one is replaced by the document's own preview URL when
    // there is a callback for it.
    m_lastBaseURL = baseURL.isEmpty() && m_source.previewBaseURL ? m_source.previewBaseURL() : baseURL;
    // The HTML is kept so that an output captures the page that was loaded, even if the document
    // has been edited since.
    m_lastHtml = m_source.html(m_exportScopeType != 0);
    // The message belongs to an earlier capture and does not apply to the new page.
    m_lbMessage->clear();
    webView()->load(m_lastHtml, m_lastBaseURL);
}

void QMRSaveToImageWindowController::preferencesDidChangedNotification(const Notification &notification)
{
    const QString key = notification.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString();
    // Only themes and the font lead to a new page. The size and border settings, which this sheet
    // writes itself, are not among the keys, so choosing them does not reload it.
    if (key == MyPreferencesKey::editorV4ThemeName || key == MyPreferencesKey::editorV4DarkThemeName
        || key == MyPreferencesKey::isDarkThemes || key == MyPreferencesKey::editorFontInfo)
        updateContentData();
}

void QMRSaveToImageWindowController::popUpScopeChooseAction()
{
    // The scope changes the HTML itself, so the content has to be fetched again; the size only
    // changes the view's width, and the border is switched by a script.
    m_exportScopeType = selectedTag(m_popUpScopeChoose);
    updateContentData();
}

void QMRSaveToImageWindowController::popUpSizeChooseAction()
{
    m_prfs.setSaveAsImageSizeSettingTag(selectedTag(m_popUpSizeChoose));
    setupWebViewWidth();
}

void QMRSaveToImageWindowController::popUpBorderChooseAction()
{
    const qint64 tag = selectedTag(m_popUpBorderChoose);
    m_prfs.setSaveAsImageBorderSettingTag(tag);
    // Switches the border in the page already shown, without a reload.
    webView()->page()->runJavaScript(QStringLiteral("velto_md2img_change_border_style_type(%1);").arg(tag));
}

// ---------------------------------------------------------------------------------------------
// Capture and outputs

void QMRSaveToImageWindowController::makeWebViewToImage(CaptureCompletion done)
{
    // The completion runs before this method returns, with a null image and a message, which the
    // callers treat like any failed capture. The buttons have not been switched off at this point.
    if (m_lastHtml.isEmpty()) {
        done({QImage(), localizedString("There is no page to capture."), 1, false});
        return;
    }
    // The lists exist only once the window is loaded; before that the stored settings take their
    // place.
    const qint64 border = isWindowLoaded() ? selectedTag(m_popUpBorderChoose) : m_prfs.saveAsImageBorderSettingTag();
    const int width = pageWidthForSizeTag(isWindowLoaded() ? selectedTag(m_popUpSizeChoose)
                                                           : m_prfs.saveAsImageSizeSettingTag());
    const qreal ratio = window()->devicePixelRatioF();
    // The capture is handed the HTML without the preview's border, so the border has to be applied
    // again by script. For tag 2 the call ends in (2). The test in front keeps a page that lacks
    // the function from raising a script error.
    const QString applyBorder = QStringLiteral("if(window.velto_md2img_change_border_style_type)"
                                               "velto_md2img_change_border_style_type(%1);")
                                    .arg(border);
    // Switched off before the capture starts, because the completion switches the buttons on
    // again; in the other order, a capture that finished at once would leave them off.
    setBusy(true);
    m_capture->capture(m_lastHtml, m_lastBaseURL, width, ratio, applyBorder,
                       [this, done = std::move(done)](const WebPageImageCapture::Result &result) {
                           // The sheet is put in order before the caller's completion runs, since
                           // that may close it or open a panel on it.
                           setBusy(false);
                           // A picture made at full scale sets an empty text, which removes the
                           // note of an earlier one.
                           m_lbMessage->setText(result.scaledDown
                                                    ? localizedString("The page is too long for one picture at "
                                                                      "full resolution: it was made at a smaller scale.")
                                                    : QString());
                           done(result);
                       });
}

void QMRSaveToImageWindowController::setBusy(bool busy)
{
    // A capture can be asked for before the window exists, and the buttons are null until then.
    if (!isWindowLoaded())
        return;
    // Cancel is left out, so a running capture can still be stopped. The casts give the list one
    // element type.
    for (QWidget *control : {static_cast<QWidget *>(m_tranSaveAsImg), static_cast<QWidget *>(m_tranCopyAsImg),
                             static_cast<QWidget *>(m_btnSentToAction)})
        control->setEnabled(!busy);
}

void QMRSaveToImageWindowController::showError(const QString &message, QWidget *on)
{
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, on ? on : window());
}

QString QMRSaveToImageWindowController::proposedTitle() const
{
    return WindowExportCommands::proposedFileName(m_source.title ? m_source.title() : QString());
}

bool QMRSaveToImageWindowController::writeImageToPath(const QImage &image, const QString &path)
{
    return ImageExportFiles::writeJPEGWithAlert(image, kJPEGQuality, path, window());
}

void QMRSaveToImageWindowController::saveAsImageAction()
{
    // The picture is made before the panel opens, so the time spent in the panel does not affect
    // what is saved.
    makeWebViewToImage([this](const WebPageImageCapture::Result &result) {
        if (result.image.isNull()) {
            showError(result.error);
            return;
        }
        QFileDialog *panel = velto::foundation::makeSaveAsPanel(window(), QStringLiteral("jpg"), proposedTitle());
        m_savePanel = panel;
        // The result is only a reference for the length of this callback, while the file is chosen
        // later. The lambda therefore keeps its own QImage, which shares the pixels instead of
        // copying them.
        const QImage image = result.image;
        connect(panel, &QFileDialog::fileSelected, this, [this, image](const QString &path) {
            // The sheet closes only after a successful write; a failed one leaves it open for
            // another try, and so does a cancelled panel.
            if (writeImageToPath(image, path))
                cancelButtonAction();
        });
        panel->open();
    });
}

void QMRSaveToImageWindowController::copyAsImageAction()
{
    makeWebViewToImage([this](const WebPageImageCapture::Result &result) {
        // The sheet closes either way; a failure is told on the window beneath it.
        QWidget *beneath = window()->parentWidget();
        if (result.image.isNull())
            QMRCommon::showAlertWithMessage(result.error, QMRCommon::AlertError, beneath);
        else
            qmr::pasteboard::qmr_setImage(result.image);
        // Closes through the Cancel button's own slot, so a finished copy and a cancel end the
        // sheet in the same way.
        cancelButtonAction();
    });
}

void QMRSaveToImageWindowController::shareToAction()
{
    makeWebViewToImage([this](const WebPageImageCapture::Result &result) {
        if (result.image.isNull()) {
            showError(result.error);
            return;
        }
        const QString folder = QDir(QMRData::applicationCacheDirURL().toLocalFile()).filePath(QStringLiteral("velto_images"));
        // Without the folder there is nowhere to put the file, so the reason is shown and no menu
        // appears.
        if (const auto made = Files::createFolder(folder); !made) {
            showError(made.error());
            return;
        }
        // With the proposed title Notes the file is velto_images/Notes.jpg; sharing again under
        // the same title writes to the same path.
        const QString path = QDir(folder).filePath(proposedTitle() + QStringLiteral(".jpg"));
        if (!writeImageToPath(result.image, path))
            return;
        // The path is set before the menu pops up, so it is in place when an entry is chosen.
        m_sharedImagePath = path;
        // The menu opens at the lower left corner of the button. When there is no menu, the file
        // is still written and nothing pops up.
        if (QMenu *menu = shareMenu())
            menu->popup(m_btnSentToAction->mapToGlobal(QPoint(0, m_btnSentToAction->height())));
    });
}

void QMRSaveToImageWindowController::cancelButtonAction()
{
    // A running capture is stopped before the sheet closes.
    m_capture->cancel();
    // The buttons are switched on here as well, so that they do not depend on the completion of a
    // capture that was just cancelled.
    setBusy(false);
    QMRPublishBaseWindowController::cancelButtonAction();
}
