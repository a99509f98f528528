/*
 * Builds the set-up dialog for a custom upload service: a few fixed fields plus lists of POST
 * header and body rows that the user can lengthen or shorten. Rows exist twice, as line edits on
 * screen and as pairs in the working record. Adding or removing one takes the same path: read the
 * line edits into the record, change the record's list, then rebuild the rows from it, so typed
 * text survives. m_postHeaderControlls and m_postBodyControlls point at line edits inside
 * m_container and must be emptied whenever those widgets go.
 */
#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"

#include "image_upload/dialogs/UploadDialogTexts.h"

#include "foundation/views/QMRDynamicControllListView.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using upload_dialog_texts::text;
using Item = QMRImagesUploadServiceItem;

namespace {

constexpr int kRowHeight = 22;
// Distance from the top of one row to the next; with a row height of 22 it leaves a gap of 6.
constexpr int kRowStep = 28;

} // namespace

QMRNewImagesUploadCustomWindowController::QMRNewImagesUploadCustomWindowController(QWidget *parent)
    : UploadServiceDialogFrame(kButtonClicked, parent)
{
}

void QMRNewImagesUploadCustomWindowController::buildInterface()
{
    auto *layout = new QVBoxLayout(formArea());
    layout->setContentsMargins(0, 0, 0, 0);

    tranBasicInfo = new QGroupBox(formArea());
    auto *form = new QFormLayout(tranBasicInfo);
    // Both parameters are references to the member pointers, so making a row also sets the members
    // that the other methods use.
    auto addField = [&](QLabel *&label, QLineEdit *&field) {
        label = new QLabel(tranBasicInfo);
        field = new QLineEdit(tranBasicInfo);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    addField(tranName, tbName);
    addField(tranAPIURL, tbApiURL);
    addField(tranPostFileName, tbPostFileName);
    addField(tranResponseURLPath, tbResponseURLPath);
    addField(tranResponseURLPrefix, tbResponsePrefix);
    layout->addWidget(tranBasicInfo);

    tranPostHeaderBody = new QGroupBox(formArea());
    auto *rows = new QVBoxLayout(tranPostHeaderBody);
    svHeaderAndBody = new QScrollArea(tranPostHeaderBody);
    // The rows container has no layout and gets its size by hand at each rebuild, so the scroll
    // area must not resize it.
    svHeaderAndBody->setWidgetResizable(false);
    svHeaderAndBody->setMinimumSize(kRowsAreaWidth + 20, 180);
    // Without a horizontal bar the minimum width above has to fit a whole row, or its remove
    // button could not be reached.
    svHeaderAndBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->addWidget(svHeaderAndBody);
    auto *addButtons = new QHBoxLayout;
    tranAddPostHeadFields = new QPushButton(tranPostHeaderBody);
    tranAddPostBodyFields = new QPushButton(tranPostHeaderBody);
    // In a QDialog an auto-default button can be pressed by Enter in a line edit; with this off,
    // Enter in a field does not add a row.
    tranAddPostHeadFields->setAutoDefault(false);
    tranAddPostBodyFields->setAutoDefault(false);
    addButtons->addWidget(tranAddPostHeadFields);
    addButtons->addWidget(tranAddPostBodyFields);
    addButtons->addStretch(1);
    rows->addLayout(addButtons);
    layout->addWidget(tranPostHeaderBody);
    connect(tranAddPostHeadFields, &QPushButton::clicked, this, [this] { addPOSTHeaderDataAction(); });
    connect(tranAddPostBodyFields, &QPushButton::clicked, this, [this] { addPOSTBodyDataAction(); });
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    btnValidate->setAutoDefault(false);
}

void QMRNewImagesUploadCustomWindowController::translateUI()
{
    tbName->setPlaceholderText(text("Please give a name."));
    btnOK->setText(text("Publish/tranOK"));
    btnCancel->setText(text("Publish/tranClose"));
    btnValidate->setText(text("Publish/tranValidate"));
    tranBasicInfo->setTitle(text("Publish/tranBasicInfo"));
    tranName->setText(text("Publish/tranName"));
    tranAPIURL->setText(text("Publish/tranAPIURL"));
    tranPostFileName->setText(text("Publish/tranPostFileName"));
    tranResponseURLPath->setText(text("Publish/tranResponseURLPath"));
    tbResponseURLPath->setPlaceholderText(text("Publish/tranResponseURLTB"));
    tranResponseURLPrefix->setText(text("Publish/tranResponseURLPrefix"));
    tbResponsePrefix->setPlaceholderText(text("Publish/tranResponseURLPreTB"));
    tranPostHeaderBody->setTitle(text("Publish/tranPostHeaderBody"));
    tranAddPostHeadFields->setText(text("Publish/tranAddPostHeadFields"));
    tranAddPostBodyFields->setText(text("Publish/tranAddPostBodyFields"));
}

// --- Modes --------------------------------------------------------------------------------------

void QMRNewImagesUploadCustomWindowController::clearServiceData()
{
    enterAddingMode();
    if (!isAwaked())
        return;
    for (QLineEdit *field : {tbName, tbApiURL, tbPostFileName, tbResponseURLPath, tbResponsePrefix})
        field->setText(QString());
    // The container is made at the first rebuild, so it may not exist yet.
    if (m_container)
        removeRowsAreaContents();
    // The removed rows were part of the tab chain, so it is laid again over what is left.
    updateKeyViewLoop();
}

void QMRNewImagesUploadCustomWindowController::setupServiceData()
{
    if (!beginEditing())
        return;
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    tbApiURL->setText(item->apiURL());
    tbPostFileName->setText(item->fileDataName());
    tbResponseURLPath->setText(item->responseURLPath());
    tbName->setText(item->name());
    tbResponsePrefix->setText(item->responsePrefix());
    setupHeaderAndBodyDataControllsWithServiceItem(item);
    // The rebuild puts the former scroll position back, so the jump to the top has to come after
    // it.
    svHeaderAndBody->verticalScrollBar()->setValue(0);
}

void QMRNewImagesUploadCustomWindowController::clearTempServiceItem()
{
    UploadServiceDialogFrame::clearTempServiceItem();
    auto temp = tempServiceItem();
    temp->setResponseURLPath(QString());
    temp->setHeaderData({});
    temp->setFormData({});
    // Emptied along with the record's rows, so that a later read of the line edits cannot copy the
    // former service's rows into the cleared record. The widgets themselves stay until the rows
    // area is next emptied or rebuilt.
    m_postHeaderControlls.clear();
    m_postBodyControlls.clear();
}

bool QMRNewImagesUploadCustomWindowController::saveServiceItemData()
{
    // The chain stops at the first empty field, so the user is asked for one field at a time. The
    // response prefix is not required.
    if (!requireText(tbName->text(), QStringLiteral("Please fill Name!"), tbName)
        || !requireText(tbApiURL->text(), QStringLiteral("Please fill API URL!"), tbApiURL)
        || !requireText(tbPostFileName->text(), QStringLiteral("Please fill POST File Name!"), tbPostFileName)
        || !requireText(tbResponseURLPath->text(), QStringLiteral("Please fill Response URL Path!"), tbResponseURLPath))
        return false;
    // The fixed fields reach the record only after the four checks. Header and body rows may have
    // reached it earlier, since adding or removing a row writes them as well.
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    item->setName(tbName->text());
    item->setApiURL(tbApiURL->text());
    item->setFileDataName(tbPostFileName->text());
    item->setResponseURLPath(tbResponseURLPath->text());
    item->setResponsePrefix(tbResponsePrefix->text());
    item->setServiceType(Item::Custom);
    setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(item);
    return true;
}

// --- Rows ---------------------------------------------------------------------------------------

void QMRNewImagesUploadCustomWindowController::setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(
    const QMRImagesUploadServiceItemPtr &item)
{
    // Pairs keep the order of the rows on screen, and rows left empty are kept too, so entry i in
    // the record is row i in the dialog. The remove buttons depend on that match.
    auto pairsOf = [](const QList<RowFields> &rows) {
        QList<Item::Row> pairs;
        for (const RowFields &row : rows)
            pairs.append(Item::Row{row.first->text(), row.second->text()});
        return pairs;
    };
    item->setHeaderData(pairsOf(m_postHeaderControlls));
    item->setFormData(pairsOf(m_postBodyControlls));
}

void QMRNewImagesUploadCustomWindowController::addPOSTHeaderDataAction()
{
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    // Typed text is read back first, because the rebuild at the end draws the rows from the record
    // alone.
    setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(item);
    QList<Item::Row> rows = item->headerData();
    // The empty pair is the new row: the rebuild shows it as two empty line edits after the
    // existing headers.
    rows.append(Item::Row{QString(), QString()});
    item->setHeaderData(rows);
    setupHeaderAndBodyDataControllsWithServiceItem(item);
}

void QMRNewImagesUploadCustomWindowController::addPOSTBodyDataAction()
{
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(item);
    QList<Item::Row> rows = item->formData();
    rows.append(Item::Row{QString(), QString()});
    item->setFormData(rows);
    setupHeaderAndBodyDataControllsWithServiceItem(item);
}

// The tag is the row's index from the last rebuild. Removing row 1 of three reads all three back,
// drops entry 1 and rebuilds, after which the former row 2 has tag 1. A tag outside the record's
// list is ignored.
void QMRNewImagesUploadCustomWindowController::deleteHeaderDataAction(int tag)
{
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    if (tag < 0 || tag >= item->headerData().size())
        return;
    setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(item);
    QList<Item::Row> rows = item->headerData();
    rows.removeAt(tag);
    item->setHeaderData(rows);
    setupHeaderAndBodyDataControllsWithServiceItem(item);
}

// Body rows are counted from 0 separately from the header rows, so tag 0 here is the first body
// row even when headers stand above it.
void QMRNewImagesUploadCustomWindowController::deleteBodyDataAction(int tag)
{
    const QMRImagesUploadServiceItemPtr item = workingServiceItem();
    if (tag < 0 || tag >= item->formData().size())
        return;
    setupServiceItemChangedHeaderAndBodyValuesWithServiceItem(item);
    QList<Item::Row> rows = item->formData();
    rows.removeAt(tag);
    item->setFormData(rows);
    setupHeaderAndBodyDataControllsWithServiceItem(item);
}

void QMRNewImagesUploadCustomWindowController::removeRowsAreaContents()
{
    // A remove button may be the sender of the rebuild: detach now, delete when control returns.
    const auto children = m_container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        child->hide();
        // Detaching takes effect at once, so findChildren and childAt see only the new rows
        // although the old widgets are deleted later.
        child->setParent(nullptr);
        child->deleteLater();
    }
    // These lists would otherwise keep pointers to widgets that are about to be deleted.
    m_postHeaderControlls.clear();
    m_postBodyControlls.clear();
}

