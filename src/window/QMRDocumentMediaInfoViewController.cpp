/*
 * Lists the media files of one library document and offers actions to copy a path or Markdown
 * reference, reveal a file or move it to the trash. A document's number and text come in through
 * setupDataWithDocUUID; setupUIData then fetches and sorts the items and passes them to the model,
 * the row widgets and the geometry, which have to stay in step with m_items. The content height
 * follows from the number of items, and a notification tells the owner to read it again. Deleting
 * moves the file on a background thread and returns to the main thread in finishDelete, which
 * updates the list and informs other listeners.
 */
#include "window/QMRDocumentMediaInfoViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "foundation/helpers/PasteboardHelpers.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Desktop.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "window/NoScrollListView.h"
#include "window/views/QMRCustomTableRowView.h"

#include <QAbstractListModel>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using velto::platform::Dispatch;
using velto::platform::localizedString;
using velto::platform::Outcome;

// The media items as the table reads them; files the text does not use cannot be selected.
class MediaListModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // The reset makes the view drop its selection and its index widgets, so rebuildRowWidgets has
    // to follow each call.
    void setItems(const QList<QMRLibraryMediaItem> &items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    // The list is flat, so a valid parent, meaning an item, has no rows of its own.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The delegate does not draw this text; the name on screen comes from the label in the
        // row's cell.
        if (role == Qt::DisplayRole && index.row() < m_items.size())
            return m_items.at(index.row()).fileName;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (index.row() < m_items.size() && m_items.at(index.row()).isInDoc)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return Qt::ItemIsEnabled;
    }

private:
    // Has to match the controller's m_items row for row, because the selection handler uses the
    // view's row number as an index into that list.
    QList<QMRLibraryMediaItem> m_items;
};

namespace {

// Rows of 70 px with the shared row view's selection; the row's cell is a widget of its own.
class MediaRowDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // viewContentHeight and layoutTable multiply the same constant by the number of items; a
        // different height here would cut rows off or leave a gap.
        return QSize(100, int(QMRDocumentMediaInfoViewController::kRowHeight));
    }
    // Draws the selection background and nothing else. The base class is left out on purpose, as
    // its text would show through the transparent cell widget.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        if (!(option.state & QStyle::State_Selected))
            return;
        // A temporary row view, made just to ask for the shared selection colour with or without
        // focus.
        QMRCustomTableRowView row;
        row.setSelected(true);
        row.setEmphasized(option.state & QStyle::State_HasFocus);
        QColor fill = row.selectionFillColor();
        // When the row view has no colour of its own, the palette's highlight at 15 percent
        // opacity takes its place.
        if (!fill.isValid()) {
            fill = option.palette.color(QPalette::Highlight);
            fill.setAlphaF(0.15f);
        }
        painter->fillRect(option.rect, fill);
    }
};

QToolButton *rowButton(QWidget *parent, const char *title)
{
    auto *button = new QToolButton(parent);
    button->setText(localizedString(title));
    button->setAutoRaise(true);
    return button;
}

} // namespace

QMRDocumentMediaInfoViewController::QMRDocumentMediaInfoViewController(MyPreferences &prfs,
                                                                       velto::platform::NotificationCenter &center,
                                                                       QMRLibraryHelper *library, QWidget *parent)
    : QWidget(parent)
    , m_prfs(prfs)
    , m_center(center)
    , m_library(library)
{
    m_lbGroupTitle = new QLabel(localizedString("Media & Attachment"), this);
    m_lbGroupTitle->setContentsMargins(12, 0, 0, 0);
    m_model = new MediaListModel(this);
    m_tableView = new NoScrollListView(this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new MediaRowDelegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // setModel gives the view a new selection model, so this connection has to come after it and
    // would be lost if another model were set.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // mediaPathDelete runs this function on a background thread, so a replacement must not touch
    // widgets.
    m_trash = [](const QString &path) { return velto::platform::Files::moveToTrash(path); };
    layoutTable();
}

QMRDocumentMediaInfoViewController::~QMRDocumentMediaInfoViewController() = default;

QMRLibraryHelper &QMRDocumentMediaInfoViewController::library() const
{
    return m_library ? *m_library : QMRLibraryHelper::shared();
}

void QMRDocumentMediaInfoViewController::setupDataWithDocUUID(qint64 uuid, const std::optional<QString> &docStr)
{
    m_docUUID = uuid;
    // Without a text, the one from an earlier call stays in use for the fetch.
    if (docStr)
        m_docString = docStr;
    setupUIData();
}

void QMRDocumentMediaInfoViewController::setupUIData()
{
    m_items.clear();
    // A document number of 0 means no document, and the list is left empty.
    if (m_docUUID != 0)
        m_items = library().fetchLibraryMediaArrByLibraryDocUUID(m_docUUID, m_docString);
    std::stable_sort(m_items.begin(), m_items.end(), [](const QMRLibraryMediaItem &a, const QMRLibraryMediaItem &b) {
        // Items without a file number count as 0 and come first: 12, none and 5 end up as none, 5,
        // 12. The stable sort keeps several such items in the order the library gave them.
        return a.systemFileNumber.value_or(0) < b.systemFileNumber.value_or(0);
    });
    // The model goes first, since the cells are attached to its rows and a later reset would
    // remove them. The height notification comes after all of this, when m_items is final and
    // viewContentHeight gives the new value.
    m_model->setItems(m_items);
    rebuildRowWidgets();
    layoutTable();
    m_center.post(kQMRLibraryInfoPanelHeightDidChangedNotification, this);
    m_tableView->viewport()->update();
}

double QMRDocumentMediaInfoViewController::viewContentHeight() const
{
    // An empty list still takes up the title's height; three files add 3 * 70 = 210 to it.
    return kTitleHeight + kRowHeight * double(m_items.size());
}

void QMRDocumentMediaInfoViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTable();
}

