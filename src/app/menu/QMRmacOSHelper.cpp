/*
 * Caches the interface colours of the current editor theme and builds menu items and shortcuts.
 * setupInitData() records the theme preferences, subscribes to the theme-saved notification and
 * reads the first theme; later preference changes and saves lead back to updateStyleInfo(), the
 * one place that replaces the cached colours. The chrome colour getters fall back to a built-in
 * light or dark table where the theme gives no valid colour. The theme editing window and the
 * default editing handler are process-wide hooks, independent of any instance. The search menu
 * takes two steps: a tagged template is built first, then filled with the recent searches.
 */
#include "app/menu/QMRmacOSHelper.h"

#include "foundation/data/ShortcutString.h"
#include "foundation/settings/MyPreferences.h"
#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "highlight/theme/QMRMarkdownHighlightStyleItem.h"
#include "markdown/front/QMRMarkNodeData.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QHash>
#include <QMenu>

using velto::platform::localizedString;

namespace {

// Not an owning pointer: the constructor sets it and the destructor clears it, so it never keeps
// an instance alive.
QMRmacOSHelper *s_installed = nullptr;

inline const QString kEditingThemeDidSaveNotification = QStringLiteral("kQMREditingThemeDidSaveNotification");

// The named colours of the window chrome: light and dark values.
struct NamedColor
{
    const char *name;
    QRgb light;
    QRgb dark;
};
// Values are 0xRRGGBB with no alpha byte. namedColor() passes them through QColor::fromRgb, which
// ignores alpha and gives opaque colours; fromRgba would make them fully transparent.
const NamedColor kNamedColors[] = {
    {"theme-macOSAppTabBgColor", 0xf3f3f5, 0x26272b},
    {"theme-macOSApp2ColBgColor", 0xf7f7f8, 0x232427},
    {"theme-macOSAppOutlineViewBgColor", 0xf7f7f8, 0x232427},
    {"theme-macOSAppTabBorderColor", 0xdcdce0, 0x3a3b40},
};

// The level-1 heading element of the theme's element dictionary.
constexpr quint64 kHeading1NodeType = QMRMarkNodeTypeH1;

// The default theme reader. It never returns an empty optional: a theme without a level-1 heading
// comes back with hasH1Style false, which updateStyleInfo() treats the same way. The check must
// precede h1->color().
std::optional<QMRmacOSHelper::ThemeColors> readThemeFromStyle(const QString &name)
{
    QMRMarkdownHighlightStyle style;
    style.readStyleDataWithName(name);
    QMRmacOSHelper::ThemeColors colors;
    const auto h1 = style.dicStyles().value(kHeading1NodeType);
    colors.hasH1Style = bool(h1);
    if (!h1)
        return colors;
    colors.bgColor = style.bgColor();
    colors.color = style.color();
    colors.h1Color = h1->color();
    colors.macOSAppTabBgColor = style.macOSAppTabBgColor();
    colors.macOSApp2ColBgColor = style.macOSApp2ColBgColor();
    colors.macOSAppOutlineViewBgColor = style.macOSAppOutlineViewBgColor();
    colors.macOSAppTabBorderColor = style.macOSAppTabBorderColor();
    return colors;
}

// The character a US keyboard gives for Shift with each digit.
QChar usShiftedDigit(QChar digit)
{
    // Indexed by the digit's value: 0 gives ")", 7 gives "&". The caller must check isDigit()
    // first, since digitValue() is -1 for other characters and at() would be out of range.
    static const QString shifted = QStringLiteral(")!@#$%^&*(");
    return shifted.at(digit.digitValue());
}

} // namespace

QMRmacOSHelper::QMRmacOSHelper(MyPreferences &prfs, ThemeReader reader)
    : QMRPlatformBaseHelper(prfs), m_reader(reader ? std::move(reader) : ThemeReader(readThemeFromStyle))
{
    // The instance constructed last is the one sharedIfInstalled() returns. No theme is read yet;
    // that waits for setupInitData().
    s_installed = this;
}

QMRmacOSHelper::~QMRmacOSHelper()
{
    // An older instance destroyed after a newer one was constructed must not clear the newer one's
    // pointer.
    if (s_installed == this)
        s_installed = nullptr;
}

QMRmacOSHelper *QMRmacOSHelper::sharedIfInstalled()
{
    return s_installed;
}

