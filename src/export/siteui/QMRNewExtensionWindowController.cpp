/*
 * Runs the dialog that defines one template variable: title, variable name, input height and
 * example text. The owner sets the site category and the kind, then either hands over an item to
 * edit or leaves the dialog in its cleared state for a new one. OK checks the fields in order,
 * looks the name up in the effective list, writes through the store for that category and kind,
 * and posts a notice. Cancel posts a notice too, so the owner learns of either outcome through the
 * notification center.
 */
#include "export/siteui/QMRNewExtensionWindowController.h"

#include "export/siteui/SiteExtensionLists.h"
#include "export/siteui/SiteUiServices.h"
#include "platform/Localization.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using velto::platform::localizedString;

QMRNewExtensionWindowController::QMRNewExtensionWindowController(std::function<std::shared_ptr<QMRDBManager>()> dbManager,
                                                                 velto::platform::NotificationCenter &center,
                                                                 QWidget *parent)
    : QDialog(parent)
    , m_dbManager(std::move(dbManager))
    , m_center(center)
    , m_tbTitle(new QLineEdit(this))
    , m_tbVariableName(new QLineEdit(this))
    , m_tbInputFieldHeight(new QLineEdit(this))
    , m_tbExampleText(new QLineEdit(this))
    , m_tranTitle(new QLabel(this))
    , m_tranVarName(new QLabel(this))
    , m_tranInputHeight(new QLabel(this))
    , m_tranExampleText(new QLabel(this))
    , m_btnOK(new QPushButton(this))
    , m_btnCancel(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QGridLayout(this);
    const QList<QPair<QLabel *, QLineEdit *>> rows{{m_tranTitle, m_tbTitle},
                                                   {m_tranVarName, m_tbVariableName},
                                                   {m_tranInputHeight, m_tbInputFieldHeight},
                                                   {m_tranExampleText, m_tbExampleText}};
    for (int i = 0; i < rows.size(); ++i) {
        layout->addWidget(rows[i].first, i, 0);
        layout->addWidget(rows[i].second, i, 1);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOK);
    // Four pairs fill rows 0 to 3, so rows.size() puts the buttons in row 4, across both columns.
    layout->addLayout(buttons, rows.size(), 0, 1, 2);
    m_tbTitle->setMinimumWidth(280);
    m_btnOK->setDefault(true);
    translateUI();
    clearExtensionData();
    connect(m_btnOK, &QPushButton::clicked, this, &QMRNewExtensionWindowController::btnOKAction);
    connect(m_btnCancel, &QPushButton::clicked, this, &QMRNewExtensionWindowController::btnCancelAction);
}

void QMRNewExtensionWindowController::translateUI()
{
    m_btnCancel->setText(localizedString("Publish/tranCancel"));
    m_btnOK->setText(localizedString("Publish/tranOK"));
    m_tranTitle->setText(localizedString("Publish/tranTitle"));
    m_tranVarName->setText(localizedString("Publish/tranVarName"));
    m_tranInputHeight->setText(localizedString("Publish/tranInputHeight"));
    m_tranExampleText->setText(localizedString("Publish/tranExampleText"));
}

void QMRNewExtensionWindowController::setExtensionItem(const QMRLibraryExtensionItem::Ptr &item)
{
    m_extensionItem = item;
    setupData();
}

// A null item changes nothing here: the fields and the edit flag keep their last values. Emptying
// them takes clearExtensionData().
void QMRNewExtensionWindowController::setupData()
{
    if (!m_extensionItem)
        return;
    m_isEditExtension = true;
    m_tbTitle->setText(m_extensionItem->title().value_or(QString()));
    m_tbVariableName->setText(m_extensionItem->variableNameOrEmpty());
    m_tbInputFieldHeight->setText(QString::number(m_extensionItem->inputFieldHeight()));
    m_tbExampleText->setText(m_extensionItem->exampleText().value_or(QString()));
}

