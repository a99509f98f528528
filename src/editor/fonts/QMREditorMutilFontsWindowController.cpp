/*
 * Builds and runs the sheet for adding and editing font sets. The pop-up's item data steers
 * everything: kAddNew means a new set, another non-empty string is the key of a stored set, and an
 * empty one marks a row that is no choice. Choosing an item loads the three font members, their
 * labels and the check boxes; the font dialog then changes one font at a time through changeFont.
 * Saving writes the members to the helper, reads the set back and applies what was read. After the
 * pop-up is rebuilt in code, setupUIDataStateByPU has to be called to bring the fields in line.
 */
#include "editor/fonts/QMREditorMutilFontsWindowController.h"

#include "foundation/helpers/StringHelpers.h"
#include "foundation/helpers/ViewHelpers.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

using qmr::view::qmr_displayName;
using qmr::view::qmr_setTitle;
using velto::platform::localizedString;

namespace {

constexpr qreal kLabelFontSize = 14;
const QString kIndent = QStringLiteral("    ");

// What a set stores of a font: its family name, as the platform helper looks fonts up.
QString storedName(const std::optional<QFont> &font)
{
    // QFontInfo gives the family the system really matched, which can differ from the one the
    // QFont asked for. A missing font becomes an empty name.
    return font ? QFontInfo(*font).family() : QString();
}

void addDisabledItem(QComboBox *popUp, const QString &title)
{
    // The item is added without data, so code reading currentData gets an empty string and can
    // tell it from a real choice.
    popUp->addItem(title);
    if (auto *model = qobject_cast<QStandardItemModel *>(popUp->model()))
        model->item(popUp->count() - 1)->setEnabled(false);
}

} // namespace

