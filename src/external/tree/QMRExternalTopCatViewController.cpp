/*
 * Shows one external folder's settings in a form and writes them back when the popover closes.
 * Handing over a node fills the widgets from the settings of the node's root source, and closing
 * copies them back, saves, and posts a notice if the media folder name differs. The combo boxes
 * hold only localized titles, so the tables translate a stored integer to its title on load and
 * back on save. The sort-order tables do not feed this form; the tree's context menu uses them.
 */
#include "external/tree/QMRExternalTopCatViewController.h"

#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItem.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

using velto::platform::localizedString;

QMRExternalTopCatViewController::QMRExternalTopCatViewController(velto::platform::NotificationCenter &center,
                                                                 QWidget *parent)
    : QMRExternalTopCatBaseViewController(parent)
    , m_center(center)
{
    auto *form = new QFormLayout(this);
    m_tbName = new QLineEdit(this);
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_puFileExtension = new QComboBox(this);
    m_puNewlinesToBR = new QComboBox(this);
    m_tbMediaFloder = new QLineEdit(this);
    m_tbMediaFloder->setObjectName(QStringLiteral("tbMediaFloder"));
    m_puFloderType = new QComboBox(this);
    form->addRow(localizedString("CatEdit/tranDisplayName"), m_tbName);
    form->addRow(localizedString("CatEdit/tranNewDocExt"), m_puFileExtension);
    form->addRow(localizedString("CatEdit/tranNewLineToBR"), m_puNewlinesToBR);
    form->addRow(localizedString("CatEdit/tranMediaFolderName"), m_tbMediaFloder);
    form->addRow(QString(), new QLabel(localizedString("Support {year} {mon} {day} vars."), this));
    form->addRow(localizedString("CatEdit/tranMediaSavePath"), m_puFloderType);
    form->addRow(QString(), new QLabel(localizedString("CatEdit/tranMediaSavePathNote"), this));
    // Return in either text field only closes the popover; the values are written by
    // viewWillClose().
    for (QLineEdit *field : {m_tbName, m_tbMediaFloder})
        connect(field, &QLineEdit::returnPressed, this, [this] { closePopover(); });
}

// The keys are the integers stored as the folder type, so changing one would change the meaning of
// saved settings.
QMap<qint64, QString> QMRExternalTopCatViewController::floderTypeListItemsDic()
{
    return {{10, localizedString("Relative")}, {11, localizedString("Absolute")}};
}

QMap<qint64, QString> QMRExternalTopCatViewController::newlinesToBRItemsDic()
{
    return {{0, localizedString("Same as Preferences")},
            {1, localizedString("Enable Newlines to <br>")},
            {2, localizedString("Disable Newlines to <br>")}};
}

// QMap returns its values by ascending key, which puts the preferences default (0) first.
QStringList QMRExternalTopCatViewController::newlinesToBRItemsOrderedArray()
{
    return newlinesToBRItemsDic().values();
}

QStringList QMRExternalTopCatViewController::fileExtensionItemsOrderedArray()
{
    return {QStringLiteral(".md"), QStringLiteral(".markdown"), QStringLiteral(".mdown"),
            QStringLiteral(".txt"), QStringLiteral(".text"),     QStringLiteral(".Rmd")};
}

QMap<qint64, QString> QMRExternalTopCatViewController::orderListItemsDic()
{
    return {{1, localizedString("Create Date DESC")}, {2, localizedString("Create Date ASC")},
            {3, localizedString("File Name ASC")},    {4, localizedString("File Name DESC")},
            {5, localizedString("Modify Date DESC")}, {6, localizedString("Modify Date ASC")}};
}

// Menu order differs from key order: 4 (name descending) comes before 3, so values() of the table
// would not do.
QStringList QMRExternalTopCatViewController::orderListItemsOrderedArray()
{
    const auto dic = orderListItemsDic();
    return {dic.value(1), dic.value(2), dic.value(4), dic.value(3), dic.value(5), dic.value(6)};
}

// Returns the first key whose title matches, or 0 when none does. Titles within a table must
// therefore differ, and 0 is a real choice only in the newline table.
qint64 QMRExternalTopCatViewController::theIntegerByValue(const QString &value, const QMap<qint64, QString> &dic)
{
    for (auto it = dic.cbegin(); it != dic.cend(); ++it)
        if (it.value() == value)
            return it.key();
    return 0;
}

void QMRExternalTopCatViewController::setCatData(const QMRExternalCategoryItem::Ptr &node)
{
    // The base class must take the node first, because setupData() reads it through catData().
    QMRExternalTopCatBaseViewController::setCatData(node);
    setupData();
}

void QMRExternalTopCatViewController::setupData()
{
    // Clearing before filling keeps a second call from listing the entries twice.
    m_puFloderType->clear();
    m_puFloderType->addItems(floderTypeListItemsDic().values());
    m_puNewlinesToBR->clear();
    m_puNewlinesToBR->addItems(newlinesToBRItemsOrderedArray());
    m_puFileExtension->clear();
    m_puFileExtension->addItems(fileExtensionItemsOrderedArray());
    const auto node = catData();
    const auto source = node ? node->rootSource() : nullptr;
    if (!source)
        return;
    QMRExternalSettingData &settings = source->settingData();
    // A stored number without a title leaves the first entry selected; 11 selects the absolute
    // path, while 0 stays on the relative one and is saved as 10.
    if (const QString title = floderTypeListItemsDic().value(qint64(settings.folderType())); !title.isEmpty())
        m_puFloderType->setCurrentText(title);
    const QString extension = settings.fileExtension().isEmpty() ? QStringLiteral(".md") : settings.fileExtension();
    // An extension of the folder that the list does not hold is shown (and so kept) as it is.
    if (m_puFileExtension->findText(extension) < 0)
        m_puFileExtension->addItem(extension);
    m_puFileExtension->setCurrentText(extension);
    if (const QString title = newlinesToBRItemsDic().value(qint64(settings.newlinesToBR())); !title.isEmpty())
        m_puNewlinesToBR->setCurrentText(title);
    m_tbName->setText(settings.name());
    m_tbMediaFloder->setText(settings.mediaFloder());
}

void QMRExternalTopCatViewController::viewWillClose()
{
    saveCatData();
}

void QMRExternalTopCatViewController::saveCatData()
{
    const auto node = catData();
    const auto source = node ? node->rootSource() : nullptr;
    if (!source)
        return;
    QMRExternalSettingData &settings = source->settingData();
    // An emptied name field keeps the old name, whereas an empty media folder name is stored as it
    // is.
    if (!m_tbName->text().isEmpty())
        settings.setName(m_tbName->text());
    // Compared before the setter runs, since afterwards both sides would be equal.
    const bool mediaChanged = settings.mediaFloder() != m_tbMediaFloder->text();
    settings.setMediaFloder(m_tbMediaFloder->text());
    settings.setFolderType(quint64(theIntegerByValue(m_puFloderType->currentText(), floderTypeListItemsDic())));
    settings.setFileExtension(m_puFileExtension->currentText());
    settings.setNewlinesToBR(quint64(theIntegerByValue(m_puNewlinesToBR->currentText(), newlinesToBRItemsDic())));
    settings.saveData();
    settings.fetchNewlerData();
    // Posted last, so observers that read the settings find the new name.
    if (mediaChanged)
        m_center.post(kQMRHighlighterMediaPathDidChangedNotification, nullptr, {});
}
