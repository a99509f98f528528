/*
 * Builds the General preferences pane on first display and ties its controls to the settings
 * behind prfs(). The first viewWillAppear runs viewDidLoad, which creates the four groups, fills
 * the pop-ups, announces both global shortcuts and subscribes to setting changes; each appearance
 * then fetches the quick-note categories again. Most controls read and write through
 * PreferenceBinding. The font size, the math menu and the category pop-up have their own handlers
 * instead, and settingDidChange brings them up to date when a setting changes here or elsewhere.
 */
#include "preferences/general/QMRGenernalPreferencesViewController.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "preferences/general/GlobalShortcutKeys.h"
#include "preferences/general/ShortcutRecorder.h"
#include "preferences/window/PreferenceBinding.h"
#include "window/preferences/IndentedPopUpButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using velto::platform::localizedString;

namespace {

// Point size that the Reset button restores; it lies inside the 6 to 120 range of the size field.
constexpr int kDefaultFontSize = 16;
// Category id shown when the stored id is below 100. It is matched against the uuid held by the
// pop-up items, not against catType, where 15 also occurs.
constexpr qint64 kInboxUUID = 15;

QSpinBox *makeSpinBox(int minimum, int maximum, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    // Without keyboard tracking valueChanged waits until the entry is finished, so typing 120 does
    // not store 12 on the way.
    box->setKeyboardTracking(false);
    return box;
}

// The function-local static is constructed at first use, so a fetcher can be registered at any
// point of start-up. It is returned by reference because setDefaultTreeFetcher assigns through it.
QMRGenernalPreferencesViewController::TreeFetcher &defaultTreeFetcher()
{
    static QMRGenernalPreferencesViewController::TreeFetcher fetcher;
    return fetcher;
}

} // namespace

QMRGenernalPreferencesViewController::QMRGenernalPreferencesViewController(QWidget *parent)
    : QMRBasePreferencesViewController(parent)
{
    // The default is copied here, so a fetcher registered later does not reach a pane that already
    // exists; that one needs setTreeFetcher.
    m_treeFetcher = defaultTreeFetcher();
}

void QMRGenernalPreferencesViewController::setDefaultTreeFetcher(TreeFetcher fetcher)
{
    defaultTreeFetcher() = std::move(fetcher);
}

QMRGenernalPreferencesViewController::~QMRGenernalPreferencesViewController() = default;

QString QMRGenernalPreferencesViewController::toolbarItemLabel() const
{
    return localizedString("General");
}

QIcon QMRGenernalPreferencesViewController::toolbarItemImage() const
{
    return QMRBasePreferencesViewController::toolbarItemImage();
}

void QMRGenernalPreferencesViewController::viewWillAppear()
{
    // No control exists before the first appearance, so until then the control accessors return
    // null.
    if (!m_loaded)
        viewDidLoad();
    // Repeated at every appearance so that categories added, renamed or removed meanwhile show up.
    // It has to follow viewDidLoad, because it returns at once while the pop-up does not exist.
    setupQuickNoteStoreInMenu();
}

// Creates a check box, binds it to one setting and files it under its outlet name, which is how
// checkBox() finds it. Pass inverted for a setting whose stored sense is the opposite of the
// label. The hash does not own the boxes; their parent widget does.
QCheckBox *QMRGenernalPreferencesViewController::addCheckBox(const QString &outlet, const char *labelKey,
                                                            QLatin1String key, std::function<bool()> get,
                                                            std::function<void(bool)> set, bool inverted)
{
    // The pane is only the first parent: adding the box to a group's layout moves it to that
    // group.
    auto *box = new QCheckBox(localizedString(labelKey), this);
    box->setObjectName(outlet);
    PreferenceBinding::bindCheckBox(box, prfs(), key, std::move(get), std::move(set), inverted);
    m_checkBoxes.insert(outlet, box);
    return box;
}

