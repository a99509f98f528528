// The toolbar of the document windows: the items a window offers, building them from the
// catalogue, the stored arrangement with its one-time migration, visibility and item states.
#include "window/QMRBaseWindowController.h"

#include "foundation/data/QMRToolbarItemData.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "window/QMRWindow.h"
#include "window/ToolbarCustomizeDialog.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

using velto::platform::Notification;
using velto::platform::localizedString;

namespace {

// Gives the field its clear button once it can hold text: on its first focus or text. The button
// shows only over text, and the style finds its icon through the icon theme, a look-up of about
// ten milliseconds the first time, which would otherwise fall on the window's first paint.
class ClearButtonOnFirstUse : public QObject
{
public:
    // The field is the parent, so the helper needs no owner elsewhere and goes away with the field
    // at the latest.
    explicit ClearButtonOnFirstUse(QLineEdit *field)
        : QObject(field), m_field(field)
    {
        field->installEventFilter(this);
        // Covers text that arrives without focus, such as a recent search put in by the search
        // menu.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (!text.isEmpty())
                enable();
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && event->type() == QEvent::FocusIn)
            enable();
        // The event is only observed. Passing it on lets the field handle its focus as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    void enable()
    {
        // deleteLater() leaves the helper connected until control returns to the event loop, so a
        // further text change can still get here. This check makes the second call harmless.
        if (m_field->isClearButtonEnabled())
            return;
        m_field->removeEventFilter(this);
        m_field->setClearButtonEnabled(true);
        deleteLater();
    }

    QLineEdit *m_field;
};

// The items a library window can offer, in catalogue order. toolbarArrData() adapts the list for
// other windows. Spaces and separators are not part of it, because they have no catalogue record.
const QStringList &allItemIdentifiers()
{
    static const QStringList ids = {
        QStringLiteral("ToolbarImgDownload"), QStringLiteral("ToolbarImgUpload"), QStringLiteral("ToolbarSearch"),
        QStringLiteral("ToolbarNewDoc"), QStringLiteral("PrevNext"), QStringLiteral("ToolbarTracking"),
        QStringLiteral("TogglePreview"), QStringLiteral("TogglePreviewEditor"), QStringLiteral("ToggleFocusMode"),
        QStringLiteral("PinUnpin"), QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Underline"),
        QStringLiteral("Strikethrough"), QStringLiteral("Header1_6"), QStringLiteral("Link"),
        QStringLiteral("UnorderedList"), QStringLiteral("OrderedList"), QStringLiteral("TaskList"),
        QStringLiteral("BlockQuote"), QStringLiteral("Code"), QStringLiteral("BlockCode"), QStringLiteral("Math"),
        QStringLiteral("BlockMath"), QStringLiteral("HorizontalRule"), QStringLiteral("DateTime"),
        QStringLiteral("Indent"), QStringLiteral("Unindent"), QStringLiteral("ToolbarNavigator"),
        QStringLiteral("PreviewMenu"), QStringLiteral("Syntax"), QStringLiteral("Table"),
        QStringLiteral("InsertImagesMenu"), QStringLiteral("OutlineView"), QStringLiteral("Share")};
    return ids;
}

// A spacer whose width follows the split view's first divider, so the items after it line up
// with the editor column.
class TrackingSpacer : public QWidget
{
public:
    explicit TrackingSpacer(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedWidth(0);
    }
    // Keeps the width 8 pixels short of the divider and never negative: position 200 gives 192,
    // position 5 gives 0.
    void follow(int position) { setFixedWidth(qMax(0, position - 8)); }
};

const QString kRecentSearchKey = QStringLiteral("recentSearchKey1");
constexpr int kMaxRecentSearches = 10;

QStringList recentSearches()
{
    return velto::platform::UserDefaults::standard().value(kRecentSearchKey).toStringList();
}

// Keeps the list trimmed, newest first and without duplicates. Repeating an old search moves it to
// the front, and an eleventh entry pushes out the oldest. The comparison is case-sensitive, so
// "Note" and "note" are two entries.
void rememberRecentSearch(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    QStringList recents = recentSearches();
    recents.removeAll(trimmed);
    recents.prepend(trimmed);
    while (recents.size() > kMaxRecentSearches)
        recents.removeLast();
    velto::platform::UserDefaults::standard().setValue(kRecentSearchKey, recents);
}

} // namespace