// Creates the widgets without parents; the layouts hand them to the dialog once they are attached
// to it. The texts come last, through windowDidLoad, because translateUI uses all the widgets.
QMREditorMutilFontsWindowController::QMREditorMutilFontsWindowController(QMRPlatformBaseHelper &helper,
                                                                         QWidget *parent)
    : QDialog(parent)
    , m_helper(helper)
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    m_tranTitle = new QLabel;
    QFont titleFont = m_tranTitle->font();
    titleFont.setBold(true);
    m_tranTitle->setFont(titleFont);
    m_tranNote = new QLabel;
    m_tranNote->setWordWrap(true);
    layout->addWidget(m_tranTitle);
    layout->addWidget(m_tranNote);

    auto *choice = new QHBoxLayout;
    m_tranAddorEdit = new QLabel;
    m_puOpList = new QComboBox;
    m_puOpList->setMinimumContentsLength(30);
    choice->addWidget(m_tranAddorEdit);
    choice->addWidget(m_puOpList, 1);
    layout->addLayout(choice);
    // QComboBox emits activated only when the user picks an item, not for setCurrentIndex, so code
    // that moves the selection refreshes the fields itself.
    connect(m_puOpList, &QComboBox::activated, this, [this] { addOrEditPuChangeAction(); });

    auto *fonts = new QGridLayout;
    // The widget pointers are taken by reference so that the row fills the members. The click
    // handler captures the tag by value, since it runs long after this call has returned.
    const auto addFontRow = [&](int row, QLabel *&caption, QLabel *&name, QPushButton *&button, int tag) {
        caption = new QLabel;
        name = new QLabel;
        name->setFont(lableFontSizeWithFont(std::nullopt));
        button = new QPushButton;
        connect(button, &QPushButton::clicked, this, [this, tag] { chooseFontAction(tag); });
        fonts->addWidget(caption, row, 0);
        fonts->addWidget(name, row, 1);
        fonts->addWidget(button, row, 2);
    };
    addFontRow(0, m_tranTitleFont, m_lbTitleFontName, m_btnTitleFont, TitleFont);
    addFontRow(1, m_tranContentFont, m_lbContentFontName, m_btnContentFont, ContentFont);
    addFontRow(2, m_tranCodeFont, m_lbCodeFontName, m_btnCodeFont, CodeFont);
    fonts->setColumnStretch(1, 1);
    layout->addLayout(fonts);

    m_cbFontToUIs = new QCheckBox;
    m_cbFontToPreview = new QCheckBox;
    layout->addWidget(m_cbFontToUIs);
    layout->addWidget(m_cbFontToPreview);

    auto *buttons = new QHBoxLayout;
    m_btnApplyChange = new QPushButton;
    m_btnCancel = new QPushButton;
    m_btnOK = new QPushButton;
    m_btnOK->setDefault(true);
    buttons->addWidget(m_btnApplyChange);
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOK);
    layout->addLayout(buttons);
    connect(m_btnApplyChange, &QPushButton::clicked, this, [this] { applyChangeAction(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { cancelButtonAction(); });
    connect(m_btnOK, &QPushButton::clicked, this, [this] { okButtonAction(); });

    windowDidLoad();
}

QMREditorMutilFontsWindowController::~QMREditorMutilFontsWindowController() = default;

MyPreferences &QMREditorMutilFontsWindowController::prfs() const
{
    return m_helper.prfs();
}

// Runs once, at the end of the constructor. It fills the pop-up but not the font fields, which get
// their first values from setupUIData or from a choice in the pop-up.
void QMREditorMutilFontsWindowController::windowDidLoad()
{
    translateUI();
    setupAddOrEditPU();
    m_windowLoaded = true;
}

void QMREditorMutilFontsWindowController::translateUI()
{
    qmr_setTitle(m_tranTitle, localizedString("AddorEditMultipleFontsTitle"));
    setWindowTitle(m_tranTitle->text());
    qmr_setTitle(m_tranNote, localizedString("AddorEditMultipleFontsNote"));
    qmr_setTitle(m_tranAddorEdit, localizedString("Choose add or edit:"));
    qmr_setTitle(m_tranTitleFont, localizedString("Title font:"));
    qmr_setTitle(m_tranContentFont, localizedString("Content font:"));
    qmr_setTitle(m_tranCodeFont, localizedString("Code font:"));
    for (QPushButton *button : {m_btnTitleFont, m_btnContentFont, m_btnCodeFont})
        qmr_setTitle(button, localizedString("Choose font..."));
    // fontButtonWithTag finds a button by this property, while a click uses the tag captured in
    // the constructor; the two must name the same font.
    m_btnTitleFont->setProperty("tag", int(TitleFont));
    m_btnContentFont->setProperty("tag", int(ContentFont));
    m_btnCodeFont->setProperty("tag", int(CodeFont));
    qmr_setTitle(m_cbFontToUIs, localizedString("ApplyFontsToUINote"));
    qmr_setTitle(m_cbFontToPreview, localizedString("AppleFontstoPreviewNode"));
    qmr_setTitle(m_btnApplyChange, localizedString("Apply change"));
    qmr_setTitle(m_btnCancel, localizedString("Cancel"));
    qmr_setTitle(m_btnOK, localizedString("OK"));
}

// Returns null for a tag that belongs to none of the three buttons.
QPushButton *QMREditorMutilFontsWindowController::fontButtonWithTag(int tag) const
{
    for (QPushButton *button : {m_btnTitleFont, m_btnContentFont, m_btnCodeFont}) {
        if (button->property("tag").toInt() == tag)
            return button;
    }
    return nullptr;
}

// Resets the sheet: the rebuild selects the "add" item, so the fonts are cleared and both check
// boxes are set. The order matters, as the fields are read from the new selection.
void QMREditorMutilFontsWindowController::setupUIData()
{
    if (!m_windowLoaded)
        return;
    setupAddOrEditPU();
    setupUIDataStateByPU();
}

void QMREditorMutilFontsWindowController::setupAddOrEditPU()
{
    // Clearing and refilling moves the current index several times; no listener should see those
    // passing states.
    const QSignalBlocker blocker(m_puOpList);
    m_puOpList->clear();
    m_puOpList->addItem(localizedString("Add a new multiple font"), QString::fromLatin1(kAddNew));
    m_puOpList->insertSeparator(m_puOpList->count());
    const QVariantList sets = m_helper.userMutilFonts();
    if (sets.isEmpty()) {
        addDisabledItem(m_puOpList, localizedString("There are no multiple font items yet"));
    } else {
        addDisabledItem(m_puOpList, localizedString("Edit multiple font items"));
        for (const QVariant &entry : sets) {
            const QVariantMap set = entry.toMap();
            // The title is only for display. The set's key travels as item data and is what
            // loading, saving and findData work with.
            m_puOpList->addItem(kIndent + QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(set),
                                set.value(QStringLiteral("key")).toString());
        }
    }
    // Each rebuild ends on the "add" item, whatever was selected before; applyChangeAction
    // therefore looks its set up again.
    m_puOpList->setCurrentIndex(0);
}

// Loads the fields from the selected item, replacing font choices that have not been saved.
void QMREditorMutilFontsWindowController::setupUIDataStateByPU()
{
    const QString key = m_puOpList->currentData().toString();
    const auto show = [](QLabel *label, const std::optional<QFont> &font) {
        label->setText(font ? qmr_displayName(*font) : QString());
        label->setFont(lableFontSizeWithFont(font));
    };
    if (key == QLatin1String(kAddNew)) {
        m_varTitleFont.reset();
        m_varContentFont.reset();
        m_varCodeFont.reset();
        m_cbFontToUIs->setChecked(true);
        m_cbFontToPreview->setChecked(true);
    } else if (!key.isEmpty()) {
        // A key the helper does not know gives a default-constructed set instead of an error. A
        // font absent from the set stays unset here, and saving will ask for it.
        const auto fonts = m_helper.editorMutilFontWithKey(key).value_or(QMRPlatformBaseHelper::MutilFonts{});
        const auto atLabelSize = [](const std::optional<QFont> &font) -> std::optional<QFont> {
            return font ? std::optional<QFont>(lableFontSizeWithFont(font)) : std::nullopt;
        };
        m_varTitleFont = atLabelSize(fonts.titleFont);
        m_varContentFont = atLabelSize(fonts.bodyFont);
        m_varCodeFont = atLabelSize(fonts.codeFont);
        m_cbFontToUIs->setChecked(fonts.isUI);
        m_cbFontToPreview->setChecked(fonts.isPreview);
    } else {
        // The separator and the disabled headings carry no key; the fields keep what they show.
        return;
    }
    show(m_lbTitleFontName, m_varTitleFont);
    show(m_lbContentFontName, m_varContentFont);
    show(m_lbCodeFontName, m_varCodeFont);
}

// Works on a copy, so the caller's font keeps its own size.
QFont QMREditorMutilFontsWindowController::lableFontSizeWithFont(const std::optional<QFont> &font)
{
    QFont sized = font ? *font : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    sized.setPointSizeF(kLabelFontSize);
    return sized;
}

// ---- choosing fonts ------------------------------------------------------------------------------

void QMREditorMutilFontsWindowController::chooseFontAction(int tag)
{
    showChooseFontWithTag(tag);
}

void QMREditorMutilFontsWindowController::showChooseFontWithTag(int tag)
{
    // Set before the dialog can report anything, because changeFont reads it to know which font to
    // replace. Pressing another font button while the dialog is open redirects it to that font.
    m_chooseFontType = tag;
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog(this);
        m_fontPanel->setOption(QFontDialog::DontUseNativeDialog);
        // Not modal, so the sheet stays usable while the dialog is open.
        m_fontPanel->setModal(false);
        // The choice applies as it changes, so the sheet's labels follow the dialog.
        connect(m_fontPanel, &QFontDialog::currentFontChanged, this, &QMREditorMutilFontsWindowController::changeFont);
    }
    const std::optional<QFont> current = tag == TitleFont ? m_varTitleFont
        : tag == ContentFont                              ? m_varContentFont
        : tag == CodeFont                                 ? m_varCodeFont
                                                          : std::nullopt;
    {
        // setCurrentFont would emit currentFontChanged and so run changeFont: merely opening the
        // dialog for an unset font would store the system font as the user's choice.
        const QSignalBlocker blocker(m_fontPanel.data());
        m_fontPanel->setCurrentFont(lableFontSizeWithFont(current));
    }
    m_fontPanel->show();
    m_fontPanel->raise();
}

