// The application as a new user meets it: started the way main() starts it (the real delegate and
// its start-up wiring) on a throw-away profile with a library of a few documents (pictures, math),
// then walked in the library window and in an external folder window: every item of the main menu
// and its submenus, every toolbar item of the catalogue and its pop-up menu, the Share pop-up, the
// context menus of the editor, the document list, the category tree and the folder tree, and the
// windows, sheets and dialogs those commands open. Every text must read as text, not as a lookup
// key; every drawn button has a picture; every enabled command has a handler.
//
// Its own program: the start-up fills the application's singletons and reads the profile's
// folders once, so it cannot share a process with other tests.

#include "app/AppVLDelegate.h"
#include "app/QMRZNHelper.h"
#include "foundation/settings/MyPreferences.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "external/QMRExternalWindowController.h"
#include "external/ExternalTreePane.h"
#include "external/tree/ExternalTreeOutlineView.h"
#include "external/tree/FilePreviewPanel.h"
#include "external/tree/QMRExternalTreeViewController.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "library/sync/CloudSyncEngine.h"
#include "library_window/QMRLibraryWindowController.h"
#include "library_window/list/QMRListViewController.h"
#include "library_window/tree/QMRTreeViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlSchemes.h"
#include "window/QMRBaseWindowController.h"
#include "window/QMRWindow.h"
#include "window/WindowServices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Running totals for the whole program. They count checks, not distinct things: a window scanned
// twice adds two. The Summary test prints them and sets lower limits for some, so that a walk
// which found next to nothing does not pass.
struct Counts
{
    int items = 0;
    int windows = 0;
    int texts = 0;
    int icons = 0;
    int handled = 0;
};
Counts g_counts;
// Findings are collected here instead of failing on the spot, so one bad label does not end the
// walk. Summary turns each entry into a test failure, so a filtered run has to include it for
// these findings to be reported.
QStringList g_failures;
// Borrowed from the delegate that main() creates: set once the start-up has succeeded and cleared
// before the delegate is destroyed.
QMRZNHelper *g_helper = nullptr;
QString g_home;
QString g_externalFolder;
int g_folderNodes = 0;

// A text that is a lookup key or an identifier rather than words.
bool isKeyShaped(const QString &raw)
{
    QString text = raw;
    // A doubled ampersand stands for a literal one, a single one marks the shortcut letter. The
    // pair is parked as character 1 while the single ones are removed, then put back: "Save &&
    // &Close" becomes "Save & Close". Without the parking step the literal ampersand would vanish
    // too.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(QChar(1), QLatin1Char('&'));
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    // Most patterns are anchored at both ends, so a label with spaces does not match them. Three
    // capitalised parts run together count as a key, two do not: "PageBreak" passes. A genuine
    // label of the form "On/Off" has the shape of a slash key and would be reported, so such a
    // text needs a change here.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("tran[A-Z]")),
        QRegularExpression(QStringLiteral("^[A-Za-z]+(/[A-Za-z0-9_%-]+)+:?$")), // Publish/PDF/Style
        QRegularExpression(QStringLiteral("^[a-z]+[A-Z][A-Za-z0-9]*$")),         // rightClickMenu
        QRegularExpression(QStringLiteral("^([A-Z][a-z0-9]+){3,}$")),            // ShowOpenButtonWhen
        QRegularExpression(QStringLiteral("^[A-Za-z]+_[A-Za-z_]+$")),            // SSPAI_Draft
        QRegularExpression(QStringLiteral("^Menu - ")),
        QRegularExpression(QStringLiteral("^theme-")),
        QRegularExpression(QStringLiteral("\\b(ASC|DESC)$")),
    };
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

void fail(const QString &what)
{
    g_failures << what;
}

void checkText(const QString &where, const QString &text)
{
    if (text.isEmpty())
        return;
    QString plain = text;
    // Markup is rendered to plain text first, because the tags would hide a key from the anchored
    // patterns: "<b>rightClickMenu</b>" matches none of them, "rightClickMenu" does.
    if (Qt::mightBeRichText(text)) {
        QTextDocument document;
        document.setHtml(text);
        plain = document.toPlainText();
    }
    ++g_counts.texts;
    if (isKeyShaped(plain))
        fail(QStringLiteral("key-shaped text %1: \"%2\"").arg(where, plain));
}

