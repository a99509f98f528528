#pragma once

#include <QComboBox>
#include <QFontDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class MyPreferences;
class QFont;
class QMRPlatformBaseHelper;
class QMREditorMutilFontsWindowController;
class QStandardItemModel;

// The common base of every pane of the preferences window. It answers the window's questions
// (identifier, toolbar label and image; every pane overrides them), is told before it shows
// (viewWillAppear) and holds the editor font chooser: a pop-up of single font families and named
// font sets, the font dialog for any other family and the font-set sheet. Only a pane that gives
// the chooser its pop-up (setPuFontNamesList) uses it.
//
// Pop-up rows carry their represented object under Qt::UserRole: the two command markers, a font
// set's key, or nothing for a family name. Headers are disabled rows.
//
// Threading: main thread only.
class QMRBasePreferencesViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *kCustomSingleFonts = "appCustomSingleFonts";
    static constexpr const char *kCustomMultipleFonts = "appCustomMultipleFonts";

    explicit QMRBasePreferencesViewController(QWidget *parent = nullptr);
    ~QMRBasePreferencesViewController() override;

    // The settings object: the shared one unless another was set (tests).
    MyPreferences &prfs() const;
    void setPrfs(MyPreferences *prfs) { m_prfs = prfs; }
    // The font-set operations: the shared platform object unless another was set.
    QMRPlatformBaseHelper &platformHelper() const;
    void setPlatformHelper(QMRPlatformBaseHelper *helper) { m_platformHelper = helper; }

    virtual QString viewIdentifier() const;
    virtual QString toolbarItemLabel() const;
    virtual QIcon toolbarItemImage() const;
    // Called by the window before the pane shows.
    virtual void viewWillAppear() {}
    // The Advanced pane takes a library category here; the others ignore it.
    virtual void setCurrentCat(const std::shared_ptr<void> &catTreeItem) { Q_UNUSED(catTreeItem) }

    // ---- the font chooser ----
    QComboBox *puFontNamesList() const { return m_puFontNamesList; }
    void setPuFontNamesList(QComboBox *popUp);
    // Rebuilds the pop-up and selects the current choice.
    void setupFontNameLists();
    // The pop-up's action for the row chosen.
    void fontNameListChange();
    // A font chosen in the font dialog.
    void changeFont(const QFont &chosen);
    // Opens the font-set sheet; the pop-up is rebuilt when it ends.
    void showCustomMutilFontsWC();
    QMREditorMutilFontsWindowController *customMutilFontsWC();
    // The font dialog, once opened.
    QFontDialog *fontPanel() const { return m_fontPanel; }

protected:
    // A title indented by `level` steps, as the pop-ups show nested rows.
    static QString indentedTitle(const QString &title, int level);

private:
    void addRow(QStandardItemModel *model, const QString &title, int indentation, const QString &represented,
                bool enabled = true);
    void addSeparator(int indentation);
    void addFontSetRows(QStandardItemModel *model, const QVariantList &sets);
    void showFontPanel();

    MyPreferences *m_prfs = nullptr;
    QMRPlatformBaseHelper *m_platformHelper = nullptr;
    QPointer<QComboBox> m_puFontNamesList;
    QPointer<QFontDialog> m_fontPanel;
    QMREditorMutilFontsWindowController *m_customMutilFontsWC = nullptr;
};