void QMRGenernalPreferencesViewController::viewDidLoad()
{
    m_loaded = true;
    // Created without a parent because the scroll area takes ownership in setWidget.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(buildEditorGroup());
    column->addWidget(buildRenderingGroup());
    column->addWidget(buildQuickNoteGroup());
    column->addWidget(buildShortcutGroup());
    column->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // These four calls work on widgets that the build functions only create, so they must come
    // after all the groups are built.
    setupLaTeXSyntaxPU();
    setupFontNameLists();
    setupEditorImagesList();
    setupNewNoteTypeList();
    // The stored shortcuts are registered once when the pane loads, then at every change.
    globalShortcutDidChange(QString::fromLatin1(GlobalShortcutKeys::kQuickSearchKey));
    globalShortcutDidChange(QString::fromLatin1(GlobalShortcutKeys::kQuickNoteKey));
    // The controls that no binding refreshes follow writes made elsewhere (the menus).
    velto::platform::NotificationCenter &center = velto::platform::NotificationCenter::defaultCenter();
    // Subscribed last, since settingDidChange uses the size field, the math menu and the category
    // pop-up without null checks. The callback captures this, so the subscription is kept in a
    // member and must not outlive the pane.
    m_settingsObserver = velto::platform::ScopedObserver(
        center, center.addObserver(QString(kQMRPreferencesDidChangeNotification), &prfs(),
                                   [this](const velto::platform::Notification &note) {
                                       settingDidChange(note.userInfo.value(QString(kQMRPreferencesChangedPropertyKey)).toString());
                                   }));
}

// Refreshes the controls that have no binding, chosen by the key that changed. Other keys fall
// through without effect, including the two shortcut keys that ShortcutRecorder posts with the
// same notification.
void QMRGenernalPreferencesViewController::settingDidChange(const QString &key)
{
    if (key == MyPreferencesKey::editorFontInfo) {
        // A font chosen anywhere: the size field and the font pop-up show it.
        const QSignalBlocker blocker(m_fontSize);
        // The field holds whole points, so the signal must stay blocked. With a 13.5 point font it
        // changes to 13, and an unblocked valueChanged would send that 13 to setFontSizeSetting
        // and overwrite the half point.
        m_fontSize->setValue(fontSizeSetting());
        setupFontNameLists();
    } else if (key == MyPreferencesKey::isMathUseCodeSyntaxOnly || key == MyPreferencesKey::isMathPhysicsPackage ||
               key == MyPreferencesKey::isMathAutoNumbering) {
        markLaTeXMenu();
    } else if (key == MyPreferencesKey::dailyV4QuickNoteStoreCatUUID) {
        // If the category list has not arrived yet, this selects nothing; the fetch callback
        // selects again once it has filled the list.
        selectQuickNoteStoreIn();
    }
}