// An icon that is there and draws something.
bool iconDraws(const QIcon &icon)
{
    if (icon.isNull())
        return false;
    // A non-null icon can still yield an empty pixmap, for instance when its picture file cannot
    // be loaded, so it is rendered at toolbar size and looked at.
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    if (image.isNull())
        return false;
    // One pixel that is not fully transparent is enough. The check tells a blank picture from a
    // drawn one and says nothing about whether it is the right picture.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

void checkIcon(const QString &where, const QIcon &icon)
{
    ++g_counts.icons;
    if (!iconDraws(icon))
        fail(QStringLiteral("blank icon: %1").arg(where));
}

// The event loop keeps running during the wait, so timers, queued signals and delayed loading go
// on; a plain sleep would hold them up.
void processEventsFor(int ms)
{
    QTest::qWait(ms);
}

// Null for a null pointer and for windows that are not document windows, which also makes it the
// test for telling the two apart.
QMRBaseWindowController *controllerOf(QWidget *window)
{
    auto *documentWindow = qobject_cast<QMRWindow *>(window);
    return documentWindow ? documentWindow->controller() : nullptr;
}

// The items of a menu, walked to the bottom: titles readable; enabled command items handled by
// the window they act on.
void walkMenu(const QString &path, QMenu *menu, QMRBaseWindowController *controller)
{
    if (!menu)
        return;
    // The menus are not really popped up, so the signal is sent by hand. Whatever validates or
    // fills the menu on opening has to run before the actions are read; the matching aboutToHide
    // follows at the end.
    Q_EMIT menu->aboutToShow(); // validation and lazy filling
    for (QAction *item : menu->actions()) {
        if (item->isSeparator() || !item->isVisible())
            continue;
        ++g_counts.items;
        const QString title = item->text();
        const QString where = path + QStringLiteral(" › ") + title;
        if (title.trimmed().isEmpty() && !item->menu())
            fail(QStringLiteral("untitled item in %1").arg(path));
        checkText(path, title);
        // An action without a tip of its own derives one from its text. A tip equal to the title
        // is passed as empty, which checkText skips, so the same text is not counted and reported
        // twice.
        checkText(where + QStringLiteral(" (tip)"), item->toolTip() == title ? QString() : item->toolTip());
        // The emptiness test comes before the submenu's own aboutToShow is sent, so a submenu has
        // to be filled at the latest when its parent opens. The `continue` leaves submenu holders
        // out of the command check below, as they only open a menu.
        if (QMenu *sub = item->menu()) {
            // The editor-theme submenus list only theme files of the older kind (".style"), which
            // a new profile has none of; every other submenu has items.
            if (sub->actions().isEmpty() && !title.startsWith(QLatin1String("Editor ")))
                fail(QStringLiteral("empty submenu %1").arg(where));
            walkMenu(where, sub, controller);
            continue;
        }
        const QVariant tag = item->property("tag");
        const QString action = item->property("qmrAction").toString();
        // A command tag: run by the window's dispatch (items with an own action use the tag as data).
        const bool command = tag.isValid() && !item->property("qmrOwnAction").toBool()
                             && (action.isEmpty() || action == QLatin1String("textFormatterAction:")
                                 || action == QLatin1String("exportToMarkdown:"));
        // Disabled items are passed over, since the window may well refuse them in its present
        // state. An enabled one with a positive command tag must be accepted by the controller;
        // with no controller given, texts are checked but handlers are not.
        if (item->isEnabled() && command && controller && tag.toInt() > 0) {
            if (controller->canHandleToolbarCMDTag(tag.toInt()))
                ++g_counts.handled;
            else
                fail(QStringLiteral("enabled but not handled (tag %1): %2").arg(tag.toInt()).arg(where));
        }
    }
    Q_EMIT menu->aboutToHide();
}

// Every widget text of a window: titles, labels, buttons, fields, lists and their headers.
void scanWidgetTexts(QWidget *window)
{
    if (!window)
        return;
    ++g_counts.windows;
    const QString name = window->metaObject()->className();
    checkText(name + QStringLiteral(" title"), window->windowTitle());
    // findChildren goes down through all levels and includes hidden widgets, so pages not on view
    // are read as well. It leaves out the window itself, which is why that is put in front.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        const QString where = name + QStringLiteral("/") + widget->metaObject()->className();
        // The first matching type decides how the widget is read. Tips and attached actions come
        // after the chain because a widget of whatever kind may carry them.
        if (auto *label = qobject_cast<QLabel *>(widget))
            checkText(where, label->text());
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            checkText(where, button->text());
        else if (auto *box = qobject_cast<QGroupBox *>(widget))
            checkText(where, box->title());
        else if (auto *line = qobject_cast<QLineEdit *>(widget))
            checkText(where + QStringLiteral(" placeholder"), line->placeholderText());
        else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                checkText(where, combo->itemText(i));
        } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                checkText(where, tabs->tabText(i));
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            // A view may have no model yet. The column headers are read here, not the cells,
            // because the cells hold the user's own names and titles.
            if (QAbstractItemModel *model = view->model()) {
                for (int c = 0; c < model->columnCount(); ++c)
                    checkText(where + QStringLiteral(" header"), model->headerData(c, Qt::Horizontal).toString());
            }
        }
        if (!widget->toolTip().isEmpty())
            checkText(where + QStringLiteral(" tip"), widget->toolTip());
        for (QAction *action : widget->actions())
            checkText(where + QStringLiteral(" action"), action->text());
    }
}

QSet<QWidget *> visibleTopLevels()
{
    QSet<QWidget *> set;
    // Menus are left out so that an open pop-up is not taken for a window and closed by the sweep
    // below.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && !qobject_cast<QMenu *>(widget))
            set.insert(widget);
    }
    return set;
}

// Runs `open`, then reads and closes every window it showed (also those shown by a nested event
// loop of a modal dialog). Answers how many windows it saw.
int openScanAndClose(const QString &what, const std::function<void()> &open)
{
    // Windows already open are remembered so that they are neither read nor closed. The number of
    // new ones is printed and returned, but the callers in this program do not check it: a command
    // that opens nothing shows up as 0 in the output.
    const QSet<QWidget *> before = visibleTopLevels();
    QSet<QWidget *> seen;
    const auto sweep = [&before, &seen] {
        for (QWidget *widget : visibleTopLevels()) {
            if (before.contains(widget) || seen.contains(widget))
                continue;
            // Marked before it is read and closed, so a sweep that runs while the closing is under
            // way does not treat the same window a second time.
            seen.insert(widget);
            scanWidgetTexts(widget);
            if (auto *dialog = qobject_cast<QDialog *>(widget))
                dialog->reject();
            else
                widget->close();
        }
        // The modal window is asked for separately in case the list above did not contain it; left
        // open, it would keep its nested event loop, and with it the whole walk, waiting.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && !before.contains(modal) && !seen.contains(modal)) {
            seen.insert(modal);
            scanWidgetTexts(modal);
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
        }
    };
    // A modal dialog does not let open() return until it is closed. The timer fires inside the
    // dialog's own event loop, and the sweep rejects the dialog, which ends that loop. It
    // therefore has to be running before open() is called.
    QTimer timer;
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, &timer, sweep);
    timer.start();
    open();
    // Some windows appear only after the command has returned. The timer goes on sweeping during
    // this wait, one last sweep catches latecomers, and the short wait after it lets the closing
    // finish.
    processEventsFor(800);
    sweep();
    timer.stop();
    processEventsFor(100);
    std::printf("walk: %s opened %d window(s)\n", qPrintable(what), int(seen.size()));
    return int(seen.size());
}

