// The parts of the editor area around the editor: the outline panel (the info panel in a popover
// or as a fixed side panel that steps aside while the editor is too narrow), the focus title bar,
// the bar layout, the colours, and the offer to reopen the windows of a run that ended without a
// normal quit.

#include "window/QMREditorWrapViewController.h"

#include "foundation/platform/ApplicationImages.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRContainerView.h"
#include "foundation/views/PopupPlacement.h"
#include "foundation/views/QMRPopoverStyleView.h"
#include "platform/Localization.h"
#include "platform/SecureArchive.h"
#include "window/QMRDocumentInfoViewController.h"
#include "window/WindowServices.h"
#include "window/views/QMRDragBorderContainerView.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using velto::platform::localizedString;
using velto::platform::Notification;

namespace {

// Places one shared document info view either in a popover or in a draggable side panel docked
// beside the editor. The display type chooses the form, and a narrow area falls back to the
// popover; moving between forms means changing the view's parent, and the parent links also serve
// as the record of what is docked. Setting, drag and width changes all end in layoutOutlinePanel,
// which splits the area between editor and panel. The remaining code sets up the focus title bar,
// applies bar layout and colours, and passes saved window states on once the user agrees.
constexpr double kPopoverWidth = 270;
constexpr double kPopoverHeight = 520;
constexpr double kEditorOnlyRoom = 360;
constexpr double kEditorAndPreviewRoom = 720;
const QString kAppStateBackupFileName = QStringLiteral("AppStateBackupData.sdata");

QColor grey(double value)
{
    return QColor::fromRgbF(float(value), float(value), float(value), 1.0f);
}

// An invalid colour, such as a default QColor(), means that none was supplied. The colour code
// below relies on this when there are no app services.
QColor orDefault(const QColor &color, const QColor &fallback)
{
    return color.isValid() ? color : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

void QMREditorWrapViewController::setupOutlineAndBars()
{
    m_focuModeTitleBarView = new QMRContainerView(this);
    auto *titleLayout = new QHBoxLayout(m_focuModeTitleBarView);
    titleLayout->setContentsMargins(8, 0, 8, 0);
    m_btnExitFocusMode = new QToolButton(m_focuModeTitleBarView);
    m_btnExitFocusMode->setToolTip(localizedString("Exit Focus Mode"));
    m_btnExitFocusMode->setAccessibleName(localizedString("Exit Focus Mode"));
    m_btnPinUnPinWin = new QToolButton(m_focuModeTitleBarView);
    m_btnPinUnPinWin->setToolTip(localizedString("Always on Top"));
    m_btnPinUnPinWin->setAccessibleName(localizedString("Always on Top"));
    m_focusModeToolbarWrapView = new QWidget(m_focuModeTitleBarView);
    titleLayout->addWidget(m_btnExitFocusMode);
    titleLayout->addStretch();
    titleLayout->addWidget(m_focusModeToolbarWrapView);
    titleLayout->addWidget(m_btnPinUnPinWin);
    m_focuModeTitleBarView->hide();
    m_btnExitFocusMode->setAutoRaise(true);
    m_btnPinUnPinWin->setAutoRaise(true);
    m_btnExitFocusMode->setIcon(QIcon(QPixmap::fromImage(velto::foundation::ApplicationImages::imageNamed(
        m_prfs.isDarkThemes() ? QStringLiteral("toolbar_focus_dark") : QStringLiteral("toolbar_focus")))));
    setPinButtonImageName(QStringLiteral("toolbar_pin"));
    // The action is looked up at the click, so setFocusModeButtonActions can be called after
    // set-up. The test matters because calling an empty std::function throws.
    connect(m_btnExitFocusMode, &QToolButton::clicked, this, [this] {
        if (m_exitFocusModeAction)
            m_exitFocusModeAction();
    });
    connect(m_btnPinUnPinWin, &QToolButton::clicked, this, [this] {
        if (m_pinAction)
            m_pinAction();
    });

    // These copies let preferencesChangeNotification tell whether a bar setting really differs
    // from what was last seen.
    m_prfsIsHideToolbarV4 = m_prfs.isHideToolbarV4();
    m_prfsIsHideTabbarV4 = m_prfs.isHideTabbarV4();
    setupIsToolbarHidden(m_prfsIsHideToolbarV4, m_prfsIsHideTabbarV4);
    // Has to come after the title bar is built, since setBackgroundColor paints it. It also
    // creates the outline container, through containerViewOutline().
    updateThemeMode(m_prfs.isDarkThemes());

    observe(QString(kQMRPreferencesDidChangeNotification), &m_prfs,
            [this](const Notification &n) { preferencesChangeNotification(n); });
    // The panel container posts its width on the default centre.
    auto &defaultCenter = velto::platform::NotificationCenter::defaultCenter();
    // No sender is named here, so outlineWidthNeedChange compares the sender with this area's own
    // container.
    m_observers.emplace_back(defaultCenter,
                             defaultCenter.addObserver(kQMRDragBorderContainerViewWidthNeedChangeNotification, nullptr,
                                                       [this](const Notification &n) { outlineWidthNeedChange(n); }));
}

void QMREditorWrapViewController::restoreOutlineAfterLoad()
{
    // showOrHideDocOutlineView is a toggle, so this expects the panel not to be docked yet; a
    // second call would put it away again.
    const int type = fetchOutlineDisplayType();
    if (fetchIsDocumentOutlineInDisplay() && (type == 1 || type == 2))
        showOrHideDocOutlineView(nullptr);
}

QMRDocumentInfoViewController *QMREditorWrapViewController::docInfoVC()
{
    // Built on first use and kept hidden under this area until one of the two forms takes it. Code
    // that merely asks about its state reads m_docInfoVC directly, so that asking doesn't create
    // it.
    if (!m_docInfoVC) {
        m_docInfoVC = new QMRDocumentInfoViewController(m_prfs, m_center, this);
        m_docInfoVC->setIsLibraryMode(m_isLibraryEditor);
        m_docInfoVC->hide();
    }
    return m_docInfoVC;
}

QMRDragBorderContainerView *QMREditorWrapViewController::containerViewOutline()
{
    if (!m_containerViewOutline) {
        m_containerViewOutline = new QMRDragBorderContainerView(this);
        m_containerViewOutline->resize(int(kPopoverWidth), 200);
        m_containerViewOutline->setBorderWidth(1);
        m_containerViewOutline->setBorderColor(grey(0.83));
        m_containerViewOutline->setMininalDragWidth(200);
        m_containerViewOutline->setMaxDragWidth(520);
        m_containerViewOutline->hide();
    }
    return m_containerViewOutline;
}

// ---------------------------------------------------------------------------------------------
// Settings of the area's kind

int QMREditorWrapViewController::fetchOutlineDisplayType() const
{
    // 0 or less means the popover, 1 a panel on the left and 2 a panel on the right. Library and
    // external editors keep separate settings for this and for whether the panel is displayed, but
    // share one panel width.
    return int(m_isLibraryEditor ? m_prfs.documentOutlineDisplayType() : m_prfs.documentExternalOutlineDisplayType());
}

bool QMREditorWrapViewController::fetchIsDocumentOutlineInDisplay() const
{
    return m_isLibraryEditor ? m_prfs.isDocumentOutlineInDisplay() : m_prfs.isDocumentExternalOutlineInDisplay();
}

void QMREditorWrapViewController::updateIsDocumentOutlineInDisplay(bool on)
{
    if (m_isLibraryEditor)
        m_prfs.setIsDocumentOutlineInDisplay(on);
    else
        m_prfs.setIsDocumentExternalOutlineInDisplay(on);
}

// ---------------------------------------------------------------------------------------------
// Outline panel

bool QMREditorWrapViewController::isOutlineViewInOpen() const
{
    // Docked means that both links hold: info view inside the container, and container inside the
    // editor wrapper. hideFixedOutlineView breaks them by moving both widgets back to this area.
    if (fetchOutlineDisplayType() >= 1)
        return m_docInfoVC && m_containerViewOutline && m_docInfoVC->parentWidget() == m_containerViewOutline
               && m_containerViewOutline->parentWidget() == m_editorContainerWrapView;
    return m_showInfoPanelPopover && m_showInfoPanelPopover->isVisible();
}

bool QMREditorWrapViewController::checkIsEditorMininalWidth() const
{
    const int mode = m_editorVC ? m_editorVC->editorAreaViewState() : 0;
    // The limit is the stored panel width plus the room for the content. With a panel of 270, an
    // area under 990 is too narrow in mode 1, and one under 630 in the other modes.
    const double room = mode == 1 ? kEditorAndPreviewRoom : kEditorOnlyRoom;
    return m_editorContainerWrapView->width() < const_cast<MyPreferences &>(m_prfs).documentOutlineViewWidth() + room;
}

void QMREditorWrapViewController::closeOutlinePopover()
{
    if (!m_showInfoPanelPopover)
        return;
    // The popover deletes its child widgets when it is destroyed, so the info view is moved out
    // first; it is reused by the next popover or by the docked panel.
    if (m_docInfoVC && m_docInfoVC->window() == m_showInfoPanelPopover) {
        m_docInfoVC->hide();
        m_docInfoVC->setParent(this);
    }
    m_showInfoPanelPopover->close();
    m_showInfoPanelPopover->deleteLater();
    m_showInfoPanelPopover = nullptr;
}

void QMREditorWrapViewController::openOutlinePopover(QObject *sender)
{
    // Reparenting takes the info view out of whatever holds it now. Callers run
    // closeOutlinePopover first, so no older popover is still tracked when the new one is stored.
    QMRDocumentInfoViewController *info = docInfoVC();
    info->updateViewWidth(kPopoverWidth);
    auto *popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QMRPopoverStyleView(popover);
    layout->addWidget(body);
    auto *bodyLayout = new QVBoxLayout(body);
    // The top margin keeps the content below the strip where the popover's arrow is drawn.
    bodyLayout->setContentsMargins(0, int(QMRPopoverStyleView::kArrowHeight), 0, 0);
    info->setParent(body);
    bodyLayout->addWidget(info);
    // setParent hides a widget in Qt, so it has to be shown again after each move.
    info->show();
    popover->resize(int(kPopoverWidth), int(kPopoverHeight));

    // The anchor: the button that asked, else a 25 px square near the area's top right.
    QRect anchor(width() - 97, 38 - 25, 25, 25);
    if (auto *button = qobject_cast<QWidget *>(sender); button && button->isVisible()) {
        // The button may lie outside this area, and mapTo accepts just a parent of the widget.
        // Both points are therefore mapped to the window and subtracted, which gives the button's
        // place relative to this area.
        const QPoint topLeft = button->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        // The horizontal place comes from the button, but the top stays at 13, so the popover
        // opens at a level set by the area: a button 25 high ends at 37 and the popover starts at
        // 38.
        anchor = QRect(topLeft.x(), anchor.y(), button->width(), button->height());
    }
    const QPoint below = mapToGlobal(QPoint(anchor.center().x() - int(kPopoverWidth) / 2, anchor.bottom() + 1));
    // Near the screen's right edge the popover moves left rather than open past it.
    velto::views::movePopupOnScreen(popover, below);
    m_showInfoPanelPopover = popover;
    popover->show();
}

void QMREditorWrapViewController::showOrHideDocOutlineView(QObject *sender)
{
    const int type = fetchOutlineDisplayType();
    // The popover also serves docked types while the area is too narrow for a panel beside the
    // editor. Asking again with the popover visible closes it.
    if (type <= 0 || checkIsEditorMininalWidth()) {
        if (m_showInfoPanelPopover && m_showInfoPanelPopover->isVisible()) {
            closeOutlinePopover();
            return;
        }
        // A popover dismissed by a click elsewhere can still be tracked though it is no longer
        // visible. Closing it here rescues the info view before a new one is built.
        closeOutlinePopover();
        openOutlinePopover(sender);
    } else {
        closeOutlinePopover();
        // The info view's parent decides the direction of the toggle: inside the container the
        // panel is put away, anywhere else it is docked.
        if (m_docInfoVC && m_docInfoVC->parentWidget() == m_containerViewOutline)
            hideFixedOutlineView();
        else
            showFixedOutlineViewWithView(docInfoVC());
    }
    docInfoVC()->updateOutlinePositionAndState();
}

void QMREditorWrapViewController::showFixedOutlineViewWithView(QWidget *view)
{
    const double w = m_prfs.documentOutlineViewWidth();
    // Recorded so that restoreOutlineAfterLoad can bring the panel back. hideFixedOutlineView
    // records the opposite, even when it is the narrow width that hides the panel.
    updateIsDocumentOutlineInDisplay(true);
    QMRDragBorderContainerView *container = containerViewOutline();
    const bool right = fetchOutlineDisplayType() == 2;
    if (container->parentWidget() != m_editorContainerWrapView) {
        container->setParent(m_editorContainerWrapView);
        container->show();
    }
    if (view && view->parentWidget() != container) {
        view->setParent(container);
        view->show();
    }
    // The border goes on the edge facing the editor: the left edge of a right-hand panel, the
    // right edge of a left-hand one.
    container->setBorderMask(right ? QMRBorderContainerView::kBorderLeft : QMRBorderContainerView::kBorderRight);
    updateOutlineViewWidth(w);
}

void QMREditorWrapViewController::hideFixedOutlineView()
{
    updateIsDocumentOutlineInDisplay(false);
    if (m_containerViewOutline) {
        m_containerViewOutline->hide();
        // With its parent changed, the container is skipped by layoutOutlinePanel, and
        // isOutlineViewInOpen no longer counts it as docked.
        m_containerViewOutline->setParent(this);
        m_containerViewOutline->hide();
    }
    if (m_docInfoVC && m_docInfoVC->parentWidget() == m_containerViewOutline) {
        m_docInfoVC->hide();
        m_docInfoVC->setParent(this);
    }
    // Both insets return to 0 before the layout runs, so the editor takes the full width again.
    m_editorLeading = 0;
    m_editorTrailing = 0;
    layoutOutlinePanel();
}

void QMREditorWrapViewController::updateOutlineViewWidth(double width)
{
    const int type = fetchOutlineDisplayType();
    // The insets reserve the panel's room on one side of the editor. At type 2, width 300 and an
    // area 1000 wide, the editor covers 0 to 700 and the panel starts at 700.
    m_editorLeading = type == 1 ? width : 0;
    m_editorTrailing = type == 2 ? width : 0;
    // The container must have its new width before layoutOutlinePanel, which reads the panel width
    // from it and not from the insets.
    if (m_containerViewOutline)
        m_containerViewOutline->resize(int(std::lround(width)), m_containerViewOutline->height());
    docInfoVC()->updateViewWidth(width);
    layoutOutlinePanel();
}

void QMREditorWrapViewController::layoutOutlinePanel()
{
    const int W = m_editorContainerWrapView->width();
    const int H = m_editorContainerWrapView->height();
    const int leading = int(std::lround(m_editorLeading));
    const int trailing = int(std::lround(m_editorTrailing));
    // The clamp keeps the width from going negative when the insets exceed a small area. The
    // editor is placed even when no panel is docked, as the early return comes after it.
    m_editorContainerView->setGeometry(leading, 0, std::max(0, W - leading - trailing), H);
    QMRDragBorderContainerView *container = m_containerViewOutline;
    if (!container || container->parentWidget() != m_editorContainerWrapView)
        return;
    const int w = container->width();
    const bool right = fetchOutlineDisplayType() == 2;
    container->setGeometry(right ? W - w : 0, 0, w, H);
    // One pixel is left free for the border on the side facing the editor. In a right-hand panel
    // 300 wide the info view starts at 1 and is 299 wide; on the left it starts at 0.
    if (m_docInfoVC && m_docInfoVC->parentWidget() == container)
        m_docInfoVC->setGeometry(right ? 1 : 0, 0, std::max(0, w - 1), H);
}

void QMREditorWrapViewController::outlineWidthNeedChange(const Notification &notification)
{
    // Other editor areas can have containers posting the same notification, and their drags must
    // not resize this panel.
    if (!m_containerViewOutline || notification.sender != m_containerViewOutline.data())
        return;
    const double width = notification.userInfo.value(QStringLiteral("width")).toDouble();
    // A missing or non-numeric width converts to 0 and is dropped here, so it never reaches the
    // layout or the stored setting.
    if (width <= 0)
        return;
    updateOutlineViewWidth(width);
    m_prfs.setDocumentOutlineViewWidth(width);
}

void QMREditorWrapViewController::checkEditorWidthAndUpdateOutline()
{
    // Nothing is hidden or shown for width reasons until the editor reports its first highlighting
    // done.
    if (!m_editorVC || !m_editorVC->checkIsDocumentDidFirstHighlight())
        return;
    const bool narrow = checkIsEditorMininalWidth();
    // Acts when the limit is crossed, not on every resize. With a panel of 270 and the editor
    // alone, the limit is 630: shrinking from 700 to 600 hides the panel, going on to 550 does
    // nothing, and growing to 640 brings it back.
    if (narrow && !m_isEditorWidthMininal) {
        // The setting must be copied before the panel is hidden, because hiding writes false to
        // it. Without the copy, nothing would tell later that the panel has to return.
        m_isOutlineShowBeforeEditorMininal = fetchIsDocumentOutlineInDisplay();
        m_isEditorWidthMininal = true;
        updateOutlineViewDisplayState();
    } else if (!narrow && m_isEditorWidthMininal) {
        m_isEditorWidthMininal = false;
        updateOutlineViewDisplayState();
    }
}

void QMREditorWrapViewController::updateOutlineViewDisplayState()
{
    const int type = fetchOutlineDisplayType();
    if (type != 1 && type != 2)
        return;
    // If the panel was not displayed before the area became narrow, neither branch runs and it
    // stays closed when the room returns.
    if (m_isEditorWidthMininal && m_isOutlineShowBeforeEditorMininal)
        hideFixedOutlineView();
    else if (!m_isEditorWidthMininal && m_isOutlineShowBeforeEditorMininal)
        showFixedOutlineViewWithView(docInfoVC());
}

// ---------------------------------------------------------------------------------------------
// Settings changes

void QMREditorWrapViewController::preferencesChangeNotification(const Notification &notification)
{
    const QString key = notification.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString();
    if (key == QLatin1String("isHideTabbarV4") || key == QLatin1String("isHideToolbarV4")) {
        updateViewControllerBGColor();
    } else if (key == QLatin1String("editorAreaViewState")) {
        // Switching between editor alone and editor with preview changes the room needed, so the
        // panel may have to leave or return without any resize.
        checkEditorWidthAndUpdateOutline();
    } else if (key == (m_isLibraryEditor ? QLatin1String("documentOutlineDisplayType")
                                         : QLatin1String("documentExternalOutlineDisplayType"))) {
        // Both forms are put away before the delayed call below. That call is a toggle, and a form
        // still open could be closed by it instead of opened in the new place.
        closeOutlinePopover();
        // Hiding writes the in-display setting, which would announce itself in the middle of this
        // change: the panel reopens in its new form below anyway.
        if (m_docInfoVC && m_docInfoVC->parentWidget() == m_containerViewOutline)
            hideFixedOutlineView();
        after(200, [this] { showOrHideDocOutlineView(nullptr); });
    }
    // Checked whatever key arrived. In focus mode the copies are still updated but the layout is
    // left alone; updateToolbarConstraintV4 reads the settings afresh and can apply them later.
    if (m_prfs.isHideToolbarV4() != m_prfsIsHideToolbarV4 || m_prfs.isHideTabbarV4() != m_prfsIsHideTabbarV4) {
        m_prfsIsHideToolbarV4 = m_prfs.isHideToolbarV4();
        m_prfsIsHideTabbarV4 = m_prfs.isHideTabbarV4();
        if (!m_isInFocusMode)
            setupIsToolbarHidden(m_prfsIsHideToolbarV4, m_prfsIsHideTabbarV4);
    }
}

// ---------------------------------------------------------------------------------------------
// Bar layout and focus mode

QMREditorWrapViewController::BarLayout QMREditorWrapViewController::barLayoutFor(bool, bool tabbarHidden)
{
    // The toolbar lies outside the area's content here, so only the tab bar moves the editor.
    return BarLayout{0, tabbarHidden ? 0 : 30, 0};
}

void QMREditorWrapViewController::setupIsToolbarHidden(bool toolbarHidden, bool tabbarHidden)
{
    m_tabBarHidden = tabbarHidden;
    m_barLayout = barLayoutFor(toolbarHidden, tabbarHidden);
    layoutAreaViews();
}

void QMREditorWrapViewController::updateToolbarConstraintV4()
{
    setupIsToolbarHidden(m_prfs.isHideToolbarV4(), m_prfs.isHideTabbarV4());
}

void QMREditorWrapViewController::updateFocusModeSateIsInFocusMode(bool inFocusMode)
{
    m_isInFocusMode = inFocusMode;
    m_focuModeTitleBarView->setVisible(inFocusMode);
    // The bar shares its parent with the area's other views, and siblings created later are
    // stacked above it unless it is raised.
    if (inFocusMode)
        m_focuModeTitleBarView->raise();
    // Tabs in the background are told too, so switching tabs keeps the same behaviour. A record
    // without a view controller is passed over.
    for (const QMRTabRecordPtr &record : m_editorViewsArr) {
        if (record->vc)
            record->vc->setIsCategoriesBarAutoHide(inFocusMode);
    }
    if (m_editorVC)
        m_editorVC->setIsCategoriesBarAutoHide(inFocusMode);
}

void QMREditorWrapViewController::setFocusModeToolbarHidden(bool hidden)
{
    // Hides the middle toolbar holder alone; the exit and pin buttons beside it stay available.
    m_focusModeToolbarWrapView->setVisible(!hidden);
}

void QMREditorWrapViewController::setFocusModeButtonActions(std::function<void()> exitFocusMode, std::function<void()> pin)
{
    m_exitFocusModeAction = std::move(exitFocusMode);
    m_pinAction = std::move(pin);
}

void QMREditorWrapViewController::setPinButtonImageName(const QString &name)
{
    const QImage image = velto::foundation::ApplicationImages::imageNamed(name);
    m_btnPinUnPinWin->setIcon(QIcon(QPixmap::fromImage(image)));
    // A QIcon gives no way back to the name it was made from, so the name is kept as a property
    // for reading later.
    m_btnPinUnPinWin->setProperty("imageName", name);
}

void QMREditorWrapViewController::setBackgroundColor(const QColor &color)
{
    m_editorBackground = color;
    QColor translucent = color;
    // The title bar gets a copy at 80 percent opacity, while m_editorBackground keeps the colour
    // as given for the tabs and the outline.
    translucent.setAlphaF(0.8f);
    m_focuModeTitleBarView->setBgColor(translucent);
}

// ---------------------------------------------------------------------------------------------
// Colours

void QMREditorWrapViewController::updateViewControllerBGColor()
{
    WindowAppServices *app = WindowServices::shared().appServices();
    const bool dark = m_prfs.isDarkThemes();
    const QColor background = orDefault(app ? app->editorBGColor() : QColor(), dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    setBackgroundColor(background);
}

void QMREditorWrapViewController::updateThemeMode(bool isDark)
{
    // Must run first, since it sets m_editorBackground, which is read just below as the current
    // tab's colour and as the outline's fallback.
    updateViewControllerBGColor();
    WindowAppServices *app = WindowServices::shared().appServices();
    const QColor editorBG = m_editorBackground;
    const QColor tabBG = orDefault(app ? app->macOSAppTabBgColor() : QColor(),
                                   isDark ? QColor(0x2b, 0x2b, 0x2b) : QColor(0xf0, 0xee, 0xee));
    const QColor border = orDefault(app ? app->macOSAppTabBorderColor() : QColor(),
                                    isDark ? QColor(0x3a, 0x3a, 0x3a) : QColor(0xd0, 0xd0, 0xd0));
    const QColor outlineBG = orDefault(app ? app->macOSAppOutlineViewBgColor() : QColor(), editorBG);
    m_tabControl->setCurrentTabBgColor(editorBG);
    m_tabControl->setTitleColor(grey(isDark ? 0.82 : 0.15));
    m_tabControl->setTitleHighlightColor(grey(isDark ? 0.49 : 0.35));
    m_tabControl->setTabBgColor(tabBG);
    m_tabControl->setBorderColor(border);
    m_tabsBarContainerView->setBorderColor(border);
    m_tabsBarContainerView->setBackgroundColor(tabBG);
    // Creates the container if there is none yet, so it already has theme colours the first time
    // it is docked.
    QMRDragBorderContainerView *container = containerViewOutline();
    container->setBorderColor(border);
    container->setBackgroundColor(outlineBG);
    m_tabControl->updateUIWithDarkMode(isDark);
}

// ---------------------------------------------------------------------------------------------
// Reopen offer after an unexpected quit

void QMREditorWrapViewController::checkIsShowRestoreAppStatePanel()
{
    if (m_prfs.isNotReopenWinTabsOnStart())
        return;
    WindowAppServices *app = WindowServices::shared().appServices();
    // Without app services nobody could relaunch the windows, and no offer is made while they
    // report an app state data file.
    if (!app || app->isAppStateDataFileExist())
        return;
    // The state is plain values (lists, maps, texts, numbers, URLs); no record class is allowed.
    const std::optional<QVariant> state =
        velto::platform::SecureArchive::readFromFile(QDir(supportFolder()).filePath(kAppStateBackupFileName), {});
    // No value means that the backup could not be read, and start-up goes on without a question.
    if (!state)
        return;
    const QVariantList windowStates = state->toList();
    // A value that isn't a list converts to an empty one, so it ends here as well, before the user
    // is asked.
    if (windowStates.isEmpty())
        return;
    const QString title = localizedString("Info:");
    const QString message = localizedString("%@ QuitUnexpectedlyAndReopenMessage").replace(QStringLiteral("%@"), QStringLiteral("Velto"));
    bool accepted = false;
    // A hook, when set, answers in place of the message box, so the flow can run without a modal
    // dialog.
    if (const auto &confirm = EditorAreaHooks::shared().confirmReopenOffer)
        accepted = confirm(window(), title, message);
    else
        accepted = QMessageBox::information(window(), title, message, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    // The states are handed over just as they were read, and nothing is launched on Cancel.
    if (accepted)
        app->launchWithAppStateData(windowStates);
}
