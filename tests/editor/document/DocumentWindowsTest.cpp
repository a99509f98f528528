/*
 * Checks what a document does with its windows: which kind it asks for, how the rename dialog
 * works, and how duplicating and moving behave. A hook supplies stub window controllers that
 * record what they are told, so no real editor window is built. Library documents and other files
 * part ways in several tests: they get different windows, and a duplicate stays in the library in
 * one case and is an untitled copy in the other.
 */
#include "common/TestSupport.h"
#include "editor/document/DocumentController.h"
#include "editor/document/DocumentTestSupport.h"
#include "editor/document/RenameDocumentDialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using velto::test::DocumentTest;
using velto::test::readFile;
using velto::test::waitFor;

namespace {

// Stands in for a document window and keeps what it was told in public fields. It owns a real
// widget, so the rename dialog has a window to attach to and can be found among its children.
class StubWindow : public DocumentWindowController
{
public:
    explicit StubWindow(DocumentHooks::WindowKind kind) : kind(kind) {}
    // The interface asks for a changeable widget from a const method, hence the cast.
    QWidget *window() const override { return const_cast<QWidget *>(&widget); }
    void showWindow() override
    {
        widget.show();
        ++shown;
    }
    void setupPaneWithPaneState(int state) override { paneState = state; }
    bool isOutlineViewInOpen() const override { return outlineOpen; }

    DocumentHooks::WindowKind kind;
    QWidget widget;
    int paneState = 0;
    int shown = 0;
    bool outlineOpen = false;
};

class DocumentWindows : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Set after the base SetUp and before a test makes windows. The document owns the
        // controller it gets back.
        m_hooks.makeWindowController = [](QMRZNDocument &, DocumentHooks::WindowKind kind) {
            return std::make_unique<StubWindow>(kind);
        };
    }
    // The cast holds because the hook above makes StubWindow objects and nothing else. The answer
    // is null before makeWindowControllers, and it belongs to the document, so it must not be used
    // after the document has gone.
    static StubWindow *stub(const QMRZNDocument &document)
    {
        return document.windowControllers().empty() ? nullptr : static_cast<StubWindow *>(document.windowControllers().front().get());
    }
};

} // namespace

TEST_F(DocumentWindows, EachKindGetsItsWindow)
{
    auto plain = open(write(QStringLiteral("plain.md"), "x"));
    ASSERT_TRUE(plain);
    plain->makeWindowControllers();
    // The second call must change nothing: a document keeps one window controller however often
    // this is asked.
    plain->makeWindowControllers();
    ASSERT_EQ(plain->windowControllers().size(), 1u);
    EXPECT_EQ(stub(*plain)->kind, DocumentHooks::WindowKind::External);
    EXPECT_TRUE(plain->qmr_isRegisteredInWatcher());
    EXPECT_TRUE(plain->saveDocDate().isValid());
    EXPECT_EQ(plain->documentWindow(), &stub(*plain)->widget);
    EXPECT_FALSE(plain->isOutlineViewInOpen());
    stub(*plain)->outlineOpen = true;
    EXPECT_TRUE(plain->isOutlineViewInOpen());

    // No article row is added; lying in the docs folder under a valid number is enough for a
    // Library window.
    const QString libraryFile = doc(1600000000000);
    ASSERT_TRUE(velto::test::writeFile(libraryFile, "x"));
    auto library = open(libraryFile);
    library->makeWindowControllers();
    EXPECT_EQ(stub(*library)->kind, DocumentHooks::WindowKind::Library);

    // A document of the version browser shows the editor pane only.
    auto version = open(write(QStringLiteral(".DocumentRevisions-V100/com.apple.documentVersions/v.md"), "old"));
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->isDocVersionBrowerModeDoc());
    EXPECT_FALSE(version->checkIsNeedToAuthAssetFolder());
    version->makeWindowControllers();
    EXPECT_EQ(stub(*version)->kind, DocumentHooks::WindowKind::External);
    EXPECT_EQ(stub(*version)->paneState, 1);
    EXPECT_EQ(stub(*plain)->paneState, 0);

    // A restored library document is known as one before its window is made.
    DocumentController controller;
    QMRZNDocument::Ptr restored;
    const QString elsewhere = write(QStringLiteral("restored.md"), "x");
    // The file itself is outside the library, so the Library window can only come from the uuid in
    // the state. Were the state applied after the window was made, the kind would be External.
    controller.restoreDocumentWithURL(QUrl::fromLocalFile(elsewhere), {{"libDocUUID", qint64(1600000000000)}},
                                      [&](const QMRZNDocument::Ptr &document, bool, const std::optional<DocumentError> &) { restored = document; });
    ASSERT_TRUE(restored);
    EXPECT_EQ(stub(*restored)->kind, DocumentHooks::WindowKind::Library);
    EXPECT_EQ(stub(*restored)->shown, 1);
}