void QMRmacOSHelper::setupInitData()
{
    QMRPlatformBaseHelper::setupInitData();
    // These three copies are what preferencesDidChangeNotification() compares against. Without
    // them the first notification would see differences from the empty defaults and read the theme
    // needlessly.
    m_prfsIsDarkTheme = prfs().isDarkThemes();
    m_prfsEditorThemeName = prfs().editorV4ThemeName();
    m_prfsDarkEditorThemeName = prfs().editorV4DarkThemeName();
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    // The handler captures this, so the observer is held in a member; a local one would be gone
    // when this method returns.
    m_themeSavedObserver = velto::platform::ScopedObserver(
        center, center.addObserver(kEditingThemeDidSaveNotification, nullptr,
                                   [this](const velto::platform::Notification &) { editingThemeDidSaveNotification(); }));
    updateStyleInfo();
}

void QMRmacOSHelper::preferencesDidChangeNotification(const QString &changedKey)
{
    // changedKey only goes to the base class. The checks below compare values with the stored
    // copies, so a notification for an unrelated key reads no theme.
    QMRPlatformBaseHelper::preferencesDidChangeNotification(changedKey);
    // Each changed value re-reads the theme: one notification may read it up to three times.
    if (prfs().isDarkThemes() != m_prfsIsDarkTheme) {
        m_prfsIsDarkTheme = prfs().isDarkThemes();
        updateStyleInfo();
    }
    if (prfs().editorV4ThemeName() != m_prfsEditorThemeName) {
        m_prfsEditorThemeName = prfs().editorV4ThemeName();
        updateStyleInfo();
    }
    if (prfs().editorV4DarkThemeName() != m_prfsDarkEditorThemeName) {
        m_prfsDarkEditorThemeName = prfs().editorV4DarkThemeName();
        updateStyleInfo();
    }
}

void QMRmacOSHelper::updateStyleInfo()
{
    const QString name = prfs().isDarkThemes() ? prfs().editorV4DarkThemeName() : prfs().editorV4ThemeName();
    // Counted before the read, so failed reads count too.
    ++m_styleReadCount;
    const std::optional<ThemeColors> colors = m_reader(name);
    // A theme that cannot be read or has no level-1 heading style leaves every colour as it was.
    if (!colors || !colors->hasH1Style)
        return;
    // Reached only with a usable theme, so the cached colours come from one theme together. An
    // invalid colour is stored as it is and triggers the fallback in the chrome getters; the three
    // editor colours have no fallback.
    m_editorBGColor = colors->bgColor;
    m_editorTextColor = colors->color;
    m_editorH1Color = colors->h1Color;
    m_macOSApp2ColBgColor = colors->macOSApp2ColBgColor;
    m_macOSAppOutlineViewBgColor = colors->macOSAppOutlineViewBgColor;
    m_macOSAppTabBgColor = colors->macOSAppTabBgColor;
    m_macOSAppTabBorderColor = colors->macOSAppTabBorderColor;
}

QColor QMRmacOSHelper::namedColor(const QString &name) const
{
    for (const NamedColor &entry : kNamedColors) {
        if (name == QLatin1String(entry.name))
            return QColor::fromRgb(prfs().isDarkThemes() ? entry.dark : entry.light);
    }
    // An unknown name gives an invalid QColor, which callers can detect with isValid().
    return {};
}

QColor QMRmacOSHelper::macOSAppTabBgColor() const
{
    return m_macOSAppTabBgColor.isValid() ? m_macOSAppTabBgColor : namedColor(QStringLiteral("theme-macOSAppTabBgColor"));
}

QColor QMRmacOSHelper::macOSApp2ColBgColor() const
{
    return m_macOSApp2ColBgColor.isValid() ? m_macOSApp2ColBgColor : namedColor(QStringLiteral("theme-macOSApp2ColBgColor"));
}

QColor QMRmacOSHelper::macOSAppOutlineViewBgColor() const
{
    return m_macOSAppOutlineViewBgColor.isValid() ? m_macOSAppOutlineViewBgColor
                                                  : namedColor(QStringLiteral("theme-macOSAppOutlineViewBgColor"));
}

QColor QMRmacOSHelper::macOSAppTabBorderColor() const
{
    return m_macOSAppTabBorderColor.isValid() ? m_macOSAppTabBorderColor
                                              : namedColor(QStringLiteral("theme-macOSAppTabBorderColor"));
}