// Waits up to 90 seconds for a visible document window of the wanted kind and answers null if none
// comes. With `library` false, whichever document window is not the library's is accepted, not a
// particular one.
QMRBaseWindowController *waitForWindow(bool library)
{
    QMRBaseWindowController *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                QMRBaseWindowController *controller = controllerOf(widget);
                if (!controller || !widget->isVisible())
                    continue;
                const bool isLibrary = dynamic_cast<QMRLibraryWindowController *>(controller) != nullptr;
                if (isLibrary == library) {
                    found = controller;
                    return true;
                }
            }
            return false;
        },
        90000);
    return found;
}

// Two more documents in the library: one with a picture of its own, one with math.
void addLibraryDocuments()
{
    QMRLibraryHelper &library = QMRLibraryHelper::shared();
    const auto manager = library.mainLibraryDBManager();
    // A failed ASSERT leaves this function only; the calling test carries on unless it checks for
    // itself. It also forces the function to return void.
    ASSERT_TRUE(manager);
    const QDir docs(library.mainLibraryDocsURL().toLocalFile());
    const struct
    {
        // The identifier ties three things together: the file's name, the database row and the
        // media folder. The picture link in the first text repeats it, so changing the number
        // means changing the link and the folder below.
        qint64 uuid;
        const char *text;
    } documents[] = {
        {20260101000001, "# Walk picture note\n\nA lighthouse on the coast.\n\n![lighthouse](media/20260101000001/pic.png)\n"},
        {20260101000002, "# Walk math note\n\nEuler wrote $e^{i\\pi} + 1 = 0$.\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n"},
    };
    for (const auto &document : documents) {
        const QString path = velto::library::documentPath(docs, document.uuid);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.text);
        file.close();
        ASSERT_TRUE(manager->insertItemDBArticle(velto::library::newDocumentRow(document.uuid)));
    }
    const QString media = docs.filePath(QStringLiteral("media/20260101000001"));
    QDir().mkpath(media);
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    ASSERT_TRUE(picture.save(QDir(media).filePath(QStringLiteral("pic.png"))));
    // The files and rows were written directly, without the library's own commands, so the open
    // windows have to be told before their lists show the new documents.
    velto::platform::NotificationCenter::defaultCenter().post(kQMRLibraryDocumentCategoriesDidChangeNotification);
}

void walkToolbar(const QString &kind, QMRBaseWindowController *controller)
{
    // Every item the catalogue allows, shown at once.
    const QStringList all = controller->toolbarAllowedItemIdentifiers();
    // The user's selection is kept and put back at the end, because later steps and tests work
    // with the same window. The waits let the toolbar rebuild before its controls are asked for.
    const QStringList shown = controller->toolbarItemIdentifiers();
    controller->setToolbarItemIdentifiers(all);
    processEventsFor(200);
    for (const QString &identifier : all) {
        QWidget *control = controller->toolbarControlForIdentifier(identifier);
        if (!control)
            continue;
        ++g_counts.items;
        const QString where = kind + QStringLiteral(" toolbar ") + identifier;
        checkText(where, control->toolTip());
        if (auto *button = qobject_cast<QToolButton *>(control)) {
            // A button showing text alone needs no picture. One without text, or one that was
            // given an icon, must have an icon that draws something.
            if (button->text().isEmpty() || !button->icon().isNull())
                checkIcon(where, button->icon());
            walkMenu(where, button->menu(), controller);
        }
    }
    controller->setToolbarItemIdentifiers(shown);
    processEventsFor(200);
}

void walkEditorMenu(const QString &kind, QWidget *window, QMRBaseWindowController *controller)
{
    const QList<QMREditorTextView *> editors = window->findChildren<QMREditorTextView *>();
    if (editors.isEmpty()) {
        fail(kind + QStringLiteral(": no editor"));
        return;
    }
    QMREditorTextView *editor = editors.first();
    // The menu is built fresh for the position at the start of the text and handed over to the
    // caller, so it is freed when this function ends.
    std::unique_ptr<QMenu> menu(editor->contextMenuForIndex(0));
    if (!menu) {
        fail(kind + QStringLiteral(": no editor context menu"));
        return;
    }
    walkMenu(kind + QStringLiteral(" editor context menu"), menu.get(), controller);
}

void walkMainMenu(const QString &kind, QWidget *window, QMRBaseWindowController *controller)
{
    auto *main = qobject_cast<QMainWindow *>(window);
    QMenuBar *bar = main ? main->menuBar() : nullptr;
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction *top : bar->actions()) {
        titles << top->text();
        checkText(kind + QStringLiteral(" menu bar"), top->text());
        walkMenu(kind + QStringLiteral(" ") + top->text(), top->menu(), controller);
    }
    std::printf("walk: %s menu bar: %s\n", qPrintable(kind), qPrintable(titles.join(QStringLiteral(", "))));
}