// renameTargetPath has three outcomes: a target, nothing to do, or a refusal with a reason. The
// last two both answer no target, so callers have to look at the refusal text to tell them apart.
TEST_F(DocumentWindows, RenameTargets)
{
    const QString current = write(QStringLiteral("r/notes.md"), "x");
    write(QStringLiteral("r/name.md"), "taken");
    struct Row
    {
        QString field;
        std::optional<QString> target;
        bool refused;
    };
    // A name without an extension takes the current one, so report becomes report.md, while
    // report.txt keeps its own. The unchanged name and an empty field mean nothing to do. A taken
    // name gets a number. A slash, a lone pair of dots and a null character are refused.
    const Row rows[] = {
        {"report", "report.md", false},
        {"report.txt", "report.txt", false},
        {"notes.md", std::nullopt, false},
        {"", std::nullopt, false},
        {"name", "name-1.md", false},
        {"a/b", std::nullopt, true},
        {"..", std::nullopt, true},
        {QStringLiteral("nul") + QChar(0), std::nullopt, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.field.toStdString());
        QString refusal;
        const std::optional<QString> target = QMRZNDocument::renameTargetPath(current, row.field, &refusal);
        EXPECT_EQ(target.has_value(), row.target.has_value());
        // Both must hold a value before they are compared; a mismatch has already been reported
        // above.
        if (target && row.target) {
            EXPECT_EQ(*target, path(QStringLiteral("r/") + *row.target));
        }
        EXPECT_EQ(!refusal.isEmpty(), row.refused);
    }
    // With name.md and name-1.md both taken, the count goes on to 2. The extension was typed this
    // time and must not be doubled.
    write(QStringLiteral("r/name-1.md"), "taken too");
    EXPECT_EQ(QMRZNDocument::renameTargetPath(current, QStringLiteral("name.md")), path(QStringLiteral("r/name-2.md")));

    QLineEdit field;
    // The part before .md is selected, ready to be typed over. For a.b and README nothing is
    // selected.
    for (const auto &[value, selected] : {std::pair<QString, QString>{"notes.md", "notes"}, {"a.b", ""}, {"README", ""}}) {
        field.setText(value);
        field.deselect();
        RenameDocumentDialog::selectedFilenameNoExtWithTextField(&field);
        EXPECT_EQ(field.selectedText(), selected) << value.toStdString();
    }
}

TEST_F(DocumentWindows, TheRenameDialogMovesTheDocument)
{
    auto document = open(write(QStringLiteral("dialog/notes.md"), "text"));
    ASSERT_TRUE(document);
    document->makeWindowControllers();
    document->showWindows();
    // Returns with the dialog still open, so the test can work its fields and buttons directly.
    document->renameDocument();
    auto *dialog = stub(*document)->widget.findChild<RenameDocumentDialog *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameField()->size(), QSize(300, 24));
    EXPECT_EQ(dialog->nameField()->text(), QStringLiteral("notes.md"));
    // The name without its extension is selected a moment after the dialog shows.
    EXPECT_TRUE(waitFor([&] { return dialog->nameField()->selectedText() == QStringLiteral("notes"); }));
    // Typed without an extension, so the result also shows that the dialog applies the rule of
    // renameTargetPath.
    dialog->nameField()->setText(QStringLiteral("report"));
    dialog->okButton()->click();
    const QString renamed = path(QStringLiteral("dialog/report.md"));
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(renamed));
    EXPECT_EQ(readFile(renamed), QByteArray("text"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dialog/notes.md"))));
    // The tabs and the tree each get their own notification, and both must carry the new path.
    EXPECT_EQ(lastUserInfo(kQMRExternalTabsControlRearrageDataNotification).value("path").toString(), renamed);
    EXPECT_EQ(lastUserInfo(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification).value("path").toString(), renamed);

    // A second dialog, cancelled this time, must leave the document at the name the first one gave
    // it.
    document->renameDocument();
    dialog = stub(*document)->widget.findChild<RenameDocumentDialog *>();
    ASSERT_TRUE(dialog);
    dialog->cancelButton()->click();
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(renamed));
}

