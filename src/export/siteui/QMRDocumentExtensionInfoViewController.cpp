/*
 * Shows and edits the values one document has for the document variables of the site it belongs
 * to. setupDataWithDocUUID picks the database and the site, then setupUIData rebuilds one text
 * field per variable and announces the new height. From then on each text change merges the
 * contents of the fields into the document's record and saves it. The chosen document, database
 * and site are kept between these steps, so a save depends on the last setup.
 */
#include "export/siteui/QMRDocumentExtensionInfoViewController.h"

#include "export/site/SiteExtensionValues.h"
#include "export/siteui/SiteExtensionLists.h"
#include "export/siteui/SiteValueFields.h"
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
    // The view has no parent until setWidget hands it to the scroll area, which then owns it. A
    // scroll area leaves its widget's size alone by default, so this width of 250 holds.
    m_extensionControllView->resize(250, 228);
    m_svExtension->setWidget(m_extensionControllView);
    m_svExtension->setFrameShape(QFrame::NoFrame);
    m_lbGroupTitle->setText(localizedString("Website Extension"));
}

QMRDocumentExtensionInfoViewController::~QMRDocumentExtensionInfoViewController()
{
    // The base class deletes the fields only after m_extensionControllDic is gone; a textChanged
    // during that teardown must not reach the save slot.
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
}

double QMRDocumentExtensionInfoViewController::viewContentHeight() const
{
    // Follows the height of the scrolled content, not of the visible area, so the result can
    // change with every rebuild of the fields.
    return m_extensionControllView->height() + 88;
}

void QMRDocumentExtensionInfoViewController::setupDataWithDocUUID(qint64 uuid)
{
    m_docUUID = uuid;
    // Kept for later saves, so that edits go to the database the document was looked up in.
    m_dbManager = m_dbProvider ? m_dbProvider() : QMRLibraryHelper::shared().mainLibraryDBManager();
    m_lableExtensionFor->clear();
    m_topCat.reset();
    if (m_dbManager) {
        // The first category under a site decides: with categories under a non-site, site A and
        // site B, in that order, A is used. Without a site m_topCat stays empty and no fields are
        // shown.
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
    // Posted after the rebuild, so that an observer asking for viewContentHeight gets the new
    // height.
    m_center.post(kQMRLibraryInfoPanelHeightDidChangedNotification, this, {});
    m_lbGroupTitle->setText(localizedString("Website Extension"));
}

void QMRDocumentExtensionInfoViewController::clearControlls()
{
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        disconnect(field, nullptr, this, nullptr);
    m_extensionControllDic.clear();
    // Direct children only: each deletes its own descendants, so a recursive list would lead to
    // double deletion.
    qDeleteAll(m_extensionControllView->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
}

void QMRDocumentExtensionInfoViewController::setupExtensionControlls()
{
    m_lableExtensionFor->setText(localizedString("Extension for %1").arg(m_topCat->name));
    clearControlls();
    const auto items = SiteExtensionLists::effective(SiteExtensionLists::kDocument, m_dbManager, m_topCat->uuid);
    SiteValueFields::Layout layout;
    // Label and field share one column, the label on top: 5 + 240 leaves a margin of 5 in the
    // width of 250.
    layout.labelX = layout.fieldX = 5;
    layout.labelWidth = layout.fieldWidth = 240;
    layout.labelAbove = true;
    m_extensionControllDic = SiteValueFields::build(m_extensionControllView, items, layout);
    // Filling comes before connecting, otherwise loading the stored values would itself trigger
    // saves. Without a record the fields stay as built.
    if (const auto record = m_dbManager ? m_dbManager->itemDBArticleWithUUID(m_docUUID) : nullptr)
        SiteValueFields::fill(m_extensionControllDic, SiteExtensionValues::valuesWithJsonText(record->postExtValue));
    for (QPlainTextEdit *field : std::as_const(m_extensionControllDic))
        connect(field, &QPlainTextEdit::textChanged, this,
                &QMRDocumentExtensionInfoViewController::saveExtensionControllValues);
}

void QMRDocumentExtensionInfoViewController::saveExtensionControllValues()
{
    // The record is fetched again for every save instead of being kept from setup, and only
    // postExtValue is replaced in the copy. If the document no longer exists, the edit is dropped.
    const auto stored = m_dbManager ? m_dbManager->itemDBArticleWithUUID(m_docUUID) : nullptr;
    if (!stored)
        return;
    QMRDBArticle record = *stored;
    record.postExtValue =
        SiteExtensionValues::postExtValueByMerging(stored->postExtValue, SiteValueFields::inputs(m_extensionControllDic));
    m_dbManager->saveItemDBArticle(record);
}
