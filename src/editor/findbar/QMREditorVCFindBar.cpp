/*
 * Connects the preview pane's find bar to the web page's text search. The bar is made on its first
 * showing and then reused; its callbacks lead back into the methods here, which pass its text to
 * findText. Results arrive asynchronously and leave the active match and the match count in the
 * editor's extras, where the next step reads them to decide whether it may go on. The two options
 * live there too, so a search uses whatever they are at that moment.
 */
#include "editor/controller/QMREditorVC.h"
#include "editor/preview/EditorPreviewPage.h"

#include "editor/extras/EditorExtrasState.h"
#include "editor/findbar/PreviewFindBar.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/PreviewWebView.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "window/views/QMRBorderContainerView.h"

#include <QLineEdit>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace {

QWebEnginePage::FindFlags findFlags(const EditorExtrasState &x, bool backward)
{
    // Without a flag the engine ignores case, so only the case-sensitive search needs one.
    QWebEnginePage::FindFlags flags;
    if (!x.ignoreCase)
        flags |= QWebEnginePage::FindCaseSensitively;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    return flags;
}

} // namespace

void QMREditorVC::showPreviewFindBar()
{
    if (!m_previewView)
        return;
    EditorExtrasState &x = extras();
    // The options get their defaults only when the bar is made, so the user's choices outlast
    // hiding and reopening it.
    if (!x.ctWebViewFindbar) {
        x.ignoreCase = true;
        x.wrapAround = true;
        auto *bar = new PreviewFindBar(prfs().store(), m_previewView);
        bar->onSearch = [this] { doSearchWKWebView(); };
        bar->onPrevNext = [this](int segment) { doSearchWKWebViewPrevNextAction(segment); };
        bar->onDone = [this] { doSearchWKWebViewFinish(); };
        bar->onToggleOption = [this](int tag) { toggleSearchOption(tag); };
        bar->createWebViewFindBarMenu(x.ignoreCase, x.wrapAround);
        x.ctWebViewFindbar = bar;
    }
    PreviewFindBar *bar = x.ctWebViewFindbar;
    updateMacOSWebViewFindBarTheme();
    // Across the top of the preview pane (its top inset is 0 here).
    bar->setParent(m_previewView);
    // The width is taken afresh on each showing, since the pane may have been resized in the
    // meantime.
    bar->setGeometry(0, 0, m_previewView->width(), PreviewFindBar::kHeight);
    // Moves the page's content down so that its beginning is not covered by the bar;
    // hidePreviewFindBar sets the margin back to 0.
    runPreviewScript(QStringLiteral("document.body.style.marginTop = '26px';"));
    bar->show();
    bar->raise();
    bar->searchField()->setFocus();
}

void QMREditorVC::hidePreviewFindBar()
{
    if (!m_extras || !m_extras->ctWebViewFindbar)
        return;
    PreviewFindBar *bar = m_extras->ctWebViewFindbar;
    bar->hide();
    // Besides the margin, this releases the page parts that doSearchWKWebView had built and kept
    // for the search.
    runPreviewScript(QStringLiteral("document.body.style.marginTop = 0; velto_lazy_unpin();"));
    bar->searchField()->clearFocus();
}

