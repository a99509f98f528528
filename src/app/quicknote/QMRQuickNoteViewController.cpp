/*
 * Builds the quick note's view on first use, decides which note it shows, and keeps colours and
 * buttons in step with the settings. On appearing, the library helper picks or creates a note
 * file; if that file is already shown it only gets a date heading, otherwise it is opened through
 * a service whose completion ends in setDoc. m_isLoadingQuickNote covers that whole trip and drops
 * requests made meanwhile. The opening completion and the delayed recolouring hold a weak
 * reference to m_alive, so they do nothing once the controller is gone.
 */
#include "app/quicknote/QMRQuickNoteViewController.h"

#include "app/quicknote/QMRQuickNoteCustomView.h"
#include "editor/controller/QMREditorVC.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/settings/MyPreferences.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::localizedString;

namespace {
constexpr double kButtonTintAmount = 0.35;
} // namespace

// The timer takes its driver from m_services, not from the moved-from parameter. This depends on
// m_services being declared before m_focusEditorTimer in the class.
QMRQuickNoteViewController::QMRQuickNoteViewController(Services services)
    : m_services(std::move(services)), m_focusEditorTimer(m_services.timers)
{
}

QMRQuickNoteViewController::~QMRQuickNoteViewController()
{
    *m_alive = false;
    // m_view is a QPointer, so if a parent window has already destroyed the view this deletes
    // null, which does nothing.
    delete m_view;
}

QMRQuickNoteCustomView *QMRQuickNoteViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void QMRQuickNoteViewController::loadView()
{
    m_view = new QMRQuickNoteCustomView;
    m_view->setObjectName(QStringLiteral("QMRQuickNoteCustomView"));
    auto *layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    auto *bar = new QHBoxLayout;
    // Passing `this` as the connection's context makes Qt drop the connection when the controller
    // is destroyed, so a click cannot reach a dead object.
    const auto button = [&](const QString &name, const QString &text, void (QMRQuickNoteViewController::*action)()) {
        auto *b = new QToolButton(m_view);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        QObject::connect(b, &QToolButton::clicked, this, [this, action] { (this->*action)(); });
        return b;
    };
    m_btnManuallyNewDoc = button(QStringLiteral("btnManuallyNewDoc"), QStringLiteral("+"),
                                 &QMRQuickNoteViewController::manuallyCreateNewDocAction);
    // The text stays empty here because setupBtnIcon picks it from the current mode at the end of
    // loading.
    m_btnTogglePin = button(QStringLiteral("btnTogglePin"), QString(), &QMRQuickNoteViewController::togglePinAction);
    m_showAllWinButton = button(QStringLiteral("showAllWinButton"), QStringLiteral("\u2197"),
                                &QMRQuickNoteViewController::showAllWindowAction);
    m_showAllWinButton->setToolTip(localizedString("Show Velto Windows"));
    m_saveQuickNoteButton = button(QStringLiteral("saveQuickNoteButton"), QStringLiteral("\u2715"),
                                   &QMRQuickNoteViewController::saveTheQuickNoteAction);
    m_saveQuickNoteButton->setToolTip(localizedString("Close"));
    bar->addWidget(m_btnManuallyNewDoc);
    bar->addWidget(m_btnTogglePin);
    bar->addStretch();
    bar->addWidget(m_showAllWinButton);
    bar->addWidget(m_saveQuickNoteButton);
    layout->addLayout(bar);
    m_containerView = new QWidget(m_view);
    m_containerView->setObjectName(QStringLiteral("containerView"));
    m_containerView->setLayout(new QVBoxLayout);
    m_containerView->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_containerView, 1);

    // viewDidLoad
    MyPreferences &prfs = m_services.prfs;
    // Must happen before the first show, since the view decides in its show event whether to add
    // the pop-up background.
    m_view->setIsPopoverMode(!prfs.isQuickNoteShowWinMode());
    // These three copies are the baseline that preferencesDidChangeNotification compares against
    // to tell whether a theme really changed.
    m_prfsIsDarkTheme = prfs.isDarkThemes();
    m_prfsEditorThemeName = prfs.editorV4ThemeName();
    m_prfsDarkEditorThemeName = prfs.editorV4DarkThemeName();
    m_prefsObserver = velto::platform::ScopedObserver(
        m_services.center,
        m_services.center.addObserver(kQMRPreferencesDidChangeNotification, &prfs,
                                      [this](const velto::platform::Notification &notification) {
                                          preferencesDidChangeNotification(
                                              notification.userInfo.value(kQMRPreferencesChangedPropertyKey).toString());
                                      }));
    setupViewBackgroundColor();
    setupBtnIcon();
    setupManuallyNewDocButton();
}

QMREditorVC *QMRQuickNoteViewController::editorVC() const
{
    return m_editorVC;
}