// Built once per controller on first request, so isLibraryMode() must already give its final
// answer by then. The records are shared through pointers: a change such as isEdit on one is seen
// by later look-ups.
const QList<QMRBaseWindowController::ToolbarItem> &QMRBaseWindowController::toolbarArrData()
{
    if (!m_toolbarArrDataBuilt) {
        m_toolbarArrDataBuilt = true;
        QStringList ids = allItemIdentifiers();
        // Other windows lose the new-document item, the tracking spacer and the search field, and
        // get a search button instead.
        if (!isLibraryMode()) {
            ids.removeAll(QStringLiteral("ToolbarNewDoc"));
            ids.removeAll(QStringLiteral("ToolbarTracking"));
            ids.removeAll(QStringLiteral("ToolbarSearch"));
            ids.append(QStringLiteral("ToolbarSearchButton"));
        }
        m_toolbarArrData = QMRData::toolbarDataWithIIDArr(ids);
    }
    return m_toolbarArrData;
}

// This list is the filter for stored, migrated and default arrangements. An identifier missing
// here is dropped by setToolbarItemIdentifiers().
QStringList QMRBaseWindowController::toolbarAllowedItemIdentifiers()
{
    QStringList ids;
    for (const ToolbarItem &item : toolbarArrData())
        ids.append(item->identifier());
    ids << kSpaceIdentifier << kSeparatorIdentifier << kFlexibleSpaceIdentifier;
    return ids;
}

// One default serves both kinds of window. Outside library mode the first three entries are not
// allowed, so setToolbarItemIdentifiers() filters them out.
QStringList QMRBaseWindowController::toolbarDefaultItemIdentifiers() const
{
    return {QStringLiteral("ToolbarSearch"),    QStringLiteral("ToolbarNewDoc"), QStringLiteral("ToolbarTracking"),
            QStringLiteral("ToolbarNavigator"), QStringLiteral("PrevNext"),      kFlexibleSpaceIdentifier,
            QStringLiteral("PreviewMenu"),      QStringLiteral("Syntax"),        QStringLiteral("InsertImagesMenu"),
            QStringLiteral("Table"),            QStringLiteral("ToolbarImgUpload"), QStringLiteral("OutlineView"),
            QStringLiteral("Share")};
}

// Returns null for spaces and separators and for items this kind of window does not offer, so
// callers have to check.
QMRBaseWindowController::ToolbarItem QMRBaseWindowController::toolbarItemDataByIdentifier(const QString &identifier)
{
    for (const ToolbarItem &item : toolbarArrData())
        if (item->identifier() == identifier)
            return item;
    return nullptr;
}

// Gives an empty icon for a null record. For the editing state a temporary record is drawn, which
// leaves the shared one and its normal image name untouched.
QIcon QMRBaseWindowController::toolbarIconWithItemData(const ToolbarItem &data) const
{
    if (!data)
        return {};
    if (!data->isEdit)
        return data->image();
    // The editing state draws the record's editing image.
    QMRToolbarItemData editing(data->identifier(), data->tag, data->imageNameEditing, QString(), QString(),
                               data->label, data->labelTip, false);
    return editing.image();
}

QWidget *QMRBaseWindowController::toolbarControlForIdentifier(const QString &identifier) const
{
    return m_toolbarControls.value(identifier);
}

// Unknown identifiers are dropped while order and repeats are kept, so several spaces can stand in
// one toolbar. The controls are also checked for being empty, so that the first call builds the
// toolbar even if the list is unchanged.
void QMRBaseWindowController::setToolbarItemIdentifiers(const QStringList &identifiers)
{
    const QStringList allowed = toolbarAllowedItemIdentifiers();
    QStringList kept;
    for (const QString &id : identifiers)
        if (allowed.contains(id))
            kept.append(id);
    // The same arrangement keeps its controls (and the keyboard focus in them).
    if (kept == m_toolbarIdentifiers && !m_toolbarControls.isEmpty())
        return;
    m_toolbarIdentifiers = kept;
    rebuildToolbar();
}

