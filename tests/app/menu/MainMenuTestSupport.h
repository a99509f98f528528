#pragma once

#include "app/menu/QMRMainMenu.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "window/QMRBaseWindowController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace velto::test {

// A document window controller without panes that records the commands it receives.
class RecordingWindowController : public QMRBaseWindowController
{
public:
    explicit RecordingWindowController(MyPreferences &prfs) : QMRBaseWindowController(prfs) {}
    void newDocument(QObject *) override { calls << QStringLiteral("newDocument"); }
    void saveDocument(QObject *) override { calls << QStringLiteral("saveDocument"); }
    QStringList calls;
};

// Settings over a temporary store, the theme folders in a temporary folder and the main menu.
struct MenuFixture
{
    MenuFixture();
    ~MenuFixture();
    // Makes the menu (again) over the folders as they are now.
    QMRMainMenu &make(QMRMainMenu::Hooks hooks = {});
    void writeFile(const QString &folder, const QString &name);
    QString path(const QString &name) const { return dir.filePath(name); }
    // The texts of a menu's items, separators as "-".
    static QStringList titles(QMenu *menu);

    QTemporaryDir dir;
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    std::unique_ptr<velto::platform::UserDefaults> store = velto::platform::UserDefaults::createTemporary();
    std::unique_ptr<MyPreferences> prfs;
    QMRMainMenu::Folders folders;
    std::unique_ptr<QMRMainMenu> menu;
};

} // namespace velto::test
