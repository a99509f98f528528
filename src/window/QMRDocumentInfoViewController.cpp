/*
 * Keeps a scrolling column of three stacked sections in step with one editor. Editor notifications
 * arrive on the centre, are matched to m_editor by pointer identity, and refresh cached rows of
 * headings, links and back links, which buildListContent joins into the one list the outline
 * section shows. Heights travel the other way: a section posts that its height changed, and
 * libraryAllExtViewHeightDidChangedNotification restacks the containers and resizes the column.
 * Selecting and scrolling to the editor's position partly run from timers, which look at m_editor
 * again when they fire. The editor has to be set before its current-document notification arrives,
 * because the handler drops whatever does not match m_editor.
 */
#include "window/QMRDocumentInfoViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "editor/controller/QMREditorVC.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRFlippedView.h"
#include "library/QMRLibraryBackLinkHelper.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/WordCounter.h"
#include "window/QMRDocumentExternalInfoViewController.h"
#include "window/QMRDocumentMediaInfoViewController.h"
#include "window/QMREditorWrapViewController.h"
#include "window/WindowPanes.h"
#include "window/WindowServices.h"

#include <QListView>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

using velto::platform::Dispatch;
using velto::platform::Notification;
using velto::platform::NotificationCenter;
using velto::platform::TextRange;

namespace {

// A function-local static is built on first use, so a factory can be registered during static
// initialisation in whatever order the program's files are set up.
QMRDocumentInfoViewController::ExtensionFactory &extensionFactory()
{
    static QMRDocumentInfoViewController::ExtensionFactory factory;
    return factory;
}

// The pointer a "vc" value carries: editors post themselves as QObject pointers, the editor area
// posts the editor's sender as a plain pointer.
const void *pointerOf(const QVariant &value)
{
    // A missing "vc" key reads as an invalid value and becomes null, which isCurrentEditorSender
    // refuses.
    if (!value.isValid())
        return nullptr;
    if (value.metaType() == QMetaType::fromType<void *>())
        return value.value<void *>();
    if (value.metaType() == QMetaType::fromType<const void *>())
        return value.value<const void *>();
    // Qt gives null here for a value that does not hold a QObject pointer, so a foreign value
    // matches no editor. The result is used for comparison and is not dereferenced.
    return value.value<QObject *>();
}

// The section's view fills its container.
void fitToContainer(QWidget *view, QWidget *container)
{
    if (view)
        view->setGeometry(0, 0, container->width(), container->height());
}

} // namespace

