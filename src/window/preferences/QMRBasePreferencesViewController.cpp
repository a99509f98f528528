/*
 * Fills the font pop-up from the settings and turns a chosen row into a change of the editor font.
 * setPuFontNamesList comes first, because the other chooser methods work on that pop-up and its
 * standard item model. setupFontNameLists writes the data roles that fontNameListChange later
 * reads to tell commands, font sets and families apart. The font dialog and the font-set sheet are
 * created on first use, kept, and followed by a rebuild when they finish, so a command row does
 * not stay selected.
 */
#include "window/preferences/QMRBasePreferencesViewController.h"

#include "editor/fonts/QMREditorMutilFontsWindowController.h"
#include "foundation/data/QMRData.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/settings/MyPreferences.h"
#include "foundation/web/QMRPlatformBaseHelper.h"
#include "platform/Localization.h"

#include <QComboBox>
#include <QFontDialog>
#include <QSignalBlocker>
#include <QStandardItemModel>

using velto::platform::localizedString;

QMRBasePreferencesViewController::QMRBasePreferencesViewController(QWidget *parent) : QWidget(parent) {}

QMRBasePreferencesViewController::~QMRBasePreferencesViewController() = default;

MyPreferences &QMRBasePreferencesViewController::prfs() const
{
    // An object given to setPrfs is not owned here, so it must stay alive as long as the pane uses
    // it. The same holds for platformHelper.
    return m_prfs ? *m_prfs : MyPreferences::sharedInstance();
}

QMRPlatformBaseHelper &QMRBasePreferencesViewController::platformHelper() const
{
    return m_platformHelper ? *m_platformHelper : QMRPlatformBaseHelper::shared();
}

QString QMRBasePreferencesViewController::viewIdentifier() const
{
    return QStringLiteral("GeneralPreferences");
}

QString QMRBasePreferencesViewController::toolbarItemLabel() const
{
    return localizedString("General");
}

QIcon QMRBasePreferencesViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-system"), QIcon::fromTheme(QStringLiteral("configure")));
}

QString QMRBasePreferencesViewController::indentedTitle(const QString &title, int level)
{
    // Four spaces per level: level 0 leaves the title as it is, level 1 puts four spaces before
    // it.
    return QString(level * 4, QLatin1Char(' ')) + title;
}

void QMRBasePreferencesViewController::setPuFontNamesList(QComboBox *popUp)
{
    // Without this, a pop-up that was replaced would still trigger fontNameListChange, which would
    // then read the row of the new one.
    if (m_puFontNamesList)
        disconnect(m_puFontNamesList, nullptr, this, nullptr);
    m_puFontNamesList = popUp;
    if (popUp) {
        // setupFontNameLists casts the model to this type and uses it without a check. The pop-up
        // is its parent and deletes it.
        popUp->setModel(new QStandardItemModel(popUp));
        // QComboBox emits activated for a user's choice and not for setCurrentIndex, so selecting
        // a row during a rebuild does not change the font.
        connect(popUp, &QComboBox::activated, this, [this](int) { fontNameListChange(); });
    }
}

void QMRBasePreferencesViewController::addRow(QStandardItemModel *model, const QString &title, int indentation,
                                              const QString &represented, bool enabled)
{
    auto *item = new QStandardItem(indentedTitle(title, indentation));
    // The title without indentation is stored separately, because the display text with its
    // leading spaces would not match a family name or work as one.
    item->setData(title, Qt::UserRole + 1);
    // The role stays unset for a plain family; fontNameListChange relies on the invalid value to
    // recognise such a row.
    if (!represented.isEmpty())
        item->setData(represented, Qt::UserRole);
    if (!enabled)
        item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    model->appendRow(item);
}

// Inserting at the current count appends to the same model that addRow fills, so the order of
// calls is the order of rows.
void QMRBasePreferencesViewController::addSeparator(int indentation)
{
    Q_UNUSED(indentation)
    m_puFontNamesList->insertSeparator(m_puFontNamesList->count());
}