void QMRNewImagesUploadCustomWindowController::setupHeaderAndBodyDataControllsWithServiceItem(
    const QMRImagesUploadServiceItemPtr &item)
{
    if (m_container) {
        removeRowsAreaContents();
    } else {
        // Made without a parent; setWidget further down gives it to the scroll area, which owns it
        // from then on. Later rebuilds reuse it and exchange only its children.
        m_container = new QMRDynamicControllListView;
        m_container->setGeometry(0, 0, kRowsAreaWidth, kRowsAreaInitialHeight);
    }
    m_postHeaderControlls.clear();
    m_postBodyControlls.clear();
    // Read before the height changes, so that the view can return to the same place after the
    // rebuild.
    const int scrolled = svHeaderAndBody->verticalScrollBar()->value();
    if (!item) {
        updateKeyViewLoop();
        return;
    }

    // y is the top of the next row. Two headers and one body row give a header label at 18, rows
    // at 38 and 66, a body label at 102, its row at 122 and a container height of 180. Without
    // headers y stays 10, so the body label lands at 18 and its first row at 38.
    int y = 10;
    const QList<Item::Row> headers = item->headerData();
    if (!headers.isEmpty()) {
        addSectionLabel(QStringLiteral("POST Header Data"), 18);
        y = 38;
    }
    for (int i = 0; i < headers.size(); ++i) {
        m_postHeaderControlls.append(addRow(headers.at(i), i, y, true));
        y += kRowStep;
    }
    const QList<Item::Row> bodies = item->formData();
    if (!bodies.isEmpty()) {
        addSectionLabel(QStringLiteral("POST Body Data"), y + 8);
        y += kRowStep;
    }
    for (int i = 0; i < bodies.size(); ++i) {
        m_postBodyControlls.append(addRow(bodies.at(i), i, y, false));
        y += kRowStep;
    }

    m_container->resize(kRowsAreaWidth, y + 30);
    if (svHeaderAndBody->widget() != m_container)
        svHeaderAndBody->setWidget(m_container);
    // The scroll range follows the new height only once the resize has been handled.
    QCoreApplication::sendPostedEvents(m_container, QEvent::Resize);
    // The range is the part of the container that does not fit the view: a height of 180 in a view
    // of 170 scrolls by 10, and a container that fits gives 0.
    svHeaderAndBody->verticalScrollBar()->setRange(0, qMax(0, m_container->height() - svHeaderAndBody->viewport()->height()));
    // setValue keeps within the range, so a position that lies past the end after a removal
    // becomes the lowest one possible.
    svHeaderAndBody->verticalScrollBar()->setValue(scrolled);
    updateKeyViewLoop();
}

