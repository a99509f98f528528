/*
 * Shows a library document's categories and tags in a bar above the text and opens a popup to edit
 * them. Setup creates the bar once, and a click on it builds or reuses the popup. The popup's Hide
 * event then saves pending edits and refreshes the bar. These pieces live in the extras state,
 * which extras() creates on first use, while the update and layout methods only read m_extras and
 * so do nothing to a bar that was not set up. Spacing out mixed text and placing the overlay views
 * are handled here as well.
 */
#include "editor/controller/QMREditorVC.h"

#include "editor/document/QMRZNDocument.h"
#include "editor/extras/CategoriesStandIns.h"
#include "editor/extras/EditorExtrasState.h"
#include "editor/extras/EventWatcher.h"
#include "editor/overlays/EditorOverlayGeometry.h"
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "editor/textview/UndoStep.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include <QEvent>
#include <QFrame>
#include <QScrollBar>
#include <QVBoxLayout>

namespace EP = velto::editor::EditingPrimitives;
namespace Geometry = velto::editor::OverlayGeometry;


// Can be called again without harm, because an existing bar ends the call. Quick notes and
// documents outside the library get no bar.
void QMREditorVC::setupLibraryCategoriesAndTagsSettingsUI()
{
    const auto doc = document();
    if (!doc || !m_textView || m_isQuickNoteDocument || !doc->isLibraryDocument())
        return;
    EditorExtrasState &x = extras();
    if (x.libraryCategoriesAndTagsInfoView)
        return;
    // A registered hook supplies the bar; without one the plain bar is used.
    const auto &make = EditorExtrasHooks::shared().makeCategoriesBar;
    x.libraryCategoriesAndTagsInfoView = make ? make(m_textView->viewport()) : std::make_unique<PlainCategoriesBar>(m_textView->viewport());
    x.libraryCategoriesAndTagsInfoView->setClickHandler([this] { libraryCategoriesAndTagsInfoViewDidClickNotification(); });
    QWidget *bar = x.libraryCategoriesAndTagsInfoView->view();
    // Reparenting hides a widget in Qt, so show() has to come after it.
    bar->setParent(m_textView->viewport());
    bar->show();
    layoutExtrasViews();
}

// The flags choose what is read again: the first covers categories, tags and trash state, the
// second the colours. The modification date and the repaint come with either.
void QMREditorVC::updateLibraryCategoriesAndTagsSettingsUI(bool isCatsAndTags, bool isTheme)
{
    const auto doc = document();
    if (!doc || !m_extras || !m_extras->libraryCategoriesAndTagsInfoView)
        return;
    EditorCategoriesBar &bar = *m_extras->libraryCategoriesAndTagsInfoView;
    if (isCatsAndTags) {
        bar.setCategories(doc->libraryDocumentCatPaths());
        bar.setTags(doc->libraryDocumentTags());
        bar.setIsInTrash(doc->isLibraryDocumentInTrash());
    }
    if (isTheme) {
        // Without a highlighter style the bar keeps the title colour it had.
        QMRMarkdownHighlightStyle *st = m_highlighter ? m_highlighter->style() : nullptr;
        if (st)
            bar.setTitleColor(st->color());
        if (m_textView)
            bar.setLineColorLight(m_textView->lineHighlightColor());
    }
    bar.setLastModif(doc->documentLastModifDate());
    bar.view()->update();
}