void QMRBasePreferencesViewController::addFontSetRows(QStandardItemModel *model, const QVariantList &sets)
{
    for (const QVariant &set : sets) {
        const QVariantMap dic = set.toMap();
        addRow(model, QMRPlatformBaseHelper::editorMutilFontMenuTitleWithDic(dic), 1, dic.value("key").toString());
    }
}

void QMRBasePreferencesViewController::setupFontNameLists()
{
    if (!m_puFontNamesList)
        return;
    QComboBox *popUp = m_puFontNamesList;
    // Clearing, filling and reselecting would otherwise send index changes to listeners while the
    // list is half built.
    const QSignalBlocker blocker(popUp);
    auto *model = qobject_cast<QStandardItemModel *>(popUp->model());
    model->clear();
    MyPreferences &settings = prfs();
    const QString key = settings.editorSelectedMutilFontsKey();
    // Both conditions are needed: with the option on but an empty key, the chooser falls back to
    // the single font.
    const bool isFontSet = settings.isEditorUseMutilFont() && !key.isEmpty();
    QStringList history;
    if (!settings.editorFontNamesHistory().isEmpty()) {
        // The history is read from the settings again after this call, so the list reflects
        // whatever the call changed there.
        platformHelper().clearFontNameHistoryNumber();
        for (const QVariant &name : settings.editorFontNamesHistory())
            history << name.toString();
    }
    // The single font in use: the family stored in the settings, else the one the editor shows.
    const QString resolvedFamily = settings.editorFont().family();
    QString storedFamily = settings.editorFontInfo().value(QStringLiteral("name")).toString();
    if (storedFamily.isEmpty())
        storedFamily = resolvedFamily;
    const QStringList defaults = QMRData::defaultFontNameLists();
    const auto listed = [&](const QString &family) { return defaults.contains(family) || history.contains(family); };

    addRow(model, localizedString("Use single fonts"), 0, {}, false);
    for (const QString &name : defaults)
        addRow(model, name, 1, {});
    // A font that neither the default names nor the history hold (the desktop's font of a new
    // profile) is listed, as the family the editor shows, after the default names so the pop-up
    // shows what is in use; it does not enter the history.
    if (!isFontSet && !listed(storedFamily) && !listed(resolvedFamily))
        addRow(model, resolvedFamily, 1, {});
    addSeparator(1);
    if (!history.isEmpty()) {
        for (const QString &name : history)
            addRow(model, name, 1, {});
        addSeparator(1);
    }
    addRow(model, localizedString("Custom single fonts..."), 1, QString::fromLatin1(kCustomSingleFonts));
    addSeparator(0);
    addRow(model, localizedString("Use multiple fonts"), 0, {}, false);
    addFontSetRows(model, platformHelper().editorMutilFonts());
    const QVariantList userSets = platformHelper().userMutilFonts();
    if (!userSets.isEmpty()) {
        addSeparator(1);
        addFontSetRows(model, userSets);
    }
    addSeparator(1);
    addRow(model, localizedString("Add or edit multiple fonts..."), 1, QString::fromLatin1(kCustomMultipleFonts));

    // The current choice: the font set in use, else the editor font's family.
    int selected = -1;
    // The two kinds of choice are found differently: a set by its key under Qt::UserRole, a family
    // by its title among rows without that role.
    if (isFontSet) {
        // A key that no longer names a set selects nothing.
        selected = popUp->findData(key, Qt::UserRole);
    } else {
        // The stored name first: a listed family that is not installed is shown in another font.
        for (const QString &family : {storedFamily, resolvedFamily}) {
            // The test on selected stops at the first match and also skips the second family once
            // the first was found. Disabled headers and rows with a represented object are passed
            // over, so a font set titled like a family is not picked. Example: row 0 is a header
            // and the defaults are A, B and C; with stored name X unlisted and resolved family B,
            // the first pass leaves -1 and the second gives row 2.
            for (int row = 0; row < model->rowCount() && selected < 0; ++row) {
                const QStandardItem *item = model->item(row);
                if (item && item->isEnabled() && !item->data(Qt::UserRole).isValid() &&
                    item->data(Qt::UserRole + 1).toString() == family)
                    selected = row;
            }
        }
    }
    // With no match this is -1, which leaves the pop-up without a current row.
    popUp->setCurrentIndex(selected);
}

