#include "editor/controller/QMREditorVC.h"

#include "editor/controller/EditorDocumentMirror.h"
#include "editor/media/EditorTextViewMedia.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/table/QMREditorTableEditViewController.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/EditorDocumentLayout.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/document/QMRTextViewStateData.h"
#include "foundation/platform/QMRPlatform.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/BandedScrollBarStyle.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWebViewPool.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/WordCounter.h"
#include "window/views/QMRBorderContainerView.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

using velto::platform::Dispatch;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::ScopedObserver;
using velto::platform::Timer;
namespace Lines = velto::editor::EditorLineIndex;
namespace EP = velto::editor::EditingPrimitives;

EditorHooks &EditorHooks::shared()
{
    static EditorHooks hooks;
    return hooks;
}

QMREditorVC::QMREditorVC(const std::shared_ptr<QMRZNDocument> &document, const QString &wkIID, QWidget *parent)
    : QWidget(parent)
    , m_document(document)
    , m_wkIID(wkIID)
{
    const DocumentEnvironment &env = document ? document->environment() : DocumentEnvironment::current();
    m_prfs = &env.preferences();
    m_timers = &env.timers();
    m_center = &env.notifications();
    if (document)
        m_isQuickNoteDocument = document->isQuickNoteDocument();
}

QMREditorVC::~QMREditorVC()
{
    *m_alive = false;
    m_isClosed = true;
    m_observers.clear();
    m_timerAutoSaveDocuemntTimer.reset();
    m_livePreviewMarkdownTimer.reset();
    m_wordCharactersCounterTimer.reset();
    m_updateOutlineORAttamentTimer.reset();
    if (m_previewWebView) {
        m_previewWebView->setNavigationDelegate(nullptr);
        m_previewWebView->setParent(nullptr);
    }
    delete m_previewView;
}

MyPreferences &QMREditorVC::prfs() const
{
    return *m_prfs;
}

PreviewWebView *QMREditorVC::previewWebView() const
{
    return m_previewWebView;
}

velto::platform::TimerDriver &QMREditorVC::timers() const
{
    return *m_timers;
}

NotificationCenter &QMREditorVC::notifications() const
{
    return *m_center;
}

void QMREditorVC::after(qint64 ms, std::function<void()> work)
{
    Dispatch::mainAfter(
        ms,
        [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
            if (alive.lock())
                work();
        },
        timers());
}

void QMREditorVC::observe(const QString &name, const void *sender, std::function<void(const Notification &)> f)
{
    NotificationCenter &center = notifications();
    m_observers.emplace_back(center, center.addObserver(name, sender, std::move(f)));
}

void QMREditorVC::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    viewDidLoad();
}

void QMREditorVC::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    // Leaving the window saves the document (autosave on deactivation).
    window()->installEventFilter(this);
    QWidget::showEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Loading and set-up

void QMREditorVC::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_containerView = new QWidget(this);
    layout->addWidget(m_containerView);
    m_containerView->installEventFilter(this);
    m_containerView->resize(size());

    m_isWKWebViewPageLoaded = false;
    m_orgEditorCurrentLineNumber = 0;
    std::shared_ptr<QMRTextViewStateData> state;
    const auto doc = document();
    if (doc && !doc->textViewStateLibraryFriendsURL().isEmpty()) {
        QMRPlatform &store = m_stateStore ? *m_stateStore : QMRPlatform::shared();
        state = store.getTextViewStateByURL(doc->textViewStateLibraryFriendsURL());
        if (state)
            m_orgEditorCurrentLineNumber = state->previewLinePos().value_or(0);
    }
    setupUIWithData(state);

    observe(QString(kQMRPreferencesDidChangeNotification), &prfs(), [this](const Notification &n) {
        preferencesDidChangeNotification(n.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString());
    });
    observe(kQMREditingThemeDidSaveNotification, nullptr, [this](const Notification &) { editingThemeDidSaveNotification(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationInactive)
            saveTheCurrentDocument();
    });

    after(25, [this, state] {
        if (m_isNeedShowFindPanel) {
            m_isNeedShowFindPanel = false;
            if (m_textView)
                m_textView->showFindPanelAndFindNext();
        } else {
            updateCurrentDocumentTextViewStateDataWithData(state);
        }
        highlightCurrentLine();
        m_isDocumentOpenedForInput = true;
    });

    m_timerAutoSaveDocuemntTimer = std::make_unique<Timer>(timers());
    m_timerAutoSaveDocuemntTimer->start(kAutoSaveIntervalMs, true, [this] { autoSaveDocumentIntervalHandler(); });
}