// Settings and popup are created on the first click and reused later, so what depends on the
// document or the scroll position is set again on each call.
void QMREditorVC::libraryCategoriesAndTagsInfoViewDidClickNotification()
{
    const auto doc = document();
    if (!doc || !m_textView || !doc->isLibraryDocument())
        return;
    EditorExtrasState &x = extras();
    if (!x.docCatSettingVC) {
        if (const auto &make = EditorExtrasHooks::shared().makeCategorySettings)
            x.docCatSettingVC = make();
        if (!x.docCatSettingVC) {
            // The callback holds the document weakly, so the settings do not keep it alive. Once
            // it is gone the tag list is empty.
            std::weak_ptr<QMRZNDocument> weak = doc;
            x.docCatSettingVC = std::make_unique<PlainCategorySettings>(
                [weak](qint64) {
                    const auto d = weak.lock();
                    return d ? d->libraryDocumentTags() : QStringList();
                },
                PlainCategorySettings::Store());
        }
    }
    // If the popup is still open, its edits are saved before the settings are set up again with
    // the document's UUID.
    const bool shown = x.showCatAndTagEditPopover && x.showCatAndTagEditPopover->isVisible();
    if (shown && x.docCatSettingVC->isDataChnaged())
        x.docCatSettingVC->saveDocCatsAndTags();
    x.docCatSettingVC->setupDataWithDocUUID(doc->libraryDocumentUUID());

    if (!x.showCatAndTagEditPopover) {
        auto *popover = new QFrame(m_textView, Qt::Popup);
        popover->setObjectName(QStringLiteral("QMRPopoverStyleView"));
        popover->setFrameShape(QFrame::StyledPanel);
        auto *layout = new QVBoxLayout(popover);
        layout->setContentsMargins(8, 8, 8, 8);
        QWidget *content = x.docCatSettingVC->view();
        content->setParent(popover);
        layout->addWidget(content);
        // The size has to be settled here, since the width is used below to centre the popup
        // before it is shown.
        popover->adjustSize();
        // Closing (an outside click hides a popup frame) saves edits and refreshes the bar.
        auto *watcher = new EventWatcher(popover, QEvent::Hide, [this] {
            if (!m_extras)
                return;
            if (m_extras->docCatSettingVC && m_extras->docCatSettingVC->isDataChnaged())
                m_extras->docCatSettingVC->saveDocCatsAndTags();
            if (m_extras->libraryCategoriesAndTagsInfoView)
                m_extras->libraryCategoriesAndTagsInfoView->setIsPopoverOpening(false);
            // Colours cannot have changed through the popup, so only the document's data is read
            // again.
            updateLibraryCategoriesAndTagsSettingsUI(true, false);
        });
        popover->installEventFilter(watcher);
        x.showCatAndTagEditPopover = popover;
    }
    QFrame *popover = x.showCatAndTagEditPopover;
    // Visible y in the text: how far the top of the text has scrolled out of view.
    const double topInset = m_textContainerInset.height() - 200;
    // A new cursor stands at position 0, and its rectangle moves up as the text scrolls. With
    // topInset 40 and a first line now at 10, visibleY is 30; an unscrolled text gives 0.
    QTextCursor first(m_textView->document());
    const double visibleY = qMax(0.0, topInset - m_textView->cursorRect(first).top());
    const QRectF anchor = Geometry::categoriesPopoverAnchor(m_textView->width(), double(prfs().editorTextInsets()), visibleY);
    // Below the anchor, centred on it.
    const QPoint below(int(anchor.center().x() - popover->width() / 2.0), int(anchor.bottom() - visibleY));
    popover->move(m_textView->mapToGlobal(below));
    if (x.libraryCategoriesAndTagsInfoView)
        x.libraryCategoriesAndTagsInfoView->setIsPopoverOpening(true);
    popover->show();
}

// Works as a toggle: hiding an open popup goes through the Hide watcher, which saves the edits.
void QMREditorVC::showLibraryCategoriesAndTagsInfoView()
{
    if (m_extras && m_extras->showCatAndTagEditPopover && m_extras->showCatAndTagEditPopover->isVisible()) {
        m_extras->showCatAndTagEditPopover->hide();
        return;
    }
    libraryCategoriesAndTagsInfoViewDidClickNotification();
}

void QMREditorVC::spacingEngWordWithChinese()
{
    if (!m_textView)
        return;
    const TextRange sel = EP::selectedRange(*m_textView);
    const QString all = m_textView->toPlainText();
    // A caret or a single selected character means the whole text; from two characters on, only
    // the selection is changed.
    const TextRange range = sel.length > 1 ? sel : TextRange{0, all.size()};
    const QString spaced = qmr::string::spacing(all.mid(range.location, range.length));
    // Unchanged text leaves before the undo step is opened, so no empty step is made.
    if (spaced == all.mid(range.location, range.length))
        return;
    velto::editor::UndoStep step(*m_textView);
    if (!step.accepted())
        return;
    EP::replaceText(*m_textView, spaced, range);
}

// Runs at setup, on scrolling and on viewport resizes, so it has to stay cheap and repeatable.
void QMREditorVC::layoutExtrasViews()
{
    if (!m_extras || !m_textView)
        return;
    if (m_extras->libraryCategoriesAndTagsInfoView) {
        // The bar sits at the top of the text and scrolls with it.
        QWidget *bar = m_extras->libraryCategoriesAndTagsInfoView->view();
        const double topInset = m_textContainerInset.height() - 200;
        QTextCursor first(m_textView->document());
        // With topInset 40, a first line at 40 puts the bar at y 0. After scrolling by 30 the line
        // is at 10 and the bar at -30, partly out of view.
        const int y = int(m_textView->cursorRect(first).top() - topInset);
        bar->setGeometry(0, y, m_textView->viewport()->width(), int(prfs().editorTextInsets() + 30));
    }
    // The table and the image or code views are placed even when there is no bar.
    updateTableEditVCPosition();
    updateImageOrCodeVCPosition();
}
