#pragma once

#include <QDialog>
#include <QFont>
#include <QFontDialog>
#include <QPointer>

#include <optional>

class MyPreferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QMRPlatformBaseHelper;
class QPushButton;

// The sheet in which the user adds an editor font set (a heading, a body and a code font with
// the flags "use in the interface" and "use in the preview") or edits one of their own sets.
// The preferences window makes it once, calls setupUIData before each showing, opens it
// window-modal over itself and rebuilds its font list when it ends: 1 after OK, 0 after Cancel.
//
// Sets are stored, read and applied through the platform helper; fonts are kept by family name.
// A font is chosen in a font dialog next to the sheet: only its family and style are kept, shown
// at 14 points. Main thread only.
class QMREditorMutilFontsWindowController : public QDialog
{
    Q_OBJECT

public:
    // The font being chosen.
    enum FontType { TitleFont = 1, ContentFont = 2, CodeFont = 3 };

    static constexpr const char *kAddNew = "addNew";

    explicit QMREditorMutilFontsWindowController(QMRPlatformBaseHelper &helper, QWidget *parent = nullptr);
    ~QMREditorMutilFontsWindowController() override;

    // Rebuilds the pop-up from the stored sets and refreshes the fields from its selection.
    void setupUIData();

    // ---- actions --------------------------------------------------------------------------------------
    void chooseFontAction(int tag);
    void addOrEditPuChangeAction();
    void applyChangeAction();
    void okButtonAction();
    void cancelButtonAction();
    // The font dialog's choice for the font being chosen.
    void changeFont(const QFont &chosen);
    // Stores the set of the fields (a new one, or in place of the edited one); applies it when
    // `applyToChange` or when it is the selected set. False, with nothing stored, when a font is
    // missing (the font dialog then opens for it) or no item is selected.
    bool saveMutilFontDataApplyToChange(bool applyToChange);
    void showChooseFontWithTag(int tag);
    // The font at 14 points; for none, the system font at 14 points.
    static QFont lableFontSizeWithFont(const std::optional<QFont> &font);

    // ---- state ---------------------------------------------------------------------------------------
    int chooseFontType() const { return m_chooseFontType; }
    std::optional<QFont> varTitleFont() const { return m_varTitleFont; }
    std::optional<QFont> varContentFont() const { return m_varContentFont; }
    std::optional<QFont> varCodeFont() const { return m_varCodeFont; }
    QComboBox *puOpList() const { return m_puOpList; }
    QLabel *lbTitleFontName() const { return m_lbTitleFontName; }
    QLabel *lbContentFontName() const { return m_lbContentFontName; }
    QLabel *lbCodeFontName() const { return m_lbCodeFontName; }
    QCheckBox *cbFontToUIs() const { return m_cbFontToUIs; }
    QCheckBox *cbFontToPreview() const { return m_cbFontToPreview; }
    QPushButton *btnApplyChange() const { return m_btnApplyChange; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }
    QPushButton *fontButtonWithTag(int tag) const;
    // The font dialog, once a font was to be chosen.
    QFontDialog *fontPanel() const { return m_fontPanel; }

private:
    void windowDidLoad();
    void translateUI();
    void setupAddOrEditPU();
    void setupUIDataStateByPU();
    MyPreferences &prfs() const;

    QMRPlatformBaseHelper &m_helper;
    bool m_windowLoaded = false;
    int m_chooseFontType = 0;
    std::optional<QFont> m_varTitleFont;
    std::optional<QFont> m_varContentFont;
    std::optional<QFont> m_varCodeFont;

    QLabel *m_tranTitle = nullptr;
    QLabel *m_tranNote = nullptr;
    QLabel *m_tranAddorEdit = nullptr;
    QLabel *m_tranTitleFont = nullptr;
    QLabel *m_tranContentFont = nullptr;
    QLabel *m_tranCodeFont = nullptr;
    QLabel *m_lbTitleFontName = nullptr;
    QLabel *m_lbContentFontName = nullptr;
    QLabel *m_lbCodeFontName = nullptr;
    QCheckBox *m_cbFontToUIs = nullptr;
    QCheckBox *m_cbFontToPreview = nullptr;
    QPushButton *m_btnApplyChange = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnTitleFont = nullptr;
    QPushButton *m_btnContentFont = nullptr;
    QPushButton *m_btnCodeFont = nullptr;
    QComboBox *m_puOpList = nullptr;
    QPointer<QFontDialog> m_fontPanel;
};