void QMREditorVC::takeSettingsSnapshot()
{
    MyPreferences &p = prfs();
    m_prfsEditorFont = p.editorFont();
    m_prfsEditorTextInsets = p.editorTextInsets();
    m_prfsIsEnableMath = p.isEnableMath();
    m_prfsIsMutilFontsApplyPreview = p.isMutilFontForPreview();
    m_prfsEditorThemeName = p.editorV4ThemeName();
    m_prfsDarkEditorThemeName = p.editorV4DarkThemeName();
    m_prfsEditorLineSpacing = p.editorLineSpacing();
    m_prfsIsDarkMode = p.isDarkThemes();
    m_prfsIsMathSyntaxCodeOnly = p.isMathUseCodeSyntaxOnly();
    m_prfsChangeCurrentLineBGColorState = p.changeCurrentLineBGColor();
    m_prfsEditorImageDisplayType = p.editorImagesDisplayType();
    m_prfsEditorContentMaxWidth = p.editorContentMaxWidth();
}

QString QMREditorVC::currentThemeName() const
{
    return prfs().isDarkThemes() ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName();
}

void QMREditorVC::setupUIWithData(const std::shared_ptr<QMRTextViewStateData> &state)
{
    const auto doc = document();
    // The mode: the one the editor area set, the saved one, or the one last chosen anywhere.
    quint64 chosen = quint64(qMax<qint64>(0, prfs().editorAreaViewState()));
    if (state && state->editorAreaViewState())
        chosen = *state->editorAreaViewState();
    const quint64 mode = m_isAreaViewFromSaveState ? m_editorAreaViewState : chosen;
    // The text is attached at the width the editor is shown at in the mode it opens in (every
    // later change of the width goes over all of its lines).
    const bool opensBeside = mode == 1 && !m_isQuickNoteDocument;
    const QRect r(QPoint(0, 0), m_containerView ? m_containerView->size() : QSize());
    m_editorView = new QWidget(m_containerView);
    m_editorView->setGeometry(opensBeside ? QRect(0, 0, r.width() / 2, r.height()) : r);
    auto *editorLayout = new QVBoxLayout(m_editorView);
    editorLayout->setContentsMargins(0, 0, 0, 0);

    m_textView = new QMREditorTextView(prfs(), m_editorView);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Repainted in every frame of a scroll: drawn on this thread alone (see the style).
    velto::foundation::BandedScrollBarStyle::install(m_textView->verticalScrollBar());
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->applySwitchesFromPreferences();
    m_textView->setUndoRedoByCharactor(prfs().isUndoRedoByEveryCharacter());
    m_textView->setWholeTextNeeded([weak = std::weak_ptr<QMRZNDocument>(doc)] {
        if (const auto d = weak.lock())
            d->completeTextFill();
    });
    if (doc && doc->textStorageToShow()) {
        // Showing a text lays it out again, which the text reports as all of it added; that is
        // no edit, so a document without changes stays without changes (and is not autosaved).
        const bool wasEdited = doc->isDocumentEdited();
        // The theme gives the view the editor font below (setupTextViewByCurrentHilighter). Set
        // before the text is attached, the font change reaches the view's own empty text instead
        // of laying out every line of the document's again.
        m_textView->setFont(prfs().editorFont());
        // A text another editor already shows is edited here through a mirror of it. A text
        // just read goes into the storage once the view has taken it (textShown below).
        m_textShare = new velto::editor::EditorDocumentMirror(doc->textStorageToShow(), m_textView);
        // The text takes the view's font, as that font change would have given it; a text that
        // has it already (the document sets the editor font when it reads) is left alone.
        QTextDocument *text = m_textShare->textDocument();
        if (text->defaultFont() != m_textView->font())
            text->setDefaultFont(m_textView->font());
        // Attaching, and every later change of the view's width, goes over every line of the
        // text (making a line layout for each the first time). The view first gets the size and
        // text column the editor-only mode gives it below, and a text far taller than the view
        // its vertical scroll bar, so the width it is shown at is the one it is attached at.
        // (A guess that turns out wrong only costs that second pass.)
        m_textView->setGeometry(m_editorView->rect());
        const int lineHeight = qMax(1, m_textView->fontMetrics().lineSpacing());
        const qint64 lines = m_textShare->isMirror() ? text->blockCount() : doc->textLineCount();
        const bool surelyScrolls = lines * lineHeight > 2 * qint64(m_editorView->height());
        if (surelyScrolls)
            m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_textView->setTextColumnPadding(textColumnPadding(m_editorView->width(), double(prfs().editorTextInsets())));
        m_textView->setTextDocument(text);
        // Before the scroll bar may go: a bar that left and came back with the text would change
        // the view's width, and laying out again at a new width goes over every line.
        if (!m_textShare->isMirror()) {
            const bool wasEmpty = text->isEmpty();
            doc->textShown();
            // A long text goes on going in after the first frame: what looks at the whole of it
            // looks again once it is whole.
            if (doc->isTextFilling())
                connect(doc.get(), &QMRZNDocument::textFilled, this, &QMREditorVC::wholeTextFilledIn,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            // A text that went in where the view's caret was left the caret after it: the caret
            // starts at the top, as on a text the view is given whole.
            if (wasEmpty)
                m_textView->setTextCursor(QTextCursor(text));
        }
        if (surelyScrolls)
            m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (!wasEdited && doc->isDocumentEdited())
            doc->updateChangeCount(QMRZNDocument::ChangeKind::Cleared);
    }
    editorLayout->addWidget(m_textView);
    m_editorView->show();

    takeSettingsSnapshot();
    m_textView->setDelegate(this);

    if (doc) {
        m_highlighter = EditorHighlighter::factory()(*doc, *m_textView, currentThemeName(), m_prfsEditorImageDisplayType);
        showThemeLoadErrorOnce();
    }
    // Pictures, files, paste and drop, and the pointer over links of this view.
    EditorTextViewMedia::install(*m_textView, doc, m_highlighter.get());
    setupTextViewByCurrentHilighter();
    // Without a theme the view keeps the font it was made with.
    if (!m_highlighter || !m_highlighter->style())
        m_textView->setFont(m_textView->styleFont());
    if (m_highlighter)
        m_highlighter->setIsEnableDollerMath(m_prfsIsEnableMath && !m_prfsIsMathSyntaxCodeOnly);

    registerObservers();
    setupExtras();

    if (m_highlighter && doc) {
        if (state && state->dicImgData())
            m_highlighter->setRememberedImageSizes(*state->dicImgData());
        m_highlighter->firstHighlightTextStorage(m_textView->document());
    }
    m_textView->show();

    if (doc && doc->isLibraryDocument())
        observe(kQMRLibraryMediaDidChangedNotification, nullptr,
                [this](const Notification &n) { libraryMediaDidChangedNotification(n); });

    // The preview follows the editor's visible range whatever moved it. The scroll bar tells
    // only of its own moves (wheel, drag, a value set on it); when the text view brings the
    // caret into view (keys such as Ctrl+End, a jump to a heading, typing on the last line) it
    // moves its top line with the bar's signals blocked and then asks for a repaint, so both are
    // watched and a change of the top line is what counts.
    m_syncedTopLine = m_textView->verticalScrollBar()->value();
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { textViewVisibleRangeMayHaveChanged(); });
    connect(m_textView, &QPlainTextEdit::updateRequest, this, [this] { textViewVisibleRangeMayHaveChanged(); });
    m_textView->installEventFilter(this);

    m_previewView = new QMRBorderContainerView();
    m_previewView->setGeometry(0, 0, 400, 500);
    m_previewView->installEventFilter(this);

    // Editor and preview side by side come straight from here: the editor-only mode first
    // would widen the editor for a moment and lay its text out at that width too.
    if (!opensBeside)
        setupEditorOnlyViewMode();
    deferLineNumberAndRangeData();
    m_isAreaViewFromSaveState = false;
    if (m_isQuickNoteDocument)
        return;
    if (mode == 1) {
        setupEditorAndPreviewViewMode();
    } else if (mode == 2) {
        const QString text = doc ? doc->documentPureString() : QString();
        if (!text.isEmpty() && text != QLatin1String("# "))
            toggleEditorOnlyORPreviewOnlyMode();
    }
}