namespace {
std::function<QWidget *()> &editThemeWCProvider()
{
    // A function-local static is constructed on first use, so a provider can be registered before
    // any helper exists, even during static initialisation.
    static std::function<QWidget *()> provider;
    return provider;
}
std::function<void(const QString &)> &defaultEditingThemeHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}
} // namespace

void QMRmacOSHelper::setEditThemeWCProvider(std::function<QWidget *()> provider)
{
    editThemeWCProvider() = std::move(provider);
}

void QMRmacOSHelper::setDefaultEditingThemeHandler(std::function<void(const QString &name)> handler)
{
    defaultEditingThemeHandler() = std::move(handler);
}

QWidget *QMRmacOSHelper::editThemeWC() const
{
    // The first call fetches the stored function and the second runs it. The provider runs on
    // every request, and the result is null while none is registered.
    return editThemeWCProvider() ? editThemeWCProvider()() : nullptr;
}

void QMRmacOSHelper::editingThemeWithName(const QString &name)
{
    // A handler set on the instance takes precedence over the default one. With neither set, the
    // request is dropped.
    if (!m_editingTheme && defaultEditingThemeHandler()) {
        defaultEditingThemeHandler()(name);
        return;
    }
    if (m_editingTheme)
        m_editingTheme(name);
}

// ---- shortcuts ----

void QMRmacOSHelper::applyShortcutString(const QString &text, QAction *item)
{
    // "cmd+sft+7" splits into three parts and passes; "7" and an empty text give one part and
    // return here, so an empty text does not clear an existing shortcut.
    if (!item || text.split(QLatin1Char('+')).size() < 2)
        return;
    const velto::foundation::ShortcutString shortcut = velto::foundation::ShortcutString::parse(text);
    QList<QKeySequence> sequences;
    if (const QKeySequence primary = shortcut.keySequence(); !primary.isEmpty()) {
        sequences << primary;
        // Qt reports Shift with a digit as the shifted character (Shift+7 arrives as "&" on a US
        // keyboard): answer to that as well.
        if ((shortcut.modifiers & Qt::ShiftModifier) && shortcut.key.size() == 1 && shortcut.key.at(0).isDigit()) {
            const QChar shifted = usShiftedDigit(shortcut.key.at(0));
            // Qt's key codes for these characters equal their character codes, so the cast is
            // valid. "cmd+sft+7" ends up with two sequences, one with 7 and one with "&", both
            // keeping Shift. The primary is added first because QAction treats the first as its
            // main shortcut.
            sequences << QKeySequence(QKeyCombination(shortcut.modifiers, Qt::Key(shifted.unicode())));
        }
    }
    item->setShortcuts(sequences);
}

// ---- ready-made menu items ----

QString QMRmacOSHelper::indentedTitle(const QString &title, int level)
{
    // Level 1 gives four spaces; a negative level counts as 0.
    return QString(qMax(0, level) * 4, QLatin1Char(' ')) + title;
}

QList<QAction *> QMRmacOSHelper::fontSetItems(const QVariantList &fontSets, QObject *parent) const
{
    QList<QAction *> items;
    for (const QVariant &value : fontSets) {
        const QVariantMap fontSet = value.toMap();
        QString title = editorMutilFontMenuTitleWithDic(fontSet);
        // Qt reads a single "&" in an action's text as a mnemonic marker, so "A & B" must become
        // "A && B" to show correctly. The items belong to parent; with a null parent the caller
        // must delete them.
        auto *item = new QAction(indentedTitle(title.replace(QLatin1Char('&'), QLatin1String("&&")), 1), parent);
        item->setData(fontSet.value(QStringLiteral("key")));
        items << item;
    }
    return items;
}

QList<QAction *> QMRmacOSHelper::editorDefaultMutilFontsMenuItems(QObject *parent) const
{
    return fontSetItems(editorMutilFonts(), parent);
}

QList<QAction *> QMRmacOSHelper::editorUserMutilFontsMenuItems(QObject *parent) const
{
    return fontSetItems(userMutilFonts(), parent);
}

QList<QAction *> QMRmacOSHelper::exportPDFFontSizeMenuItems(QObject *parent)
{
    QList<QAction *> items;
    // Both ends are included, which gives 20 items. Each carries its size as data and as the "tag"
    // property.
    for (int size = 6; size <= 25; ++size) {
        auto *item = new QAction(indentedTitle(QString::number(size), 1), parent);
        item->setData(size);
        item->setProperty("tag", size);
        items << item;
    }
    return items;
}

