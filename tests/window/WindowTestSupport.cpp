/*
 * Supplies the window, the app services and the fixture that the window tests share. The fixture
 * resets the process-wide services and registers its own, then builds windows with or without a
 * list column and a sidebar tree. Each window holds its own fake panes and hands them to the base
 * controller as it loads. Its states are the base values plus a type and the open tabs.
 */
#include "window/WindowTestSupport.h"

#include <QAction>

namespace velto::test {

QList<QAction *> FakeAppServices::fetchPublishMenuItemArr(QObject *parent)
{
    QList<QAction *> items;
    auto add = [&](const QString &title, int tag) {
        auto *a = new QAction(title, parent);
        // The name repeats the title, so an item can be found by it. A tag of 0 means none, and
        // the property is then left unset.
        a->setObjectName(title);
        if (tag)
            a->setProperty("tag", tag);
        items << a;
    };
    add(QStringLiteral("Copy HTML"), 11034);
    add(QStringLiteral("Export PDF"), 11042);
    add(QStringLiteral("Upload Local Images"), 12008);
    // The settings entry appears only while no service is set up; otherwise the services take its
    // place.
    if (services.isEmpty())
        add(QStringLiteral("Publishing Settings..."), 0);
    for (const QString &s : services)
        add(s, 0);
    return items;
}

TestWindowController::TestWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                           bool library, bool withTree)
    : QMRBaseWindowController(prfs, center)
    , m_library(library)
    , m_withTree(withTree)
{
}

void TestWindowController::windowDidLoad()
{
    QMRBaseWindowController::windowDidLoad();
    if (m_withTree)
        setTreeViewVC(&tree);
    if (m_library)
        setListViewVC(&list);
    setEditorWrapViewVC(&area);
    // Comes last, so the panes are already in place when the interface is built.
    setupBaseUI();
}

QVariantMap TestWindowController::theWindowStates()
{
    QVariantMap states = baseWindowStateValues();
    states.insert(QStringLiteral("type"), m_library ? QStringLiteral("lib") : QStringLiteral("ext"));
    QVariantList tabs;
    for (auto &tab : area.tabs)
        tabs.append(QVariantMap{{QStringLiteral("editorAreaState"), tab->viewState}});
    states.insert(QStringLiteral("openedTabs"), tabs);
    return states;
}

void TestWindowController::setupWindowStates(const QVariantMap &states, bool)
{
    // Only the base values are applied; the type and the tabs are saved but not read back here.
    applyBaseWindowStates(states);
}

QStringList TestWindowController::toolbarDefaultItemIdentifiers() const
{
    if (m_library)
        return QMRBaseWindowController::toolbarDefaultItemIdentifiers();
    return {QStringLiteral("ToolbarNavigator"), QStringLiteral("PrevNext"), kFlexibleSpaceIdentifier,
            QStringLiteral("PreviewMenu"), QStringLiteral("Syntax"), QStringLiteral("Share")};
}

WindowFixture::WindowFixture()
{
    prfs = std::make_unique<MyPreferences>(*store, QStringLiteral("1.0"), center);
    WindowServices::shared().reset();
    WindowServices::shared().setAppServices(app);
}

WindowFixture::~WindowFixture()
{
    WindowServices::shared().reset();
}

std::unique_ptr<TestWindowController> WindowFixture::makeWindow(bool library, bool withTree)
{
    auto window = std::make_unique<TestWindowController>(*prfs, center, library, withTree);
    // Called once the object is complete, so the override above runs and callers get a window with
    // its panes attached.
    window->windowDidLoad();
    return window;
}

} // namespace velto::test