// Starts from the system font at label size and copies family, style name, weight and italic onto
// it. A 24-point bold italic choice thus ends as the same face at 14 points, and effects such as
// underline are dropped.
void QMREditorMutilFontsWindowController::changeFont(const QFont &chosen)
{
    // Only the family and the style of the choice are kept, at the labels' size.
    QFont font = lableFontSizeWithFont(std::nullopt);
    font.setFamily(chosen.family());
    if (!chosen.styleName().isEmpty())
        font.setStyleName(chosen.styleName());
    font.setWeight(chosen.weight());
    font.setItalic(chosen.italic());
    QLabel *label = nullptr;
    switch (m_chooseFontType) {
    case TitleFont:
        label = m_lbTitleFontName;
        m_varTitleFont = font;
        break;
    case ContentFont:
        label = m_lbContentFontName;
        m_varContentFont = font;
        break;
    case CodeFont:
        label = m_lbCodeFontName;
        m_varCodeFont = font;
        break;
    default:
        // The type is 0 until a font button or a failed save has named one; no member or label is
        // touched then.
        return;
    }
    label->setText(qmr_displayName(font));
    label->setFont(font);
}

// ---- saving ----------------------------------------------------------------------------------------

bool QMREditorMutilFontsWindowController::saveMutilFontDataApplyToChange(bool applyToChange)
{
    // Missing fonts are asked for one per call, in the order title, content, code. With none set,
    // the first OK opens the dialog for the title font, the next two for the others, and the
    // fourth saves.
    if (!m_varTitleFont) {
        showChooseFontWithTag(TitleFont);
        return false;
    }
    if (!m_varContentFont) {
        showChooseFontWithTag(ContentFont);
        return false;
    }
    if (!m_varCodeFont) {
        showChooseFontWithTag(CodeFont);
        return false;
    }
    const bool isUI = m_cbFontToUIs->isChecked();
    const bool isPreview = m_cbFontToPreview->isChecked();
    const QString selected = m_puOpList->currentData().toString();
    if (selected.isEmpty())
        return false;
    const bool isAddNew = selected == QLatin1String(kAddNew);
    // A new set gets a fresh UUID as its key; an edited one keeps its key, so a selection that
    // refers to it stays valid.
    const QString key = isAddNew ? qmr::string::makeUUIDString() : selected;
    m_helper.updateUserMutilFontsWithDicData(
        QMRPlatformBaseHelper::addMutilFontWithKey(key, storedName(m_varTitleFont), storedName(m_varContentFont),
                                                   storedName(m_varCodeFont), isUI, isPreview),
        isAddNew);

    // A set whose fonts are no longer installed stays stored but is not applied.
    const auto stored = m_helper.editorMutilFontWithKey(key);
    // The set is read back so that the helper's own fonts are applied, not the 14-point label
    // copies. Editing the set in use applies it even without applyToChange. The method returns
    // true even when nothing is applied, because the set has been stored.
    if (stored && stored->titleFont && stored->bodyFont && stored->codeFont
        && (applyToChange || prfs().editorSelectedMutilFontsKey() == key)) {
        m_helper.updateEditorMutilFontsWithKey(key, *stored->titleFont, *stored->bodyFont, *stored->codeFont,
                                               stored->isUI, stored->isPreview);
    }
    return true;
}

// Saves and applies while the sheet stays open. If the selected set is in the rebuilt list it
// becomes the current item, so after adding a set a second press edits it instead of adding
// another.
void QMREditorMutilFontsWindowController::applyChangeAction()
{
    if (!saveMutilFontDataApplyToChange(true))
        return;
    setupAddOrEditPU();
    const int index = m_puOpList->findData(prfs().editorSelectedMutilFontsKey());
    if (index >= 0)
        m_puOpList->setCurrentIndex(index);
    setupUIDataStateByPU();
}

void QMREditorMutilFontsWindowController::okButtonAction()
{
    // A new set is applied at once; an edited one only if it is already in use. When the save is
    // refused the sheet stays open for the missing font.
    if (saveMutilFontDataApplyToChange(m_puOpList->currentData().toString() == QLatin1String(kAddNew)))
        done(1);
}

// Drops the unsaved fields only; what "Apply change" stored earlier remains.
void QMREditorMutilFontsWindowController::cancelButtonAction()
{
    done(0);
}

void QMREditorMutilFontsWindowController::addOrEditPuChangeAction()
{
    setupUIDataStateByPU();
}