QWidget *QMRGenernalPreferencesViewController::buildEditorGroup()
{
    // The lambdas below outlive this function. What they capture is the object prfs() returned,
    // not the local name, so that object must outlive the controls.
    MyPreferences &p = prfs();
    auto *group = new QGroupBox(localizedString("Editor"), this);
    auto *form = new QFormLayout(group);
    m_puFontNames = new IndentedPopUpButton(group);
    m_puFontNames->setObjectName(QStringLiteral("puFontNamesList"));
    // Hands the pop-up to the base class, before viewDidLoad calls the inherited
    // setupFontNameLists.
    setPuFontNamesList(m_puFontNames);
    form->addRow(localizedString("preferences/tranFontName"), m_puFontNames);

    m_fontSize = makeSpinBox(6, 120, group);
    // The value is set before the signal is connected, so filling the field writes nothing back. A
    // 4 point font, for instance, shows as 6, the minimum, and stays stored as 4. The size has no
    // binding of its own because it is part of the stored font.
    m_fontSize->setValue(fontSizeSetting());
    connect(m_fontSize, &QSpinBox::valueChanged, this, [this](int size) { setFontSizeSetting(size); });
    form->addRow(localizedString("preferences/tranFontSize"), m_fontSize);
    m_lineSpacing = makeSpinBox(0, 100, group);
    PreferenceBinding::bindSpinBox(m_lineSpacing, p, MyPreferencesKey::editorLineSpacing,
                                   [&p] { return p.editorLineSpacing(); }, [&p](qint64 v) { p.setEditorLineSpacing(v); });
    form->addRow(localizedString("preferences/tranLineSpacing"), m_lineSpacing);
    m_textInsets = makeSpinBox(0, 1000, group);
    PreferenceBinding::bindSpinBox(m_textInsets, p, MyPreferencesKey::editorTextInsets,
                                   [&p] { return p.editorTextInsets(); }, [&p](qint64 v) { p.setEditorTextInsets(v); });
    form->addRow(localizedString("preferences/tranTextInsets"), m_textInsets);
    m_lineWidth = makeSpinBox(100, 100000, group);
    PreferenceBinding::bindSpinBox(m_lineWidth, p, MyPreferencesKey::editorContentMaxWidth,
                                   [&p] { return p.editorContentMaxWidth(); },
                                   [&p](qint64 v) { p.setEditorContentMaxWidth(v); });
    form->addRow(localizedString("preferences/tranLineWidth"), m_lineWidth);
    m_resetButton = new QPushButton(localizedString("Reset"), group);
    connect(m_resetButton, &QPushButton::clicked, this, &QMRGenernalPreferencesViewController::resetEditorSettingData);
    form->addRow(QString(), m_resetButton);

    // Left empty here; setupEditorImagesList adds the items and the binding.
    m_puEditorImages = new QComboBox(group);
    form->addRow(localizedString("preferences/tranEditorImages"), m_puEditorImages);

    form->addRow(addCheckBox(QStringLiteral("tranChangeCurrentLineBackgroundColor"), "preferences/tranChangeEditorBGLine",
                             MyPreferencesKey::changeCurrentLineBGColor, [&p] { return p.changeCurrentLineBGColor(); },
                             [&p](bool on) { p.setChangeCurrentLineBGColor(on); }));
    // The final true inverts the box: the label speaks of correcting the list while the setting
    // disables it, so a ticked box stands for a stored false.
    form->addRow(addCheckBox(QStringLiteral("tranAutoCorrectOrderList"), "Preferences/General/tranAutoCorrectOrderList",
                             MyPreferencesKey::isDisableAutoCorrectOrderListNumber,
                             [&p] { return p.isDisableAutoCorrectOrderListNumber(); },
                             [&p](bool on) { p.setIsDisableAutoCorrectOrderListNumber(on); }, true));
    form->addRow(addCheckBox(QStringLiteral("tranUndoRedoByCharactorBtn"), "Undo and Redo records every typing character.",
                             MyPreferencesKey::isUndoRedoByEveryCharacter,
                             [&p] { return p.isUndoRedoByEveryCharacter(); },
                             [&p](bool on) { p.setIsUndoRedoByEveryCharacter(on); }));
    form->addRow(addCheckBox(QStringLiteral("tranOpenExternalFirst"), "Preferences/General/tranOpenExternalFirst",
                             MyPreferencesKey::isLauchExternalModeFirst, [&p] { return p.isLauchExternalModeFirst(); },
                             [&p](bool on) { p.setIsLauchExternalModeFirst(on); }));
    // Inverted as well: the label says reopen, the setting says not to.
    form->addRow(addCheckBox(QStringLiteral("tranNotOpenWinTabsOnStart"), "Reopen Windows and Tabs from Last Session",
                             MyPreferencesKey::isNotReopenWinTabsOnStart,
                             [&p] { return p.isNotReopenWinTabsOnStart(); },
                             [&p](bool on) { p.setIsNotReopenWinTabsOnStart(on); }, true));
    return group;
}