// The order of the steps matters. Handlers registered before setupAllUI rely on m_isViewReady or
// m_editor to return early while no section exists; the title-click observer needs the outline
// section as its sender and so has to follow setupAllUI.
QMRDocumentInfoViewController::QMRDocumentInfoViewController(MyPreferences &prfs, NotificationCenter &center,
                                                             QWidget *parent, QMRLibraryBackLinkHelper *backLinks,
                                                             QMRLibraryHelper *library)
    : QWidget(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_backLinks(backLinks)
    , m_library(library)
{
    resize(int(m_viewWidth), 400);
    observe(m_center, kQMRInfoPanelOutlineDataDidChangedNotification, nullptr,
            [this](const Notification &n) { documentOutlineDidChangeNotification(n.userInfo); });
    observe(m_center, kQMRInfoPanelWordCountDidChangedNotification, nullptr,
            [this](const Notification &n) { documentWordCountDidChangeNotification(n.userInfo); });
    observe(m_center, kQMRInfoPanelCurrentDocDidChangedNotification, nullptr,
            [this](const Notification &n) { currentDocumentDidChangeNotification(n.userInfo); });
    observe(m_center, kQMRTextViewDidScrollNotification, nullptr,
            [this](const Notification &n) { txtViewDidScrollNotification(n); });

    setupAllUI();
    // Passing the section as sender ties the handler to clicks in this panel's own list.
    observe(m_center, kQMRDocumentExternalInfoViewControllerTitleDidClicked, m_docExtInfoVC,
            [this](const Notification &n) { documentOutlineTitleItemDidClickedNotification(n.userInfo); });
    observe(m_center, kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
            [this](const Notification &n) { textViewDidAddAttachmentNotification(n.userInfo); });
    // The back-link store reports on the default centre.
    observe(NotificationCenter::defaultCenter(), kQMRBackLinkCalFinishedNotification, nullptr, [this](const Notification &) {
        // setupLibraryVCData starts the calculation and makes do with what the store holds at that
        // moment; here the rows are fetched again once the result is in. Headings and links come
        // from the cached arrays, so the editor need not report its outline again.
        if (!m_editor)
            return;
        fetchBackLinks();
        reloadExtInfoTableViewData();
    });
    observe(m_center, kQMREditorTextViewDidRestoreStateNotification, nullptr, [this](const Notification &n) {
        if (isCurrentEditor(n.userInfo.value(QStringLiteral("vc"))))
            updateOutlinePositionAndState();
    });

    // From here on the outline, word-count and current-document handlers may touch the sections.
    m_isViewReady = true;
    reloadExtInfoTableViewData();
    updateWordsAndCharacters();
    setupLibraryVCData();
    if (m_editor) {
        m_editor->postInfoPanelWordCountDidChangedNotification();
        m_editor->postInfoPanelOutlineDataDidChangedNotification();
    }
    // The editor is looked up when the timer fires, so one that is set within 150 ms of
    // construction is still picked up.
    updateOutlinePositionAndState();
}

QMRDocumentInfoViewController::~QMRDocumentInfoViewController()
{
    // The handlers capture this, so the subscriptions go first, while the sections and arrays they
    // use still exist.
    m_observers.clear();
}

void QMRDocumentInfoViewController::setExtensionInfoFactory(ExtensionFactory factory)
{
    // setupAllUI reads the factory once per panel, so it has to be set before a panel is built;
    // panels that already exist keep what they have.
    extensionFactory() = std::move(factory);
}

// Stores the subscription in m_observers, which ties it to the life of the panel. The centre is a
// parameter because back links are reported on a different one from the rest.
void QMRDocumentInfoViewController::observe(NotificationCenter &center, const QString &name, const void *sender,
                                            std::function<void(const Notification &)> handler)
{
    m_observers.emplace_back(center, center.addObserver(name, sender, std::move(handler)));
}

QMRLibraryBackLinkHelper &QMRDocumentInfoViewController::backLinks() const
{
    return m_backLinks ? *m_backLinks : QMRLibraryBackLinkHelper::shared();
}

// Defined here and not in the header because turning a QMRFlippedView pointer into a QWidget
// pointer needs the full class, which the header only forward-declares.
QWidget *QMRDocumentInfoViewController::columnView() const
{
    return m_column;
}

void QMRDocumentInfoViewController::setIsLibraryMode(bool on)
{
    m_docExtInfoVC->setIsLibraryMode(on);
}

// ---------------------------------------------------------------------------------------------
// Column

void QMRDocumentInfoViewController::setupAllUI()
{
    // These sizes are provisional, with each section as high as the panel. At 270 by 400 the
    // containers start at 0, 420 and 840 and the column is 1260 high, until
    // libraryAllExtViewHeightDidChangedNotification puts the real heights in place.
    const int W = width();
    const int H = height();
    m_column = new QMRFlippedView;
    m_column->resize(W, H);

    m_outlineContainer = new QWidget(m_column);
    m_outlineContainer->setGeometry(0, 0, W, H);
    m_docExtInfoVC = new QMRDocumentExternalInfoViewController(m_prfs, m_center, m_backLinks, m_outlineContainer);
    fitToContainer(m_docExtInfoVC, m_outlineContainer);
    observe(m_center, kQMRDocOutlineHeightDidChangedNotification, m_docExtInfoVC,
            [this](const Notification &) { libraryAllExtViewHeightDidChangedNotification(); });

    m_mediaContainer = new QWidget(m_column);
    m_mediaContainer->setGeometry(0, H + int(kSectionGap), W, H);
    m_docMediaInfoVC = new QMRDocumentMediaInfoViewController(m_prfs, m_center, m_library, m_mediaContainer);
    fitToContainer(m_docMediaInfoVC, m_mediaContainer);
    // The media and extension sections post under the same name, so each is observed through its
    // own sender. Both end in the same restacking step, which reads all three heights anew.
    observe(m_center, kQMRLibraryInfoPanelHeightDidChangedNotification, m_docMediaInfoVC,
            [this](const Notification &) { libraryAllExtViewHeightDidChangedNotification(); });

    m_extensionContainer = new QWidget(m_column);
    m_extensionContainer->setGeometry(0, 2 * (H + int(kSectionGap)), W, H);
    if (const ExtensionFactory &make = extensionFactory())
        m_docExtensionInfoVC = make();
    if (m_docExtensionInfoVC) {
        QWidget *view = m_docExtensionInfoVC->view();
        view->setParent(m_extensionContainer);
        fitToContainer(view, m_extensionContainer);
        observe(m_center, kQMRLibraryInfoPanelHeightDidChangedNotification, m_docExtensionInfoVC->notificationSender(),
                [this](const Notification &) { libraryAllExtViewHeightDidChangedNotification(); });
    }
    // Stays hidden until setupLibraryVCData finds a library document whose extension section
    // reports a top category.
    m_extensionContainer->hide();
    m_column->resize(W, 3 * (H + int(kSectionGap)));

    m_scrollView = new QScrollArea(this);
    m_scrollView->setGeometry(rect());
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The column's height is the sum of the section heights and is set by hand; a resizable widget
    // would be fitted to the viewport by the scroll area.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_scrollView->setWidget(m_column);
    m_column->setAutoFillBackground(false);
}

void QMRDocumentInfoViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scroll area is created last in setupAllUI, so once it exists the column and the three
    // containers do too.
    if (!m_scrollView)
        return;
    m_scrollView->setGeometry(rect());
    // The viewport is narrower than the panel when a scroll bar takes up room: a 270 wide panel
    // with a 14 wide bar leaves 256 for the sections. Heights are left alone here and change when
    // a section reports a new one.
    const int w = m_scrollView->viewport()->width();
    m_column->resize(w, m_column->height());
    for (QWidget *container : {m_outlineContainer, m_mediaContainer, m_extensionContainer}) {
        container->resize(w, container->height());
        // Only the section's own view is stretched; the widgets inside it are its own business,
        // and setting their geometry here would destroy its layout.
        for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            fitToContainer(child, container);
    }
}

