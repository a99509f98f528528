/*
 * Edits a list of toolbar identifiers through two list widgets. The caller fills them with
 * setItems, runs the dialog and reads the result with currentIdentifiers; nothing is stored or
 * applied here. Each row shows a label but carries its identifier as item data, and that data is
 * what gets copied between the lists and read back.
 */
#include "window/ToolbarCustomizeDialog.h"

#include "platform/Localization.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {
constexpr int kIdentifierRole = Qt::UserRole + 1;
}

ToolbarCustomizeDialog::ToolbarCustomizeDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(localizedString("Customize Toolbar…"));
    m_available = new QListWidget(this);
    m_current = new QListWidget(this);
    // Dragging changes the row order, and currentIdentifiers reads the rows from top to bottom, so
    // the new order needs no other bookkeeping.
    m_current->setDragDropMode(QAbstractItemView::InternalMove);
    m_current->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *add = new QPushButton(localizedString("Add"), this);
    auto *remove = new QPushButton(localizedString("Remove"), this);
    auto *defaults = new QPushButton(localizedString("Defaults"), this);
    connect(add, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(remove, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
    connect(defaults, &QPushButton::clicked, this, &ToolbarCustomizeDialog::restoreDefaults);
    // The slot ignores the clicked item and uses the current one, which the double click has just
    // set.
    connect(m_available, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::addSelected);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(add);
    middle->addWidget(remove);
    middle->addWidget(defaults);
    middle->addStretch();
    auto *lists = new QHBoxLayout;
    lists->addWidget(m_available);
    lists->addLayout(middle);
    lists->addWidget(m_current);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Cancel does not undo the edits in the lists, so the caller has to check the dialog's result
    // before using currentIdentifiers().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addWidget(buttons);
}

void ToolbarCustomizeDialog::setItems(const QStringList &available, const QStringList &current,
                                      const QStringList &defaults, std::function<QString(const QString &)> labelFor)
{
    m_defaults = defaults;
    // Set before the lists are filled, as fillCurrent uses it too. It is kept for restoreDefaults,
    // so whatever it captures must stay valid as long as the dialog can be used. Without it the
    // identifiers themselves are shown.
    m_labelFor = std::move(labelFor);
    m_available->clear();
    for (const QString &id : available) {
        auto *item = new QListWidgetItem(m_labelFor ? m_labelFor(id) : id, m_available);
        item->setData(kIdentifierRole, id);
    }
    fillCurrent(current);
}

void ToolbarCustomizeDialog::fillCurrent(const QStringList &ids)
{
    // clear() deletes the old items and leaves no current row. The identifiers are then taken as
    // given, duplicates included.
    m_current->clear();
    for (const QString &id : ids) {
        auto *item = new QListWidgetItem(m_labelFor ? m_labelFor(id) : id, m_current);
        item->setData(kIdentifierRole, id);
    }
}

QStringList ToolbarCustomizeDialog::currentIdentifiers() const
{
    QStringList ids;
    for (int i = 0; i < m_current->count(); ++i)
        ids.append(m_current->item(i)->data(kIdentifierRole).toString());
    return ids;
}

void ToolbarCustomizeDialog::addSelected()
{
    QListWidgetItem *chosen = m_available->currentItem();
    if (!chosen)
        return;
    // Inserts after the current row, or at the end when there is none: with three rows, current
    // row 0 gives 1 and no current row gives 3.
    const int row = m_current->currentRow() < 0 ? m_current->count() : m_current->currentRow() + 1;
    // Created without a list, because passing one would append it at once; insertItem then hands
    // ownership to the list. The available row stays, so an item can be added more than once.
    auto *item = new QListWidgetItem(chosen->text());
    item->setData(kIdentifierRole, chosen->data(kIdentifierRole));
    m_current->insertItem(row, item);
    // Makes the next added item land after this one.
    m_current->setCurrentItem(item);
}

void ToolbarCustomizeDialog::removeSelected()
{
    // takeItem gives up ownership, hence the delete. Without a current row it returns null, and
    // deleting null does nothing.
    delete m_current->takeItem(m_current->currentRow());
}

void ToolbarCustomizeDialog::restoreDefaults()
{
    fillCurrent(m_defaults);
}
