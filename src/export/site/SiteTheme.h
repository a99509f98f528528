#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One site theme folder: its templates with their include directives expanded, its switches
// ("extensions/config.json") and the assembled template of every page kind.
//
// Themes are downloaded files, so every file is read by a name relative to the theme folder and
// only when it lies inside the canonical theme folder: a name with a ".." step, an absolute
// name, or a link that leads out reads as a missing file. A file above kMaxFileBytes reads as
// empty and is reported; so is an expansion that would grow past kMaxExpandedLength.
class SiteTheme
{
public:
    static constexpr const char *kDefaultThemeName = "site-medium-like";
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    static constexpr qsizetype kMaxExpandedLength = 64 * 1024 * 1024;

    // The theme's switches, with their defaults.
    struct Config {
        bool isCreateCategoriesPages = true;
        bool isCreateTagsPages = false;
        bool isCreateTreeVars = true;
        bool isCreateArchivesVarsToIndex = false;
        friend bool operator==(const Config &, const Config &) = default;
    };

    // The texts of the theme's fixed template files, includes expanded.
    struct Templates {
        QString header, footer, sidebar, post, page, category, tags, archives, atom, sitemap;
    };

    // Whether a theme name can name a folder: one path component, not "." or "..".
    static bool isUsableThemeName(const QString &name);
    // The folder of a theme: the user's folder of that name when anything exists there, else
    // the bundled one when anything exists there, else nothing. A name that is not usable
    // finds nothing.
    static std::optional<QString> themeFolderWithName(const QString &name, const QString &userThemesFolder,
                                                      const QString &bundledThemesFolder);
    // The folder a site uses: its theme's, or the bundled default theme's.
    static QString siteThemeFolder(const QString &siteSkinName, const QString &userThemesFolder,
                                   const QString &bundledThemesFolder);

    // `reportError` receives the message of each oversize file (the site builder collects it
    // with the template errors).
    explicit SiteTheme(const QString &folder, std::function<void(const QString &message)> reportError = {});

    QString skinURL() const { return m_folder; }

    // A theme file's text with its include directives expanded; empty text when the file is
    // missing, unreadable or outside the theme.
    QString readSkinContentByFileName(const QString &fileName) const;
    // The same for a path, which must lie inside the theme folder.
    QString getStringWithPath(const QString &path) const;

    // Reads the ten fixed template files (again at every build, so edits take effect).
    void setupDefaultTemplateString();
    const Templates &templates() const { return m_templates; }

    // Reads "extensions/config.json"; a missing or unparsable file leaves every default.
    void setupSiteConfigVars();
    const Config &config() const { return m_config; }

    // The assembled templates, parts joined by one space. A post uses the "post-" override of
    // the first of its categories (their file names, in the post's order) that has a non-empty
    // one; a page its own "page-" override; a list its category's "category-" override.
    QString postTemplateString(const QStringList &categoryFileNames = {}) const;
    QString pageTemplateStringWithArticle(const QString &pageFileName) const;
    QString categoryTemplateStringWithCat(const QString &categoryFileName) const;
    QString tagsTemplateString() const;
    QString archivesTemplateString() const;
    // A category's own feed template (name + "-atom.xml"); empty when the theme has none.
    QString categoryFeedTemplateString(const QString &categoryFileName) const;

    // The raw text of a theme file (no includes expanded); nothing when missing, unreadable or
    // outside the theme, empty text (and an error) when above kMaxFileBytes.
    std::optional<QString> readThemeFile(const QString &relativePath) const;
    // The same for a file given by its path alone.
    static std::optional<QString> readTextFile(const QString &path);

private:
    std::optional<QString> resolveInsideTheme(const QString &relativePath) const;
    QString expandIncludes(const QString &text, const QString &fileName) const;
    QString overrideOr(const QString &prefix, const QString &name, const QString &suffix, const QString &fallback) const;
    void reportError(const QString &message) const;

    QString m_folder;
    QString m_canonicalFolder;
    std::function<void(const QString &)> m_reportError;
    Templates m_templates;
    Config m_config;
};