QLabel *QMRNewImagesUploadCustomWindowController::addSectionLabel(const QString &textKey, int y)
{
    auto *label = new QLabel(text(textKey), m_container);
    // sectionLabels finds the labels by this name.
    label->setObjectName(QStringLiteral("sectionLabel"));
    label->setGeometry(20, y, 410, kRowHeight);
    label->setAutoFillBackground(false);
    // A child added to a parent that is already visible stays hidden until it is shown.
    label->show();
    return label;
}

// Places one row by hand: the key from x 20 to 170, the value from 180 to 440 and the remove
// button from 448 to 470. updateKeyViewLoop looks for the button at x 448, so the two must change
// together. The pair returned holds just the line edits, and the container owns all three widgets.
QMRNewImagesUploadCustomWindowController::RowFields
QMRNewImagesUploadCustomWindowController::addRow(const QStringList &pair, int index, int y, bool header)
{
    // value() gives an empty string for a missing entry, so a short pair is no error.
    auto *key = new QLineEdit(pair.value(0), m_container);
    key->setGeometry(20, y, 150, kRowHeight);
    auto *value = new QLineEdit(pair.value(1), m_container);
    value->setGeometry(180, y, 260, kRowHeight);
    auto *remove = new QToolButton(m_container);
    remove->setGeometry(448, y, kRowHeight, kRowHeight);
    remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    remove->setToolTip(text("Remove"));
    remove->setAutoRaise(true);
    remove->setProperty("tag", index);
    // The header flag is fixed when the row is made and picks the list that the tag counts in.
    connect(remove, &QToolButton::clicked, this, [this, remove, header] {
        const int tag = remove->property("tag").toInt();
        if (header)
            deleteHeaderDataAction(tag);
        else
            deleteBodyDataAction(tag);
    });
    for (QWidget *widget : {static_cast<QWidget *>(key), static_cast<QWidget *>(value), static_cast<QWidget *>(remove)})
        widget->show();
    return {key, value};
}

