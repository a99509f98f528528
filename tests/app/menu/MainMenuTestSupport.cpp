/*
 * Builds the settings over a temporary store, creates the theme folders in a temporary directory
 * and makes the main menu over both. Tests call make() once their folders and settings are ready.
 * The default notification center is the one part shared between fixtures.
 */
#include "MainMenuTestSupport.h"

namespace velto::test {

MenuFixture::MenuFixture()
{
    prfs = std::make_unique<MyPreferences>(*store, QStringLiteral("4.0.0"), center);
    for (const char *name : {"builtin-themes", "user-themes", "builtin-css", "user-css"})
        QDir(dir.path()).mkpath(QString::fromLatin1(name));
    folders.builtInEditorThemes = path(QStringLiteral("builtin-themes"));
    folders.userEditorThemes = path(QStringLiteral("user-themes"));
    folders.builtInPreviewCSS = path(QStringLiteral("builtin-css"));
    folders.userPreviewCSS = path(QStringLiteral("user-css"));
}

MenuFixture::~MenuFixture()
{
    // The menu holds on to settings and center, so it goes while they still exist, whatever the
    // order of the members.
    menu.reset();
}

QMRMainMenu &MenuFixture::make(QMRMainMenu::Hooks hooks)
{
    // The old menu goes first, so two menus never listen on the shared center together.
    menu.reset();
    menu = std::make_unique<QMRMainMenu>(*prfs, center, folders, std::move(hooks));
    return *menu;
}

void MenuFixture::writeFile(const QString &folder, const QString &name)
{
    QFile file(QDir(folder).filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

QStringList MenuFixture::titles(QMenu *menu)
{
    QStringList out;
    if (!menu)
        return out;
    for (QAction *item : menu->actions())
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

} // namespace velto::test