QWidget *QMRGenernalPreferencesViewController::buildRenderingGroup()
{
    MyPreferences &p = prfs();
    auto *group = new QGroupBox(localizedString("Markdown"), this);
    auto *form = new QVBoxLayout(group);
    auto *mathRow = new QHBoxLayout;
    mathRow->addWidget(addCheckBox(QStringLiteral("tranEnableLaTeX"), "Enable LaTeX (Mathjax)",
                                   MyPreferencesKey::isEnableMath, [&p] { return p.isEnableMath(); },
                                   [&p](bool on) { p.setIsEnableMath(on); }));
    // A push button with a menu draws its arrow beside the title, not over it.
    m_tranLaTeXMore = new QPushButton(localizedString("LaTeX more setting..."), group);
    // The button has no menu yet; setupLaTeXSyntaxPU attaches it once all groups exist.
    mathRow->addWidget(m_tranLaTeXMore);
    mathRow->addStretch(1);
    form->addLayout(mathRow);
    form->addWidget(addCheckBox(QStringLiteral("tranEnableTOC"), "Preferences/Themes/tranEnableTOC",
                                MyPreferencesKey::isRenderTOC, [&p] { return p.isRenderTOC(); },
                                [&p](bool on) { p.setIsRenderTOC(on); }));
    form->addWidget(addCheckBox(QStringLiteral("tranEnableImgTagToFigureTag"), "Preferences/Themes/tranEnableImgToFigure",
                                MyPreferencesKey::isEnableImgTagToFigureTag,
                                [&p] { return p.isEnableImgTagToFigureTag(); },
                                [&p](bool on) { p.setIsEnableImgTagToFigureTag(on); }));
    form->addWidget(addCheckBox(QStringLiteral("tranEnableCodeBlock"), "Preferences/Themes/tranEnableCodeBlock",
                                MyPreferencesKey::isEnableCodeblockLineNumber,
                                [&p] { return p.isEnableCodeblockLineNumber(); },
                                [&p](bool on) { p.setIsEnableCodeblockLineNumber(on); }));
    form->addWidget(addCheckBox(QStringLiteral("tranTranNewlineToBR"), "Preferences/Themes/tranTranNewlineToBR",
                                MyPreferencesKey::isTranslateNewlineToBRtags,
                                [&p] { return p.isTranslateNewlineToBRtags(); },
                                [&p](bool on) { p.setIsTranslateNewlineToBRtags(on); }));
    return group;
}

QWidget *QMRGenernalPreferencesViewController::buildQuickNoteGroup()
{
    MyPreferences &p = prfs();
    auto *group = new QGroupBox(localizedString("Preferences/General/tranQuickNoteBox"), this);
    auto *form = new QFormLayout(group);
    form->addRow(addCheckBox(QStringLiteral("tranEnableQuickNote"), "Preferences/General/tranEnableQuickNote",
                             MyPreferencesKey::isEnableV4DailyQuickNote, [&p] { return p.isEnableV4DailyQuickNote(); },
                             [&p](bool on) { p.setIsEnableV4DailyQuickNote(on); }));
    m_puDailyQuickNoteStoreIn = new QComboBox(group);
    // The activated signal comes only from a choice by the user, so refilling the list or
    // selecting an entry in code never stores a category.
    connect(m_puDailyQuickNoteStoreIn, &QComboBox::activated, this,
            &QMRGenernalPreferencesViewController::quickNoteCatChangeAction);
    form->addRow(localizedString("Preferences/General/tranQuickNoteStoreInNote"), m_puDailyQuickNoteStoreIn);
    m_puDailyQuickNewNoteType = new QComboBox(group);
    form->addRow(QString(), m_puDailyQuickNewNoteType);
    form->addRow(addCheckBox(QStringLiteral("tranDisableQuickNoteAutoAddDate"), "Automatically add date",
                             MyPreferencesKey::isDisableDailyQuickNoteAutoAddDate,
                             [&p] { return p.isDisableDailyQuickNoteAutoAddDate(); },
                             [&p](bool on) { p.setIsDisableDailyQuickNoteAutoAddDate(on); }, true));
    return group;
}

