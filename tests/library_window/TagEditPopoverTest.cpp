/*
 * Tests the tag name editor against a tag database. Closing the popover is what saves: a case puts
 * text in the field, calls viewWillClose and reads the name back from both the database and the
 * tree node. The fixture stores one document with two tags and wraps each tag in a node that
 * belongs to no tree. A rename must also post the tree's rearrange notification, which an observer
 * on the fixture's own centre counts.
 */
#include "editor/extras/EditorExtrasHooks.h"
#include "library/LibraryTestSupport.h"
#include "library/QMRDBManager.h"
#include "library_window/popovers/QMRTagEditViewController.h"

#include <QLineEdit>

#include "platform/ScopedObserver.h"

#include <optional>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class TagEditPopoverTest : public LibraryManagerTest
{
protected:
    void SetUp() override
    {
        QMRDBManager &db = manager();
        ASSERT_TRUE(runSql(this->db(), "INSERT INTO article (uuid, state, dateModif) VALUES (2001, 1, 5);"));
        db.updateDBArticleWithTagNames(2001, {QStringLiteral("notes"), QStringLiteral("work")});
        // Whatever is not named "notes" is taken for the work tag, so this holds only while the
        // library has just these two tags.
        for (const auto &tag : db.getAllDbTags())
            (tag->name == QStringLiteral("notes") ? m_notesID : m_workID) = tag->uuid;
        m_notes = tagNode(m_notesID, QStringLiteral("notes"));
        m_work = tagNode(m_workID, QStringLiteral("work"));
        // The deleter does nothing because m_manager stays the owner; this handle only meets the
        // editor's need for a shared pointer.
        m_shared = std::shared_ptr<QMRDBManager>(m_manager.get(), [](QMRDBManager *) {});
        m_posts.emplace(m_center, m_center.addObserver(kQMRTreeViewControllerTreeControllerRearrangeObjectsNotification,
                                                       nullptr, [this](const auto &n) {
                                                           ++m_postCount;
                                                           EXPECT_TRUE(n.userInfo.value("selected").toBool());
                                                       }));
    }
    static QMRCatTreeItem::Ptr tagNode(qint64 uuid, const QString &name)
    {
        auto node = std::make_shared<QMRCatTreeItem>();
        node->uuid = uuid;
        node->name = name;
        node->catType = QMRBaseTreeItem::CatTypeTag;
        return node;
    }

    platform::NotificationCenter m_center;
    // Declared after m_center, so it is destroyed before the centre it observes.
    std::optional<platform::ScopedObserver> m_posts;
    int m_postCount = 0;
    qint64 m_notesID = 0, m_workID = 0;
    QMRCatTreeItem::Ptr m_notes, m_work;
    std::shared_ptr<QMRDBManager> m_shared;
};

TEST_F(TagEditPopoverTest, RenamesOnCloseRevertsEmptyAndRefusesDuplicates)
{
    QStringList refusals;
    QMRTagEditViewController edit([this] { return m_shared; }, m_center);
    // Collects the refusals, so that the cases can count them.
    edit.showRefusal = [&](const QString &message) { refusals << message; };

    edit.setCatData(m_notes);
    EXPECT_EQ(edit.tbName()->text(), QStringLiteral("notes"));
    EXPECT_FALSE(edit.viewWillClose()) << "unchanged: no save";
    EXPECT_EQ(m_postCount, 0);

    // One instance across two tags shows each stored name.
    edit.setCatData(m_work);
    EXPECT_EQ(edit.tbName()->text(), QStringLiteral("work"));

    // The rows build on one another: "stored" is the name left by all rows so far, and "refusals"
    // is a running total, so it stays 1 after "NOTES" is refused.
    const struct {
        const char *typed;
        bool saved;
        const char *stored;
        int refusals;
    } cases[] = {
        {"   ", false, "work", 0},     // white space reverts
        {"", false, "work", 0},        // empty reverts
        {"NOTES", false, "work", 1},   // another tag's name, other case: refused
        {"Work", true, "Work", 1},     // its own name in another case is a rename
        {"Projects", true, "Projects", 1},
    };
    for (const auto &c : cases) {
        edit.tbName()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.viewWillClose(), c.saved) << c.typed;
        EXPECT_EQ(m_manager->itemDBTagWithUUID(m_workID)->name, QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(m_work->name, QString::fromUtf8(c.stored)) << c.typed;
        EXPECT_EQ(refusals.size(), c.refusals) << c.typed;
    }
    // Only "Work" and "Projects" were saved; the unchanged, reverted and refused closes must post
    // nothing.
    EXPECT_EQ(m_postCount, 2);
    // The tag's documents keep it under its new name.
    EXPECT_TRUE(m_manager->articleTagsNamesByArticleUUID(2001).contains(QStringLiteral("Projects")));
}

} // namespace
} // namespace velto::test
