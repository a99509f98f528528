/*
 * Edits one user theme in a window that is built on first use and then reused for later themes.
 * Opening a theme loads it into m_oldStyle and hands its items to the rows; saving and exporting
 * first collect the rows, the check box and the CSS text back into m_oldStyle. An import fills the
 * widgets but leaves the disk alone until a save, whereas choosing a colour scheme recolours the
 * theme and saves it at once. Reset writes back the text captured when the theme was opened. The
 * scheme list is read in the background and delivered to the main thread.
 */
#include "preferences/themeeditor/QMREditThemeWindowController.h"

#include "editor/controller/QMREditorVC.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/views/QMRDynamicControllListView.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "preferences/themeeditor/QMREditThemeHelperColorView.h"
#include "preferences/themeeditor/QMREditThemeItemViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::localizedString;

namespace {

constexpr int kRowStep = QMREditThemeItemViewController::kRowHeight;
// The right column of colour-only rows starts here; a row is 232 wide, so it ends at 456, inside
// the 470 pixels of the container.
constexpr int kColumnStep = 224;

} // namespace

// Maps a scheme slot to the theme keys it colours. base06 and base07 colour nothing, and no theme
// key appears twice, so the order of the entries does not matter. app-group-bgColor and
// editor-currentLineBgColor are absent because changeThemeTemplateAction derives them from base00.
const QList<std::pair<QString, QStringList>> &QMREditThemeWindowController::schemeKeyTable()
{
    static const QList<std::pair<QString, QStringList>> table{
        {QStringLiteral("base00"), {"editor-bgColor", "app-2col-bgColor", "app-outlineView-bgColor", "app-row-bgColor"}},
        {QStringLiteral("base01"), {"app-tab-bgColor"}},
        {QStringLiteral("base02"), {"app-tab-borderColor", "editor-selectionBgColor", "app-row-separator-color"}},
        {QStringLiteral("base03"), {"linkLink", "codeblock-comment", "app-row-info-color"}},
        {QStringLiteral("base04"), {"strikethrough", "app-group-color", "app-row-content-color"}},
        {QStringLiteral("base05"), {"editor-color", "table", "underline", "editor-caretColor", "app-row-title-color"}},
        {QStringLiteral("base08"), {"ol", "ul", "quote", "hr"}},
        {QStringLiteral("base09"), {"link", "image", "footnoteRef", "footnoteDef", "codeblock-preprocessor"}},
        {QStringLiteral("base0A"), {"codeblock-number"}},
        {QStringLiteral("base0B"), {"codeblock-string", "codeblock-character"}},
        {QStringLiteral("base0C"), {"strong", "emph", "codeblock-attribute"}},
        {QStringLiteral("base0D"), {"h1", "h2", "h3", "h4", "h5", "h6", "app-icon-color", "app-row-icon-color",
                                    "app-row-selected-bgColor"}},
        {QStringLiteral("base0E"), {"codeblock-keyword"}},
        {QStringLiteral("base0F"), {"inlineCode", "blockCode", "inlineHTML", "blockHTML"}},
    };
    return table;
}

namespace {
// The guarded pointer turns null when the window is destroyed, so shared() then makes a new one
// instead of returning a dangling pointer.
QPointer<QMREditThemeWindowController> &sharedController()
{
    static QPointer<QMREditThemeWindowController> controller;
    return controller;
}
} // namespace

QMREditThemeWindowController *QMREditThemeWindowController::shared()
{
    if (!sharedController())
        sharedController() = new QMREditThemeWindowController();
    return sharedController();
}

// Replaces the pointer without deleting the controller it held before; that one stays with its
// owner.
void QMREditThemeWindowController::setShared(QMREditThemeWindowController *controller)
{
    sharedController() = controller;
}