QWidget *QMRGenernalPreferencesViewController::buildShortcutGroup()
{
    auto *group = new QGroupBox(localizedString("Preferences/General/tranShortcutTitle"), this);
    auto *form = new QFormLayout(group);
    m_shortcutOpenLibrary = new ShortcutRecorder(prfs(), QString::fromLatin1(GlobalShortcutKeys::kQuickSearchKey), group);
    m_shortcutQuickNote = new ShortcutRecorder(prfs(), QString::fromLatin1(GlobalShortcutKeys::kQuickNoteKey), group);
    // Both recorders share the same two checks and the same slot. A recorder stores the shortcut
    // first and then emits shortcutChanged with its defaults key, so globalShortcutDidChange can
    // pass on which of the two changed.
    for (ShortcutRecorder *recorder : {m_shortcutOpenLibrary, m_shortcutQuickNote}) {
        recorder->setFixedSize(200, 26);
        recorder->canRecordShortcut = [this](QKeyCombination key) { return shortcutRecorderCanRecordShortcut(key); };
        recorder->allowsUnusualModifiers = &QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags;
        connect(recorder, &ShortcutRecorder::shortcutChanged, this,
                &QMRGenernalPreferencesViewController::globalShortcutDidChange);
    }
    form->addRow(localizedString("Preferences/General/tranLibraryGlobalSearchShortcutNote"), m_shortcutOpenLibrary);
    form->addRow(localizedString("Preferences/General/tranQuickNoteGlobalShortcutNote"), m_shortcutQuickNote);
    return group;
}

// Builds the math menu. The number given to each item, not its position, links it to markLaTeXMenu
// and latexMoreMenuItemAction, so items can be reordered freely (4 already stands before 3), but a
// new number needs a case in both switches.
void QMRGenernalPreferencesViewController::setupLaTeXSyntaxPU()
{
    m_latexMenu = new QMenu(m_tranLaTeXMore);
    const auto add = [this](const char *title, int tag) {
        QAction *item = m_latexMenu->addAction(localizedString(title));
        item->setCheckable(true);
        item->setData(tag);
        connect(item, &QAction::triggered, this, [this, item] { latexMoreMenuItemAction(item); });
    };
    add("TheMathSyntaxUseCodeOnly", 1);
    add("TheMathSyntaxUseCodeAndDoller", 2);
    m_latexMenu->addSeparator();
    add("LaTeX enables physics package", 4);
    m_latexMenu->addSeparator();
    add("Automatic Equation Numbering", 3);
    markLaTeXMenu();
    m_tranLaTeXMore->setMenu(m_latexMenu);
}

// Sets every mark from the stored values. setChecked emits toggled but not triggered, so marking
// does not run latexMoreMenuItemAction.
void QMRGenernalPreferencesViewController::markLaTeXMenu()
{
    const MyPreferences &p = prfs();
    for (QAction *item : m_latexMenu->actions()) {
        // Separators are in actions() too; they map to 0 and reach the default branch.
        switch (item->isSeparator() ? 0 : item->data().toInt()) {
        case 1:
            item->setChecked(p.isMathUseCodeSyntaxOnly());
            break;
        case 2:
            // Items 1 and 2 show one flag from both sides, so exactly one of them is marked.
            item->setChecked(!p.isMathUseCodeSyntaxOnly());
            break;
        case 3:
            item->setChecked(p.isMathAutoNumbering());
            break;
        case 4:
            item->setChecked(p.isMathPhysicsPackage());
            break;
        default:
            break;
        }
    }
}

// Qt has already toggled the mark of a checkable item when triggered arrives. That mark says
// nothing about the setting, so the switch works from the stored value and the marks are set again
// at the end.
void QMRGenernalPreferencesViewController::latexMoreMenuItemAction(QAction *item)
{
    MyPreferences &p = prfs();
    switch (item->data().toInt()) {
    case 1:
    case 2:
        p.setIsMathUseCodeSyntaxOnly(!p.isMathUseCodeSyntaxOnly());
        break;
    case 3:
        p.setIsMathAutoNumbering(!p.isMathAutoNumbering());
        break;
    case 4:
        p.setIsMathPhysicsPackage(!p.isMathPhysicsPackage());
        break;
    default:
        break;
    }
    // The marks show the stored values (the change notification has set them already; a write
    // that changed nothing leaves them right too).
    markLaTeXMenu();
}

