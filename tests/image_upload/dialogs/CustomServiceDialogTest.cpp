// The custom HTTP service dialog: its rows of header and body fields, their geometry, the scroll
// position, the key-view loop, and a real test upload to a form endpoint on loopback.

#include "UploadDialogTestSupport.h"

#include "image_upload/dialogs/QMRNewImagesUploadCustomWindowController.h"

#include "foundation/views/QMRDynamicControllListView.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velto::test;
using Item = QMRImagesUploadServiceItem;
using Custom = QMRNewImagesUploadCustomWindowController;

namespace {

// Sorted, so the checks don't depend on the order in which the dialog lists its labels.
QList<int> labelYs(const Custom &dialog)
{
    QList<int> ys;
    for (const QLabel *label : dialog.sectionLabels())
        ys.append(label->y());
    std::sort(ys.begin(), ys.end());
    return ys;
}

// Left unsorted on purpose of the checks: the result also shows that the rows' list order matches
// their order on screen. The key field stands for its row.
QList<int> rowYs(const QList<Custom::RowFields> &rows)
{
    QList<int> ys;
    for (const auto &row : rows)
        ys.append(row.first->y());
    return ys;
}

// Builds a complete record, so that a test can press OK on it without filling in anything but the
// rows it is about.
QMRImagesUploadServiceItemPtr customRecord(const QList<Item::Row> &headers, const QList<Item::Row> &bodies)
{
    auto item = std::make_shared<Item>();
    item->setServiceType(Item::Custom);
    item->setName(QStringLiteral("Form"));
    item->setApiURL(QStringLiteral("https://img.example/upload"));
    item->setFileDataName(QStringLiteral("file"));
    item->setResponseURLPath(QStringLiteral("data/url"));
    item->setHeaderData(headers);
    item->setFormData(bodies);
    return item;
}

} // namespace

TEST(CustomServiceDialog, RowsAreLaidOutFromTheTopInTwoSections)
{
    DialogFixture fixture;
    // The pane hands out the same dialog object for later adds and edits of this type, so this
    // pointer is used through the whole test.
    auto *dialog = static_cast<Custom *>(fixture.pane->addService(Item::Custom));
    dialog->addPOSTHeaderDataAction();
    EXPECT_EQ(labelYs(*dialog), QList<int>({18}));
    EXPECT_EQ(rowYs(dialog->postHeaderControlls()), QList<int>({38}));
    // The container ends 58 below the top of its last row: 38 + 58 = 96.
    EXPECT_EQ(dialog->headerAndBodyControllContainer()->height(), 96);
    EXPECT_EQ(dialog->headerAndBodyControllContainer()->width(), 484);
    const QToolButton *remove = dialog->removeButtons().constFirst();
    // The value field ends at 180 + 260 = 440, and the button follows after a gap of 8, on the
    // same line and with the same height.
    EXPECT_EQ(remove->geometry(), QRect(448, 38, 22, 22));
    EXPECT_EQ(dialog->postHeaderControlls().constFirst().second->geometry(), QRect(180, 38, 260, 22));

    // Only body rows: their label takes the top.
    auto bodiesOnly = fixture.listed(customRecord({}, {{"a", "1"}}));
    // The header row added above was never confirmed with OK, so the listed record has index 0.
    fixture.pane->editService(0);
    EXPECT_EQ(labelYs(*dialog), QList<int>({18}));
    EXPECT_EQ(dialog->sectionLabels().constFirst()->text(), QStringLiteral("POST Body Data"));
    EXPECT_EQ(rowYs(dialog->postBodyControlls()), QList<int>({38}));

    auto both = fixture.listed(customRecord({{"h1", "v1"}, {"h2", "v2"}}, {{"b", "x"}}));
    fixture.pane->editService(1);
    // Rows are 28 apart, so the second header row sits at 38 + 28 = 66. The next section's label
    // comes 36 below that, at 102, its first row another 20 lower, at 122, and the container is
    // 122 + 58 = 180 high.
    EXPECT_EQ(rowYs(dialog->postHeaderControlls()), QList<int>({38, 66}));
    EXPECT_EQ(labelYs(*dialog), QList<int>({18, 102}));
    EXPECT_EQ(rowYs(dialog->postBodyControlls()), QList<int>({122}));
    EXPECT_EQ(dialog->headerAndBodyControllContainer()->height(), 180);
    EXPECT_EQ(dialog->postHeaderControlls().at(1).second->text(), QStringLiteral("v2"));

    // Adding right after an edit shows no rows and empty fields.
    fixture.pane->addService(Item::Custom);
    // The dialog still held the rows of the record edited just before; none of them may show up in
    // a new service.
    EXPECT_TRUE(dialog->postHeaderControlls().isEmpty());
    EXPECT_TRUE(dialog->removeButtons().isEmpty());
    EXPECT_TRUE(dialog->tbName->text().isEmpty());
}