void QMREditorVC::registerObservers()
{
    const auto doc = document();
    if (doc) {
        observe(kQMRDocumentNeedToHighlightNotification, doc.get(), [this](const Notification &) {
            Dispatch::mainAsync([alive = std::weak_ptr<bool>(m_alive), this] {
                if (alive.lock())
                    fullHighlightDocumentAction();
            });
        });
        observe(QMRZNDocumentWillReloadFromDiskNotification, doc.get(),
                [this](const Notification &) { docWillReloadFromDiskNotification(); });
        observe(QMRZNDocumentDidDetectConflictNotification, doc.get(), [this](const Notification &) {
            showBanner(velto::platform::localizedString("The file was changed by another application while it had unsaved "
                                           "changes here. Your text is kept; it is not saved automatically."),
                       true);
        });
        observe(QMRZNDocumentWasDeletedExternallyNotification, doc.get(), [this](const Notification &n) {
            // A deletion from the library says so; any other is another application's.
            if (n.userInfo.value(QStringLiteral("fromLibrary")).toBool())
                showBanner(n.userInfo.value(QStringLiteral("message")).toString());
            else
                showBanner(velto::platform::localizedString("The file was deleted or moved by another application. Your text is kept."));
        });
        observe(QMRZNDocumentReloadDidFailNotification, doc.get(), [this](const Notification &) {
            showBanner(velto::platform::localizedString("The file could not be read again from disk. Your text is kept."));
        });
        observe(QMRZNDocumentDidReloadFromDiskNotification, doc.get(), [this](const Notification &) { hideBanner(); });
    }
    connect(m_textView->document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        m_isDocumentReadyToEditing = true;
        m_isTextStorageEndEditingDidCall = true;
        clearLineTops();
    });
    connect(m_textView, &QMREditorTextView::textDidChange, this, [this] { processTextDidChangeNotification(); });
    connect(m_textView, &QPlainTextEdit::cursorPositionChanged, this, [this] { textViewDidChangeSelection(); });
    if (m_highlighter)
        observe(QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification), m_highlighter->notificationSender(),
                [this](const Notification &n) { highlightDidEndHighlightNotification(n); });
    observe(kQMRTheEditorLinkEnableClickableNotification, nullptr, [this](const Notification &) {
        if (m_highlighter && window() && window()->isActiveWindow())
            m_highlighter->makeVisibleRectLinkIsCanClicked(true);
    });
    observe(kQMRTheEditorLinkDisableClickableNotification, nullptr, [this](const Notification &) {
        if (m_highlighter)
            m_highlighter->makeVisibleRectLinkIsCanClicked(false);
    });
    observe(kQMRNeedToFocusTextViewNotification, this, [this](const Notification &) {
        if (m_textView)
            m_textView->setFocus();
    });
}