// Keeps the exact width in m_viewWidth while the widget gets whole pixels, so 270.6 is laid out as
// 270. The resize event then carries the width on to the column and the sections.
void QMRDocumentInfoViewController::updateViewWidth(double width)
{
    m_viewWidth = width;
    resize(int(width), height());
}

// Restacks the sections from their current content heights. When all three equal the stored ones
// it returns early, so a repeated report cannot start another round of geometry changes.
void QMRDocumentInfoViewController::libraryAllExtViewHeightDidChangedNotification()
{
    const double h1 = m_docExtInfoVC->viewContentHeight();
    // isHidden looks at the container's own state. isVisible would also be false while the panel
    // itself is off screen, and the section's height would then be lost.
    const double h2 = m_mediaContainer->isHidden() ? 0 : m_docMediaInfoVC->viewContentHeight();
    const double h3 = m_extensionContainer->isHidden() || !m_docExtensionInfoVC ? 0 : m_docExtensionInfoVC->viewContentHeight();
    if (h1 == m_v1InfoHeight && h2 == m_v2InfoHeight && h3 == m_v3InfoHeight)
        return;
    m_v1InfoHeight = h1;
    m_v2InfoHeight = h2;
    m_v3InfoHeight = h3;
    const int w = m_column->width();
    // Three gaps are counted whether or not a section is hidden. Heights of 300, 210 and 0 give a
    // column of 570 with the containers at 0, 320 and 550; an outline of 300 alone gives 360.
    m_column->resize(w, int(h1 + h2 + h3 + 3 * kSectionGap));
    m_outlineContainer->setGeometry(0, 0, w, int(h1));
    fitToContainer(m_docExtInfoVC, m_outlineContainer);
    // Outside the library the other two containers are hidden, so their old geometry does not
    // matter.
    if (!isLibraryDocument())
        return;
    m_mediaContainer->setGeometry(0, int(h1 + kSectionGap), w, int(h2));
    fitToContainer(m_docMediaInfoVC, m_mediaContainer);
    m_extensionContainer->setGeometry(0, int(h1 + kSectionGap + h2 + kSectionGap), w, int(h3));
    if (m_docExtensionInfoVC)
        fitToContainer(m_docExtensionInfoVC->view(), m_extensionContainer);
}

// ---------------------------------------------------------------------------------------------
// Following the editor

bool QMRDocumentInfoViewController::isCurrentEditorSender(const void *sender) const
{
    // The null test on the sender matters because an editor might have no sender of its own, and
    // two nulls would then count as a match.
    return m_editor && sender && sender == m_editor->notificationSender();
}