QStringList submenuTitles(QWidget *window, const QString &top)
{
    QStringList titles;
    auto *main = qobject_cast<QMainWindow *>(window);
    // The window passed in must be a main window. Mnemonic ampersands are stripped from the menu
    // bar title before comparing, but the submenu titles are returned as they stand.
    for (QAction *item : main->menuBar()->actions()) {
        if (item->text().remove(QLatin1Char('&')) != top || !item->menu())
            continue;
        for (QAction *child : item->menu()->actions()) {
            if (child->menu())
                titles << child->text();
        }
    }
    return titles;
}

} // namespace

TEST(AppWalk, LibraryWindow)
{
    QMRBaseWindowController *controller = waitForWindow(true);
    ASSERT_NE(controller, nullptr) << "no library window";
    auto *library = dynamic_cast<QMRLibraryWindowController *>(controller);
    ASSERT_NE(library, nullptr);
    // The documents come before the walk so that the list has rows and its context menu has
    // something to act on. The wait afterwards gives the windows time to take them in.
    addLibraryDocuments();
    processEventsFor(1500);
    QWidget *window = controller->window();
    window->activateWindow();
    processEventsFor(300);

    // The submenus built at start-up stay in their menus.
    const QStringList file = submenuTitles(window, QStringLiteral("File"));
    EXPECT_TRUE(file.contains(QStringLiteral("Publish"))) << file.join(QLatin1Char(',')).toStdString();
    const QStringList view = submenuTitles(window, QStringLiteral("View"));
    for (const char *title : {"Editor Dark Themes", "Editor Light Themes", "Preview CSS", "List Style"})
        EXPECT_TRUE(view.contains(QString::fromLatin1(title))) << title << " missing from View: " << view.join(QLatin1Char(',')).toStdString();

    walkMainMenu(QStringLiteral("library"), window, controller);
    walkToolbar(QStringLiteral("library"), controller);

    // The Share pop-up: the copy and export commands, image upload and the publishing settings.
    QToolButton *share = controller->toolbarShareMenuBtn();
    // The button exists only while its item is in the toolbar. If the current selection lacks it,
    // the item is added and the button asked for again.
    if (!share) {
        QStringList ids = controller->toolbarItemIdentifiers();
        ids << QStringLiteral("Share");
        controller->setToolbarItemIdentifiers(ids);
        share = controller->toolbarShareMenuBtn();
    }
    ASSERT_NE(share, nullptr);
    QStringList shareTitles;
    for (QAction *item : share->menu()->actions()) {
        if (!item->isSeparator() && item->isVisible())
            shareTitles << item->text();
    }
    for (const char *title : {"Copy HTML", "Export as PDF...", "Export as Markdown...", "Upload Local Images to...",
                              "Setting Publish to Wordpress, Evernote..."})
        EXPECT_TRUE(shareTitles.contains(QString::fromLatin1(title))) << title << " missing: " << shareTitles.join(QLatin1Char('|')).toStdString();
    walkMenu(QStringLiteral("library Share pop-up"), share->menu(), controller);

    walkEditorMenu(QStringLiteral("library"), window, controller);
    // The document list's and the category tree's context menus.
    if (QMRListViewController *list = library->libraryListVC()) {
        // The list keeps one context menu and refills it for a given row, so the update has to
        // come before the walk. Row 0 stands for the others.
        list->menuNeedsUpdate(0);
        walkMenu(QStringLiteral("document list context menu"), list->contextMenu(), controller);
        walkMenu(QStringLiteral("document list sort menu"), list->sortMenu(), controller);
    }
    if (QMRTreeViewController *tree = library->libraryTreeVC()) {
        QAbstractItemModel *model = tree->outline()->model();
        // Two levels are visited: the groups at the top and the rows directly under them. The same
        // menu object is refilled for each, hence the update before every walk.
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex group = model->index(row, 0);
            tree->menuNeedsUpdate(group);
            walkMenu(QStringLiteral("category tree context menu"), tree->contextMenu(), controller);
            for (int child = 0; child < model->rowCount(group); ++child) {
                tree->menuNeedsUpdate(model->index(child, 0, group));
                walkMenu(QStringLiteral("category tree context menu"), tree->contextMenu(), controller);
            }
        }
        walkMenu(QStringLiteral("category tree + menu"), tree->addMenu(), controller);
        for (QToolButton *button : tree->findChildren<QToolButton *>()) {
            // isVisibleTo asks whether the button would show if the tree did, so deliberately
            // hidden buttons are skipped even when the sidebar itself is not on screen.
            if (button->isVisibleTo(tree) && button->text().isEmpty())
                checkIcon(QStringLiteral("sidebar button ") + button->objectName(), button->icon());
        }
    }
    scanWidgetTexts(window);

    // The windows and sheets the commands open.
    for (const int tag : {11042, 11041, 11017, 12006, 12008, 12004})
        openScanAndClose(QStringLiteral("library command %1").arg(tag), [controller, tag] { controller->doHandleToolbarCMDWithSender(nullptr, tag); });
    // Import and preferences may run a modal dialog, so they go through the same helper; called
    // directly, such a dialog would stop the test.
    openScanAndClose(QStringLiteral("import"), [library] { library->importToLibrary(nullptr); });
    openScanAndClose(QStringLiteral("preferences"), [] {
        if (g_helper && g_helper->hooks().openLibraryAndBackupPreferences)
            g_helper->hooks().openLibraryAndBackupPreferences();
    });
}