void QMREditorVC::showThemeLoadErrorOnce()
{
    if (!m_highlighter)
        return;
    const QString error = m_highlighter->themeLoadError();
    if (error.isEmpty())
        return;
    // Once per theme file and session; the built-in theme is in use and the file is left as it is.
    static QSet<QString> shown;
    if (shown.contains(error))
        return;
    shown.insert(error);
    showBanner(velto::platform::localizedString("The editor theme could not be loaded; the built-in theme is used. %1").arg(error));
}

void QMREditorVC::showBanner(const QString &text, bool conflictActions)
{
    if (!m_bannerBox) {
        m_bannerBox = new QWidget(this);
        m_bannerBox->setObjectName(QStringLiteral("editorBanner"));
        m_bannerBox->setAutoFillBackground(true);
        m_bannerBox->setStyleSheet(QStringLiteral("#editorBanner { background: #fff4ce; } #editorBanner QLabel { color: #3b2f00; }"));
        auto *layout = new QHBoxLayout(m_bannerBox);
        layout->setContentsMargins(8, 4, 8, 4);
        m_banner = new QLabel(m_bannerBox);
        m_banner->setWordWrap(true);
        m_banner->setMargin(4);
        layout->addWidget(m_banner, 1);
        m_bannerActions = new QWidget(m_bannerBox);
        auto *buttons = new QHBoxLayout(m_bannerActions);
        buttons->setContentsMargins(0, 0, 0, 0);
        // The choices of the save prompt, offered where the conflict shows.
        const auto add = [this, buttons](const char *title, DocumentConflictChoice choice) {
            auto *button = new QPushButton(velto::platform::localizedString(title), m_bannerActions);
            buttons->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, choice] {
                const auto doc = document();
                if (!doc)
                    return;
                doc->resolveConflictWithChoice(choice, [this, alive = std::weak_ptr<bool>(m_alive)](
                                                           const std::optional<DocumentError> &error) {
                    if (alive.lock() && !error && document() && !document()->hasUnresolvedConflict())
                        hideBanner();
                });
            });
        };
        add("Keep My Text", DocumentConflictChoice::KeepMine);
        add("Use the Text on Disk", DocumentConflictChoice::TakeDiskText);
        layout->addWidget(m_bannerActions);
    }
    m_banner->setText(text);
    m_bannerActions->setVisible(conflictActions);
    layoutBanner();
    m_bannerBox->show();
    m_bannerBox->raise();
}

void QMREditorVC::hideBanner()
{
    if (m_bannerBox)
        m_bannerBox->hide();
}

void QMREditorVC::layoutBanner()
{
    if (!m_bannerBox)
        return;
    m_bannerBox->setFixedWidth(width());
    m_bannerBox->adjustSize();
    m_bannerBox->move(0, 0);
}

QString QMREditorVC::bannerText() const
{
    return m_bannerBox && !m_bannerBox->isHidden() ? m_banner->text() : QString();
}

QList<QAbstractButton *> QMREditorVC::bannerButtons() const
{
    if (!m_bannerBox || m_bannerBox->isHidden() || m_bannerActions->isHidden())
        return {};
    return m_bannerActions->findChildren<QAbstractButton *>();
}