// Creates no child widgets: they come with windowDidLoad, on the first theme that opens. The empty
// style keeps m_oldStyle from being null until then.
QMREditThemeWindowController::QMREditThemeWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window), m_oldStyle(std::make_unique<QMRMarkdownHighlightStyle>())
{
    setObjectName(QStringLiteral("QMREditThemeWindowController"));
}

QMREditThemeWindowController::~QMREditThemeWindowController() = default;

MyPreferences &QMREditThemeWindowController::prfs() const
{
    return m_prfs ? *m_prfs : MyPreferences::sharedInstance();
}

// An explicitly set folder wins, then the installed one if it exists, then the build's folder when
// compiled in. Without the latter the installed path is returned even if it is missing, and the
// scheme list comes out empty.
QString QMREditThemeWindowController::themeYAMLDir() const
{
    if (!m_themeYAMLDir.isEmpty())
        return m_themeYAMLDir;
    const QString installed = QMRData::resourceFolderPath() + QStringLiteral("/assets/schemes");
    if (QFileInfo(installed).isDir())
        return installed;
#ifdef VELTO_BUILD_SCHEMES_DIR
    return QStringLiteral(VELTO_BUILD_SCHEMES_DIR);
#else
    return installed;
#endif
}

// The message is kept in m_lastError in either case; a single one of the three hooks is enough to
// suppress the dialog.
void QMREditThemeWindowController::showError(const QString &message)
{
    m_lastError = message;
    if (confirmReset || chooseImportFile || chooseExportFile)
        return; // driven by a test: no dialog
    QMRCommon::showAlertWithMessage(message, QMRCommon::AlertError, this);
}

// Loads into a local style first, so a refused name leaves the window and the theme being edited
// as they were. A theme is refused when loading reports an error, when it is a fallback, or when
// it has no user file to save to.
bool QMREditThemeWindowController::editingThemeWithName(const QString &name, QString *error)
{
    auto style = std::make_unique<QMRMarkdownHighlightStyle>();
    style->readStyleDataWithName(name);
    QString reason;
    if (!style->lastLoadError().isEmpty())
        reason = style->lastLoadError();
    else if (style->isFallback() || style->fetchCurrentCustomThemeFileURL().isEmpty())
        reason = localizedString("The theme \"%1\" is no user theme and cannot be edited.").arg(name);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    m_oldStyle = std::move(style);
    m_importedStyle.reset();
    // An existing window is refilled here, since its rows still hold the items of the previous
    // theme. On the first opening there are no rows yet, and windowDidLoad fills them from
    // m_oldStyle, which therefore has to be in place before that call.
    if (m_loaded) {
        setupDataWithStyle(*m_oldStyle);
        setupColourSchemesUI();
    }
    m_editThemeName = name;
    updateWindowTitle();
    if (!m_loaded)
        windowDidLoad();
    m_btnResetColor->setEnabled(false);
    // Captured anew at each opening, so Reset returns to the theme as it was opened, not as it was
    // last saved.
    m_resetStyleContent = m_oldStyle->themeToStringContent();
    show();
    raise();
    activateWindow();
    return true;
}

void QMREditThemeWindowController::translateUI()
{
    m_btnSave->setText(localizedString("Save"));
    m_btnImport->setText(localizedString("Import..."));
    m_btnExport->setText(localizedString("Export..."));
    m_btnAutoGenCSSStyle->setText(localizedString("Automatically generate Preview CSS by the Editor Theme."));
    m_btnResetColor->setText(localizedString("Reset"));
}

