#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// One entry of a site's main menu (`siteMainMenuData` of the site category).
struct SiteMenuEntry {
    QString name;
    QString url;
    QString className;
    bool target = false; // opens in a new window
    friend bool operator==(const SiteMenuEntry &, const SiteMenuEntry &) = default;
};

// The JSON form of the site menu, read by the builder and written by the menu settings.
class SiteMenuData
{
public:
    // "Home" (index.html) and "Archives" (archives.html): the menu of a site that set none.
    static QList<SiteMenuEntry> builtInEntries();

    // The entries of a stored array; a missing or null text field reads as empty text, a
    // "target" of true (or "_blank") as a new window, anything else ("_self") as false.
    // Nothing when the text is not a JSON array.
    static std::optional<QList<SiteMenuEntry>> entriesWithJsonText(const QString &text);
    // Compact JSON, "target" as a JSON boolean.
    static QString jsonTextWithEntries(const QList<SiteMenuEntry> &entries);

    // The template variable "siteMenu": the built-in entries for an empty column, else the
    // stored entries ("[]" and text that does not parse give none), each with "name", "url",
    // "className" and "target" ("_blank" or "_self").
    static QVariantList siteMenuVariable(const QString &columnText);
};