QAction *QMRmacOSHelper::separatorMenuItemWithIndentationLevel(int level, QObject *parent)
{
    auto *item = new QAction(parent);
    item->setSeparator(true);
    item->setProperty("indentationLevel", level);
    return item;
}

QMenu *QMRmacOSHelper::buildSearchMenuTemplate(QObject *parent)
{
    auto *menu = new QMenu(QString());
    // QMenu accepts only a widget as parent. The window flags are passed again because the plain
    // setParent() resets them, and the menu would stop being a popup. For any other parent object,
    // its destroyed signal disposes of the menu; with a null parent the caller owns it.
    if (auto *widget = qobject_cast<QWidget *>(parent))
        menu->setParent(widget, menu->windowFlags());
    else if (parent)
        QObject::connect(parent, &QObject::destroyed, menu, &QObject::deleteLater);
    // The tag stored as data is how fillSearchMenu() recognises each item. These tags count only
    // inside this menu: 1000 is also the tag of "New" in the main menu.
    const auto add = [menu](const QString &title, int tag) {
        QAction *item = menu->addAction(title);
        item->setData(tag);
        return item;
    };
    add(localizedString("Recent Searches"), kSearchRecentsTitleMenuItemTag)->setEnabled(false);
    add(indentedTitle(QStringLiteral("Item"), 1), kSearchRecentsMenuItemTag);
    menu->addSeparator();
    add(localizedString("Clear Recent Searches"), kSearchClearRecentsMenuItemTag);
    add(localizedString("Enter Key to Add Recent Search"), kSearchNoRecentsMenuItemTag)->setEnabled(false);
    return menu;
}

// Expects a menu fresh from buildSearchMenuTemplate(). The placeholder is used up, and the new
// entries carry its tag: after filling with two searches, a second call would take both for
// placeholders and insert the whole list twice.
void QMRmacOSHelper::fillSearchMenu(QMenu *menu, const QStringList &recents,
                                    const std::function<void(const QString &)> &pick, const std::function<void()> &clear)
{
    if (!menu)
        return;
    // A copy of the action list, so inserting and removing actions below does not disturb the
    // loop.
    const QList<QAction *> templ = menu->actions();
    for (QAction *item : templ) {
        const int tag = item->data().toInt();
        if (item->isSeparator()) {
            item->setVisible(!recents.isEmpty());
        } else if (tag == kSearchRecentsTitleMenuItemTag || tag == kSearchClearRecentsMenuItemTag) {
            item->setVisible(!recents.isEmpty());
            if (tag == kSearchClearRecentsMenuItemTag && clear)
                QObject::connect(item, &QAction::triggered, menu, clear);
        } else if (tag == kSearchNoRecentsMenuItemTag) {
            item->setVisible(recents.isEmpty());
        } else if (tag == kSearchRecentsMenuItemTag) {
            // The placeholder repeats once per recent search.
            for (const QString &text : recents) {
                auto *entry = new QAction(indentedTitle(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")), 1), menu);
                entry->setData(kSearchRecentsMenuItemTag);
                entry->setProperty("recentSearch", text);
                // Copies pick and text, because both are references that may be gone when the item
                // is triggered. An empty pick is not connected, since calling an empty
                // std::function throws.
                if (pick)
                    QObject::connect(entry, &QAction::triggered, menu, [pick, text] { pick(text); });
                // Inserting before the placeholder each time keeps the order of recents. The
                // placeholder is the anchor, so it may only be removed after the loop.
                menu->insertAction(item, entry);
            }
            menu->removeAction(item);
            item->deleteLater();
        }
    }
}

// The names are plain text in the spelling of Qt's meta-type system, such as QVariantList, so the
// compiler does not catch a misspelt one.
QStringList QMRmacOSHelper::secureCodingClassAppStateData()
{
    // The archive holds plain values only: lists, maps, addresses, texts, geometry and numbers.
    return {QStringLiteral("QVariantList"), QStringLiteral("QStringList"), QStringLiteral("QVariantMap"),
            QStringLiteral("QVariantHash"), QStringLiteral("QUrl"),        QStringLiteral("QString"),
            QStringLiteral("QRect"),        QStringLiteral("double")};
}