QPlainTextEdit *QMRQuickNoteViewController::editorTextView() const
{
    return m_editorVC ? m_editorVC->textView() : nullptr;
}

QUrl QMRQuickNoteViewController::currentDocURL() const
{
    return m_doc ? m_doc->fileURL() : QUrl();
}

// Every non-null document gets a fresh editor, even one that is already shown. Null only clears
// m_doc and leaves the old editor in place.
void QMRQuickNoteViewController::setDoc(const DocumentPtr &document)
{
    m_doc = document;
    if (!document)
        return;
    // Makes sure m_containerView exists, because a document can be set before the view was ever
    // asked for.
    view();
    QMREditorVC *editor = m_services.makeEditor ? m_services.makeEditor(document)
                                                : new QMREditorVC(document, QStringLiteral("quickNote"));
    // Unparenting takes the old editor out of the container at once, while deleteLater puts off
    // its destruction until the event loop runs, so code of the old editor still on the call stack
    // can finish.
    if (m_editorVC) {
        m_editorVC->setParent(nullptr);
        m_editorVC->deleteLater();
    }
    editor->setIsQuickNoteDocument(true);
    editor->setIsShowEditingKeyboardOnLoad(true);
    m_editorVC = editor;
    m_containerView->layout()->addWidget(editor);
    editor->show();
    // Repeated here because the colour may come from the new editor's own highlighter style.
    setupViewBackgroundColor();
}

// Ends in one of three ways: no file, so the previous note stays; the same file, so only the date
// heading may be added; or another file, which is opened as a document. Each path has to clear
// m_isLoadingQuickNote, or later requests would be ignored.
void QMRQuickNoteViewController::setupQuickNoteContentIsManuallyCreateDoc(bool manually)
{
    if (m_isLoadingQuickNote)
        return;
    const QUrl current = currentDocURL();
    QMRLibraryHelper &library = m_services.library;
    const bool isNew = manually || library.quickNoteCheckIsCreateNewNote();
    m_isLoadingQuickNote = true;
    QUrl opened;
    // `opened` is read right after this call, so the code counts on the completion running before
    // the call returns.
    library.quickNoteCeateOrOpenDailyQuickNoteWithDailyURL(library.mainLibraryDocsURL(), true, isNew, current,
                                                           [&opened](const QUrl &url, const auto &) { opened = url; });
    if (opened.isEmpty()) {
        // Nothing could be written: the editor keeps the previous note.
        m_isLoadingQuickNote = false;
        return;
    }
    if (opened == current) {
        m_isLoadingQuickNote = false;
        if (!m_services.prfs.isDisableDailyQuickNoteAutoAddDate())
            addQuickNoteDateTitleToDocument();
        return;
    }
    if (!m_services.openDocument) {
        m_isLoadingQuickNote = false;
        return;
    }
    // The flag stays set until this completion runs. A null document keeps the previous note on
    // screen but still clears the flag, so the next request can try again.
    m_services.openDocument(opened, [this, alive = std::weak_ptr<bool>(m_alive)](const DocumentPtr &document) {
        if (alive.expired())
            return;
        if (document) {
            setDoc(document);
            document->setIsQuickNoteDocument(true);
        }
        m_isLoadingQuickNote = false;
    });
}

void QMRQuickNoteViewController::addQuickNoteDateTitleToDocument()
{
    if (QPlainTextEdit *text = editorTextView())
        velto::app::quicknote::addDateTitle(*text, m_services.library.quickNoteTitleWithNowDate(), m_services.dates);
}

void QMRQuickNoteViewController::viewWillAppear()
{
    view();
    setupQuickNoteContent();
}

void QMRQuickNoteViewController::viewDidAppear()
{
    if (m_editorVC)
        m_editorVC->highlightCurrentLine();
}

void QMRQuickNoteViewController::viewDidDisappear()
{
    if (m_doc && m_doc->hasUnautosavedChanges())
        m_doc->saveTheDocument();
}

// Polls every 500 ms until the editor holds the focus. For example, one tick finds the focus
// elsewhere and requests it; the next finds it on the editor, stops the timer and activates the
// window if needed. Ticks while the view is hidden do nothing and leave the timer running. A call
// during polling returns early.
void QMRQuickNoteViewController::focusTheEditor()
{
    if (m_focusEditorTimer.isActive())
        return;
    m_focusEditorTimer.start(kFocusIntervalMs, true, [this] {
        QPlainTextEdit *text = editorTextView();
        QWidget *window = m_view ? m_view->window() : nullptr;
        if (!text || !window || !m_view->isVisible())
            return;
        if (window->focusWidget() == text) {
            m_focusEditorTimer.stop();
            if (!window->isActiveWindow())
                window->activateWindow();
            return;
        }
        text->setFocus(Qt::OtherFocusReason);
    });
}

