/*
 * Runs the dialog for one menu entry of a site: name, address, CSS class and whether it opens in a
 * new window. An entry is a variant map shared with the owner; setMenuItem() loads it into the
 * fields, and without one the dialog creates a new entry. OK validates, gathers the fields into a
 * map, then either merges them into the shared entry or sends them along in the notice. Nothing is
 * written to storage here, so saving the menu is up to the owner.
 */
#include "export/siteui/QMRNewSiteMenuWindowController.h"

#include "export/siteui/SiteUiServices.h"
#include "platform/Localization.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using velto::platform::localizedString;

QMRNewSiteMenuWindowController::QMRNewSiteMenuWindowController(velto::platform::NotificationCenter &center,
                                                               QWidget *parent)
    : QDialog(parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_tbURL(new QLineEdit(this))
    , m_tbClassName(new QLineEdit(this))
    , m_checkboxOpenInNewWindow(new QCheckBox(this))
    , m_tranName(new QLabel(this))
    , m_tranURL(new QLabel(this))
    , m_tranCSSName(new QLabel(this))
    , m_tranCSSNote(new QLabel(this))
    , m_btnOK(new QPushButton(this))
    , m_btnCancel(new QPushButton(this))
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranName, 0, 0);
    layout->addWidget(m_tbName, 0, 1);
    layout->addWidget(m_tranURL, 1, 0);
    layout->addWidget(m_tbURL, 1, 1);
    layout->addWidget(m_tranCSSName, 2, 0);
    layout->addWidget(m_tbClassName, 2, 1);
    layout->addWidget(m_tranCSSNote, 3, 1);
    layout->addWidget(m_checkboxOpenInNewWindow, 4, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnCancel);
    buttons->addWidget(m_btnOK);
    layout->addLayout(buttons, 5, 0, 1, 2);
    m_tbName->setMinimumWidth(280);
    m_btnOK->setDefault(true);
    translateUI();
    connect(m_btnOK, &QPushButton::clicked, this, &QMRNewSiteMenuWindowController::btnOKAction);
    connect(m_btnCancel, &QPushButton::clicked, this, &QMRNewSiteMenuWindowController::btnCancelAction);
}

void QMRNewSiteMenuWindowController::translateUI()
{
    m_btnCancel->setText(localizedString("Publish/tranCancel"));
    m_btnOK->setText(localizedString("Publish/tranOK"));
    m_tranName->setText(localizedString("Publish/tranName"));
    m_tranURL->setText(localizedString("Publish/tranURL"));
    m_tranCSSName->setText(localizedString("Publish/tranCSSName"));
    m_tranCSSNote->setText(localizedString("Publish/tranCSSNote"));
    m_checkboxOpenInNewWindow->setText(localizedString("Publish/tranNewWin"));
}

bool QMRNewSiteMenuWindowController::targetIsNewWindow(const QVariant &target)
{
    if (target.typeId() == QMetaType::Bool)
        return target.toBool();
    // A string counts by exact spelling: "_blank" and "true" mean a new window, while "_self", "1"
    // and "True" do not.
    if (target.typeId() == QMetaType::QString)
        return target.toString() == QLatin1String("_blank") || target.toString() == QLatin1String("true");
    // Other types go by their number: 1 gives true, 0 gives false. A key missing from the entry
    // arrives as an invalid value and gives false.
    return target.isValid() && target.toDouble() != 0;
}

void QMRNewSiteMenuWindowController::setMenuItem(const std::shared_ptr<QVariantMap> &item)
{
    m_menuItem = item;
    setupData();
}

void QMRNewSiteMenuWindowController::setupData()
{
    // A null entry leaves the fields and the edit flag alone; clearExtensionData() is what resets
    // the dialog for a new entry.
    if (!m_menuItem)
        return;
    m_isEdit = true;
    m_tbName->setText(m_menuItem->value(QStringLiteral("name")).toString());
    m_tbURL->setText(m_menuItem->value(QStringLiteral("url")).toString());
    m_tbClassName->setText(m_menuItem->value(QStringLiteral("className")).toString());
    m_checkboxOpenInNewWindow->setChecked(targetIsNewWindow(m_menuItem->value(QStringLiteral("target"))));
}

void QMRNewSiteMenuWindowController::clearExtensionData()
{
    m_isEdit = false;
    // Drops this dialog's hold on the entry before the fields are cleared; the entry itself is not
    // emptied and lives on with its other holders.
    m_menuItem.reset();
    m_tbName->clear();
    m_tbURL->clear();
    m_tbClassName->clear();
    m_checkboxOpenInNewWindow->setChecked(false);
}

void QMRNewSiteMenuWindowController::alert(const QString &message)
{
    if (alertWithMessage)
        alertWithMessage(message);
    else
        SiteUiServices::alertWithMessage(this, message);
}

void QMRNewSiteMenuWindowController::btnOKAction()
{
    // The first empty field ends the call with the focus on it, so a refused OK neither changes
    // the entry nor posts a notice.
    if (m_tbName->text().isEmpty()) {
        alert(localizedString("Please fill Name!"));
        m_tbName->setFocus();
        return;
    }
    if (m_tbURL->text().isEmpty()) {
        alert(localizedString("Please Fill URL!"));
        m_tbURL->setFocus();
        return;
    }
    // The target is written as a bool whatever form it had before: an entry loaded with "_blank"
    // holds true after OK.
    const QVariantMap values{{QStringLiteral("name"), m_tbName->text()},
                             {QStringLiteral("url"), m_tbURL->text()},
                             {QStringLiteral("className"), m_tbClassName->text()},
                             {QStringLiteral("target"), m_checkboxOpenInNewWindow->isChecked()}};
    if (m_isEdit && m_menuItem) {
        // Inserting key by key replaces these four values and keeps other keys the entry may have.
        // Assigning the whole map would lose them.
        for (auto it = values.begin(); it != values.end(); ++it)
            m_menuItem->insert(it.key(), it.value());
        m_center.post(kQMRNewSiteMenuWindowControllerButtonClicked, this, {{QStringLiteral("tag"), kTagOK}});
        return;
    }
    // A new entry exists nowhere else, so the notice has to carry it; after an edit the owner sees
    // the change through the shared pointer.
    m_center.post(kQMRNewSiteMenuWindowControllerButtonClicked, this,
                  {{QStringLiteral("tag"), kTagOK}, {QStringLiteral("item"), values}});
}

void QMRNewSiteMenuWindowController::btnCancelAction()
{
    m_center.post(kQMRNewSiteMenuWindowControllerButtonClicked, this, {{QStringLiteral("tag"), kTagCancel}});
}