TEST(AppWalk, QuickSearchFindsALibraryDocument)
{
    QMRBaseWindowController *controller = waitForWindow(true);
    ASSERT_NE(controller, nullptr);
    controller->window()->activateWindow();
    WindowAppServices *app = WindowServices::shared().appServices();
    ASSERT_NE(app, nullptr);
    app->openQuickSearchUI(nullptr);
    processEventsFor(500);
    QWidget *panel = nullptr;
    QLineEdit *field = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || controllerOf(widget))
            continue;
        // "earch" matches the object name with either spelling of the first letter. If no window
        // is named like that, the second pass takes a visible window that is not a document window
        // and has a text field.
        if (auto *line = widget->findChild<QLineEdit *>(); line && widget->objectName().contains(QStringLiteral("earch"), Qt::CaseInsensitive)) {
            panel = widget;
            field = line;
        }
    }
    if (!field) {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && !controllerOf(widget) && widget->findChild<QLineEdit *>()) {
                panel = widget;
                field = widget->findChild<QLineEdit *>();
            }
        }
    }
    ASSERT_NE(field, nullptr) << "no quick-search panel";
    scanWidgetTexts(panel);
    // The word occurs in the picture note that the LibraryWindow test adds; this test adds no
    // documents itself, so it depends on that one having run before.
    field->setText(QStringLiteral("lighthouse"));
    // setText does not send textEdited, which Qt keeps for typing by the user. It is sent by hand
    // so that a search listening for typing starts.
    Q_EMIT field->textEdited(field->text());
    bool found = false;
    (void)QTest::qWaitFor(
        [&] {
            // Either sign will do: a result count in a label or the note's title in a list. The
            // search answers after a delay, so both are looked for again until 15 seconds are
            // over.
            for (QLabel *label : panel->findChildren<QLabel *>()) {
                if (label->text().contains(QStringLiteral("Found: 1")) || label->text().contains(QStringLiteral("Found: 2")))
                    found = true;
            }
            for (QAbstractItemView *view : panel->findChildren<QAbstractItemView *>()) {
                QAbstractItemModel *model = view->model();
                for (int row = 0; model && row < model->rowCount(); ++row) {
                    if (model->index(row, 0).data(Qt::DisplayRole).toString().contains(QStringLiteral("Walk picture note")))
                        found = true;
                }
            }
            return found;
        },
        15000);
    EXPECT_TRUE(found) << "the quick search did not find the library document";
    std::printf("walk: quick search found the library document: %s\n", found ? "yes" : "no");
    // Read again because the results have brought in texts that were not there during the first
    // scan.
    scanWidgetTexts(panel);
    panel->close();
}

TEST(AppWalk, ExternalFolderWindow)
{
    ASSERT_NE(g_helper, nullptr);
    // The folder as the user adds it, then a document of it opened.
    AppControllerHooks &hooks = g_helper->hooks();
    ASSERT_TRUE(hooks.addExternalSource && hooks.updateExternalTreeDataTopItems);
    // The folder is registered, saved and put into the tree before the file is opened, so that the
    // window which opens finds the folder among its sources.
    hooks.addExternalSource(g_externalFolder);
    if (hooks.saveExternalSources)
        hooks.saveExternalSources();
    hooks.updateExternalTreeDataTopItems();
    const QString document = QDir(g_externalFolder).filePath(QStringLiteral("notes.md"));
    g_helper->applicationOpenFiles({document});
    QMRBaseWindowController *controller = waitForWindow(false);
    ASSERT_NE(controller, nullptr) << "no external folder window";
    processEventsFor(1500);
    QWidget *window = controller->window();
    window->activateWindow();
    processEventsFor(300);
    walkMainMenu(QStringLiteral("external"), window, controller);
    walkToolbar(QStringLiteral("external"), controller);
    if (QToolButton *share = controller->toolbarShareMenuBtn())
        walkMenu(QStringLiteral("external Share pop-up"), share->menu(), controller);
    walkEditorMenu(QStringLiteral("external"), window, controller);
    auto *external = dynamic_cast<QMRExternalWindowController *>(controller);
    ASSERT_NE(external, nullptr);
    if (QMRExternalTreeViewController *tree = external->treeCommands()) {
        ExternalTreePane *pane = external->treePane();
        QMenu menu;
        // A null node asks for the menu of the empty area, where no folder or file was clicked.
        tree->buildMenu(menu, nullptr);
        walkMenu(QStringLiteral("folder tree context menu (empty)"), &menu, controller);
        processEventsFor(300);
        QAbstractItemModel *model = pane->outline()->model();
        // The nodes are taken first: the dialogs opened below let the tree reload, which may
        // replace the view's model.
        std::vector<std::shared_ptr<QMRExternalCategoryItem>> nodes;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex group = model->index(row, 0);
            for (int child = 0; child < model->rowCount(group); ++child) {
                // shared_from_this adds an owner to the node, so it stays alive in the list even
                // if the tree drops it while the dialogs are open.
                if (QMRExternalCategoryItem *node = pane->nodeForViewIndex(model->index(child, 0, group)))
                    nodes.push_back(node->shared_from_this());
            }
        }
        for (const auto &node : nodes) {
            ++g_folderNodes;
            QMenu nodeMenu;
            // Unlike the category tree, this menu is filled into an object of the caller's. It
            // lives until the end of the loop body, so its actions are still valid when they are
            // triggered below.
            tree->buildMenu(nodeMenu, node);
            walkMenu(QStringLiteral("folder tree context menu"), &nodeMenu, controller);
            // The folder's settings popover, the image cleaner and the removal question
            // (answered with Cancel).
            for (QAction *item : nodeMenu.actions()) {
                // The entries are picked by their English titles. After a rewording they would no
                // longer be found and the dialogs behind them would be skipped without a failure,
                // so the strings have to be changed together with the menu.
                const QString title = item->text();
                if (title == QLatin1String("Edit") || title == QLatin1String("Clear Unreferenced Images...")
                    || title == QLatin1String("Remove the External Folder"))
                    openScanAndClose(QStringLiteral("folder tree ") + title, [item] { item->trigger(); });
            }
        }
        for (QToolButton *button : pane->findChildren<QToolButton *>()) {
            if (button->isVisibleTo(pane) && button->text().isEmpty())
                checkIcon(QStringLiteral("folder sidebar button ") + button->objectName(), button->icon());
        }
    }
    scanWidgetTexts(window);
    for (const int tag : {11042, 12006, 11041})
        openScanAndClose(QStringLiteral("external command %1").arg(tag), [controller, tag] { controller->doHandleToolbarCMDWithSender(nullptr, tag); });
}

