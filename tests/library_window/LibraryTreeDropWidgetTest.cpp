#include "LibraryWindowWidgetSupport.h"

#include "library/LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRBaseTreeModel.h"
#include "library_window/tree/QMRTreeDragDrop.h"
#include "library_window/tree/QMRTreeOutlineView.h"
#include "library_window/tree/QMRTreeViewController.h"

#include <QApplication>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>

namespace velto::test {
namespace {

class LibraryTreeDropWidgetTest : public LibraryWindowTest
{
protected:
    // Sends a drop of the documents onto the centre of the node's row; true when it was taken.
    bool dropDocuments(const QMRCatTreeItem::Ptr &target, const QList<QMRTreeDragDrop::DraggedDocument> &docs)
    {
        QMimeData mime;
        mime.setData(kQMR_LIB_DOC_PASTEBOARD_TYPE, QMRTreeDragDrop::encodeDocuments(docs));
        const QRect rect = tree().outline()->visualRect(tree().indexOfNode(target.get()));
        QDropEvent drop(QPointF(rect.center()), Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        tree().dropEvent(&drop);
        return drop.isAccepted();
    }
};

TEST_F(LibraryTreeDropWidgetTest, DocumentsDropFromTheListFilesThemAndOtherSourcesAreRefused)
{
    openWindow();
    // The first listed live document, and a category it is not in.
    const qint64 doc = queryColumn(m_library.databasePath(), "SELECT uuid FROM article WHERE state=1 ORDER BY uuid").value(0).toLongLong();
    QMRCatTreeItem::Ptr target;
    for (int row = 0; row < tree().numberOfRows() && !target; ++row) {
        auto node = tree().nodeAtRow(row);
        if (node->catType == QMRBaseTreeItem::CatTypeGeneral && !manager()->articleCatsIIDSByArticleUUID(doc).contains(node->uuid))
            target = node;
    }
    ASSERT_TRUE(target);

    // Not from the list (no source, or this tree with no dragged nodes): refused, nothing filed.
    tree().dragSourceOf = [](const QDropEvent &) -> const QObject * { return nullptr; };
    EXPECT_FALSE(dropDocuments(target, {{doc, 1}}));
    EXPECT_FALSE(manager()->articleCatsIIDSByArticleUUID(doc).contains(target->uuid));

    QListView *table = list().table();
    tree().dragSourceOf = [table](const QDropEvent &) -> const QObject * { return table; };
    EXPECT_TRUE(dropDocuments(target, {{doc, 1}}));
    EXPECT_TRUE(manager()->articleCatsIIDSByArticleUUID(doc).contains(target->uuid));
}

} // namespace
} // namespace velto::test