// Runs once per window. The rows are created from the items of the theme opened first; later
// themes reuse them by key name.
void QMREditThemeWindowController::windowDidLoad()
{
    m_loaded = true;
    auto *layout = new QVBoxLayout(this);
    auto *schemeRow = new QHBoxLayout;
    schemeRow->addWidget(new QLabel(localizedString("Colour Schemes:"), this));
    m_puThemeList = new QComboBox(this);
    m_puThemeList->setIconSize(QSize(18, 18));
    schemeRow->addWidget(m_puThemeList, 1);
    m_btnResetColor = new QPushButton(this);
    schemeRow->addWidget(m_btnResetColor);
    layout->addLayout(schemeRow);
    auto *note = new QLabel(localizedString("ColourSchemesNote"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_colorsView = new QMREditThemeHelperColorView(this);
    m_colorsView->setFixedHeight(60);
    m_colorsView->hide();
    layout->addWidget(m_colorsView);
    layout->addWidget(new QLabel(localizedString("Editor Theme:"), this));

    // The rows: app colours and editor colours two to a line, then one element per line.
    const int elementCount = int(QMRMarkdownHighlightStyle::styleElementsDataArr().size());
    m_container = new QMRDynamicControllListView(this);
    // Each element counts as one 70-pixel row, with five more for the colour rows and 76 pixels
    // for margins: 20 elements give 25 * 70 + 76 = 1826.
    m_container->setFixedSize(470, int(float(elementCount + 5) * 70.0f + 16.0f + 60.0f));
    QList<QMRMarkdownHighlightStyleItemPtr> editorColors;
    QList<QMRMarkdownHighlightStyleItemPtr> elements;
    // The key's prefix decides the layout: "editor-" items become colour-only rows, the rest get a
    // full line with style toggles.
    for (const QMRMarkdownHighlightStyleItemPtr &item : m_oldStyle->fetchEditorThemeStyleItems())
        (item->keyName().startsWith(QLatin1String("editor-")) ? editorColors : elements).append(item);
    const QList<QMRMarkdownHighlightStyleItemPtr> appColors = m_oldStyle->fetchAppThemeStyleItems();
    // The row goes into the map under its key name, which is how setupDataWithStyle finds it. It
    // has no item yet; that comes at the end of windowDidLoad.
    const auto makeRow = [this](const QMRMarkdownHighlightStyleItemPtr &item, bool colorOnly, int x, int y) {
        auto *row = new QMREditThemeItemViewController(m_container);
        row->setIsColorOnly(colorOnly);
        row->move(x, y);
        row->lbTitle()->setText(localizedString(QStringLiteral("theme-%1").arg(item->keyName())));
        m_dicThemeItemVC.insert(item->keyName(), row);
    };
    int y = 16;
    int k = 0;
    // Even k goes left, odd k right, and y advances when a new line starts, except for the very
    // first. Three app colours starting at y = 16 land at (0, 16), (224, 16) and (0, 86).
    const auto placeColorRow = [&](const QMRMarkdownHighlightStyleItemPtr &item) {
        int x = 0;
        if (k % 2 == 1) {
            x = kColumnStep;
        } else if (k > 0) {
            y += kRowStep;
        }
        makeRow(item, true, x, y);
        ++k;
    };
    for (const QMRMarkdownHighlightStyleItemPtr &item : appColors)
        placeColorRow(item);
    if (appColors.isEmpty()) {
        y = 36;
        k = 0;
    } else {
        y += 20;
    }
    // Rounds k up so that the editor colours begin on a new line. After three app colours y is 86
    // + 20 = 106 and k goes from 3 to 4, so the first editor colour lands at (0, 176). Left at 3,
    // it would sit in the right column at y = 106.
    if (k % 2 == 1)
        ++k;
    for (const QMRMarkdownHighlightStyleItemPtr &item : editorColors)
        placeColorRow(item);
    if (!elements.isEmpty()) {
        y += 20;
        // Here y still names the last line in use, so it advances before each row is placed.
        for (const QMRMarkdownHighlightStyleItemPtr &item : elements) {
            y += kRowStep;
            makeRow(item, false, 0, y);
        }
    }
    m_editorThemeSV = new QScrollArea(this);
    // The scroll area takes ownership of the container and, through it, of the rows.
    m_editorThemeSV->setWidget(m_container);
    m_editorThemeSV->setMinimumHeight(300);
    layout->addWidget(m_editorThemeSV, 3);

    layout->addWidget(new QLabel(localizedString("Preview CSS:"), this));
    m_btnAutoGenCSSStyle = new QCheckBox(this);
    layout->addWidget(m_btnAutoGenCSSStyle);
    m_previewCSSTextView = new QPlainTextEdit(this);
    m_previewCSSTextView->setMinimumHeight(100);
    layout->addWidget(m_previewCSSTextView, 1);
    auto *buttons = new QHBoxLayout;
    auto *saveNote = new QLabel(localizedString("ThemeEditingUISaveNote"), this);
    saveNote->setWordWrap(true);
    buttons->addWidget(saveNote, 1);
    m_btnImport = new QPushButton(this);
    m_btnExport = new QPushButton(this);
    m_btnSave = new QPushButton(this);
    m_btnSave->setDefault(true);
    buttons->addWidget(m_btnImport);
    buttons->addWidget(m_btnExport);
    buttons->addWidget(m_btnSave);
    layout->addLayout(buttons);
    // Needs the buttons and the check box to exist, so it follows their creation.
    translateUI();
    resize(520, 760);

    connect(m_btnSave, &QPushButton::clicked, this, [this] { saveThemeAction(); });
    connect(m_btnImport, &QPushButton::clicked, this, &QMREditThemeWindowController::importAction);
    connect(m_btnExport, &QPushButton::clicked, this, &QMREditThemeWindowController::exportAction);
    connect(m_btnResetColor, &QPushButton::clicked, this, &QMREditThemeWindowController::resetColorSchemesAction);
    // activated reports a choice by the user, not a change made in code. Rebuilding the list or
    // setting its index therefore never applies and saves a scheme.
    connect(m_puThemeList, &QComboBox::activated, this, &QMREditThemeWindowController::changeThemeTemplateAction);

    setupDataWithStyle(*m_oldStyle);
    setupColourSchemesUI();
}

// Hands the style's own item pointers to the rows, so later edits go into these items directly. An
// item without a row is skipped, and a row whose key the style lacks keeps the item it had.
void QMREditThemeWindowController::setupDataWithStyle(QMRMarkdownHighlightStyle &style)
{
    m_previewCSSTextView->setPlainText(style.cssCustomContent());
    m_btnAutoGenCSSStyle->setChecked(style.isAutoGenCSS());
    QList<QMRMarkdownHighlightStyleItemPtr> items = style.fetchEditorThemeStyleItems();
    items += style.fetchAppThemeStyleItems();
    for (const QMRMarkdownHighlightStyleItemPtr &item : std::as_const(items))
        if (QMREditThemeItemViewController *row = m_dicThemeItemVC.value(item->keyName()))
            row->setStyleItem(item);
}

// Copies the widgets' state into m_oldStyle, whichever style the rows' items came from; this is
// how imported values reach the theme. Both setters receive the items of all rows, app and editor
// keys mixed.
void QMREditThemeWindowController::updateStyleData()
{
    QList<QMRMarkdownHighlightStyleItemPtr> items;
    for (QMREditThemeItemViewController *row : std::as_const(m_dicThemeItemVC))
        items << row->styleItem();
    m_oldStyle->setupAppThemeWithStyleItemsArr(items);
    m_oldStyle->setupEditorThemeWithStyleItemsArr(items);
    m_oldStyle->setIsAutoGenCSS(m_btnAutoGenCSSStyle->isChecked());
    m_oldStyle->setCssCustomContent(m_previewCSSTextView->toPlainText());
}

// Collects the widgets first, so the file matches what the window shows. The notification goes out
// after a successful write only; a failure is shown and returned as false.
bool QMREditThemeWindowController::saveThemeAction()
{
    updateStyleData();
    const velto::platform::Outcome outcome = m_oldStyle->saveToDisk();
    if (!outcome) {
        showError(localizedString("The theme \"%1\" could not be saved: %2").arg(m_editThemeName, outcome.error()));
        return false;
    }
    velto::platform::NotificationCenter &center =
        m_center ? *m_center : velto::platform::NotificationCenter::defaultCenter();
    center.post(kQMREditingThemeDidSaveNotification);
    return true;
}

void QMREditThemeWindowController::importAction()
{
    // An empty path, from the hook or a cancelled dialog, means that nothing is imported.
    QString path;
    if (chooseImportFile) {
        path = chooseImportFile();
    } else {
        QFileDialog panel(this, localizedString("Import"));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setNameFilter(QStringLiteral("*.veltotheme"));
        panel.setLabelText(QFileDialog::Accept, localizedString("Import"));
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            path = panel.selectedFiles().constFirst();
    }
    if (!path.isEmpty())
        importThemeFile(path);
}

// Parses into a separate style, so an unreadable file or one that is no theme leaves the editor as
// it was. On success the window shows the imported values under the current theme's name, and its
// file changes with the next save.
bool QMREditThemeWindowController::importThemeFile(const QString &path)
{
    const std::optional<QString> text = QMRData::readTextDetectingEncoding(path);
    if (!text) {
        showError(localizedString("The file \"%1\" cannot be read.").arg(path));
        return false;
    }
    auto style = std::make_unique<QMRMarkdownHighlightStyle>();
    QString reason;
    if (!style->readStyleDataWithThemeContent(*text, &reason)) {
        showError(localizedString("The file \"%1\" is no theme: %2").arg(path, reason));
        return false;
    }
    // m_oldStyle keeps its former values until updateStyleData copies the rows into it.
    m_importedStyle = std::move(style);
    setupDataWithStyle(*m_importedStyle);
    return true;
}

void QMREditThemeWindowController::exportAction()
{
    QString path;
    if (chooseExportFile) {
        // The hook gets the theme's name and, like a cancelled dialog, returns an empty path to
        // export nothing.
        path = chooseExportFile(m_editThemeName);
    } else {
        QFileDialog panel(this, localizedString("Export..."));
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setNameFilter(QStringLiteral("*.veltotheme"));
        panel.setDefaultSuffix(QStringLiteral("veltotheme"));
        panel.selectFile(m_editThemeName + QStringLiteral(".veltotheme"));
        panel.setWindowModality(Qt::WindowModal);
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            path = panel.selectedFiles().constFirst();
    }
    if (!path.isEmpty())
        exportThemeToFile(path);
}

// Exports what the window shows, unsaved edits included. The collected values stay in m_oldStyle,
// but the theme's own file is not written and no notification is posted.
bool QMREditThemeWindowController::exportThemeToFile(const QString &path)
{
    updateStyleData();
    const velto::platform::Outcome outcome = Files::writeAtomically(path, m_oldStyle->themeToStringContent().toUtf8());
    if (!outcome) {
        showError(localizedString("The theme could not be exported to \"%1\": %2").arg(path, outcome.error()));
        return false;
    }
    return true;
}

void QMREditThemeWindowController::updateWindowTitle()
{
    setWindowTitle(localizedString("Theme editing: %@").replace(QLatin1String("%@"), m_editThemeName));
}

// The folder is read once and the list kept for later themes. An empty result is not kept as an
// answer, so the next call reads the folder again.
void QMREditThemeWindowController::setupColourSchemesUI()
{
    if (!m_colourSchemesArr.isEmpty()) {
        rebuildSchemePopUp();
        return;
    }
    // A reading is already under way; its completion rebuilds the pop-up, so a second one is not
    // needed.
    if (m_schemeListReading)
        return;
    m_schemeListReading = true;
    const QString folder = themeYAMLDir();
    // The window may be destroyed while the folder is being read. The worker merely passes this
    // pointer on, and it is tested back on the main thread, where the members are touched.
    QPointer<QMREditThemeWindowController> self(this);
    Dispatch::globalAsync([self, folder] {
        QList<QMRColorSchemeDataItem> items = QMRColorSchemeDataItem::fetchSchemesInFolder(folder);
        Dispatch::mainAsync([self, items = std::move(items)] {
            if (!self)
                return;
            self->m_schemeListReading = false;
            if (self->m_colourSchemesArr.isEmpty())
                self->m_colourSchemesArr = items;
            self->rebuildSchemePopUp();
            // Counts finished readings, and goes up after the pop-up is rebuilt, so a changed
            // number means the list is already in place.
            ++self->m_schemeListGeneration;
        });
    });
}

// Offers just the schemes whose darkness matches the preference. A scheme without a usable
// background counts as light, so it appears, without a swatch, when light themes are in use.
void QMREditThemeWindowController::rebuildSchemePopUp()
{
    m_puThemeList->clear();
    m_puThemeList->addItem(localizedString("Please choose a color scheme..."));
    const bool dark = prfs().isDarkThemes();
    for (const QMRColorSchemeDataItem &scheme : std::as_const(m_colourSchemesArr)) {
        if (scheme.isDark != dark)
            continue;
        if (scheme.bgColor.isValid()) {
            QPixmap swatch(18, 18);
            swatch.fill(scheme.bgColor);
            m_puThemeList->addItem(QIcon(swatch), scheme.fileName);
        } else {
            m_puThemeList->addItem(scheme.fileName);
        }
    }
    m_puThemeList->setCurrentIndex(0);
    // The prompt is selected now, so this call clears the chosen colours and hides the bars of an
    // earlier choice.
    setupColorUI();
}

// Returns whether an entry ending in .yaml is selected, not whether it could be read: an
// unreadable file gives true with no colours. A readable mapping gives an entry for each of the
// sixteen keys, transparent where the key is missing or does not parse.
bool QMREditThemeWindowController::setupColorUI()
{
    m_dicSelectedColorData.clear();
    const QString title = m_puThemeList->currentText();
    if (!title.endsWith(QLatin1String(".yaml"))) {
        m_colorsView->hide();
        return false;
    }
    m_colorsView->show();
    QList<QColor> colors;
    if (const auto mapping = QMRColorSchemeDataItem::readSchemeFile(QDir(themeYAMLDir()).filePath(title))) {
        for (const QString &key : QMRColorSchemeDataItem::fetchColorNamesArr()) {
            const QColor color = mapping->contains(key)
                                     ? QMRCommon::colorWithHexColorString(mapping->value(key)).value_or(QColor(Qt::transparent))
                                     : QColor(Qt::transparent);
            colors << color;
            m_dicSelectedColorData.insert(key, color);
        }
    }
    m_colorsView->setColorArr(colors);
    m_colorsView->update();
    return true;
}

// Applies the selected scheme to m_oldStyle and saves without asking; Reset, enabled here, is the
// way back.
void QMREditThemeWindowController::changeThemeTemplateAction()
{
    if (!setupColorUI())
        return;
    // A scheme that gives no colour at all (missing, unreadable, no mapping) changes nothing.
    const bool anyColor = std::any_of(m_dicSelectedColorData.cbegin(), m_dicSelectedColorData.cend(),
                                      [](const QColor &color) { return color.alpha() > 0; });
    if (!anyColor) {
        showError(localizedString("The colour scheme \"%1\" gives no colours.").arg(m_puThemeList->currentText()));
        return;
    }
    m_btnResetColor->setEnabled(true);
    QHash<QString, QColor> keyColors;
    // Turns the table around, from slot to theme keys into theme key to colour, so that each item
    // below needs one lookup.
    for (const auto &[schemeKey, themeKeys] : schemeKeyTable()) {
        if (!m_dicSelectedColorData.contains(schemeKey))
            continue;
        QColor color = m_dicSelectedColorData.value(schemeKey);
        if (color.alpha() == 0)
            color = QColor(); // a missing key clears its theme keys
        for (const QString &themeKey : themeKeys)
            keyColors.insert(themeKey, color);
    }
    const QColor base00 = m_dicSelectedColorData.value(QStringLiteral("base00"));
    // Both line backgrounds are derived from the scheme's background, or from black when the
    // scheme has no base00.
    const QColor lineColor = QMRMarkdownHighlightStyle::colorByColorAddFloat(0.03, base00.alpha() ? base00 : QColor(Qt::black));
    QList<QMRMarkdownHighlightStyleItemPtr> appItems = m_oldStyle->fetchAppThemeStyleItemsByAppType(0);
    QList<QMRMarkdownHighlightStyleItemPtr> editorItems = m_oldStyle->fetchEditorThemeStyleItemsByAppType(0);
    for (QList<QMRMarkdownHighlightStyleItemPtr> *list : {&appItems, &editorItems}) {
        for (const QMRMarkdownHighlightStyleItemPtr &item : std::as_const(*list)) {
            // Items whose key the table does not mention keep their colour, apart from the two
            // derived ones below.
            if (keyColors.contains(item->keyName()))
                item->setColor(keyColors.value(item->keyName()));
            if (item->keyName() == QLatin1String("app-group-bgColor") ||
                item->keyName() == QLatin1String("editor-currentLineBgColor"))
                item->setColor(lineColor);
        }
    }
    m_oldStyle->setupAppThemeWithStyleItemsArr(appItems);
    m_oldStyle->setupEditorThemeWithStyleItemsArr(editorItems);
    m_importedStyle.reset();
    // The rows must be refilled before the save, because saveThemeAction first reads them back
    // into m_oldStyle and would otherwise store the values they showed before. Refilling also
    // replaces an import or CSS text that was not saved yet.
    setupDataWithStyle(*m_oldStyle);
    saveThemeAction();
}

// Does nothing until a theme has been opened, since there is no captured text before that. The
// hook, when set, answers in place of the dialog.
void QMREditThemeWindowController::resetColorSchemesAction()
{
    if (m_resetStyleContent.isEmpty())
        return;
    bool ok = false;
    if (confirmReset) {
        ok = confirmReset();
    } else {
        QMessageBox box(QMessageBox::Information, localizedString("Info:"), localizedString("Info:"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setInformativeText(localizedString("ResetThemeChangeMsg"));
        box.setWindowModality(Qt::WindowModal);
        ok = box.exec() == QMessageBox::Ok;
    }
    if (ok)
        resetThemeNow();
}

// Restores the file first and then loads the theme from it by name, so the order of these steps
// matters. If the write fails, the style and the window stay as they are. The captured text is
// kept, so a reset can be repeated.
bool QMREditThemeWindowController::resetThemeNow()
{
    const QUrl file = m_oldStyle->fetchCurrentCustomThemeFileURL();
    const velto::platform::Outcome outcome =
        file.isEmpty() ? velto::platform::Outcome::failure(localizedString("The theme has no user file."))
                       : Files::writeAtomically(file.toLocalFile(), m_resetStyleContent.toUtf8());
    if (!outcome) {
        showError(localizedString("The theme \"%1\" could not be reset: %2").arg(m_editThemeName, outcome.error()));
        return false;
    }
    auto style = std::make_unique<QMRMarkdownHighlightStyle>();
    style->readStyleDataWithName(m_editThemeName);
    m_oldStyle = std::move(style);
    m_importedStyle.reset();
    setupDataWithStyle(*m_oldStyle);
    // Saving once more goes through the usual path, which posts the notification that the theme
    // has changed.
    const bool saved = saveThemeAction();
    // Changing the index in code does not emit activated, so the colour bars have to be updated by
    // hand.
    m_puThemeList->setCurrentIndex(0);
    setupColorUI();
    return saved;
}