TEST(CustomServiceDialog, RemovingARowKeepsTheTextsTypedInTheOthers)
{
    DialogFixture fixture;
    fixture.listed(customRecord({{"A", "1"}, {"B", "2"}, {"C", "3"}}, {{"k", "v"}}));
    auto *dialog = static_cast<Custom *>(fixture.pane->editService(0));
    // These texts exist only in the widgets, not in the record, so a removal that refilled the
    // rows from the record would lose them.
    dialog->postHeaderControlls().at(2).second->setText(QStringLiteral("typed"));
    dialog->postBodyControlls().at(0).first->setText(QStringLiteral("typed key"));

    // The remove button of the first header row, clicked.
    QToolButton *first = nullptr;
    for (QToolButton *button : dialog->removeButtons()) {
        // The list mixes the buttons of both sections, so the wanted one is found by position: 38
        // is the first row under the header label at 18.
        if (button->y() == 38)
            first = button;
    }
    ASSERT_TRUE(first);
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(dialog->postHeaderControlls().size(), 2);
    EXPECT_EQ(dialog->postHeaderControlls().at(0).first->text(), QStringLiteral("B"));
    // The third row has moved up to index 1 and kept the typed value.
    EXPECT_EQ(dialog->postHeaderControlls().at(1).second->text(), QStringLiteral("typed"));
    EXPECT_EQ(dialog->postBodyControlls().at(0).first->text(), QStringLiteral("typed key"));

    // An index out of range (the rows changed meanwhile) does nothing.
    dialog->deleteHeaderDataAction(2);
    // Two header rows and one body row are left, so 2 and 1 are each one past the end and -1 lies
    // before the start.
    dialog->deleteBodyDataAction(-1);
    dialog->deleteBodyDataAction(1);
    EXPECT_EQ(dialog->postHeaderControlls().size(), 2);
    EXPECT_EQ(dialog->postBodyControlls().size(), 1);

    // An empty row is stored as it is.
    dialog->addPOSTBodyDataAction();
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    const auto listed = fixture.manager->services().constFirst();
    // Key C comes from the record and its value from the typing, which shows that OK reads the
    // fields as they stand now.
    EXPECT_EQ(listed->headerData(), (QList<Item::Row>{{"B", "2"}, {"C", "typed"}}));
    EXPECT_EQ(listed->formData(), (QList<Item::Row>{{"typed key", "v"}, {"", ""}}));
}

TEST(CustomServiceDialog, ScrollPositionSurvivesAddAndRemoveAndAnOpenedRecordStartsAtTheTop)
{
    DialogFixture fixture;
    QList<Item::Row> many;
    // Twelve rows put the last one at 38 + 11 * 28 = 346, which makes the content 404 high by the
    // same geometry as in the layout test.
    for (int i = 0; i < 12; ++i)
        many.append({QStringLiteral("h%1").arg(i), QStringLiteral("v")});
    fixture.listed(customRecord(many, {}));
    auto *dialog = static_cast<Custom *>(fixture.pane->editService(0));
    QScrollBar *bar = dialog->svHeaderAndBody->verticalScrollBar();
    // Without this much room setValue(100) would be clamped, and the checks below would compare
    // against a position never reached.
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(100);
    dialog->addPOSTHeaderDataAction();
    EXPECT_EQ(bar->value(), 100);
    // The add made thirteen rows and this brings them back to twelve, so the position 100 is still
    // within the range.
    dialog->deleteHeaderDataAction(0);
    EXPECT_EQ(bar->value(), 100);
    fixture.pane->editService(0);
    // The same scroll bar stood at 100 a moment ago, so opening a record has to reset it
    // explicitly.
    EXPECT_EQ(bar->value(), 0);
}