// Rebuilds the whole toolbar from m_toolbarIdentifiers. Pointers to controls taken before this
// call must not be used after it.
void QMRBaseWindowController::rebuildToolbar()
{
    if (!m_toolbar)
        return;
    m_toolbar->clear();
    // Deletion is deferred so that a control whose own signal led to the rebuild survives until
    // its handler has returned.
    for (auto it = m_toolbarControls.begin(); it != m_toolbarControls.end(); ++it)
        if (it.value())
            it.value()->deleteLater();
    m_toolbarControls.clear();
    for (const QString &id : m_toolbarIdentifiers) {
        // Separators are drawn by the toolbar itself and never enter m_toolbarControls.
        if (id == kSeparatorIdentifier) {
            m_toolbar->addSeparator();
            continue;
        }
        QWidget *control = makeToolbarControl(id);
        // An identifier without a record yields no control and is passed over, though it stays in
        // m_toolbarIdentifiers.
        if (!control)
            continue;
        QAction *action = m_toolbar->addWidget(control);
        action->setObjectName(id);
        if (ToolbarItem data = toolbarItemDataByIdentifier(id)) {
            action->setText(data->label);
            action->setToolTip(data->labelTip);
        }
        // The map holds one control per identifier. For a repeated spacer the last one made
        // replaces the earlier entry.
        m_toolbarControls.insert(id, control);
    }
    hackFixToolbarSearchButtonAction();
}

// Renews the icons in place, so the controls keep their focus, text and connections. Controls
// without a record, such as plain spacers, are skipped.
void QMRBaseWindowController::refreshToolbarIcons()
{
    for (auto it = m_toolbarControls.cbegin(); it != m_toolbarControls.cend(); ++it) {
        QWidget *control = it.value();
        ToolbarItem data = toolbarItemDataByIdentifier(it.key());
        if (!control || !data)
            continue;
        if (auto *button = qobject_cast<QToolButton *>(control)) {
            button->setIcon(toolbarIconWithItemData(data));
        } else if (auto *field = qobject_cast<QLineEdit *>(control)) {
            // The first action is the one that opens the search menu, added while the field was
            // being built.
            if (!field->actions().isEmpty())
                field->actions().constFirst()->setIcon(data->image());
        } else {
            // Grouped controls (previous/next) name each button after its own item.
            for (QToolButton *part : control->findChildren<QToolButton *>()) {
                // The parts are looked up in the full catalogue because ToolbarPrev and
                // ToolbarNext are not among the window's own items. toolbarItemDataByIdentifier()
                // would return null for them.
                if (ToolbarItem partData = QMRData::toolbarDataWithIID(part->objectName()))
                    part->setIcon(toolbarIconWithItemData(partData));
            }
        }
    }
}

// Builds the plain button without connecting it. It has no parent yet; it gets one when
// rebuildToolbar() adds it to the toolbar.
QToolButton *QMRBaseWindowController::makeCommandButton(const ToolbarItem &data)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(30, 26);
    button->setIcon(data->image());
    button->setToolTip(data->labelTip);
    button->setAccessibleName(data->labelTip);
    button->setProperty("tag", int(data->tag));
    return button;
}