bool QMRDocumentInfoViewController::isCurrentEditor(const QVariant &vc) const
{
    return isCurrentEditorSender(pointerOf(vc));
}

// A panel without an editor counts as showing a document outside the library, which makes callers
// clear or skip the library parts.
bool QMRDocumentInfoViewController::isLibraryDocument() const
{
    return m_editor && m_editor->isLibraryDocument();
}

QVariantList QMRDocumentInfoViewController::sortOutlineOrLinkData(const QVariantList &rows)
{
    QVariantList sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariant &a, const QVariant &b) {
        // A row without "start" counts as 0, so starts of 40, none and 7 come out as none, 7, 40.
        return a.toMap().value(QStringLiteral("start")).toLongLong() < b.toMap().value(QStringLiteral("start")).toLongLong();
    });
    return sorted;
}

QVariantList QMRDocumentInfoViewController::outlineRows(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OutlineEntries>())
        return outlineEntryMaps(value.value<OutlineEntries>());
    // An invalid value turns into an empty list, so missing data reads as no rows.
    return value.toList();
}

// Joins the parts without sorting them, so callers pass titles and links already in order. Three
// titles, two links and one back link give seven rows, with the group row at index 3.
QVariantList QMRDocumentInfoViewController::buildListContent(const QVariantList &titles, const QVariantList &links,
                                                             const QVariantList &backLinkRows, double *groupExtHeight)
{
    QVariantList content = titles;
    const QVariantList extras = links + backLinkRows;
    // Written first, so the caller gets a defined height when there is no group as well.
    if (groupExtHeight)
        *groupExtHeight = 0;
    if (!extras.isEmpty()) {
        // The group row carries "isBackLink" but no "aid", which keeps a click on it from being
        // opened as a link to another document.
        content.append(QVariantMap{{QStringLiteral("title"), velto::platform::localizedString("Links & Backlinks")},
                                   {QStringLiteral("level"), 1},
                                   {QStringLiteral("isGroup"), true},
                                   {QStringLiteral("isBackLink"), true}});
        content += extras;
        if (groupExtHeight)
            *groupExtHeight = 26;
    }
    return content;
}

void QMRDocumentInfoViewController::fetchBackLinks()
{
    // Cleared before the test, so changing to a document outside the library leaves no rows of the
    // former one. The list on screen changes only when reloadExtInfoTableViewData runs afterwards.
    m_backLinkDataArr.clear();
    if (!isLibraryDocument())
        return;
    for (const QMRBackLinkDataItem &item : backLinks().fetchBackLinkItemsByAid(m_editor->libraryDocumentUUID()))
        m_backLinkDataArr.append(QVariantMap{{QStringLiteral("title"), item.aTitle},
                                             {QStringLiteral("level"), 2},
                                             {QStringLiteral("aid"), item.aid},
                                             {QStringLiteral("isBackLink"), true}});
}

void QMRDocumentInfoViewController::documentOutlineDidChangeNotification(const QVariantMap &info)
{
    if (!info.contains(QStringLiteral("vc")) || !info.contains(QStringLiteral("data")) || !m_isViewReady
        || !isCurrentEditor(info.value(QStringLiteral("vc"))))
        return;
    // A notification without "linkDataArr" leaves the stored links as they were, so headings can
    // be reported alone. Headings are replaced as a whole each time.
    if (!isLibraryDocument())
        m_linksDataArr.clear(); // links to library documents only count inside the library
    else if (info.contains(QStringLiteral("linkDataArr")))
        m_linksDataArr = sortOutlineOrLinkData(outlineRows(info.value(QStringLiteral("linkDataArr"))));
    m_titlesDataArr = sortOutlineOrLinkData(outlineRows(info.value(QStringLiteral("data"))));
    reloadExtInfoTableViewData();
}

void QMRDocumentInfoViewController::documentWordCountDidChangeNotification(const QVariantMap &info)
{
    if (!m_isViewReady || !isCurrentEditor(info.value(QStringLiteral("vc"))))
        return;
    // The notification serves as a signal only: the count is made anew from the editor's present
    // text.
    updateWordsAndCharacters();
}

