#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace velto::test {

// Gives a test its own application-support folder (so the user's theme folders are fresh) and
// a resource root: the project's resources (the shipped themes) unless another root is named.
class ThemeFolders
{
public:
    explicit ThemeFolders(const QString &resourceRoot = projectResources());
    ~ThemeFolders();
    ThemeFolders(const ThemeFolders &) = delete;
    ThemeFolders &operator=(const ThemeFolders &) = delete;

    static QString projectResources();
    // The shipped theme file of a built-in theme.
    static QString builtInThemePath(const QString &name);

    QString userThemePath(const QString &kind, const QString &name) const;
    // Writes a theme file into the user's "light" or "dark" folder; answers its path.
    QString writeUserTheme(const QString &kind, const QString &name, const QByteArray &bytes) const;
    QString supportPath() const { return m_support.path(); }

private:
    QTemporaryDir m_support;
};

// A style loaded by name, for comparing.
QMRMarkdownHighlightStyle styleNamed(const QString &name);

std::optional<QString> sha1Of(const QString &path);

} // namespace velto::test