void QMREditorVC::setupTextViewByCurrentHilighter()
{
    if (!m_highlighter || !m_textView)
        return;
    QMRMarkdownHighlightStyle *st = m_highlighter->style();
    if (!st)
        return;
    MyPreferences &p = prfs();
    st->setDefaultFont(p.editorFont());
    st->setTitleFont(p.editorTitleFont());
    st->setCodeFont(p.editorCodeFont());
    st->setIsUseMutilFonts(p.isEditorUseMutilFont());
    // The highlighter paints with what it took from the style when the theme was loaded: hand it
    // the fonts of the settings too, or the first page is painted at the theme's default size.
    m_highlighter->styleDidChange();
    m_textView->setFont(st->defaultFont());
    m_textView->setStyleFont(st->defaultFont());
    m_textView->setStyleColor(st->color());
    m_textView->setBackgroundColor(st->bgColor());
    m_textView->setCurrentLineBgColor(st->currentLineBgColor());
    QPalette palette = m_textView->palette();
    if (st->selectionColor().isValid())
        palette.setColor(QPalette::HighlightedText, st->selectionColor());
    else if (st->selectionBgColor().isValid())
        // A theme that colours only the selection's background keeps the text in its own colour
        // there; the desktop's selected-text colour (white) is meant for its own dark background.
        palette.setColor(QPalette::HighlightedText, st->color());
    if (st->selectionBgColor().isValid())
        palette.setColor(QPalette::Highlight, st->selectionBgColor());
    m_textView->setPalette(palette);
    st->setLineSpace(double(p.editorLineSpacing()));
    m_editorMinLineHeight = st->paragraphStyle().minimumLineHeight;
    clearLineTops();
    // The categories bar takes the theme's colours.
    updateLibraryCategoriesAndTagsSettingsUI(false, true);
}

// ---------------------------------------------------------------------------------------------
// The road of a text change

void QMREditorVC::processTextDidChangeNotification()
{
    const auto doc = document();
    if (m_highlighter)
        m_highlighter->highlightMarkdown();
    if (doc)
        doc->updateChangeCount(QMRZNDocument::ChangeKind::Done);
    const TextRange edited = m_textView ? m_textView->oldEditedRange() : TextRange{};
    if (edited.location >= 0 && edited.location < kHeadTextLength) {
        QVariantMap info;
        if (doc && !doc->fileURL().isEmpty())
            info.insert(QStringLiteral("url"), doc->fileURL());
        notifications().post(kQMRDocumentHeadTextDidChangedNotification, nullptr, info);
    }
    if (!m_isTextViewTextDidChanged && doc && !doc->fileURL().isEmpty())
        notifications().post(kQMREditorTextViewTextDidFirstChangeNotification, nullptr,
                             {{QStringLiteral("url"), doc->fileURL()}});
    m_isTextViewTextDidChanged = true;
    if (doc)
        doc->setIsReRenderMarkdownHtml(true);
    clearLineTops();

    // A pending timer is never restarted: each update runs its interval after the first change
    // that found none pending.
    if (!m_livePreviewMarkdownTimer) {
        m_livePreviewMarkdownTimer = std::make_unique<Timer>(timers());
        m_livePreviewMarkdownTimer->start(kLivePreviewDelayMs, false, [this] { doLivePreviewAction(); });
    }
    if (!m_updateOutlineORAttamentTimer) {
        m_updateOutlineORAttamentTimer = std::make_unique<Timer>(timers());
        m_updateOutlineORAttamentTimer->start(kOutlineDelayMs, false, [this] { updateOutlineORAttamentTimerFire(); });
    }
    if (!m_wordCharactersCounterTimer) {
        m_wordCharactersCounterTimer = std::make_unique<Timer>(timers());
        m_wordCharactersCounterTimer->start(kWordCountDelayMs, false, [this] { updateWordAndCharactersTimerFire(); });
    }
}

namespace {

// Stops and drops a timer from inside its own callback: the object goes after the callback.
void releaseTimer(std::unique_ptr<Timer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    Dispatch::mainAsync([spent = std::shared_ptr<Timer>(timer.release())] {});
}

} // namespace

void QMREditorVC::doLivePreviewAction()
{
    releaseTimer(m_livePreviewMarkdownTimer);
    if (const auto doc = document())
        doc->setIsReRenderMarkdownHtml(true);
    renderEditorPreviewWebViewIfNeeded();
}

void QMREditorVC::updateOutlineORAttamentTimerFire()
{
    releaseTimer(m_updateOutlineORAttamentTimer);
    postInfoPanelOutlineDataDidChangedNotification();
}

void QMREditorVC::updateWordAndCharactersTimerFire()
{
    releaseTimer(m_wordCharactersCounterTimer);
    calLineNumberAndRangeData();
    postInfoPanelWordCountDidChangedNotification();
}

