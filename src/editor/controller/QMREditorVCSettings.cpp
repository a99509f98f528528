// The editor's reactions to settings, theme and layout changes; autosave and teardown.
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/PreviewWebView.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "platform/Dispatch.h"
#include "window/views/QMRBorderContainerView.h"

#include <QSet>

void QMREditorVC::preferencesDidChangeNotification(const QString &changedKey)
{
    if (!m_viewLoaded || m_isClosed)
        return;
    MyPreferences &p = prfs();
    static const QSet<QString> reloadKeys{QStringLiteral("isTranslateNewlineToBRtags"), QStringLiteral("isRenderTOC"),
                                          QStringLiteral("isEnableImgTagToFigureTag"), QStringLiteral("isMathAutoNumbering"),
                                          QStringLiteral("isEnableCodeblockLineNumber"),
                                          QStringLiteral("isMathPhysicsPackage")};
    if (reloadKeys.contains(changedKey)) {
        reloadPreviewWebView();
        return;
    }
    if (changedKey == QLatin1String("editorSmartDashesType") || changedKey == QLatin1String("editorSmartQuotesType")) {
        setupEditorSmartDashesQuotesType();
    } else if (changedKey == QLatin1String("themePreferenceType")) {
        after(10, [this] { reloadPreviewWebView(); });
    } else if (changedKey == QLatin1String("isHideTabbarV4") || changedKey == QLatin1String("isHideToolbarV4")) {
        updateTextViewContainerInsetWidth();
        highlightCurrentLine();
    } else if (changedKey == QLatin1String("editorFontInfo")) {
        m_prfsEditorFont = p.editorFont();
        setupTextViewByCurrentHilighter();
        if (m_highlighter)
            m_highlighter->highlightAllMarkdown();
        highlightCurrentLine();
        if (p.isMutilFontForPreview()) {
            m_prfsIsMutilFontsApplyPreview = true;
            reloadPreviewWebView();
        } else if (m_prfsIsMutilFontsApplyPreview) {
            m_prfsIsMutilFontsApplyPreview = false;
            reloadPreviewWebView();
        }
        setupWKWebViewPageZoom();
    } else if (changedKey == QLatin1String("isEditorLinkOverHideOpenBtn")) {
        // The link hover button belongs to the pointer overlays of the text view.
    } else if (changedKey == QLatin1String("isUndoRedoByEveryCharacter")) {
        m_textView->setUndoRedoByCharactor(p.isUndoRedoByEveryCharacter());
    }

    if (p.editorContentMaxWidth() != m_prfsEditorContentMaxWidth) {
        m_prfsEditorContentMaxWidth = p.editorContentMaxWidth();
        updateTextViewContainerInsetWidth();
        highlightCurrentLine();
        setupWebViewContentPaddingAndWidth();
    }
    if (p.editorTextInsets() != m_prfsEditorTextInsets) {
        m_prfsEditorTextInsets = p.editorTextInsets();
        updateTextViewContainerInsetWidth();
        highlightCurrentLine();
        setupWebViewContentPaddingAndWidth();
    }
    if (p.editorLineSpacing() != m_prfsEditorLineSpacing) {
        m_prfsEditorLineSpacing = p.editorLineSpacing();
        setupTextViewByCurrentHilighter();
        if (m_highlighter)
            m_highlighter->highlightAllMarkdown();
        highlightCurrentLine();
    }
    // A new name for the appearance in effect reloads the theme; a new name for the other
    // appearance waits until that appearance is switched to (a theme pick that names the theme
    // and then switches the appearance restyles and reloads the preview once).
    bool themeNameChanged = false;
    if (p.editorV4ThemeName() != m_prfsEditorThemeName) {
        m_prfsEditorThemeName = p.editorV4ThemeName();
        themeNameChanged |= !p.isDarkThemes();
    }
    if (p.editorV4DarkThemeName() != m_prfsDarkEditorThemeName) {
        m_prfsDarkEditorThemeName = p.editorV4DarkThemeName();
        themeNameChanged |= p.isDarkThemes();
    }
    if (themeNameChanged && p.isDarkThemes() == m_prfsIsDarkMode && m_highlighter) {
        m_highlighter->setStyleThemeName(currentThemeName());
        showThemeLoadErrorOnce();
        setupTextViewByCurrentHilighter();
        m_highlighter->highlightAllMarkdown();
        updatePreviewViewStyle();
        reloadPreviewWebView();
    }
    const auto mathChanged = [this](bool currentLine) {
        if (m_highlighter) {
            m_highlighter->setIsEnableDollerMath(m_prfsIsEnableMath && !m_prfsIsMathSyntaxCodeOnly);
            m_highlighter->highlightAllMarkdown();
        }
        if (currentLine)
            highlightCurrentLine();
        if (const auto doc = document())
            doc->setIsReRenderMarkdownHtml(true);
        m_isWKWebViewPageLoaded = false;
        renderEditorPreviewWebViewIfNeeded();
    };
    if (p.isMathUseCodeSyntaxOnly() != m_prfsIsMathSyntaxCodeOnly) {
        m_prfsIsMathSyntaxCodeOnly = p.isMathUseCodeSyntaxOnly();
        mathChanged(true);
    }
    if (p.isEnableMath() != m_prfsIsEnableMath) {
        m_prfsIsEnableMath = p.isEnableMath();
        mathChanged(false);
    }
    if (p.isDarkThemes() != m_prfsIsDarkMode) {
        m_prfsIsDarkMode = p.isDarkThemes();
        updateEditorLightDarkTheme();
    }
    if (p.changeCurrentLineBGColor() != m_prfsChangeCurrentLineBGColorState) {
        m_prfsChangeCurrentLineBGColorState = p.changeCurrentLineBGColor();
        highlightCurrentLine(); // off: the band goes at once
        m_textView->viewport()->update();
    }
    if (p.editorImagesDisplayType() != m_prfsEditorImageDisplayType) {
        m_prfsEditorImageDisplayType = p.editorImagesDisplayType();
        if (m_highlighter)
            m_highlighter->setImageDisplayType(m_prfsEditorImageDisplayType);
        checkIsShowLinkOrImageDetail();
    }
}