TEST(CustomServiceDialog, TheKeyViewLoopRunsThroughTheFieldsAndTheRows)
{
    DialogFixture fixture;
    fixture.listed(customRecord({{"h", "1"}}, {{"b", "2"}}));
    auto *dialog = static_cast<Custom *>(fixture.pane->editService(0));
    const auto header = dialog->postHeaderControlls().constFirst();
    const auto body = dialog->postBodyControlls().constFirst();
    dialog->activateWindow();
    // Keyboard focus is only reported for the active window; until then focusWidget() would not
    // name the dialog's fields.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // Tab from each stop reaches the next one.
    const QList<QWidget *> stops{dialog->tbName, dialog->tbApiURL, dialog->tbPostFileName, dialog->tbResponseURLPath,
                                 dialog->tbResponsePrefix, header.first, header.second};
    // Each step sets the focus itself, so one broken link in the chain fails alone and doesn't
    // shift the steps after it.
    for (int i = 0; i + 1 < stops.size(); ++i) {
        stops.at(i)->setFocus();
        QTest::keyClick(stops.at(i), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), stops.at(i + 1)) << i;
    }
    // Past the row's remove button to the body row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop left the focus on the header's value field: the first Tab goes to the remove
    // button, this second one to the body row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), body.first);
}

TEST(CustomServiceDialog, ValidateUploadsTheTestImageToTheFormEndpoint)
{
    DialogFixture fixture;
    LoopbackPeer &peer = fixture.harness.peer;
    ASSERT_TRUE(peer.isRunning());
    // The answer holds a relative address nested under data, so both the response path and the
    // prefix are needed to get the final URL. The expected header is checked by the peer, and a
    // mismatch appears in failures().
    peer.addRoute(QJsonObject{{"method", "POST"},
                              {"path", "^/form$"},
                              {"status", 200},
                              {"json", QJsonObject{{"data", QJsonObject{{"url", "img/velto-test.jpg"}}}}},
                              {"expect", QJsonObject{{"headers", QJsonObject{{"X-Api-Key", "k-123"}}}}}});
    peer.addRoute(QJsonObject{{"method", "POST"}, {"path", "^/refuse$"}, {"status", 403}, {"json", QJsonObject{{"message", "bad key"}}}});

    auto *dialog = static_cast<Custom *>(fixture.pane->addService(Item::Custom));
    dialog->tbName->setText(QStringLiteral("Mine"));
    dialog->tbApiURL->setText(peer.url(QStringLiteral("/form")).toString());
    dialog->tbPostFileName->setText(QStringLiteral("upload"));
    dialog->tbResponseURLPath->setText(QStringLiteral("data/url"));
    dialog->tbResponsePrefix->setText(QStringLiteral("https://cdn.example/"));
    // The row's fields exist only after this call, so it has to come before the key and value are
    // filled in.
    dialog->addPOSTHeaderDataAction();
    dialog->postHeaderControlls().constFirst().first->setText(QStringLiteral("X-Api-Key"));
    dialog->postHeaderControlls().constFirst().second->setText(QStringLiteral("k-123"));
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    // The upload needs the event loop, which has not run again since the click, so the indicator
    // must still be showing here.
    EXPECT_FALSE(dialog->validationProgressIndicator->isHidden());
    // OK and Validate stay usable while the upload runs.
    EXPECT_TRUE(dialog->btnOK->isEnabled());
    EXPECT_TRUE(dialog->btnValidate->isEnabled());
    auto alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Success!"));
    EXPECT_EQ(alert->information, QStringLiteral("Uploaded Image URL is: https://cdn.example/img/velto-test.jpg"));
    EXPECT_TRUE(dialog->validationProgressIndicator->isHidden());
    EXPECT_TRUE(peer.failures().isEmpty()) << peer.failures().join(' ').toStdString();
    const QJsonObject request = peer.requests().last().toObject();
    // Only the start is compared, because the multipart boundary follows the type.
    EXPECT_TRUE(request.value("headers").toObject().value("Content-Type").toString().startsWith("multipart/form-data"));

    // Only the address changes; the remaining fields keep the values that just worked, so the
    // refusal can come from the route alone.
    dialog->tbApiURL->setText(peer.url(QStringLiteral("/refuse")).toString());
    QTest::mouseClick(dialog->btnValidate, Qt::LeftButton);
    alert = waitForAlert(dialog);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, QStringLiteral("Error!"));
    // The message from the body of the 403 reply has to reach the user, not merely the fact that
    // the upload failed.
    EXPECT_TRUE(alert->information.contains(QStringLiteral("bad key"))) << alert->information.toStdString();
    EXPECT_TRUE(dialog->isVisible());
}