namespace {

// A row of the folder tree clicked as the user clicks it: scrolled into view, pressed and released
// on its name.
void clickRow(ExternalTreePane *pane, const QModelIndex &index)
{
    ExternalTreeOutlineView *view = pane->outline();
    // visualRect is given in viewport coordinates, and a row scrolled out of sight lies outside
    // the viewport where a click would miss it. Scrolling comes first, and the click goes to the
    // viewport, not to the view around it.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// The picture the preview panel shows, null when it shows none (a text, an icon, or an empty page
// while a PDF is read).
QPixmap panelPicture(const FilePreviewPanel *panel)
{
    // Page 0 of the panel's stack is the picture label. When another page is in front, the answer
    // is null even if the label still holds an older picture.
    const auto *stack = panel->findChild<QStackedWidget *>();
    const auto *label = stack ? qobject_cast<const QLabel *>(stack->currentWidget()) : nullptr;
    return label && stack->currentIndex() == 0 ? label->pixmap() : QPixmap();
}

// Whether the drawn panel shows `colour` somewhere (the picked file's picture, not a stale one).
bool panelDraws(FilePreviewPanel *panel, QRgb colour)
{
    // The conversion to RGB32 makes it valid to read each scan line as an array of QRgb, whatever
    // format the grab came in.
    const QImage shot = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Scaling and PDF rendering can shift a colour slightly, so a channel may be off by up to 3: a
    // red of 200 is matched by 197 to 203.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    for (int y = 0; y < shot.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            if (near(qRed(line[x]), qRed(colour)) && near(qGreen(line[x]), qGreen(colour))
                && near(qBlue(line[x]), qBlue(colour)))
                return true;
        }
    }
    return false;
}

} // namespace