// Chooses the control by identifier: spacers first, then menus, the search field, the tracking
// spacer and the previous/next pair. Whatever is left becomes a command button. Returns null if
// the identifier has no record.
QWidget *QMRBaseWindowController::makeToolbarControl(const QString &identifier)
{
    // Spacers must be handled before the record look-up, which finds nothing for them and would
    // end the method. The flexible one takes up free room, the other is 16 pixels wide.
    if (identifier == kFlexibleSpaceIdentifier || identifier == kSpaceIdentifier) {
        auto *spacer = new QWidget;
        if (identifier == kFlexibleSpaceIdentifier)
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            spacer->setFixedWidth(16);
        return spacer;
    }
    ToolbarItem data = toolbarItemDataByIdentifier(identifier);
    if (!data)
        return nullptr;
    if (identifier == QLatin1String("Syntax"))
        return buildTextFormatterMenuWithData(data);
    if (identifier == QLatin1String("PreviewMenu"))
        return buildPreviewMenuWithData(data);
    if (identifier == QLatin1String("Header1_6"))
        return buildHeader1and6MenuWithData(data);
    if (identifier == QLatin1String("DateTime"))
        return buildDateTimeMenuWithData(data);
    if (identifier == QLatin1String("Share"))
        return buildShareMenuWithData(data);
    if (identifier == QLatin1String("InsertImagesMenu")) {
        QToolButton *button = buildInsertImageMenuWithData(data);
        button->setProperty("tag", 101);
        return button;
    }
    if (identifier == QLatin1String("ToolbarSearch")) {
        auto *field = new QLineEdit;
        // Not a leak: the helper makes itself a child of the field.
        new ClearButtonOnFirstUse(field);
        field->setFixedWidth(180);
        field->setPlaceholderText(data->label);
        // The search menu: the application's template, then the recent searches.
        QAction *menuAction = field->addAction(data->image(), QLineEdit::LeadingPosition);
        // The menu is built anew on each click, so it shows the searches stored at that moment.
        // With the field as context, the connection ends when the field is deleted.
        connect(menuAction, &QAction::triggered, field, [field] {
            auto *menu = new QMenu(field);
            // Each click makes a new menu. Without this attribute the closed ones would pile up as
            // children of the field.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            if (WindowAppServices *app = WindowServices::shared().appServices())
                if (QMenu *templ = app->buildSearchMenuTemplate(menu))
                    menu->addActions(templ->actions());
            const QStringList recents = recentSearches();
            if (!recents.isEmpty())
                menu->addSection(localizedString("Recent Searches"));
            // Setting the text emits textChanged, which starts the search at once. Choosing the
            // text already in the field changes nothing and so emits nothing.
            for (const QString &text : recents)
                menu->addAction(text, field, [field, text] { field->setText(text); });
            menu->popup(field->mapToGlobal(QPoint(0, field->height())));
        });
        // Every change of the text searches, but only Return stores the text as a recent search.
        // Half-typed words therefore stay out of the list.
        connect(field, &QLineEdit::textChanged, this, [this, field] { searchFileldDoSearchAction(field); });
        connect(field, &QLineEdit::returnPressed, this, [this, field] {
            // In editor-only mode no list can be searched: the field opens the quick search.
            if (field->property("opensQuickSearch").toBool()) {
                searchButtonClicked(field);
                return;
            }
            rememberRecentSearch(field->text());
            searchFileldDoSearchAction(field);
        });
        m_tbSearchTextField = field;
        return field;
    }
    if (identifier == QLatin1String("ToolbarTracking")) {
        auto *spacer = new TrackingSpacer;
        // Only divider 1 moves the spacer; the others are ignored. Its width stays 0 until the
        // first such signal. As the context object, the spacer ends the connection when it is
        // deleted.
        connect(m_splitViewController, &QMRSplitViewController::dividerMoved, spacer, [spacer](int index, int pos) {
            if (index == 1)
                spacer->follow(pos);
        });
        return spacer;
    }
    if (identifier == QLatin1String("PrevNext")) {
        auto *group = new QWidget;
        group->setProperty("tag", 2057);
        // -1 stands for no segment clicked yet. A click sets 0 for previous or 1 for next.
        group->setProperty("selectedSegment", -1);
        auto *layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const QStringList parts = {QStringLiteral("ToolbarPrev"), QStringLiteral("ToolbarNext")};
        for (int segment = 0; segment < 2; ++segment) {
            ToolbarItem part = QMRData::toolbarDataWithIID(parts[segment]);
            auto *button = new QToolButton(group);
            button->setAutoRaise(true);
            button->setFixedSize(23, 20);
            button->setObjectName(parts[segment]);
            button->setProperty("tag", segment == 0 ? 2058 : 2059);
            // Without a record the button is still made and connected, only without icon and
            // tooltip.
            if (part) {
                button->setIcon(toolbarIconWithItemData(part));
                button->setToolTip(part->labelTip);
            }
            layout->addWidget(button);
            // The segment has to be stored before the action runs, because the action receives the
            // group and not the button that was clicked.
            connect(button, &QToolButton::clicked, this, [this, group, segment] {
                group->setProperty("selectedSegment", segment);
                textFormatterAction(group);
            });
        }
        if (!m_toolbarPrevNextBtnSeg)
            m_toolbarPrevNextBtnSeg = group;
        return group;
    }
    // The remaining items share one button type and differ only in the slot behind the click.
    // Anything without a branch of its own goes to textFormatterAction(), with the button as
    // sender.
    QToolButton *button = makeCommandButton(data);
    if (identifier == QLatin1String("OutlineView")) {
        connect(button, &QToolButton::clicked, this, [this, button] { toggleShowOrHideOutlineView(button); });
    } else if (identifier == QLatin1String("Table")) {
        connect(button, &QToolButton::clicked, this, [this, button] { showOrHideTableEditAction(button); });
        // Kept so that toolbarStateDidChangedNotification() can swap the icon without searching
        // the toolbar.
        m_toolbarTableButton = button;
    } else if (identifier == QLatin1String("PinUnpin")) {
        connect(button, &QToolButton::clicked, this, [this, button] { toggleFloating(button); });
        m_toolbarPinUnpinButton = button;
    } else {
        connect(button, &QToolButton::clicked, this, [this, button] { textFormatterAction(button); });
    }
    return button;
}