void QMRDocumentInfoViewController::currentDocumentDidChangeNotification(const QVariantMap &info)
{
    // Set before the checks, so the request survives a notification that is then dropped. The
    // timer of the next reload, or a scroll to a selected row, clears it.
    m_isNeedToScrollTop = true;
    if (!m_isViewReady || !isCurrentEditor(info.value(QStringLiteral("vc"))))
        return;
    setupLibraryVCData();
}

void QMRDocumentInfoViewController::txtViewDidScrollNotification(const Notification &n)
{
    // Here the editor is recognised by the notification's sender and not by a "vc" value.
    if (!isCurrentEditorSender(n.sender) || !n.userInfo.contains(QStringLiteral("rangeVal")))
        return;
    const QVariantList value = n.userInfo.value(QStringLiteral("rangeVal")).toList();
    if (value.size() < 2)
        return;
    m_docExtInfoVC->selectedTitleByVisibleRange(TextRange{value.at(0).toLongLong(), value.at(1).toLongLong()});
    scrollOutlineViewRowToVisiblePosition();
}

void QMRDocumentInfoViewController::textViewDidAddAttachmentNotification(const QVariantMap &info)
{
    const QUrl docURL = info.value(QStringLiteral("docURL")).toUrl();
    // An empty URL is refused first, as it would otherwise equal that of an editor whose document
    // has no file. The media section posts this notification after a deletion too, so its list is
    // then fetched again from the library.
    if (docURL.isEmpty() || !m_editor || docURL != m_editor->documentFileURL() || !isLibraryDocument())
        return;
    m_docMediaInfoVC->setupDataWithDocUUID(m_editor->libraryDocumentUUID(), m_editor->textViewString());
}

void QMRDocumentInfoViewController::setupLibraryVCData()
{
    if (!m_editor)
        return;
    if (isLibraryDocument()) {
        // The completion is empty because the result is picked up through the back-link
        // notification observed in the constructor. The fetch below fills the rows with what is
        // known already.
        backLinks().calAllBackLinkWithCompletion([](bool) {});
        fetchBackLinks();
        // Shown before the sections are filled: filling the media section posts a height change,
        // and the restacking counts a hidden container as 0 high.
        m_mediaContainer->show();
        m_extensionContainer->show();
        const qint64 uuid = m_editor->libraryDocumentUUID();
        m_docMediaInfoVC->setupDataWithDocUUID(uuid, m_editor->textViewString());
        if (m_docExtensionInfoVC) {
            m_docExtensionInfoVC->setupDataWithDocUUID(uuid);
            // Asked after the section has received its document, since the answer depends on that
            // document.
            if (!m_docExtensionInfoVC->hasTopCat())
                m_extensionContainer->hide();
        } else {
            m_extensionContainer->hide();
        }
    } else {
        // Links and back links belong to the library document shown before.
        m_linksDataArr.clear();
        m_backLinkDataArr.clear();
        m_mediaContainer->hide();
        m_extensionContainer->hide();
    }
    // Showing or hiding a container changes the total height without a section reporting it, so
    // the restacking is called directly.
    libraryAllExtViewHeightDidChangedNotification();
}

void QMRDocumentInfoViewController::reloadExtInfoTableViewData()
{
    double groupExtHeight = 0;
    m_docExtInfoVC->setListContent(buildListContent(m_titlesDataArr, m_linksDataArr, m_backLinkDataArr, &groupExtHeight));
    m_docExtInfoVC->setGroupExtHeight(groupExtHeight);
    m_docExtInfoVC->reloadListData();
    // The rows have just been replaced, so the row for the editor's position is selected again.
    if (m_editor)
        m_docExtInfoVC->selectedTitleByVisibleRange(m_editor->documentCurrentPosRange());
    // Waits for the event loop to lay out the new rows before reading their heights. If a scroll
    // is still due, updateOutlinePositionAndState adds its own 150 ms, so the column moves about
    // 250 ms after the reload.
    QTimer::singleShot(100, this, [this] {
        libraryAllExtViewHeightDidChangedNotification();
        if (m_isNeedToScrollTop) {
            m_isNeedToScrollTop = false;
            updateOutlinePositionAndState();
        }
    });
}