void QMRDocumentMediaInfoViewController::layoutTable()
{
    m_lbGroupTitle->setGeometry(0, 0, width(), int(kTitleHeight));
    // The table is as high as all its rows together, so scrolling is left to the surrounding
    // column. An empty list keeps a height of 1 rather than 0.
    m_tableView->setGeometry(0, int(kTitleHeight), width(), qMax(1, int(kRowHeight * double(m_items.size()))));
}

void QMRDocumentMediaInfoViewController::rebuildRowWidgets()
{
    for (int row = 0; row < m_items.size(); ++row) {
        const QMRLibraryMediaItem item = m_items.at(row);
        auto *cell = new QWidget;
        auto *layout = new QVBoxLayout(cell);
        layout->setContentsMargins(12, 6, 8, 6);
        auto *name = new QLabel(item.fileName, cell);
        name->setProperty("tag", 6);
        name->setToolTip(item.realPath);
        name->setTextInteractionFlags(Qt::NoTextInteraction);
        // Lets clicks on the name fall through to the list, so that they can select the row.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette colours = name->palette();
        // Grey marks files the text does not use, the same ones the model makes unselectable.
        colours.setColor(QPalette::WindowText, item.isInDoc ? cell->palette().color(QPalette::WindowText)
                                                            : QColor(Qt::lightGray));
        name->setPalette(colours);
        layout->addWidget(name);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(2);
        QToolButton *copy = rowButton(cell, "Copy Path");
        QToolButton *markdown = rowButton(cell, "Copy Markdown");
        QToolButton *reveal = rowButton(cell, "Show in File Manager");
        QToolButton *remove = rowButton(cell, "Delete");
        // Each button captures its own copy of the item and not a row number, because rows move up
        // when a file is deleted.
        connect(copy, &QToolButton::clicked, this, [this, item] { mediaPathCopy(item); });
        connect(markdown, &QToolButton::clicked, this, [this, item] { mediaPathMarkdownCopy(item); });
        connect(reveal, &QToolButton::clicked, this, [this, item] { showMediaInFinder(item); });
        connect(remove, &QToolButton::clicked, this, [this, item] { mediaPathDelete(item); });
        for (QToolButton *button : {copy, markdown, reveal, remove})
            buttons->addWidget(button);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        cell->setAttribute(Qt::WA_TranslucentBackground);
        // The view takes ownership of the cell, which was created without a parent, and deletes it
        // when the widget is replaced or the model is reset.
        m_tableView->setIndexWidget(m_model->index(row), cell);
    }
}

void QMRDocumentMediaInfoViewController::tableViewSelectionDidChange()
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    // Clearing the selection also ends up here, with no rows, and posts nothing.
    if (rows.isEmpty() || rows.first().row() >= m_items.size())
        return;
    const QMRLibraryMediaItem &item = m_items.at(rows.first().row());
    // For document 42 and the file photo.png the path is media/42/photo.png. The name goes out as
    // stored, whereas mediaPathText decodes it first.
    m_center.post(kQMRLibraryMediaTableViewDidChangeNotification, nullptr,
                  {{QStringLiteral("path"), QStringLiteral("media/%1/%2").arg(m_docUUID).arg(item.fileName)},
                   {QStringLiteral("docUUID"), m_docUUID}});
}

QString QMRDocumentMediaInfoViewController::mediaPathText(qint64 uuid, const QString &fileName)
{
    // A name that cannot be decoded is used as it is. With document 42, my%20photo.png becomes
    // media/42/my photo.png.
    const QString name = qmr::string::stringByURLDecodedString(fileName).value_or(fileName);
    return QStringLiteral("%1/%2/%3").arg(QStringLiteral("media")).arg(uuid).arg(name);
}