// ---------------------------------------------------------------------------------------------
// Selection and highlight passes

void QMREditorVC::textViewDidChangeSelection()
{
    if (!m_textView)
        return;
    m_textView->viewport()->update();
    highlightCurrentLine();
    if (!m_isTextStorageEndEditingDidCall) {
        checkIsShowLinkOrImageDetail();
        checkToolbarState();
    }
    fixTextViewTypingAttribute();
}

void QMREditorVC::fixTextViewTypingAttribute()
{
    // The text view paints every character from the highlighter's layout formats over the
    // theme's font and colour, so typed text needs no attributes of its own.
}

void QMREditorVC::checkToolbarState()
{
    if (!m_textView)
        return;
    const TextRange sel = EP::selectedRange(*m_textView);
    qsizetype e = sel.location + sel.length - 1;
    if (e < 0) {
        if (m_textView->document()->isEmpty())
            return;
        e = 0;
    }
    QString state = QStringLiteral("add");
    if (m_highlighter) {
        const auto [location, length] = m_highlighter->tableRangeAt(e);
        if (location >= 0 && length >= 5)
            state = QStringLiteral("edit");
    }
    notifications().post(kQMRToolbarStateDidChangedNotification, this,
                         {{QStringLiteral("type"), QStringLiteral("table")}, {QStringLiteral("state"), state}});
}

void QMREditorVC::highlightDidEndHighlightNotification(const Notification &notification)
{
    fixTextViewTypingAttribute();
    checkIsShowLinkOrImageDetail();
    m_isTextStorageEndEditingDidCall = false;
    checkToolbarState();
    const QVariantList selected = notification.userInfo.value(QStringLiteral("selectedRange")).toList();
    if (selected.size() == 2 && m_isFirstDidEndHighlight && m_textView) {
        const TextRange range{selected[0].toLongLong(), selected[1].toLongLong()};
        if (range.location >= 0 && range.end() <= m_textView->document()->characterCount() - 1) {
            EP::setSelectedRange(*m_textView, range);
            after(300, [this] {
                m_textView->ensureCursorVisible();
                highlightCurrentLine();
            });
        }
    }
    if (!m_isFirstDidEndHighlight) {
        m_isFirstDidEndHighlight = true;
        if (m_isShowEditingKeyboardOnLoad) {
            if (m_editorView && m_editorView->isHidden())
                toggleEditorOnlyORPreviewOnlyMode();
            m_isShowEditingKeyboardOnLoad = false;
            textViewScrollToEndAndBecomeFocus();
        }
    }
}

void QMREditorVC::fullHighlightDocumentAction()
{
    const auto doc = document();
    if (!doc)
        return;
    const std::shared_ptr<QMRTextViewStateData> s = m_docWillReloadStateData;
    if (m_highlighter) {
        m_highlighter->setIsRevertingDocument(true);
        m_highlighter->removeAllAttachment();
        m_highlighter->highlightTextStorage(m_textView->document());
        m_highlighter->setIsRevertingDocument(false);
    }
    clearLineTops();
    calLineNumberAndRangeData();
    m_orgEditorCurrentLineNumber = s ? s->previewLinePos().value_or(0) : 0;
    reloadPreviewWebView();
    postInfoPanelCurrentDocumentChangedNotification();
    if (s) {
        m_docWillReloadStateData.reset();
        after(25, [this, s] { updateDocumentWithTextViewState(s); });
    }
}

void QMREditorVC::docWillReloadFromDiskNotification()
{
    m_docWillReloadStateData = fetchTextViewState();
}