// A folder opened as the user opens one (given to the running application), its files picked in
// the folder view with the mouse: the Markdown file opens in the editor, the picture and the PDF
// show in the preview panel, and of two quick picks the second stays when the first one's PDF
// page arrives after it.
TEST(AppWalk, FolderViewShowsThePickedFile)
{
    ASSERT_NE(g_helper, nullptr);
    const QDir folder(QDir(g_home).filePath(QStringLiteral("Preview walk")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString readme = folder.filePath(QStringLiteral("readme.md"));
    {
        QFile file(readme);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# Preview walk\n\nA folder with a picture and a manual.\n");
    }
    const QString photo = folder.filePath(QStringLiteral("photo.png"));
    // The two test colours, 20/160/90 here and 200/30/60 for the PDF, lie far apart in every
    // channel, so neither can pass for the other within the tolerance of panelDraws.
    const QRgb photoColour = qRgb(20, 160, 90);
    QImage picture(90, 60, QImage::Format_RGB32);
    picture.fill(photoColour);
    ASSERT_TRUE(picture.save(photo));
    const QString manual = folder.filePath(QStringLiteral("manual.pdf"));
    const QRgb manualColour = qRgb(200, 30, 60);
    {
        // The painter is declared after the writer and so destroyed before it, which completes the
        // PDF. The block makes that happen before the folder is opened.
        QPdfWriter writer(manual);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int page = 0; page < 30; ++page) {
            // The writer starts on its first page, so a new page is begun from the second round
            // on; otherwise the document would open with a blank page and the panel would not show
            // the red block.
            if (page > 0)
                writer.newPage();
            painter.drawText(QPointF(400, 1200), QStringLiteral("Manual page %1").arg(page + 1));
            painter.fillRect(QRectF(400, 2000, 4000, 3000), QColor(manualColour));
        }
    }

    g_helper->applicationOpenFiles({folder.path()});
    QMRBaseWindowController *controller = waitForWindow(false);
    ASSERT_NE(controller, nullptr) << "no folder window";
    auto *external = dynamic_cast<QMRExternalWindowController *>(controller);
    ASSERT_NE(external, nullptr);
    // The window shows its own document first (a moment after it opens): a pick comes after that.
    processEventsFor(1000);
    controller->window()->activateWindow();
    ExternalTreePane *pane = external->treePane();
    QMRExternalTreeViewController *tree = external->treeCommands();
    ASSERT_TRUE(pane && tree);

    // The folder's row, clicked open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->viewIndexForPath(folder.path()).isValid(); }, 20000))
        << "the opened folder is not in the folder view";
    const QModelIndex folderRow = pane->viewIndexForPath(folder.path());
    // The click is there to open the folder, so a row that is already expanded is left alone.
    if (!pane->outline()->isExpanded(folderRow))
        clickRow(pane, folderRow);
    // A path can be in the model before its row is laid out, and a click needs a place to go. The
    // helper therefore waits for a non-empty rectangle as well; on a time-out the index may be
    // invalid, which the check below reports.
    const auto row = [pane](const QString &path) {
        QModelIndex index;
        (void)QTest::qWaitFor(
            [&] {
                index = pane->viewIndexForPath(path);
                return index.isValid() && !pane->outline()->visualRect(index).isEmpty();
            },
            20000);
        return index;
    };
    const QModelIndex readmeRow = row(readme);
    const QModelIndex photoRow = row(photo);
    const QModelIndex manualRow = row(manual);
    ASSERT_TRUE(readmeRow.isValid() && photoRow.isValid() && manualRow.isValid()) << "the folder's files are not listed";
    // Each name is drawn whole in the sidebar's column fitted to them.
    if (!pane->isContentFixedWidth()) {
        const QAbstractItemView *outline = pane->outline();
        // The column is fitted to its names some time after the rows appear, so the width is
        // waited for, not read once. The check applies only when the width is not fixed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->columnWidth() >= outline->sizeHintForColumn(0); }, 5000))
            << "column " << pane->columnWidth() << ", names need " << outline->sizeHintForColumn(0);
    }

    clickRow(pane, readmeRow);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto document = controller->theDoc();
            return document && document->fileURL() == QUrl::fromLocalFile(readme);
        },
        20000))
        << "the Markdown file did not open in the editor";

    clickRow(pane, photoRow);
    // Asked for after the click, because the panel may not exist until a file has been previewed.
    // The same panel is then used for the later picks.
    FilePreviewPanel *panel = tree->previewPanel();
    ASSERT_NE(panel, nullptr) << "picking the picture opened no preview";
    // Counting starts after the first picture is on show, so the single signal expected further
    // down is the one for the PDF's page.
    QSignalSpy shown(panel, &FilePreviewPanel::previewShown);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentPath(), photo);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("photo.png"));
    EXPECT_EQ(panel->currentKind(), FilePreviewPanel::Kind::Image);
    // The label holds the picture at its own 90 by 60 pixels, and those numbers tell it from a PDF
    // page later on.
    EXPECT_EQ(panelPicture(panel).size(), picture.size());
    EXPECT_TRUE(panelDraws(panel, photoColour));
    // The Markdown document stays in the editor.
    EXPECT_EQ(controller->theDoc() ? controller->theDoc()->fileURL() : QUrl(), QUrl::fromLocalFile(readme));

    clickRow(pane, manualRow);
    // Path, kind and title change with the click itself, while the page is drawn in the background
    // and announced by previewShown. That is why these three are checked at once and the picture
    // only after the wait.
    EXPECT_EQ(panel->currentPath(), manual);
    EXPECT_EQ(panel->currentKind(), FilePreviewPanel::Kind::Pdf);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("manual.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 20000)) << "the PDF's page never showed";
    const QPixmap page = panelPicture(panel);
    ASSERT_FALSE(page.isNull());
    // An A4 page is taller than wide and the photo is wider than tall, so the proportions alone
    // tell which of them is shown.
    EXPECT_LT(page.width(), page.height()); // the upright page, not a stale picture
    EXPECT_TRUE(panelDraws(panel, manualColour));
    EXPECT_FALSE(panelDraws(panel, photoColour));

    // The PDF picked, and the picture picked before its page shows (drawn, on its way to the
    // panel): the page is dropped.
    clickRow(pane, manualRow);
    EXPECT_TRUE(panel->isPreviewPending());
    // This blocks without running the event loop: the page is finished by the worker, but its
    // delivery stays queued. The next click therefore overtakes a result that is already complete.
    QThreadPool::globalInstance()->waitForDone();
    clickRow(pane, photoRow);
    QThreadPool::globalInstance()->waitForDone();
    // Now the queued page is delivered. It belongs to an earlier pick and has to be discarded.
    processEventsFor(300);
    // Still the one signal from the first PDF pick: the dropped page is not announced.
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(panel->currentPath(), photo);
    EXPECT_EQ(panel->currentKind(), FilePreviewPanel::Kind::Image);
    EXPECT_FALSE(panel->isPreviewPending());
    EXPECT_EQ(panelPicture(panel).size(), picture.size());
    EXPECT_TRUE(panelDraws(panel, photoColour));
    EXPECT_FALSE(panelDraws(panel, manualColour));

    // In the dark appearance the panel takes its window's dark colours, and back.
    const auto colours = [&] {
        // Panel first, window second. The window's lightness shows when the switch has taken
        // effect, and the panel must then have the very same colour.
        return std::make_pair(panel->palette().color(QPalette::Window), controller->window()->palette().color(QPalette::Window));
    };
    g_helper->prfs().setIsDarkThemes(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return colours().second.lightness() < 128; }, 5000)) << "the window did not turn dark";
    EXPECT_EQ(colours().first, colours().second);
    // The preference belongs to the whole process, so it is set back for the tests that follow,
    // and the way back to light colours is checked on the same occasion.
    g_helper->prfs().setIsDarkThemes(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return colours().second.lightness() >= 128; }, 5000));
    EXPECT_EQ(colours().first, colours().second);
    scanWidgetTexts(panel);
    panel->close();
}