void QMRNewImagesUploadCustomWindowController::updateKeyViewLoop()
{
    QList<QWidget *> chain{tbName, tbApiURL, tbPostFileName, tbResponseURLPath, tbResponsePrefix};
    auto appendRows = [&](const QList<RowFields> &rows) {
        for (const RowFields &row : rows) {
            chain << row.first << row.second;
            // The row lists do not hold the button, so it is looked up one pixel inside its
            // corner: for a row at y 38 the point is 449, 39. Rows must therefore be placed before
            // this runs.
            if (auto *remove = m_container->childAt(448 + 1, row.first->y() + 1))
                chain << remove;
        }
    };
    appendRows(m_postHeaderControlls);
    appendRows(m_postBodyControlls);
    chain << tranAddPostHeadFields << tranAddPostBodyFields << btnValidate << btnCancel << btnOK;
    // Qt sets the tab order pair by pair, so the pairs run in chain order, each starting with the
    // widget the last one ended on.
    for (int i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i), chain.at(i + 1));
}

QList<QToolButton *> QMRNewImagesUploadCustomWindowController::removeButtons() const
{
    // Header and body buttons come in one list, so a position in it is not the button's tag.
    // Before the first rebuild there is no container and the list is empty.
    return m_container ? m_container->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)
                       : QList<QToolButton *>();
}

QList<QLabel *> QMRNewImagesUploadCustomWindowController::sectionLabels() const
{
    // The name filter leaves out other labels placed directly in the container.
    return m_container ? m_container->findChildren<QLabel *>(QStringLiteral("sectionLabel"), Qt::FindDirectChildrenOnly)
                       : QList<QLabel *>();
}