void QMREditorVC::libraryMediaDidChangedNotification(const Notification &notification)
{
    const auto doc = document();
    if (!doc)
        return;
    for (const QVariant &value : notification.userInfo.value(QStringLiteral("uuids")).toList()) {
        bool ok = false;
        const qint64 uuid = value.toString().toLongLong(&ok);
        if (!ok || uuid < 1000)
            continue;
        if (uuid == doc->libraryDocumentUUID() && m_highlighter) {
            m_highlighter->removeAllAttachment();
            m_highlighter->highlightTextStorage(m_textView->document());
        }
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// View modes and layout

void QMREditorVC::setMode(quint64 mode)
{
    m_editorAreaViewState = mode;
    if (prfs().editorAreaViewState() != qint64(mode))
        prfs().setEditorAreaViewState(qint64(mode));
}

void QMREditorVC::setupEditorOnlyViewMode()
{
    setMode(0);
    if (m_editorView->isHidden())
        m_editorView->show();
    if (m_previewView->parentWidget()) {
        m_previewView->hide();
        m_previewView->setParent(nullptr);
    }
    safeEditorViewSetFrame(QRect(QPoint(0, 0), m_containerView->size()));
    updateTextViewContainerInsetWidth();
    m_textView->setFocus();
    highlightCurrentLine();
}

void QMREditorVC::setupEditorAndPreviewViewMode()
{
    setupWKWebViewForPreview();
    setMode(1);
    m_editorView->show();
    const QSize c = m_containerView->size();
    setupPreviewViewBorderWidth(1.0);
    if (!m_previewView->parentWidget())
        m_previewView->setParent(m_containerView);
    m_previewView->setGeometry(c.width() / 2, 0, c.width() - c.width() / 2, c.height());
    m_previewView->show();
    checkNeedToAuthorizeVCState();
    // The preview is shown now: give it the document's page if it has none or an old one. This
    // comes before the editor's new width: a long text's page loads and renders in the background
    // while the editor lays its text out again.
    renderEditorPreviewWebViewIfNeeded();
    safeEditorViewSetFrame(QRect(0, 0, c.width() / 2, c.height()));
    updateTextViewContainerInsetWidth();
    m_textView->setFocus();
    highlightCurrentLine();
}

void QMREditorVC::setupPreviewOnlyViewMode()
{
    setupWKWebViewForPreview();
    setMode(2);
    m_editorView->hide();
    setupPreviewViewBorderWidth(0);
    if (!m_previewView->parentWidget())
        m_previewView->setParent(m_containerView);
    m_previewView->setGeometry(QRect(QPoint(0, 0), m_containerView->size()));
    m_previewView->show();
    checkNeedToAuthorizeVCState();
    renderEditorPreviewWebViewIfNeeded();
}

bool QMREditorVC::isEditorPreviewPaneViewMode() const
{
    return m_previewView && m_previewView->parentWidget() == m_containerView && m_editorView
        && m_editorView->parentWidget() == m_containerView && !m_editorView->isHidden();
}

void QMREditorVC::toggleEditorAndPreviewViewMode()
{
    if (isEditorPreviewPaneViewMode()) {
        setupEditorOnlyViewMode();
    } else {
        setupEditorAndPreviewViewMode();
    }
}

void QMREditorVC::toggleEditorOnlyORPreviewOnlyMode()
{
    if (m_editorView->isHidden()) {
        if (m_previewWebView && m_isWkWebViewContentLoaded) {
            runPreviewScript(QStringLiteral("velto_findViewportFirstElement();"), [this](const QVariant &answer) {
                bool ok = false;
                const double line = answer.toDouble(&ok);
                if (ok && line > 0)
                    textViewGotoTheLine(qint64(line));
            });
        }
        setupEditorOnlyViewMode();
    } else {
        setupPreviewOnlyViewMode();
        if (m_previewWebView)
            m_previewWebView->setFocus();
    }
}

void QMREditorVC::safeEditorViewSetFrame(const QRect &frame)
{
    if (m_editorView)
        m_editorView->setGeometry(frame);
}

void QMREditorVC::setupPreviewViewBorderWidth(double width)
{
    if (!m_previewView)
        return;
    if (m_previewWebView) {
        const int w2 = int(2 * width);
        m_previewWebView->setGeometry(w2, 0, qMax(0, m_previewView->width() - w2), m_previewView->height());
    }
    m_previewView->setBorderMask(QMRBorderContainerView::kBorderLeft);
    m_previewView->setBorderWidth(width);
}

double QMREditorVC::lineFragmentPadding(double editorWidth, double insets, double *contentWidth) const
{
    const double M = double(prfs().editorContentMaxWidth());
    double w = editorWidth - 2 * insets;
    double pad = 0;
    if (w > M) {
        pad = (w - M) * 0.5;
        w = M;
    }
    if (contentWidth)
        *contentWidth = w;
    return pad + insets;
}

int QMREditorVC::textColumnPadding(double editorWidth, double insets) const
{
    return int(lineFragmentPadding(editorWidth, insets, nullptr) + kTextContainerInsetWidth);
}

void QMREditorVC::updateTextViewContainerInsetWidth()
{
    if (!m_textView)
        return;
    const double I = double(m_prfsEditorTextInsets);
    double w = 0;
    const double padding = lineFragmentPadding(double(m_editorView->width()), I, &w);
    double top = I;
    if (prfs().isHideTabbarV4() && prfs().isHideToolbarV4()) {
        const float t = qMax(1.0f, float(I) - 28.0f);
        top = (window() && window() != this && window()->isFullScreen()) ? I : double(t);
    }
    const auto doc = document();
    double h = top;
    if (doc && doc->isLibraryDocument())
        h = I + top + 30;
    m_lineFragmentPadding = padding;
    if (m_extras && m_extras->libraryCategoriesAndTagsInfoView)
        m_extras->libraryCategoriesAndTagsInfoView->setContentWidth(w);
    m_textContainerInset = m_isQuickNoteDocument ? QSizeF(kTextContainerInsetWidth, 202)
                                                 : QSizeF(kTextContainerInsetWidth, h + 200);
    m_textView->setTextColumnPadding(int(m_lineFragmentPadding + m_textContainerInset.width()));
    if (auto *layout = m_textView->editorLayout()) {
        layout->setTopInset(m_textContainerInset.height() - 200);
        layout->setBottomRoom(200);
    }
    clearLineTops();
    layoutExtrasViews();
}

// ---------------------------------------------------------------------------------------------
// Info panel and menu

void QMREditorVC::wholeTextFilledIn()
{
    // The text read went in piece by piece after the first frame: what looked at its first
    // pieces (the highlighter's first pass, the line index, the outline and counts) looks again.
    if (m_highlighter && m_textView)
        m_highlighter->highlightTextStorage(m_textView->document());
    clearLineTops();
    makeDeferredLineIndex();
    postInfoPanelCurrentDocumentChangedNotification();
    if (std::exchange(m_previewAfterFill, false))
        renderEditorPreviewWebViewIfNeeded();
}

void QMREditorVC::postInfoPanelOutlineDataDidChangedNotification()
{
    const auto doc = document();
    // Part of a long text is in: the outline comes once it is whole (wholeTextFilledIn).
    if (doc && doc->isTextFilling())
        return;
    if (!m_highlighter) {
        notifications().post(kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
                             {{QStringLiteral("data"), QVariantList()},
                              {QStringLiteral("linkDataArr"), QVariantList()},
                              {QStringLiteral("vc"), QVariant::fromValue<QObject *>(this)}});
        return;
    }
    if (!doc)
        return;
    m_highlighter->fetchOutlineDataWithCompletion(
        [this, alive = std::weak_ptr<bool>(m_alive)](const OutlineEntries &headings, const OutlineEntries &links) {
            if (!alive.lock())
                return;
            // The entries go as they are: an outline list that shows them makes its rows.
            notifications().post(kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
                                 {{QStringLiteral("data"), QVariant::fromValue(headings)},
                                  {QStringLiteral("linkDataArr"), QVariant::fromValue(links)},
                                  {QStringLiteral("vc"), QVariant::fromValue<QObject *>(this)}});
        });
}

void QMREditorVC::postInfoPanelWordCountDidChangedNotification()
{
    // As the outline: counted once the text is whole.
    if (const auto doc = document(); doc && doc->isTextFilling())
        return;
    if (!document()) {
        notifications().post(kQMRInfoPanelWordCountDidChangedNotification, nullptr, {});
        return;
    }
    notifications().post(kQMRInfoPanelWordCountDidChangedNotification, nullptr,
                         {{QStringLiteral("vc"), QVariant::fromValue<QObject *>(this)}});
}

void QMREditorVC::postInfoPanelCurrentDocumentChangedNotification()
{
    if (!document())
        return;
    postInfoPanelWordCountDidChangedNotification();
    postInfoPanelOutlineDataDidChangedNotification();
}

void QMREditorVC::updateWordCounterMenuItemState()
{
    delete m_wordCounterMenuItem;
    m_wordCounterMenuItem = nullptr;
    if (!m_textView || !m_textView->textCursor().hasSelection())
        return;
    m_wordCounterMenuItem = new QAction(QString(), this);
    QPointer<QAction> item = m_wordCounterMenuItem;
    // The selection as plain text, with U+2029 between its lines.
    const QString text = m_textView->textCursor().selectedText();
    Dispatch::globalAsync([text, item] {
        const qsizetype c = text.size();
        const int n = velto::platform::WordCounter::countWords(text);
        Dispatch::mainAsync([item, n, c] {
            if (item)
                item->setText(velto::platform::localizedString("Selection: Words %1,  Characters %2").arg(n).arg(c));
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Neighbouring features

// ---------------------------------------------------------------------------------------------
// Events

bool QMREditorVC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_containerView && event->type() == QEvent::Resize) {
        containerViewFrameDidChanged();
    } else if (watched == m_previewView && event->type() == QEvent::Resize) {
        setupPreviewViewBorderWidth(m_previewView->borderWidth());
    } else if (watched == m_textView && event->type() == QEvent::Resize) {
        clearLineTops();
        layoutExtrasViews();
    } else if (m_previewWebView && watched == m_previewWebView->focusProxy()
               && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress)) {
        m_previewUserInput.start();
    } else if (event->type() == QEvent::WindowDeactivate && watched == window()) {
        saveTheCurrentDocument();
    }
    return QWidget::eventFilter(watched, event);
}