void QMREditorVC::editingThemeDidSaveNotification()
{
    if (!m_highlighter || m_isClosed)
        return;
    m_highlighter->setStyleThemeName(currentThemeName());
    setupTextViewByCurrentHilighter();
    m_highlighter->highlightAllMarkdown();
    updatePreviewViewStyle();
    reloadPreviewWebView();
}

void QMREditorVC::updateEditorLightDarkTheme()
{
    if (!m_highlighter)
        return;
    m_highlighter->readStyleDataWithName(currentThemeName());
    showThemeLoadErrorOnce();
    setupTextViewByCurrentHilighter();
    m_highlighter->highlightAllMarkdown();
    updatePreviewViewStyle();
    reloadPreviewWebView();
    highlightCurrentLine();
}

void QMREditorVC::setupWebViewContentPaddingAndWidth()
{
    const QString script = fetchThemePaddingCSSOrJSNotJS(false, false);
    if (!script.isEmpty() && m_isWkWebViewContentLoaded)
        runPreviewScript(script);
}

void QMREditorVC::setupWKWebViewPageZoom()
{
    if (!m_isWkWebViewContentLoaded)
        return;
    runPreviewScript(QStringLiteral("document.documentElement.style.fontSize='%1px';")
                         .arg(prfs().editorFont().pointSizeF(), 0, 'f', 6));
}

void QMREditorVC::containerViewFrameDidChanged()
{
    if (!m_editorView || !m_previewView)
        return;
    updateTextViewContainerInsetWidth();
    if (isEditorPreviewPaneViewMode())
        setupEditorAndPreviewViewMode();
    else if (m_editorView->isHidden())
        setupPreviewOnlyViewMode();
    else
        setupEditorOnlyViewMode();
    clearLineTops();
    layoutBanner();
    checkNeedToAuthorizeVCState();
}

void QMREditorVC::autoSaveDocumentIntervalHandler()
{
    saveTheCurrentDocument();
}

void QMREditorVC::saveTheCurrentDocument()
{
    const auto doc = document();
    // A closed editor saves nothing, and a document in conflict with its file is never written
    // behind the user's back.
    if (!doc || m_isClosed || doc->hasUnresolvedConflict())
        return;
    doc->saveTheDocument();
}

void QMREditorVC::clearAllResources()
{
    m_isClosed = true;
    if (m_highlighter) {
        m_highlighter->removeAllAttachment();
        m_observers.clear();
        m_highlighter.reset();
    }
    m_observers.clear();
    if (m_previewWebView) {
        // The pool owns the view and hands it out by tab: when the tab shows another document,
        // its new editor gets this same view, possibly before this one is cleared. The view
        // leaves this editor's panes only while it is still this editor's; the new editor's
        // page and pane stay as they are.
        disconnect(m_previewWebView, nullptr, this, nullptr);
        if (m_previewWebView->navigationDelegate() == this) {
            m_previewWebView->setNavigationDelegate(nullptr);
            m_previewWebView->setParent(nullptr);
        }
        m_previewWebView = nullptr;
    }
    m_renderMemory.reset();
    m_timerAutoSaveDocuemntTimer.reset();
    // The one-shot timers go too: a closed editor renders, counts and saves nothing more.
    m_livePreviewMarkdownTimer.reset();
    m_updateOutlineORAttamentTimer.reset();
    m_wordCharactersCounterTimer.reset();
}
