#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QMRToolbarItemData;

// The application's store of shared facts: built-in tables and catalogues that every subsystem
// reads. The tables are class operations; each group of operations lives in a source file of its own
// (QMRDataShortcuts.cpp, QMRDataToolbar.cpp, ...), so further groups are added beside them.
class QMRData
{
public:
    // --- Command shortcut table (QMRDataShortcuts.cpp) ---

    // The shortcut schemes, one column of the table each.
    static constexpr const char *kShortcutSchemeVelto3 = "velto3";
    static constexpr const char *kShortcutSchemeVelto = "velto";
    static constexpr const char *kShortcutSchemeBear = "bear";

    // Every row of the table, in table order, as maps with the keys "tag" (unsigned number, the
    // command's menu tag), "key" (the command's name), "velto3", "velto" and "bear" (shortcut
    // strings; "" where that scheme has no shortcut). Built anew on each call.
    static QVariantList applicationShortcutData();

    // Menu tag → shortcut string of one scheme, for every row whose string in that scheme is not
    // empty. `config` names the scheme (a column key above); an empty or unknown name means the
    // "velto3" scheme, which is the one the application shows.
    static QMap<int, QString> applicationShortcutDicDataWithConfig(const QString &config = {});

    // --- Toolbar item catalogue (QMRDataToolbar.cpp) ---

    using ToolbarItem = std::shared_ptr<QMRToolbarItemData>;

    // Every descriptor of the catalogue under its identifier. Built on the first call and kept for
    // the life of the process, so every window shares the same descriptor objects (and therefore
    // their editing state). Main thread only.
    static const QMap<QString, ToolbarItem> &allToolbarData();

    // The descriptors of `identifiers`, in the given order; unknown identifiers are skipped and a
    // repeated identifier yields its descriptor again.
    static QList<ToolbarItem> toolbarDataWithIIDArr(const QStringList &identifiers);

    // The descriptor of `identifier`, or null when the catalogue has none.
    static ToolbarItem toolbarDataWithIID(const QString &identifier);
};