QString QMRDocumentMediaInfoViewController::mediaMarkdownText(qint64 uuid, const QString &fileName, bool isPicture)
{
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    // Only the last suffix is removed, so notes.v2.pdf gets the label notes.v2.
    const QString label = QFileInfo(fileName).completeBaseName();
    const QString format = isPicture ? QStringLiteral("![%1](%2/%3/%4)") : QStringLiteral("[%1](%2/%3/%4)");
    // All values go in with one call, because a chained arg would take the %20 of an encoded name
    // for a placeholder. For document 42 the picture "my photo.png" gives ![my
    // photo](media/42/my%20photo.png).
    return format.arg(label, QStringLiteral("media"), QString::number(uuid), name);
}

void QMRDocumentMediaInfoViewController::mediaPathCopy(const QMRLibraryMediaItem &item)
{
    qmr::pasteboard::qmr_setString(mediaPathText(m_docUUID, item.fileName));
}

void QMRDocumentMediaInfoViewController::mediaPathMarkdownCopy(const QMRLibraryMediaItem &item)
{
    qmr::pasteboard::qmr_setString(mediaMarkdownText(m_docUUID, item.fileName, item.isPicture));
}

void QMRDocumentMediaInfoViewController::showMediaInFinder(const QMRLibraryMediaItem &item)
{
    velto::platform::Desktop::revealInFileManager(item.realPath);
}

void QMRDocumentMediaInfoViewController::mediaPathDelete(const QMRLibraryMediaItem &item)
{
    // Without a path there is no file to move, and nothing is prepared or posted.
    if (item.realPath.isEmpty())
        return;
    // Other documents that use the file get their own copy before it goes.
    library().prepareDelDocMediaFilesWithDocUUID(m_docUUID, {QFileInfo(item.realPath).fileName()});
    // The widget may be closed while the file is being moved; the pointer then reads null back on
    // the main thread and finishDelete is not called. The trash function is copied for the same
    // reason, so the background part does not need the widget.
    QPointer<QMRDocumentMediaInfoViewController> self(this);
    const TrashFunction trash = m_trash;
    Dispatch::globalAsync([self, trash, item] {
        const Outcome outcome = trash(item.realPath);
        Dispatch::mainAsync([self, item, outcome] {
            if (self)
                self->finishDelete(item, outcome);
        });
    });
}

// Runs on the main thread with the result of the move. A failure shows a message and leaves the
// list as it was; a success updates the list and posts the changes.
void QMRDocumentMediaInfoViewController::finishDelete(const QMRLibraryMediaItem &item, const Outcome &outcome)
{
    if (!outcome.ok()) {
        // The localised text marks the name with %@, which QString::arg does not recognise, hence
        // the plain replacement.
        const QString message = localizedString("The file \"%@\" could not be moved to the Trash: ")
                                    .replace(QStringLiteral("%@"), item.fileName)
                                + outcome.error();
        // An alert function, when one is set, takes the place of the message box.
        if (m_alert)
            m_alert(message);
        else
            QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, window());
        return;
    }
    const QUrl fileURL = QUrl::fromLocalFile(item.realPath);
    // The deletion is passed on for syncing only if the settings say that the library is kept in
    // iCloud.
    if (m_prfs.isLibraryStoreIniCloud()) {
        m_center.post(kQMRLibrarySyncItemAddNotification, nullptr,
                      {{QStringLiteral("type"), QStringLiteral("media")},
                       {QStringLiteral("op"), QStringLiteral("del")},
                       {QStringLiteral("data"), QVariantMap{{QStringLiteral("aid"), m_docUUID}, {QStringLiteral("url"), fileURL}}}});
    }
    // Looks the item up by path, since the list may have been loaded again while the file was
    // being moved. If the item is already gone, nothing is removed.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).realPath == item.realPath) {
            m_items.removeAt(i);
            break;
        }
    }
    m_model->setItems(m_items);
    rebuildRowWidgets();
    layoutTable();
    QUrl docURL = library().mainLibraryURL();
    // A slash is added only where the library path lacks one, so /lib and /lib/ both lead to
    // /lib/docs/42.md. The info panel compares this URL with that of its editor's document to
    // decide whether to refresh.
    docURL.setPath(docURL.path() + (docURL.path().endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                   + QStringLiteral("docs/%1.md").arg(m_docUUID));
    m_center.post(kQMRMDTextViewDidChangedAttachmentNotification, nullptr,
                  {{QStringLiteral("docURL"), docURL}, {QStringLiteral("delURL"), fileURL}});
    // Posted once m_items has its final length, as the owner answers by reading viewContentHeight.
    m_center.post(kQMRLibraryInfoPanelHeightDidChangedNotification, this);
}
