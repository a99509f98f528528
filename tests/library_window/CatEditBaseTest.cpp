/*
 * Exercises the static lookup tables, the output paths and the popover closing of
 * QMRCatEditBaseViewController. The date format, list order and path checks call static functions,
 * so they build no controller. The path functions read a root from one shared hook, which the
 * fixture clears after each test. The last two tests build a controller, one over a plain widget
 * used as its popover and one over a provider that counts its calls.
 */
#include "library_window/popovers/QMRCatEditBaseViewController.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

class CatEditBaseTest : public ::testing::Test
{
protected:
    // The hook is static and outlives a test. The path test stores a lambda that refers to its own
    // local rootPath, so leaving it set would let a later call read a destroyed string.
    void TearDown() override { QMRCatEditBaseViewController::siteOutputRootHook() = nullptr; }
};

TEST_F(CatEditBaseTest, DateFormatLookupsMatchExactTextOnly)
{
    using Base = QMRCatEditBaseViewController;
    ASSERT_EQ(Base::dateFormatArray().size(), 6);
    const struct {
        const char *title;
        const char *value;
    } rows[] = {
        {"2014/10/24", "yyyy/MM/dd"},
        {"2014/10/24 10:24 AM", "yyyy/MM/dd HH:mm aa"},
        {"10/24/2014", "MM/dd/yyyy"},
        {"10/24/2014 10:24 AM", "MM/dd/yyyy HH:mm aa"},
        {"10/24", "MM/dd"},
        {"10/24 10:24 AM", "MM/dd H:m aa"},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Base::dateFormatArray().at(i).first, QString::fromUtf8(rows[i].title));
        EXPECT_EQ(Base::dateFormatTitleByValue(QString::fromUtf8(rows[i].value)), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(Base::dateFormatValueByTitle(QString::fromUtf8(rows[i].title)), QString::fromUtf8(rows[i].value));
    }
    // A near miss must give a null string, not the closest entry: "MM/dd HH:mm aa" differs from
    // the listed "MM/dd H:m aa" only in the hour and minute letters, "yyyy/mm/dd" only in case,
    // and "10/24/2014 " only in its last space.
    for (const char *unknown : {"MM/dd HH:mm aa", "yyyy/mm/dd", "", "10/24/2014 "}) {
        EXPECT_TRUE(Base::dateFormatTitleByValue(QString::fromUtf8(unknown)).isNull()) << unknown;
        EXPECT_TRUE(Base::dateFormatValueByTitle(QString::fromUtf8(unknown)).isNull()) << unknown;
    }
}

TEST_F(CatEditBaseTest, ListOrdersInMenuOrderWithATitleEach)
{
    const QList<qint64> order = QMRCatEditBaseViewController::listOrderTypesSorted();
    // The tags are not in numeric order: 4 comes before 3, and 2 is last.
    EXPECT_EQ(order, (QList<qint64>{0, 1, 4, 3, 5, 6, 2}));
    const auto titles = QMRCatEditBaseViewController::dicListOrderTypeTagNameMaps();
    EXPECT_EQ(titles.size(), 7);
    for (qint64 tag : order)
        EXPECT_FALSE(titles.value(tag).isEmpty()) << tag;
}

TEST_F(CatEditBaseTest, FullBuildPathsUnderTheRegisteredRoot)
{
    EXPECT_TRUE(QMRCatEditBaseViewController::fullBuildPath(QString()).isEmpty()) << "no root registered";
    QTemporaryDir root;
    const QString rootPath = QDir::cleanPath(root.path());
    // The registered root ends with a slash, yet the path built for an empty name comes back
    // without it.
    QMRCatEditBaseViewController::siteOutputRootHook() = [&] { return QUrl::fromLocalFile(rootPath + "/"); };
    EXPECT_EQ(QMRCatEditBaseViewController::fullBuildPath(QString()), rootPath);
    EXPECT_EQ(QMRCatEditBaseViewController::fullBuildPath(QStringLiteral("Blog")), rootPath + "/Blog");
    // The URL form ends with a slash where the path form does not.
    EXPECT_EQ(QMRCatEditBaseViewController::fullBuildURL(QStringLiteral("Blog")),
              QUrl::fromLocalFile(rootPath + "/Blog/"));
    EXPECT_EQ(QMRCatEditBaseViewController::fullBuildURL(QString()), QUrl::fromLocalFile(rootPath + "/"));
}

TEST_F(CatEditBaseTest, ReturnAndChangeIconCloseThePopover)
{
    QWidget popover;
    QMRCatEditBaseViewController content(nullptr, &popover);
    content.setPopover(&popover);
    auto *field = new QLineEdit(&content);
    content.closePopoverOnReturn(field);
    auto *button = new QPushButton(&content);
    content.setBtnEditCatIcon(button);
    EXPECT_EQ(button->text(), QStringLiteral("Change Icon"));

    popover.show();
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(popover.isVisible()) << "other keys stay with the field";
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(popover.isVisible());
    // Both ways of closing hide the popover; this flag tells them apart. It stays false after
    // Return and becomes true after the button.
    EXPECT_FALSE(content.isNeedShowEditIconVC());

    popover.show();
    button->click();
    EXPECT_FALSE(popover.isVisible());
    EXPECT_TRUE(content.isNeedShowEditIconVC());
}

TEST_F(CatEditBaseTest, SetCatDataTakesTheManagerForANewNodeOnly)
{
    int asked = 0;
    QMRCatEditBaseViewController content([&] {
        ++asked;
        return std::shared_ptr<QMRDBManager>();
    });
    auto node = std::make_shared<QMRCatTreeItem>();
    content.setCatData(node);
    content.setCatData(node);
    EXPECT_EQ(content.catData(), node);
    // Setting the same node a second time must not ask the provider again, so two calls count as
    // one.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace velto::test
