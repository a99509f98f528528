#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyle.h"
#include "preferences/themeeditor/QMRColorSchemeDataItem.h"

#include <QHash>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>

class MyPreferences;
class QCheckBox;
class QComboBox;
class QMRDynamicControllListView;
class QMREditThemeHelperColorView;
class QMREditThemeItemViewController;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace velto::platform {
class NotificationCenter;
} // namespace velto::platform

// The one theme editing window of the application: a row per editable colour and per Markdown
// element of a user theme, the theme's preview CSS and its "generate automatically" switch, and
// a Base16 colour-scheme chooser that recolours the whole theme and saves it. Save writes the
// theme file and posts kQMREditingThemeDidSaveNotification; Reset writes back the file as it was
// when the window opened the theme; Import shows another theme file's values; Export writes the
// edited values to a file of the user's choice.
//
// A theme whose file is broken (it loaded the fallback) is not opened, so its file can never be
// overwritten by the fallback's values. Every write checks its outcome and reports a failure.
class QMREditThemeWindowController : public QWidget
{
    Q_OBJECT

public:
    explicit QMREditThemeWindowController(QWidget *parent = nullptr);
    ~QMREditThemeWindowController() override;

    // The application's one editing window, made on first use and kept for the run (the
    // platform object's editThemeWC hands it out). setShared replaces it (tests); null makes a
    // new one on next use.
    static QMREditThemeWindowController *shared();
    static void setShared(QMREditThemeWindowController *controller);

    MyPreferences &prfs() const;
    void setPrfs(MyPreferences *prfs) { m_prfs = prfs; }
    void setNotificationCenter(velto::platform::NotificationCenter *center) { m_center = center; }
    // The folder of the colour-scheme files (the application's assets/schemes by default).
    QString themeYAMLDir() const;
    void setThemeYAMLDir(const QString &folder) { m_themeYAMLDir = folder; }

    // Opens a theme; false, with the reason in `error` and nothing opened, for a theme whose file
    // cannot be loaded or that has no user file.
    bool editingThemeWithName(const QString &name, QString *error = nullptr);

    void setupDataWithStyle(QMRMarkdownHighlightStyle &style);
    void updateStyleData();
    // False, with an alert naming the reason, when the file could not be written.
    bool saveThemeAction();
    void importAction();
    // Loads a theme file's values into the rows; false (rows unchanged, an alert) for a file that
    // cannot be read or is no theme.
    bool importThemeFile(const QString &path);
    void exportAction();
    bool exportThemeToFile(const QString &path);
    void updateWindowTitle();
    void setupColourSchemesUI();
    // Whether a scheme is chosen; reads its colours.
    bool setupColorUI();
    void changeThemeTemplateAction();
    void resetColorSchemesAction();
    // Reset without the question; false when the write failed.
    bool resetThemeNow();

    // The question of Reset (tests answer it); unset, a window-modal alert asks.
    std::function<bool()> confirmReset;
    // The file dialogs (tests answer them); an empty answer is Cancel.
    std::function<QString()> chooseImportFile;
    std::function<QString(const QString &suggestedName)> chooseExportFile;

    const QMRMarkdownHighlightStyle &oldStyle() const { return *m_oldStyle; }
    QString editThemeName() const { return m_editThemeName; }
    QString resetStyleContent() const { return m_resetStyleContent; }
    const QHash<QString, QMREditThemeItemViewController *> &dicThemeItemVC() const { return m_dicThemeItemVC; }
    QMRDynamicControllListView *editorThemeContainerView() const { return m_container; }
    QComboBox *puThemeList() const { return m_puThemeList; }
    QMREditThemeHelperColorView *colorsView() const { return m_colorsView; }
    QPushButton *btnResetColor() const { return m_btnResetColor; }
    QCheckBox *btnAutoGenCSSStyle() const { return m_btnAutoGenCSSStyle; }
    QPlainTextEdit *previewCSSTextView() const { return m_previewCSSTextView; }
    const QList<QMRColorSchemeDataItem> &colourSchemesArr() const { return m_colourSchemesArr; }
    const QMap<QString, QColor> &dicSelectedColorData() const { return m_dicSelectedColorData; }
    // How many scheme-list reads have finished (tests wait for it).
    int schemeListGeneration() const { return m_schemeListGeneration; }
    // The last error shown.
    QString lastError() const { return m_lastError; }

    // The theme keys each scheme key recolours.
    static const QList<std::pair<QString, QStringList>> &schemeKeyTable();

private:
    void windowDidLoad();
    void translateUI();
    void rebuildSchemePopUp();
    void showError(const QString &message);

    MyPreferences *m_prfs = nullptr;
    velto::platform::NotificationCenter *m_center = nullptr;
    bool m_loaded = false;
    std::unique_ptr<QMRMarkdownHighlightStyle> m_oldStyle;
    std::unique_ptr<QMRMarkdownHighlightStyle> m_importedStyle;
    QString m_editThemeName;
    QString m_resetStyleContent;
    QString m_themeYAMLDir;
    QString m_lastError;
    QHash<QString, QMREditThemeItemViewController *> m_dicThemeItemVC;
    QList<QMRColorSchemeDataItem> m_colourSchemesArr;
    QMap<QString, QColor> m_dicSelectedColorData;
    int m_schemeListGeneration = 0;
    bool m_schemeListReading = false;
    QMRDynamicControllListView *m_container = nullptr;
    QScrollArea *m_editorThemeSV = nullptr;
    QPlainTextEdit *m_previewCSSTextView = nullptr;
    QCheckBox *m_btnAutoGenCSSStyle = nullptr;
    QPushButton *m_btnSave = nullptr;
    QPushButton *m_btnImport = nullptr;
    QPushButton *m_btnExport = nullptr;
    QPushButton *m_btnResetColor = nullptr;
    QComboBox *m_puThemeList = nullptr;
    QMREditThemeHelperColorView *m_colorsView = nullptr;
};
