#include "export/siteui/QMRDocumentExtensionInfoViewController.h"

#include "export/site/SiteExtensionValues.h"
#include "export/siteui/SiteExtensionLists.h"
#include "foundation/views/QMRDynamicControllListView.h"
#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRLibraryHelper.h"
#include "platform/Localization.h"
#include "window/QMRDocumentMediaInfoViewController.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using velto::platform::localizedString;

QMRDocumentExtensionInfoViewController::QMRDocumentExtensionInfoViewController(
    std::function<std::shared_ptr<QMRDBManager>()> dbManager, velto::platform::NotificationCenter &center, QWidget *parent)
    : QWidget(parent)
    , m_dbProvider(std::move(dbManager))
    , m_center(center)
    , m_lbGroupTitle(new QLabel(this))
    , m_lableExtensionFor(new QLabel(this))
    , m_svExtension(new QScrollArea(this))
    , m_extensionControllView(new QMRDynamicControllListView)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_lbGroupTitle);
    layout->addWidget(m_lableExtensionFor);
    layout->addWidget(m_svExtension, 1);
    m_extensionControllView->resize(250, 228);
    m_svExtension->setWidget(m_extensionControllView);
    m_svExtension->setFrameShape(QFrame::NoFrame);
    m_lbGroupTitle->setText(localizedString("Website Extension"));
}

QMRDocumentExtensionInfoViewController::~QMRDocumentExtensionInfoViewController()
{
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
}

double QMRDocumentExtensionInfoViewController::viewContentHeight() const
{
    return m_extensionControllView->height() + 88;
}

void QMRDocumentExtensionInfoViewController::setupDataWithDocUUID(qint64 uuid)
{
    m_docUUID = uuid;
    m_dbManager = m_dbProvider ? m_dbProvider() : QMRLibraryHelper::shared().mainLibraryDBManager();
    m_lableExtensionFor->clear();
    m_topCat.reset();
    if (m_dbManager) {
        for (const qint64 cat : m_dbManager->articleCatsIIDSByArticleUUID(uuid)) {
            const auto top = m_dbManager->topCatByCatUUID(cat);
            if (top && top->catType == QMRBaseTreeItem::CatTypeSite) {
                m_topCat = top;
                break;
            }
        }
    }
    setupUIData();
}

void QMRDocumentExtensionInfoViewController::setupUIData()
{
    if (m_topCat)
        setupExtensionControlls();
    else
        clearControlls();
    m_center.post(kQMRLibraryInfoPanelHeightDidChangedNotification, this, {});
    m_lbGroupTitle->setText(localizedString("Website Extension"));
}

void QMRDocumentExtensionInfoViewController::clearControlls()
{
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
    m_extensionControllDic.clear();
    qDeleteAll(m_extensionControllView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

void QMRDocumentExtensionInfoViewController::setupExtensionControlls()
{
    m_lableExtensionFor->setText(localizedString("Extension for %1").arg(m_topCat->name));
    clearControlls();
    const auto items = SiteExtensionLists::effective(SiteExtensionLists::kDocument, m_dbManager, m_topCat->uuid);
    int y = 10;
    QPlainTextEdit *previous = nullptr;
    for (const auto &item : items) {
        const QString name = item->variableNameOrEmpty();
        if (name.isEmpty())
            continue;
        auto *label = new QLabel(item->title().value_or(QString()), m_extensionControllView);
        label->setGeometry(5, y + 1, 240, 22);
        y += 22;
        const int height = int(item->inputFieldHeight());
        auto *field = new QPlainTextEdit(m_extensionControllView);
        field->setObjectName(name);
        field->setGeometry(5, y, 240, height);
        field->setWordWrapMode(QTextOption::WrapAnywhere);
        field->setTabChangesFocus(true);
        if (const QString example = item->exampleText().value_or(QString()); !example.isEmpty())
            field->setPlaceholderText(example);
        m_extensionControllDic.insert(name, field);
        if (previous)
            QWidget::setTabOrder(previous, field);
        previous = field;
        label->show();
        field->show();
        y += height + 10;
    }
    m_extensionControllView->resize(m_extensionControllView->width(), items.isEmpty() ? 40 : y + 30);
    if (const auto record = m_dbManager ? m_dbManager->itemDBArticleWithUUID(m_docUUID) : nullptr) {
        const QVariantMap values = SiteExtensionValues::valuesWithJsonText(record->postExtValue);
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (QPlainTextEdit *field = m_extensionControllDic.value(it.key()))
                field->setPlainText(it.value().toString());
        }
    }
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        connect(field, &QPlainTextEdit::textChanged, this,
                &QMRDocumentExtensionInfoViewController::saveExtensionControllValues);
}

void QMRDocumentExtensionInfoViewController::saveExtensionControllValues()
{
    const auto stored = m_dbManager ? m_dbManager->itemDBArticleWithUUID(m_docUUID) : nullptr;
    if (!stored)
        return;
    QVariantMap inputs;
    for (auto it = m_extensionControllDic.begin(); it != m_extensionControllDic.end(); ++it)
        inputs.insert(it.key(), it.value()->toPlainText());
    QMRDBArticle record = *stored;
    record.postExtValue = SiteExtensionValues::postExtValueByMerging(stored->postExtValue, inputs);
    m_dbManager->saveItemDBArticle(record);
}
