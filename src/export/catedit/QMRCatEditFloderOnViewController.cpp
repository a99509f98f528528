/*
 * Edits a site sub-category's name and list page file name, with a red message while the file name
 * is taken. Each change of the file name runs checkDocNameIsExist(), which only sets the message;
 * viewWillClose() compares both fields with a fresh copy of the record, saves if either differs
 * and then posts the change. Filling the fields silences the change signal, so setCatData() and
 * showBelow() run the check themselves.
 */
#include "export/catedit/QMRCatEditFloderOnViewController.h"

#include "editor/extras/EditorExtrasHooks.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "platform/Localization.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using velto::platform::localizedString;

QMRCatEditFloderOnViewController::QMRCatEditFloderOnViewController(DbProvider dbManager,
                                                                   velto::platform::NotificationCenter &center,
                                                                   QWidget *parent)
    : QMRCatEditBaseViewController(std::move(dbManager), parent)
    , m_center(center)
    , m_tbName(new QLineEdit(this))
    , m_tbDocName(new QLineEdit(this))
    , m_lbMsg(new QLabel(this))
    , m_tranName(new QLabel(this))
    , m_tranHtmlFileName(new QLabel(this))
{
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_tbDocName->setObjectName(QStringLiteral("tbDocName"));
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_tbName->setMinimumWidth(220);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_tranName, 0, 0);
    layout->addWidget(m_tbName, 0, 1);
    layout->addWidget(m_tranHtmlFileName, 1, 0);
    layout->addWidget(m_tbDocName, 1, 1);
    layout->addWidget(m_lbMsg, 2, 0, 1, 2);
    QPalette palette = m_lbMsg->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_lbMsg->setPalette(palette);
    closePopoverOnReturn(m_tbName);
    closePopoverOnReturn(m_tbDocName);
    translateUI();
    connect(m_tbDocName, &QLineEdit::textChanged, this, &QMRCatEditFloderOnViewController::checkDocNameIsExist);
    checkDocNameIsExist();
}

void QMRCatEditFloderOnViewController::translateUI()
{
    m_tranName->setText(localizedString(QStringLiteral("CatEdit/tranName")));
    m_tranHtmlFileName->setText(localizedString(QStringLiteral("CatEdit/tranHtmlFileName")));
}

void QMRCatEditFloderOnViewController::setCatData(const Node &node)
{
    if (node && node != catData()) {
        QMRCatEditBaseViewController::setCatData(node);
        setupData();
    }
    // Runs for a node already set as well, since names in the database may have changed since the
    // last check.
    checkDocNameIsExist();
}

void QMRCatEditFloderOnViewController::setupData()
{
    const auto db = dbManager();
    if (!catData() || !db)
        return;
    const auto record = db->itemDBCatWithUUID(catData()->uuid);
    if (!record)
        return;
    // Without the blocker, setText() would run the check while the fields are being filled;
    // callers check once afterwards.
    const QSignalBlocker blocker(m_tbDocName);
    m_tbName->setText(record->name);
    m_tbDocName->setText(record->docName);
}

void QMRCatEditFloderOnViewController::checkDocNameIsExist()
{
    const auto db = dbManager();
    const QString name = m_tbDocName->text();
    // An empty file name is not looked up and clears the message, as does having no node or
    // database.
    if (!catData() || !db || name.isEmpty()) {
        m_lbMsg->clear();
        return;
    }
    const qint64 uuid = catData()->uuid;
    m_lbMsg->setText(db->checkDBCatDocNameIsExist(name, uuid, uuid, 0)
                         ? localizedString(QStringLiteral("This HTML file name is existed!"))
                         : QString());
}

bool QMRCatEditFloderOnViewController::viewWillClose()
{
    const auto db = dbManager();
    if (!catData() || !db)
        return false;
    const auto stored = db->itemDBCatWithUUID(catData()->uuid);
    if (!stored)
        return false;
    QMRDBCat record = *stored;
    // Compared before the assignments below, which would make the fields and the copy equal.
    // Renaming "a" to "b" with the file name untouched gives true, and the whole record is saved.
    const bool changed = m_tbName->text() != record.name || m_tbDocName->text() != record.docName;
    record.name = m_tbName->text();
    record.docName = m_tbDocName->text();
    if (changed)
        db->saveItemDBCat(record);
    // Set before the notice goes out, so an observer finds the new name in both the node and the
    // record.
    catData()->name = record.name;
    if (changed)
        m_center.post(kQMRLibraryCategoryItemDidChangedNotification, nullptr,
                      {{QStringLiteral("uuid"), QVariant::fromValue<qint64>(record.uuid)}});
    return changed;
}

void QMRCatEditFloderOnViewController::showBelow(QWidget *anchor, const QRect &rect)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setupData();
    // The message is settled before adjustSize(), so the popover is sized for the text it shows.
    // anchor must not be null.
    checkDocNameIsExist();
    adjustSize();
    move(anchor->mapToGlobal(rect.bottomLeft()));
    show();
    m_tbName->setFocus();
    m_tbName->selectAll();
}