// The theme service's colour wins, and the editor's highlighter style is the fallback. If neither
// is valid, the present colours stay.
void QMRQuickNoteViewController::setupViewBackgroundColor()
{
    QColor color = m_services.editorBGColor ? m_services.editorBGColor() : QColor();
    if (!color.isValid() && m_editorVC && m_editorVC->highlighter() && m_editorVC->highlighter()->style())
        color = m_editorVC->highlighter()->style()->bgColor();
    if (!color.isValid() || !m_view)
        return;
    m_view->setBgColor(color);
    const QColor tint = QMRUtilities::currentLineBackgroundColorByColor(color, kButtonTintAmount);
    for (QToolButton *button : {m_btnTogglePin.data(), m_btnManuallyNewDoc.data()}) {
        if (!button)
            continue;
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, tint);
        button->setPalette(palette);
    }
}

void QMRQuickNoteViewController::setupBtnIcon()
{
    if (!m_view)
        return;
    m_btnManuallyNewDoc->setToolTip(localizedString("Manually new Note"));
    // The button shows the mode a click leads to, not the current one.
    if (m_services.prfs.isQuickNoteShowWinMode()) {
        m_btnTogglePin->setText(QStringLiteral("\u2913")); // unpin
        m_btnTogglePin->setToolTip(localizedString("Change to overlay mode"));
    } else {
        m_btnTogglePin->setText(QStringLiteral("\u2912")); // pin
        m_btnTogglePin->setToolTip(localizedString("Change to window mode"));
    }
}

void QMRQuickNoteViewController::setupManuallyNewDocButton()
{
    if (!m_view)
        return;
    // Zero or a negative setting shows the button; 1 or more hides and disables it.
    const bool manual = m_services.prfs.dailyQuickNoteNewNoteType() <= 0;
    m_btnManuallyNewDoc->setVisible(manual);
    m_btnManuallyNewDoc->setEnabled(manual);
}

void QMRQuickNoteViewController::togglePinAction()
{
    MyPreferences &prfs = m_services.prfs;
    const bool windowMode = prfs.isQuickNoteShowWinMode();
    // A view without a parent is its own window, so only a separate host window is closed.
    if (windowMode && m_view && m_view->window() != m_view)
        m_view->window()->close();
    // The view's mode is set before the setting is written, because the observer may show the view
    // straight away and the show event reads the mode. Leaving window mode gives the view true and
    // the setting false.
    view()->setIsPopoverMode(windowMode);
    // The settings observer of the application controller shows the note in the other form.
    prfs.setIsQuickNoteShowWinMode(!windowMode);
    setupBtnIcon();
}

// Writes nothing itself: viewDidDisappear saves the note if it has unsaved changes.
void QMRQuickNoteViewController::saveTheQuickNoteAction()
{
    if (m_services.toggleQuickNote)
        m_services.toggleQuickNote();
}

void QMRQuickNoteViewController::showAllWindowAction()
{
    if (m_services.toggleQuickNote)
        m_services.toggleQuickNote();
    if (m_services.showAllWindows)
        m_services.showAllWindows();
}

// The key matters only for the new-note button. Theme changes are found by comparing with the
// stored copies, so they are noticed whichever key is reported.
void QMRQuickNoteViewController::preferencesDidChangeNotification(const QString &changedKey)
{
    MyPreferences &prfs = m_services.prfs;
    if (changedKey == QLatin1String("dailyQuickNoteNewNoteType"))
        setupManuallyNewDocButton();
    // Window mode recolours at once and ignores the delay; only the pop-up waits.
    const auto recolor = [this](qint64 popoverDelayMs) {
        if (m_services.prfs.isQuickNoteShowWinMode()) {
            setupViewBackgroundColor();
            return;
        }
        Dispatch::mainAfter(
            popoverDelayMs,
            [this, alive = std::weak_ptr<bool>(m_alive)] {
                if (!alive.expired())
                    setupViewBackgroundColor();
            },
            m_services.timers);
    };
    // The copy is updated before recolouring, so a repeated notification does not trigger it
    // again. If the dark mode and a theme name change together in the pop-up, two recolourings are
    // scheduled, at 200 and 400 ms, and each reads the colour afresh.
    if (prfs.isDarkThemes() != m_prfsIsDarkTheme) {
        m_prfsIsDarkTheme = prfs.isDarkThemes();
        recolor(kPopoverColorDelayMs);
    }
    if (prfs.editorV4ThemeName() != m_prfsEditorThemeName) {
        m_prfsEditorThemeName = prfs.editorV4ThemeName();
        recolor(kThemeColorDelayMs);
    }
    if (prfs.editorV4DarkThemeName() != m_prfsDarkEditorThemeName) {
        m_prfsDarkEditorThemeName = prfs.editorV4DarkThemeName();
        recolor(kThemeColorDelayMs);
    }
}
