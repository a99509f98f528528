/*
 * Edits the name of a file or folder in one field and renames it as the popover closes.
 * setCatData() fills the field from the node; Return just closes the popover and so saves by the
 * same path as a click outside, through viewWillClose(). The result comes to a callback that may
 * outlive this controller, so it captures what it needs after a success by value. The notification
 * center is held by reference and must outlive the callback.
 */
#include "external/tree/QMRExternalTopCatFloderViewController.h"

#include "editor/document/QMRZNDocument.h"
#include "foundation/helpers/QMRCommon.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using velto::platform::localizedString;

QMRExternalTopCatFloderViewController::QMRExternalTopCatFloderViewController(
    velto::platform::NotificationCenter &center, QWidget *parent)
    : QMRExternalTopCatBaseViewController(parent)
    , m_center(center)
{
    auto *layout = new QHBoxLayout(this);
    m_tranName = new QLabel(this);
    m_tbName = new QLineEdit(this);
    m_tbName->setObjectName(QStringLiteral("tbName"));
    m_tbName->setMinimumWidth(220);
    layout->addWidget(m_tranName);
    layout->addWidget(m_tbName, 1);
    connect(m_tbName, &QLineEdit::returnPressed, this, [this] { closePopover(); });
}

void QMRExternalTopCatFloderViewController::setCatData(const QMRExternalCategoryItem::Ptr &node)
{
    QMRExternalTopCatBaseViewController::setCatData(node);
    setupData();
}

void QMRExternalTopCatFloderViewController::setupData()
{
    const auto node = catData();
    if (!node)
        return;
    const bool isFile = node->catType == QMRBaseTreeItem::CatTypeExternalFile;
    m_tranName->setText(localizedString(isFile ? "CatEdit/tranFileName" : "CatEdit/tranFolderName"));
    m_tbName->setText(node->name);
    if (isFile)
        selectedFilenameNoExt();
}

void QMRExternalTopCatFloderViewController::selectedFilenameNoExt()
{
    const QString name = m_tbName->text();
    // For "report.final.txt" the last dot is at 12, so "report.final" is selected and typing keeps
    // the extension. A name with its last dot at the start or end, such as ".profile", is selected
    // whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && dot < name.size() - 1)
        m_tbName->setSelection(0, int(dot));
    else
        m_tbName->selectAll();
}

void QMRExternalTopCatFloderViewController::viewWillClose()
{
    m_lastError.clear();
    const auto node = catData();
    if (!node)
        return;
    // Read before the rename, because didRename needs the path the node had until then.
    const QString oldPath = node->fullPath();
    const bool isFile = node->catType == QMRBaseTreeItem::CatTypeExternalFile;
    QPointer<QMRExternalTopCatFloderViewController> self(this);
    // A local pointer, so the callback reaches the center without going through a controller that
    // may be gone.
    velto::platform::NotificationCenter *center = &m_center;
    auto didRename = m_didRename;
    // Alerts go on the window under the popover; without a shown one (no window) the error is only kept.
    QPointer<QWidget> alertWindow = popover() ? popover()->parentWidget() : nullptr;
    if (alertWindow)
        alertWindow = alertWindow->window();
    ExternalTreeFileOperations::renameNode(
        node, m_tbName->text(), m_mover,
        [self, node, oldPath, isFile, center, didRename, alertWindow](const ExternalTreeFileOperations::PathResult &result) {
            if (!result.ok()) {
                // Keeping and showing the error both need the controller; once it is deleted, a
                // failure is dropped.
                if (self) {
                    self->m_lastError = result.error;
                    if (alertWindow && alertWindow->isVisible())
                        QMRCommon::showAlertWithMessage(result.error, QMRCommon::AlertError, alertWindow);
                }
                return;
            }
            // No error but no path either counts as no change: nothing is reloaded or announced.
            if (result.path.isEmpty())
                return;
            // The folder is told to reload its children before didRename and the notifications go
            // out, so listeners are not called ahead of that request.
            if (!isFile)
                node->reloadChildren();
            if (didRename)
                didRename(oldPath, result.path);
            center->post(kQMRExternalTreeViewControllerTreeControllerRearrangeObjectsNotification, nullptr, {});
            // Posted for files only, with the new path, after the tree has been told to rearrange.
            if (isFile)
                center->post(kQMRExternalTabsControlRearrageDataNotification, nullptr,
                             {{QStringLiteral("path"), result.path}});
        });
}
