#pragma once

#include "preferences/general/ShortcutValidator.h"
#include "window/preferences/QMRBasePreferencesViewController.h"

#include "library/QMRCatTreeItem.h"
#include "platform/ScopedObserver.h"

#include <QHash>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class ShortcutRecorder;

// The General pane: editor font, size, line spacing, text insets and width, images in the editor,
// the rendering switches, launch behaviour, the daily quick note and the two global shortcuts.
// It stores nothing itself: each control edits one setting (PreferenceBinding or an action), and
// the parts that use a setting follow its change notification.
class QMRGenernalPreferencesViewController : public QMRBasePreferencesViewController
{
    Q_OBJECT

public:
    // The library tree for the quick-note category menu: calls back with the root (null for none).
    using TreeFetcher = std::function<void(std::function<void(QMRCatTreeItem::Ptr root)>)>;

    explicit QMRGenernalPreferencesViewController(QWidget *parent = nullptr);
    ~QMRGenernalPreferencesViewController() override;

    QString viewIdentifier() const override { return QStringLiteral("GeneralPreferences"); }
    QString toolbarItemLabel() const override;
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    // The library tree source of this pane, and the default for new panes (the application
    // registers the library window's tree at start-up).
    void setTreeFetcher(TreeFetcher fetcher) { m_treeFetcher = std::move(fetcher); }
    static void setDefaultTreeFetcher(TreeFetcher fetcher);

    // ---- bindable properties ----
    int fontSizeSetting() const;
    void setFontSizeSetting(int size);

    // ---- actions ----
    void latexMoreMenuItemAction(QAction *item);
    void editorImageDisplayChangeAction();
    void quickNoteNewNoteTypeChangeAction();
    void quickNoteCatChangeAction();
    void setupQuickNoteStoreInMenu();
    void resetEditorSettingData();
    // Whether a recorder may record the shortcut: refused with a beep and the validator's error
    // when the menu or the system uses it.
    bool shortcutRecorderCanRecordShortcut(QKeyCombination key);
    // Function keys F1 to F20 may be recorded without the modifiers the recorder asks for.
    static bool shortcutRecorderShouldUnconditionallyAllowModifierFlags(quint64 flags, quint16 keyCode);

    // ---- controls (tests drive them) ----
    QCheckBox *checkBox(const QString &outlet) const { return m_checkBoxes.value(outlet); }
    QSpinBox *tranFontSize() const { return m_fontSize; }
    QSpinBox *tranLineSpacing() const { return m_lineSpacing; }
    QSpinBox *tranTextInsets() const { return m_textInsets; }
    QSpinBox *tranLineWidth() const { return m_lineWidth; }
    QComboBox *puEditorImages() const { return m_puEditorImages; }
    QComboBox *puDailyQuickNoteStoreIn() const { return m_puDailyQuickNoteStoreIn; }
    QComboBox *puDailyQuickNewNoteType() const { return m_puDailyQuickNewNoteType; }
    QMenu *latexMoreMenu() const { return m_latexMenu; }
    QPushButton *resetButton() const { return m_resetButton; }
    ShortcutRecorder *shortcutOpenLibrary() const { return m_shortcutOpenLibrary; }
    ShortcutRecorder *shortcutQuickNote() const { return m_shortcutQuickNote; }
    ShortcutValidator &validator() { return m_validator; }
    // The last error the validator presented.
    QString lastShortcutError() const { return m_lastShortcutError; }

private:
    void viewDidLoad();
    QWidget *buildEditorGroup();
    QWidget *buildRenderingGroup();
    QWidget *buildQuickNoteGroup();
    QWidget *buildShortcutGroup();
    QCheckBox *addCheckBox(const QString &outlet, const char *labelKey, QLatin1String key, std::function<bool()> get,
                           std::function<void(bool)> set, bool inverted = false);
    void setupLaTeXSyntaxPU();
    void setupEditorImagesList();
    void setupNewNoteTypeList();
    void globalShortcutDidChange(const QString &defaultsKey);
    void settingDidChange(const QString &key);
    // Marks the math menu's items by the stored values.
    void markLaTeXMenu();
    void selectQuickNoteStoreIn();

    bool m_loaded = false;
    TreeFetcher m_treeFetcher;
    QHash<QString, QCheckBox *> m_checkBoxes;
    QComboBox *m_puFontNames = nullptr;
    QSpinBox *m_fontSize = nullptr;
    QSpinBox *m_lineSpacing = nullptr;
    QSpinBox *m_textInsets = nullptr;
    QSpinBox *m_lineWidth = nullptr;
    QComboBox *m_puEditorImages = nullptr;
    QComboBox *m_puDailyQuickNoteStoreIn = nullptr;
    QComboBox *m_puDailyQuickNewNoteType = nullptr;
    QPushButton *m_tranLaTeXMore = nullptr;
    QMenu *m_latexMenu = nullptr;
    QPushButton *m_resetButton = nullptr;
    ShortcutRecorder *m_shortcutOpenLibrary = nullptr;
    ShortcutRecorder *m_shortcutQuickNote = nullptr;
    ShortcutValidator m_validator;
    QString m_lastShortcutError;
    velto::platform::ScopedObserver m_settingsObserver;
};