// Fills the image pop-up with the values 0 to 3 as item data, then binds it. The items must be
// there before the binding, which looks for the stored value among them.
void QMRGenernalPreferencesViewController::setupEditorImagesList()
{
    m_puEditorImages->clear();
    m_puEditorImages->addItem(localizedString("Show Image in Editor"), 0);
    m_puEditorImages->addItem(localizedString("Show Thumbnail in Editor"), 1);
    m_puEditorImages->addItem(localizedString("Show Image Overlay in Editor"), 2);
    m_puEditorImages->addItem(localizedString("Hide all Image in Editor"), 3);
    // The binding selects the stored tag, stores the chosen one and follows the editor's menu.
    MyPreferences &p = prfs();
    PreferenceBinding::bindComboBox(m_puEditorImages, p, MyPreferencesKey::editorImagesDisplayType,
                                    [&p] { return p.editorImagesDisplayType(); },
                                    [&p](qint64 type) { p.setEditorImagesDisplayType(type); });
}

// The item data is the interval in days, with 0 for manual, and it is the data that gets stored.
// It differs from the row: the 3 day entry is row 2 but stores 3.
void QMRGenernalPreferencesViewController::setupNewNoteTypeList()
{
    m_puDailyQuickNewNoteType->clear();
    m_puDailyQuickNewNoteType->addItem(localizedString("Manually new Note"), 0);
    m_puDailyQuickNewNoteType->addItem(localizedString("Every day a new Note"), 1);
    m_puDailyQuickNewNoteType->addItem(localizedString("Every 3 day a new Note"), 3);
    m_puDailyQuickNewNoteType->addItem(localizedString("Every 7 day a new Note"), 7);
    m_puDailyQuickNewNoteType->addItem(localizedString("Every 14 day a new Note"), 14);
    MyPreferences &p = prfs();
    PreferenceBinding::bindComboBox(m_puDailyQuickNewNoteType, p, MyPreferencesKey::dailyQuickNoteNewNoteType,
                                    [&p] { return p.dailyQuickNoteNewNoteType(); },
                                    [&p](qint64 days) { p.setDailyQuickNoteNewNoteType(days); });
}

// Stores the data of the current item directly. An empty pop-up yields 0, the value of the first
// entry.
void QMRGenernalPreferencesViewController::editorImageDisplayChangeAction()
{
    prfs().setEditorImagesDisplayType(m_puEditorImages->currentData().toLongLong());
}

void QMRGenernalPreferencesViewController::quickNoteNewNoteTypeChangeAction()
{
    prfs().setDailyQuickNoteNewNoteType(m_puDailyQuickNewNoteType->currentData().toLongLong());
}

// The item data is the uuid of the category. With no current item it converts to 0, which
// selectQuickNoteStoreIn treats as category 15.
void QMRGenernalPreferencesViewController::quickNoteCatChangeAction()
{
    prfs().setDailyV4QuickNoteStoreCatUUID(m_puDailyQuickNoteStoreIn->currentData().toLongLong());
}

// Refills the category pop-up from the library tree. The work happens in the fetcher's callback,
// so the old list stays visible until the tree is there, and each callback replaces the whole
// list.
void QMRGenernalPreferencesViewController::setupQuickNoteStoreInMenu()
{
    if (!m_treeFetcher || !m_puDailyQuickNoteStoreIn)
        return;
    // The callback may run after the pane is destroyed, so it holds a guarded pointer, which
    // becomes null then, rather than this.
    QPointer<QMRGenernalPreferencesViewController> self(this);
    m_treeFetcher([self](QMRCatTreeItem::Ptr root) {
        if (!self)
            return;
        QComboBox *popUp = self->m_puDailyQuickNoteStoreIn;
        // Clearing the list and adding the first item both change the current index; the signals
        // stay blocked until the final selection is made.
        const QSignalBlocker blocker(popUp);
        popUp->clear();
        // A null root leaves the list empty, and the selection below then finds nothing.
        if (root) {
            for (const QMRBaseTreeItem::Ptr &child : root->sortedChildren()) {
                auto node = std::dynamic_pointer_cast<QMRCatTreeItem>(child);
                // At the top level only categories with catType 11, 12 or 15 are offered; other
                // categories and nodes that are no category are skipped together with their
                // children.
                if (!node || (node->catType != 11 && node->catType != 12 && node->catType != 15))
                    continue;
                popUp->addItem(node->name, node->uuid);
                // This type is listed by itself, without its children.
                if (node->catType == 15)
                    continue;
                // Goes one level down and no deeper. A category Ideas inside Work appears as
                // "Work/Ideas" and carries its own uuid. The two-argument arg() replaces both
                // places in one pass, so a percent sign in a name is not taken for a placeholder.
                for (const QMRBaseTreeItem::Ptr &grand : node->sortedChildren())
                    if (auto sub = std::dynamic_pointer_cast<QMRCatTreeItem>(grand))
                        popUp->addItem(QStringLiteral("%1/%2").arg(node->name, sub->name), sub->uuid);
            }
        }
        self->selectQuickNoteStoreIn();
    });
}

