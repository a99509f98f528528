/*
 * Puts a table editor over a text view for tests and reads its grid back. The constructor links
 * the controller and the fake host in both directions, since each calls the other. Opening shows
 * the overlay before the table is loaded and then activates the window; the cell readers look at
 * the controller's live grid.
 */
#include "editor/table/TableEditorSupport.h"

#include "editor/table/QMREditorTableCellInput.h"

#include <QApplication>
#include <QLayout>
#include <QTest>

namespace velto::test {

void FakeTableEditorHost::showTableEditVCAction()
{
    ++closeCount;
    tableEditor->saveTableData();
    tableEditor->view()->hide();
}

TableEditorFixture::TableEditorFixture()
{
    controller = std::make_unique<QMREditorTableEditViewController>(preferences.get(), &center);
    host.textView = view.get();
    host.tableEditor = controller.get();
    controller->setEditorVC(&host);
    controller->view()->setParent(view->viewport());
    controller->view()->hide();
}

TableEditorFixture::~TableEditorFixture() = default;

void TableEditorFixture::open(const QString &tableString)
{
    controller->view()->show();
    controller->view()->layout()->activate();
    controller->showTableEditorWithString(tableString);
    QApplication::setActiveWindow(view.get());
    (void)QTest::qWaitForWindowActive(view.get());
}

QMREditorTableCellInput *TableEditorFixture::cell(int row, int column) const
{
    // Both value() calls fall back to a default outside the grid, so a missing cell comes back as
    // null.
    return controller->tableDataArr().value(row).value(column);
}

QList<QStringList> TableEditorFixture::cellTexts() const
{
    QList<QStringList> texts;
    for (const auto &row : controller->tableDataArr()) {
        QStringList line;
        for (const auto *field : row)
            line.append(field->stringValue());
        texts.append(line);
    }
    return texts;
}

} // namespace velto::test