// "Export as PDF..." on the library window's document: the sheet loads the document's page,
// prints it and shows the PDF (the walk above only opens and closes the sheet).
TEST(AppWalk, ExportAsPdfShowsThePdfOfTheDocument)
{
    QMRBaseWindowController *controller = waitForWindow(true);
    ASSERT_NE(controller, nullptr);
    // The walk's documents (when this test runs alone), one of them shown in the window.
    if (QMRLibraryHelper::shared().mainLibraryDBManager()->getAllItemsDBArticleCount() == 0) {
        addLibraryDocuments();
        processEventsFor(1500);
    }
    controller->window()->activateWindow();
    processEventsFor(300);
    // Noted before the command so that the clean-up can tell a sheet of its own from a window that
    // was already there.
    const QSet<QWidget *> before = visibleTopLevels();
    // The sheet has to stay open while the page is loaded and printed, so the command is called
    // directly and not through openScanAndClose, which would reject it at the first sweep. This
    // relies on the call returning while the sheet is up.
    controller->doHandleToolbarCMDWithSender(nullptr, 11042);
    QPdfView *view = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                for (QPdfView *candidate : top->findChildren<QPdfView *>()) {
                    // A view can be visible with a document that is still empty, so the page count
                    // is what shows that the PDF has arrived. Loading and printing may take long,
                    // hence the 90 seconds.
                    if (candidate->isVisible() && candidate->document()
                        && candidate->document()->pageCount() > 0)
                        view = candidate;
                }
            }
            return view != nullptr;
        },
        90000);
    ASSERT_NE(view, nullptr) << "the export sheet showed no PDF";
    std::printf("walk: the PDF export showed %d page(s)\n", view->document()->pageCount());
    QWidget *sheet = view->window();
    scanWidgetTexts(sheet);
    // If the view sits in a window that was open before, that window is left alone, so the library
    // window cannot be closed by mistake.
    if (!before.contains(sheet)) {
        if (auto *dialog = qobject_cast<QDialog *>(sheet))
            dialog->reject();
        else
            sheet->close();
    }
    processEventsFor(200);
    EXPECT_FALSE(view->isVisible()) << "the export sheet stayed open";
}

// Must stay the last test: GoogleTest runs a suite in the order of definition, and the totals and
// findings are complete only at the end.
TEST(AppWalk, Summary)
{
    std::printf("walk: folder tree nodes walked: %d\n", g_folderNodes);
    std::printf("walk: checked %d items, %d windows, %d texts, %d icons; %d enabled commands handled\n",
                g_counts.items, g_counts.windows, g_counts.texts, g_counts.icons, g_counts.handled);
    for (const QString &failure : g_failures)
        ADD_FAILURE() << failure.toStdString();
    // Lower limits, not exact numbers, so that new menu items do not break the test. At least 301
    // items, 6 window scans and one folder node are needed.
    EXPECT_GT(g_counts.items, 300);
    EXPECT_GT(g_counts.windows, 5);
    EXPECT_GT(g_folderNodes, 0);
}

int main(int argc, char **argv)
{
    // A profile of its own: settings, library and state go to a folder that is removed at the end.
    QTemporaryDir home;
    g_home = home.path();
    const QByteArray root = home.path().toUtf8();
    // These variables must be set before the application object and the settings first look at
    // them. The last argument 1 replaces the values of the calling shell, so the walk cannot touch
    // the user's real profile.
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    // The runtime folder has to be accessible to its owner alone; Qt checks the permissions of the
    // folder named in XDG_RUNTIME_DIR.
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (root + "/run").constData(), 1);
    setenv("VELTO_FIRST_RUN_FOLDER", (root + "/Velto Library").constData(), 1);
    // The argument 0 keeps a value that is already set, so the walk can be run on a real display
    // by naming another platform in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);
    g_externalFolder = home.filePath(QStringLiteral("Notes"));
    QDir().mkpath(g_externalFolder);
    {
        // The block ends before the application starts, so the note is closed and written out by
        // the time the folder is read.
        QFile notes(QDir(g_externalFolder).filePath(QStringLiteral("notes.md")));
        notes.open(QIODevice::WriteOnly);
        notes.write("# Notes\n\nAn external note with a picture ![dot](dot.png) and $x^2$.\n");
        QImage dot(8, 8, QImage::Format_RGB32);
        dot.fill(Qt::red);
        dot.save(QDir(g_externalFolder).filePath(QStringLiteral("dot.png")));
    }

    ::testing::InitGoogleTest(&argc, argv);
    // As main() does.
    velto::platform::registerApplicationUrlSchemes();
    // Takes effect only if set before the application object is created, as does the registration
    // of the URL schemes above.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt gets the program name alone and does not see the test runner's arguments. QApplication
    // keeps a reference to this variable, so it has to live as long as the application.
    int appArgc = 1;
    QApplication app(appArgc, argv);
    // Qt derives the places for settings and data from these names, so they belong before the
    // delegate's start-up reads the profile.
    QApplication::setApplicationName(QStringLiteral("Velto"));
    QApplication::setOrganizationName(QStringLiteral("Velto"));
    QApplication::setDesktopFileName(QStringLiteral("velto"));
    // Counts as failed until the tests have given a result, so an event loop that ends early is
    // not taken for success.
    int result = 1;
    {
        // The block destroys the delegate while the application object still exists; the temporary
        // profile, declared first in main(), is removed after both.
        AppVLDelegate delegate(app);
        // A result of 0 or more means that the start-up is already finished with that exit code; a
        // negative one means that the application is to run.
        if (const int done = delegate.start(); done >= 0)
            return done;
        g_helper = delegate.helper();
        // The tests run from inside the event loop, as the user's actions would. The zero timer
        // starts them once exec() is running, and exit() then ends that loop with the tests'
        // result.
        QTimer::singleShot(0, &app, [&result, &app] {
            result = RUN_ALL_TESTS();
            app.exit(result);
        });
        QApplication::exec();
        g_helper = nullptr;
    }
    return result;
}