// Category and kind stay as they are, so a reused dialog keeps working on the same list until the
// owner sets others.
void QMRNewExtensionWindowController::clearExtensionData()
{
    m_isEditExtension = false;
    m_extensionItem.reset();
    m_tbTitle->clear();
    m_tbVariableName->clear();
    m_tbExampleText->clear();
    m_tbInputFieldHeight->setText(QString::number(QMRLibraryExtensionItem::kDefaultInputFieldHeight));
}

QMRLibraryExtensionItem::List QMRNewExtensionWindowController::extensionItems() const
{
    // The category is held weakly: once its node is gone the list is empty, and no name counts as
    // taken.
    const auto cat = m_cat.lock();
    if (!cat || !m_dbManager)
        return {};
    return SiteExtensionLists::effective(int(m_extenstionType), m_dbManager(), cat->uuid);
}

bool QMRNewExtensionWindowController::checkVariableNameIsExsit(const QString &name) const
{
    for (const auto &item : extensionItems()) {
        if (item->variableNameOrEmpty() == name)
            return true;
    }
    return false;
}

void QMRNewExtensionWindowController::alert(const QString &message)
{
    if (alertWithMessage)
        alertWithMessage(message);
    else
        SiteUiServices::alertWithMessage(this, message);
}

void QMRNewExtensionWindowController::btnOKAction()
{
    const QString title = m_tbTitle->text();
    const QString name = m_tbVariableName->text();
    if (title.isEmpty()) {
        alert(localizedString("Please fill Title!"));
        m_tbTitle->setFocus();
        return;
    }
    if (name.isEmpty()) {
        alert(localizedString("Please Fill Template Variables Name!"));
        m_tbVariableName->setFocus();
        return;
    }
    // Text that is not a whole number becomes 0: "120" gives 120, while "120px" or an empty field
    // gives 0.
    const qint64 height = m_tbInputFieldHeight->text().toLongLong();
    const QString example = m_tbExampleText->text();
    const auto cat = m_cat.lock();
    // Without a live category or a provider there is no store; the item is then changed or created
    // in memory, and the notice still goes out.
    const auto store = cat && m_dbManager ? SiteExtensionLists::store(int(m_extenstionType), m_dbManager(), cat->uuid)
                                          : nullptr;
    const bool taken = [&] {
        // While editing, the item's own name would be found in the list and block the save.
        // Keeping "subtitle" on the item called "subtitle" passes; renaming it to "author" is
        // refused if the list already has that name. The comparison is case-sensitive.
        if (m_isEditExtension && m_extensionItem && name == m_extensionItem->variableNameOrEmpty())
            return false;
        return checkVariableNameIsExsit(name);
    }();
    if (taken) {
        alert(localizedString("This Template Variables Name is used!"));
        m_tbVariableName->setFocus();
        return;
    }
    // Both the flag and the item are needed, since a null item can be set while the flag is still
    // true; that case is handled as a new definition. The checks are all behind us here, so a
    // refused OK leaves the shared item untouched.
    if (m_isEditExtension && m_extensionItem) {
        m_extensionItem->setTitle(title);
        m_extensionItem->setVariableName(name);
        m_extensionItem->setInputFieldHeight(height);
        m_extensionItem->setExampleText(example);
        if (store)
            store->saveItems();
        m_center.post(kQMRNewExtensionWindowControllerButtonClicked, this, {{QStringLiteral("tag"), kTagOK}});
        return;
    }
    auto item = std::make_shared<QMRLibraryExtensionItem>(title, name);
    item->setInputFieldHeight(height);
    item->setExampleText(example);
    if (store)
        store->addItem(item);
    // The new item travels in the notice because the owner has no pointer to it yet; an edited
    // item was changed in place.
    m_center.post(kQMRNewExtensionWindowControllerButtonClicked, this,
                  {{QStringLiteral("tag"), kTagOK}, {QStringLiteral("item"), QVariant::fromValue(item)}});
}

void QMRNewExtensionWindowController::btnCancelAction()
{
    m_center.post(kQMRNewExtensionWindowControllerButtonClicked, this, {{QStringLiteral("tag"), kTagCancel}});
}