void QMREditorVC::doSearchWKWebView()
{
    if (!m_extras || !m_extras->ctWebViewFindbar || !m_previewWebView)
        return;
    EditorExtrasState &x = *m_extras;
    PreviewFindBar *bar = x.ctWebViewFindbar;
    bar->setPrevNextEnabled(true, true);
    // Zero matches also stands for "not known yet": until a result arrives, the stop at the ends
    // in doSearchWKWebViewPrevNextAction does not apply.
    x.findActiveMatch = 0;
    x.findNumberOfMatches = 0;
    QPointer<PreviewFindBar> guard = bar;
    const QString text = bar->searchField()->text();
    // A long document's page builds only the parts near the screen: the parts holding the text
    // are built (and kept) first, so the search sees the whole document.
    runPreviewScript(QStringLiteral("velto_lazy_reveal_text(%1, true);").arg(velto::editor::EditorPreviewPage::jsString(text)),
                     [this, guard, text](const QVariant &) {
        // The script answers later, when the bar or the web view may be gone, so both are checked
        // again.
        if (!guard || !m_extras || !m_previewWebView)
            return;
        // The weak pointer to m_alive tells the callback whether the editor still exists; it has
        // to be tested before any member is read.
        m_previewWebView->page()->findText(text, findFlags(*m_extras, false),
                                           [this, guard, alive = std::weak_ptr<bool>(m_alive)](const QWebEngineFindTextResult &r) {
                                               if (!alive.lock() || !guard || !m_extras)
                                                   return;
                                               m_extras->findActiveMatch = r.activeMatch();
                                               m_extras->findNumberOfMatches = r.numberOfMatches();
                                               if (r.numberOfMatches() == 0)
                                                   guard->setPrevNextEnabled(true, false);
                                           });
    });
    bar->createWebViewFindBarMenu(x.ignoreCase, x.wrapAround);
}

void QMREditorVC::doSearchWKWebViewPrevNextAction(int segment)
{
    if (!m_extras || !m_extras->ctWebViewFindbar || !m_previewWebView)
        return;
    EditorExtrasState &x = *m_extras;
    PreviewFindBar *bar = x.ctWebViewFindbar;
    const bool backward = segment == 0;
    // The web view always wraps; without "Wrap Around" a search stops at the last (or first) match.
    if (!x.wrapAround && x.findNumberOfMatches > 0) {
        // With 3 matches and the third active, next only disables its button and returns; findText
        // would have jumped to match 1.
        if (!backward && x.findActiveMatch >= x.findNumberOfMatches) {
            bar->setPrevNextEnabled(true, false);
            return;
        }
        // The same stop at the other end: previous on match 1 disables the previous button and
        // keeps the next one.
        if (backward && x.findActiveMatch <= 1) {
            bar->setPrevNextEnabled(false, true);
            return;
        }
    }
    QPointer<PreviewFindBar> guard = bar;
    m_previewWebView->page()->findText(
        bar->searchField()->text(), findFlags(x, backward),
        [this, guard, backward, alive = std::weak_ptr<bool>(m_alive)](const QWebEngineFindTextResult &r) {
            if (!alive.lock() || !guard || !m_extras)
                return;
            m_extras->findActiveMatch = r.activeMatch();
            m_extras->findNumberOfMatches = r.numberOfMatches();
            // A step that finds something enables both buttons again, which also undoes an earlier
            // stop at an end. With no match, the direction just tried is disabled.
            if (r.numberOfMatches() > 0)
                guard->setPrevNextEnabled(true, true);
            else if (backward)
                guard->setPrevNextEnabled(false, true);
            else
                guard->setPrevNextEnabled(true, false);
        });
}

void QMREditorVC::doSearchWKWebViewFinish()
{
    hidePreviewFindBar();
}

void QMREditorVC::setupWKWebViewFindbarPrevOn(bool prevOn, bool nextOn)
{
    if (m_extras && m_extras->ctWebViewFindbar)
        m_extras->ctWebViewFindbar->setPrevNextEnabled(prevOn, nextOn);
}

// Flips the option and rebuilds the menu to show it. The new state counts from the next search or
// step; an unknown tag changes neither option.
void QMREditorVC::toggleSearchOption(int tag)
{
    EditorExtrasState &x = extras();
    if (tag == PreviewFindBar::kIgnoreCaseTag)
        x.ignoreCase = !x.ignoreCase;
    else if (tag == PreviewFindBar::kWrapAroundTag)
        x.wrapAround = !x.wrapAround;
    if (x.ctWebViewFindbar)
        x.ctWebViewFindbar->createWebViewFindBarMenu(x.ignoreCase, x.wrapAround);
}

void QMREditorVC::updateMacOSWebViewFindBarTheme()
{
    if (!m_extras || !m_extras->ctWebViewFindbar)
        return;
    QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
    // Without a highlighter or style the background is passed as an invalid QColor.
    m_extras->ctWebViewFindbar->setColors(st ? st->bgColor() : QColor(), palette().color(QPalette::Mid));
}