void QMRDocumentInfoViewController::updateWordsAndCharacters()
{
    if (!m_editor)
        return;
    // The text and the sender are taken on the main thread. The background part uses these copies
    // alone and hands the QPointer on unread, since the panel may be deleted meanwhile.
    const QString text = m_editor->textViewString();
    const void *sender = m_editor->notificationSender();
    QPointer<QMRDocumentInfoViewController> self(this);
    Dispatch::globalAsync([self, text, sender] {
        // Without the lower bound a negative result would wrap round: -1 would become
        // 18446744073709551615.
        const quint64 words = quint64(qMax(0, velto::platform::WordCounter::countWords(text)));
        // This counts UTF-16 units, so an emoji outside the basic plane adds 2.
        const quint64 characters = quint64(text.size());
        Dispatch::mainAsync([self, sender, words, characters] {
            // Counts of an editor that is no longer current are dropped.
            if (self && self->isCurrentEditorSender(sender))
                self->m_docExtInfoVC->updateWords(words, characters);
        });
    });
}

void QMRDocumentInfoViewController::updateOutlinePositionAndState()
{
    QTimer::singleShot(150, this, [this] {
        if (!m_editor)
            return;
        const TextRange range = m_editor->documentCurrentPosRange();
        // Without a known position there is no row to choose, so the selection stays as it is and
        // the editor is asked to pass its position on.
        if (!range.isFound()) {
            m_editor->postWebViewLinePositionToEditor();
            return;
        }
        m_docExtInfoVC->selectedTitleByVisibleRange(range);
        scrollOutlineViewRowToVisiblePosition();
    });
}

std::optional<double> QMRDocumentInfoViewController::scrollTargetForRow(double rowTop, double visibleTop,
                                                                        double visibleHeight, double frameHeight,
                                                                        double columnHeight)
{
    const double half = frameHeight / 2;
    double target = 0;
    // The row is too low when less than 80 px remain below its top. With 0 to 400 visible, a row
    // at 350 gives the target 270, while a row at 200 needs no scroll.
    if (rowTop + 80 > visibleTop + visibleHeight)
        target = rowTop - 80;
    else if (rowTop <= visibleTop + 80)
        target = rowTop - half;
    else
        return std::nullopt;
    // Rows near the start of the column give negative targets: a row at 30 in a frame 400 high
    // gives 30 - 200 = -170, which becomes 0.
    target = qMax(0.0, target);
    if (columnHeight <= target)
        return std::nullopt;
    return target;
}

void QMRDocumentInfoViewController::scrollOutlineViewRowToVisiblePosition()
{
    const int row = m_docExtInfoVC->selectedRow();
    // No row is selected, so there is nothing to bring into view and a pending scroll request
    // stays pending.
    if (row < 0)
        return;
    m_isNeedToScrollTop = false;
    // The row's rectangle is relative to the section; adding the container's offset gives a
    // position in the column, the scale the scroll bar uses.
    const double y = m_docExtInfoVC->rowRectInSection(row).top() + m_outlineContainer->y();
    QScrollBar *bar = m_scrollView->verticalScrollBar();
    const std::optional<double> target = scrollTargetForRow(y, bar->value(), m_scrollView->viewport()->height(),
                                                            m_scrollView->height(), m_column->height());
    if (!target)
        return;
    m_lastScrollTarget = target;
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(500);
    animation->setStartValue(bar->value());
    // The target may exceed the bar's maximum, and the bar then stops at its end: a column of 1000
    // in a viewport of 400 ends at 600, even for a target of 820.
    animation->setEndValue(int(*target));
    // The animation deletes itself when it is done; its parent removes it if the panel goes first.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QMRDocumentInfoViewController::documentOutlineTitleItemDidClickedNotification(const QVariantMap &info)
{
    if (!info.contains(QStringLiteral("data")))
        return;
    const QVariantMap row = info.value(QStringLiteral("data")).toMap();
    // Both keys are required: the group row has the first without the second, and ordinary
    // headings and links belong to the editor below.
    if (row.contains(QStringLiteral("isBackLink")) && row.contains(QStringLiteral("aid"))) {
        const QUrl url(QStringLiteral("zovazezi://%1").arg(row.value(QStringLiteral("aid")).toString()));
        // The panel's own window, or in a popover the editor's.
        QWidget *win = window();
        if ((!win || win->windowFlags().testFlag(Qt::Popup)) && m_editor && m_editor->editorView())
            win = m_editor->editorView()->window();
        if (WindowAppServices *app = WindowServices::shared().appServices())
            app->openInnerClickURL(url, win);
        // Returns even when there are no app services, so a back link is not mistaken for a
        // position in the current text.
        return;
    }
    if (m_editor)
        m_editor->jumpToPositionByTitleDicData(row);
}