// Loads the arrangement stored for this kind of window. An empty stored list counts as no choice
// and gives the defaults; both go through the same filter.
void QMRBaseWindowController::setupToolbarButtons()
{
    const QVariantList stored = isLibraryMode() ? m_prfs.libraryToolbarItemIdentifiers()
                                                : m_prfs.externalToolbarItemIdentifiers();
    QStringList ids;
    bool hasList = false;
    for (const QVariant &v : stored) {
        hasList = true;
        ids.append(v.toString());
    }
    setToolbarItemIdentifiers(hasList ? ids : toolbarDefaultItemIdentifiers());
}

// Writes the filtered arrangement, not the list that was asked for. Library and other windows have
// separate settings, so one kind never overwrites the other.
void QMRBaseWindowController::saveToolbarButtonsSettings()
{
    QVariantList list;
    for (const QString &id : m_toolbarIdentifiers)
        list.append(id);
    if (isLibraryMode())
        m_prfs.setLibraryToolbarItemIdentifiers(list);
    else
        m_prfs.setExternalToolbarItemIdentifiers(list);
}

// Moves an old configuration into the current setting and does no more: the toolbar changes only
// when setupToolbarButtons() runs afterwards. An arrangement already stored in the current form
// wins, and the old data then stays untouched.
void QMRBaseWindowController::migrateAndApplyLegacyToolbarIfNeeded(bool isLib)
{
    const QVariantList current = isLib ? m_prfs.libraryToolbarItemIdentifiers()
                                       : m_prfs.externalToolbarItemIdentifiers();
    if (!current.isEmpty())
        return;
    const QVariantMap legacy = isLib ? m_prfs.libraryToolbarConfigDicData() : m_prfs.externalToolbarConfigDicData();
    if (legacy.isEmpty())
        return;
    // The item list of the stored configuration: its first value that is a non-empty list of texts,
    // the item list under "TB Item Identifiers" first.
    QStringList found;
    QList<QVariant> values;
    if (legacy.contains(QStringLiteral("TB Item Identifiers")))
        values.append(legacy.value(QStringLiteral("TB Item Identifiers")));
    // The remaining values follow in key order, since the map is sorted. The named entry was added
    // above and is skipped here so that it is not tried twice.
    for (auto it = legacy.begin(); it != legacy.end(); ++it)
        if (it.key() != QLatin1String("TB Item Identifiers"))
            values.append(it.value());
    for (const QVariant &value : values) {
        if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
            continue;
        const QVariantList list = value.toList();
        if (list.isEmpty())
            continue;
        // A list counts only as a whole. One holding "Bold" and the number 3 is rejected, and the
        // search goes on with the next value.
        bool allTexts = true;
        for (const QVariant &v : list)
            allTexts = allTexts && v.typeId() == QMetaType::QString;
        if (!allTexts)
            continue;
        for (const QVariant &v : list)
            found.append(v.toString());
        break;
    }
    // The allowed items follow this controller's own mode while isLib picks the setting, so the
    // two have to agree. Otherwise items would be filtered by the wrong list.
    const QStringList allowed = toolbarAllowedItemIdentifiers();
    QVariantList kept;
    for (const QString &id : found)
        if (allowed.contains(id))
            kept.append(id);
    // If no identifier survives the filter nothing is written, and the window falls back to its
    // defaults.
    if (!kept.isEmpty()) {
        if (isLib)
            m_prfs.setLibraryToolbarItemIdentifiers(kept);
        else
            m_prfs.setExternalToolbarItemIdentifiers(kept);
    }
    // The old configuration is cleared even when nothing usable was found in it, so it is examined
    // only once.
    if (isLib)
        m_prfs.setLibraryToolbarConfigDicData({});
    else
        m_prfs.setExternalToolbarConfigDicData({});
}