void QMRGenernalPreferencesViewController::selectQuickNoteStoreIn()
{
    qint64 stored = prfs().dailyV4QuickNoteStoreCatUUID();
    // Ids below 100 all count as category 15: a stored 0 or 99 selects 15, while 100 is looked up
    // as it is. Only the selection changes, not the setting.
    if (stored < 100)
        stored = kInboxUUID;
    const QSignalBlocker blocker(m_puDailyQuickNoteStoreIn);
    // findData returns -1 for a category that is not in the list; the pop-up then shows no
    // selection and the stored id stays.
    m_puDailyQuickNoteStoreIn->setCurrentIndex(m_puDailyQuickNoteStoreIn->findData(stored));
}

// Cuts the fraction off, so 13.5 points read as 13. A font sized in pixels reports -1, which the
// size field raises to its minimum of 6.
int QMRGenernalPreferencesViewController::fontSizeSetting() const
{
    return int(prfs().editorFont().pointSizeF());
}

// Changes the size by storing a whole new font made from the current one. The write comes back
// through settingDidChange, which sets the field with signals blocked, so no loop arises. An
// unchanged size is not written.
void QMRGenernalPreferencesViewController::setFontSizeSetting(int size)
{
    const QFont old = prfs().editorFont();
    const QFont font = QMRCommon::fontWithNewSize(size, old);
    if (font.pointSizeF() != old.pointSizeF())
        prfs().setEditorFont(font);
}

// Restores size 16, spacing 4, insets 20 and width 760, all within the ranges of their fields.
// Nothing else in the group is reset. The fields are not touched here; they follow the settings.
void QMRGenernalPreferencesViewController::resetEditorSettingData()
{
    setFontSizeSetting(kDefaultFontSize);
    prfs().setEditorLineSpacing(4);
    prfs().setEditorTextInsets(20);
    prfs().setEditorContentMaxWidth(760);
}

bool QMRGenernalPreferencesViewController::shortcutRecorderCanRecordShortcut(QKeyCombination key)
{
    QString error;
    if (!m_validator.isKeyTaken(key, &error))
        return true;
    QApplication::beep();
    // Kept for lastShortcutError(), as the alert deletes itself when closed.
    m_lastShortcutError = error;
    auto *alert = new QMessageBox(QMessageBox::Warning, localizedString("Error:"), error, QMessageBox::Ok, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the recorder's key handler finishes without a nested event loop.
    // That is why the alert lives on the heap and deletes itself on closing.
    alert->open();
    return false;
}

bool QMRGenernalPreferencesViewController::shortcutRecorderShouldUnconditionallyAllowModifierFlags(quint64 flags,
                                                                                                  quint16 keyCode)
{
    // The recorder requires no flag and allows all four, so only the key decides.
    constexpr quint64 allowed = GlobalShortcutKeys::kShiftFlag | GlobalShortcutKeys::kControlFlag |
                                GlobalShortcutKeys::kOptionFlag | GlobalShortcutKeys::kCommandFlag;
    // The recorder asks this only when Control, Option and Command are all absent. F5 alone has
    // flags 0 and passes; Shift with a letter has only an allowed flag but fails the key test. A
    // flag outside the four refuses even a function key.
    return (flags & ~allowed) == 0 && GlobalShortcutKeys::isFunctionKeyCode(keyCode);
}

void QMRGenernalPreferencesViewController::globalShortcutDidChange(const QString &defaultsKey)
{
    // An unset hook is an empty std::function and tests false, so the change is then passed to
    // nobody.
    if (const auto &changed = GlobalShortcutKeys::hooks().shortcutDidChange)
        changed(defaultsKey);
}