void QMRBasePreferencesViewController::fontNameListChange()
{
    if (!m_puFontNamesList)
        return;
    const int row = m_puFontNamesList->currentIndex();
    const QVariant represented = m_puFontNamesList->itemData(row, Qt::UserRole);
    const QString marker = represented.toString();
    // The two markers are tested first, because they are valid represented objects too and would
    // otherwise be looked up as font-set keys.
    if (marker == QLatin1String(kCustomSingleFonts)) {
        showFontPanel();
    } else if (marker == QLatin1String(kCustomMultipleFonts)) {
        showCustomMutilFontsWC();
    } else if (represented.isValid()) {
        // A key for which no set is found changes nothing.
        if (const auto sets = platformHelper().editorMutilFontWithKey(marker)) {
            // A font of the set that is not installed is taken as the editor font.
            const QFont editorFont = prfs().editorFont();
            platformHelper().updateEditorMutilFontsWithKey(marker, sets->titleFont.value_or(editorFont),
                                                           sets->bodyFont.value_or(editorFont),
                                                           sets->codeFont.value_or(editorFont), sets->isUI,
                                                           sets->isPreview);
        }
    } else {
        QFont font = prfs().editorFont();
        // Starting from the current editor font carries its size over; the row supplies just the
        // family.
        font.setFamily(m_puFontNamesList->itemData(row, Qt::UserRole + 1).toString());
        font = QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitUnbold, font);
        platformHelper().updateEditorSingleFont(font);
    }
}

void QMRBasePreferencesViewController::showFontPanel()
{
    // The dialog is reused, so its signals are connected once, when it is created; connecting on
    // each opening would run the handlers several times.
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog(this);
        m_fontPanel->setWindowModality(Qt::WindowModal);
        connect(m_fontPanel, &QFontDialog::fontSelected, this, &QMRBasePreferencesViewController::changeFont);
        // Cancelled or chosen, the pop-up shows the current choice again.
        connect(m_fontPanel, &QDialog::finished, this, [this](int) { setupFontNameLists(); });
    }
    // Set on each opening, since the editor font may have changed since the dialog was last shown.
    m_fontPanel->setCurrentFont(prfs().editorFont());
    m_fontPanel->open();
}

void QMRBasePreferencesViewController::changeFont(const QFont &chosen)
{
    const QString family = chosen.family();
    QFont font = prfs().editorFont();
    font.setFamily(family);
    font = QMRCommon::fontWithSymbolicTraits(QMRCommon::FontTraitUnbold, font);
    platformHelper().updateEditorSingleFont(font);
    // The font and the history are updated before the rebuild, so that the new list and its
    // selection are drawn from both.
    platformHelper().addSingleFontNameToHistory(family);
    setupFontNameLists();
}

QMREditorMutilFontsWindowController *QMRBasePreferencesViewController::customMutilFontsWC()
{
    // Created once with this pane as parent, which also keeps the finished handler from being
    // connected twice.
    if (!m_customMutilFontsWC) {
        m_customMutilFontsWC = new QMREditorMutilFontsWindowController(platformHelper(), this);
        m_customMutilFontsWC->setWindowModality(Qt::WindowModal);
        connect(m_customMutilFontsWC, &QDialog::finished, this, [this](int) { setupFontNameLists(); });
    }
    return m_customMutilFontsWC;
}

void QMRBasePreferencesViewController::showCustomMutilFontsWC()
{
    QMREditorMutilFontsWindowController *sheet = customMutilFontsWC();
    // The sheet is kept between uses, so its contents are set up again before it opens.
    sheet->setupUIData();
    sheet->open();
}