// A library document may be duplicated but not moved, saved elsewhere or renamed, since its file
// name is tied to its article row. The copy takes the text as it stands in the editor, while the
// original's file keeps what was last saved.
TEST_F(DocumentWindows, LibraryDocumentsDuplicateInsideTheLibraryWithTheirUnsavedText)
{
    constexpr qint64 uuid = 1600000000000;
    addArticleRow(uuid);
    ASSERT_TRUE(velto::test::writeFile(doc(uuid), "saved"));
    auto document = open(doc(uuid));
    ASSERT_TRUE(document);
    for (const char *action : {"moveDocument", "saveDocumentAs", "renameDocument"})
        EXPECT_FALSE(document->validateUserInterfaceItem(QString::fromLatin1(action))) << action;
    EXPECT_TRUE(document->validateUserInterfaceItem(QStringLiteral("duplicateDocument")));

    type(*document, QStringLiteral(" and unsaved"));
    QList<QUrl> opened;
    int recounts = 0;
    // Both hooks are replaced after the document was opened, which works because the environment
    // points to m_hooks. The recount is counted when it is asked for with true.
    m_hooks.openLibraryDocumentWithURL = [&](const QUrl &url) { opened.append(url); };
    m_hooks.updateLibraryCategoryWithAllCats = [&](bool all) { recounts += all ? 1 : 0; };
    document->duplicateDocument();
    ASSERT_EQ(opened.size(), 1);
    // The copy needs a file of its own; the same URL would mean that the original had merely been
    // opened again.
    EXPECT_NE(opened.first(), document->fileURL());
    EXPECT_EQ(readFile(opened.first().toLocalFile()), QByteArray("saved and unsaved"));
    EXPECT_EQ(recounts, 1);
    EXPECT_EQ(postCount(kQMRLibraryDocumentsListNeedReloadNotification), 1);
    EXPECT_EQ(readFile(doc(uuid)), QByteArray("saved"));
}

// A document outside the library is copied in memory: the copy has no file, counts as edited so
// that its text is not lost unnoticed, and is shown once.
TEST_F(DocumentWindows, OtherDocumentsDuplicateAsUntitledCopies)
{
    auto document = open(write(QStringLiteral("dup.md"), "text"));
    ASSERT_TRUE(document);
    DocumentController controller;
    // The duplicate is made through the shared controller. It is cleared right after the call
    // because this one is a local object. The original was opened by the fixture, not by the
    // controller, so the single document in its list is the copy.
    DocumentController::setShared(&controller);
    document->duplicateDocument();
    DocumentController::setShared(nullptr);
    ASSERT_EQ(controller.documents().size(), 1u);
    const auto copy = controller.documents().front();
    EXPECT_TRUE(copy->fileURL().isEmpty());
    EXPECT_EQ(copy->documentPureString(), QStringLiteral("text"));
    EXPECT_TRUE(copy->isDocumentEdited());
    EXPECT_EQ(stub(*copy)->shown, 1);
}

// A successful move takes the document's URL along. A failed one must leave both the URL and the
// file at the target as they were.
TEST_F(DocumentWindows, MovingFollowsTheFileAndReportsFailures)
{
    auto document = open(write(QStringLiteral("m/a.md"), "text"));
    ASSERT_TRUE(document);
    std::optional<DocumentError> failure;
    bool done = false;
    const auto completion = [&](const std::optional<DocumentError> &error) {
        done = true;
        failure = error;
    };
    const QUrl target = QUrl::fromLocalFile(path(QStringLiteral("m/b.md")));
    document->moveToURL(target, completion);
    // Checked without processing events, so the completion has to run before moveToURL returns.
    EXPECT_TRUE(done);
    EXPECT_FALSE(failure.has_value());
    EXPECT_EQ(document->fileURL(), target);
    write(QStringLiteral("m/c.md"), "occupied");
    // The target exists already. The move must fail with a message and must not replace it, which
    // the last check confirms from the file's contents.
    document->moveToURL(QUrl::fromLocalFile(path(QStringLiteral("m/c.md"))), completion);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->localizedDescription.isEmpty());
    EXPECT_EQ(document->fileURL(), target);
    EXPECT_EQ(readFile(path(QStringLiteral("m/c.md"))), QByteArray("occupied"));
}