void QMRBaseWindowController::updateToolbarShowHideState()
{
    if (m_toolbar)
        m_toolbar->setVisible(!m_prfs.isHideToolbarV4());
}

// In focus mode the command goes to the focus mode toggle instead, and the stored toolbar
// preference keeps its value.
void QMRBaseWindowController::toggleToolbarShowOrHide(QObject *sender)
{
    if (m_isInFocusMode) {
        toggleFocusModeAction(sender);
        return;
    }
    m_prfs.setIsHideToolbarV4(!m_prfs.isHideToolbarV4());
    if (m_toolbar)
        m_toolbar->setVisible(!m_prfs.isHideToolbarV4());
}

void QMRBaseWindowController::toggleTabbarShowOrHide(QObject *sender)
{
    if (m_isInFocusMode) {
        toggleFocusModeAction(sender);
        return;
    }
    // Only the preference changes here; unlike the toolbar command, this method touches no view
    // itself.
    m_prfs.setIsHideTabbarV4(!m_prfs.isHideTabbarV4());
}

void QMRBaseWindowController::showCustomizeToolbarDialog()
{
    QStringList available = toolbarAllowedItemIdentifiers();
    ToolbarCustomizeDialog dialog(m_window);
    // An item shows its label, or its identifier if the label is empty. Spaces and separators have
    // no record, so their identifier is looked up as a translatable text.
    auto labelFor = [this](const QString &id) {
        if (ToolbarItem data = toolbarItemDataByIdentifier(id))
            return data->label.isEmpty() ? id : data->label;
        return localizedString(id);
    };
    dialog.setItems(available, m_toolbarIdentifiers, toolbarDefaultItemIdentifiers(), labelFor);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The order matters: saving writes m_toolbarIdentifiers, which this call first replaces with
    // the filtered choice. Cancelling the dialog reaches neither step.
    setToolbarItemIdentifiers(dialog.currentIdentifiers());
    saveToolbarButtonsSettings();
}

void QMRBaseWindowController::toolbarStateDidChangedNotification(const Notification &notification)
{
    WindowEditor *editor = editorVC();
    // Every tab's editor can send this notification, but the toolbar shows the state of the
    // current one. Without the sender check a background tab could change its buttons.
    if (!editor || notification.sender != editor->notificationSender())
        return;
    const QString type = notification.userInfo.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("table")) {
        ToolbarItem data = toolbarItemDataByIdentifier(QStringLiteral("Table"));
        if (!data || !m_toolbarTableButton)
            return;
        const bool edit = notification.userInfo.value(QStringLiteral("state")).toString() == QLatin1String("edit");
        // A repeated notification with the same state ends here, so the icon is replaced and
        // imageSwaps counted only on a real change.
        if (data->isEdit == edit)
            return;
        // The flag must change before the icon is fetched, because toolbarIconWithItemData() picks
        // the image by it.
        data->isEdit = edit;
        m_toolbarTableButton->setIcon(toolbarIconWithItemData(data));
        m_toolbarTableButton->setProperty("imageSwaps", m_toolbarTableButton->property("imageSwaps").toInt() + 1);
    } else if (type == QLatin1String("prev_next")) {
        if (!m_toolbarPrevNextBtnSeg)
            return;
        const int current = notification.userInfo.value(QStringLiteral("current")).toInt();
        const int count = notification.userInfo.value(QStringLiteral("count")).toInt();
        const auto buttons = m_toolbarPrevNextBtnSeg->findChildren<QToolButton *>();
        for (QToolButton *button : buttons) {
            // Previous moves towards higher positions and next towards 0. With count 3, position 0
            // enables only previous, position 1 both and position 2 only next. With count 1 at
            // position 0 both are disabled, as they are when the values are missing and read as 0.
            if (button->objectName() == QLatin1String("ToolbarPrev"))
                button->setEnabled(count >= 2 && current < count - 1);
            else if (button->objectName() == QLatin1String("ToolbarNext"))
                button->setEnabled(current > 0);
        }
    }
}
