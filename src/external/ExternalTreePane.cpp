#include "external/ExternalTreePane.h"

#include "external/ExternalFolders.h"
#include "foundation/views/QMRCustomOutlineView.h"
#include "window/QMREditorWrapViewController.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

ExternalTreePane::ExternalTreePane(ExternalFolders &folders, velto::platform::NotificationCenter &center,
                                   QWidget *parent)
    : QWidget(parent)
    , m_folders(folders)
    , m_center(center)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_outline = new QMRCustomOutlineView(this);
    m_outline->setObjectName(QStringLiteral("externalOutlineView"));
    m_outline->setHeaderHidden(true);
    m_outline->setModel(&m_folders.treeModel());
    m_outline->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_outline, 1);
    m_lbMsg = new QLabel(this);
    m_lbMsg->setObjectName(QStringLiteral("lbMsg"));
    m_lbMsg->setWordWrap(true);
    m_lbMsg->setVisible(false);
    layout->addWidget(m_lbMsg);
    connect(m_outline, &QTreeView::doubleClicked, this, &ExternalTreePane::doubleClicked);
}

ExternalTreePane::~ExternalTreePane() = default;

QWidget *ExternalTreePane::outlineView()
{
    return m_outline;
}

void ExternalTreePane::loadTreeData(std::function<void()> ready)
{
    QPointer<ExternalTreePane> self(this);
    m_folders.fetchExternalTreeDataWithCompletion([self, ready] {
        if (!self)
            return;
        ExternalTreeModel &model = self->m_folders.treeModel();
        for (int row = 0; row < model.rowCount(); ++row)
            self->m_outline->expand(model.index(row, 0));
        self->m_isTreeViewReady = true;
        if (ready)
            ready();
    });
}

void ExternalTreePane::setMessageText(const QString &text)
{
    m_lbMsg->setText(text);
    m_lbMsg->setVisible(!text.isEmpty());
}

QString ExternalTreePane::messageText() const
{
    return m_lbMsg->text();
}

bool ExternalTreePane::findAndSelectedCurrentDocWithPath(const QString &path)
{
    const QString wanted = QDir::cleanPath(path);
    ExternalTreeModel &model = m_folders.treeModel();
    for (const auto &top : m_folders.topFolderNodes()) {
        const QString root = top->fullPath();
        if (wanted != root && !wanted.startsWith(root + u'/'))
            continue;
        // Walk down from the top folder, expanding (and so loading) each folder on the way.
        QMRExternalCategoryItem *node = top.get();
        while (node && node->fullPath() != wanted) {
            const QModelIndex index = model.indexForNode(node);
            if (!index.isValid())
                return false;
            expandNode(index);
            QMRExternalCategoryItem *next = nullptr;
            for (const auto &child : node->children()) {
                const QString childPath = child->fullPath();
                if (wanted == childPath || wanted.startsWith(childPath + u'/')) {
                    next = child.get();
                    break;
                }
            }
            node = next;
        }
        const QModelIndex found = model.indexForNode(node);
        if (!found.isValid())
            return false;
        m_outline->setCurrentIndex(found);
        m_outline->scrollTo(found);
        return true;
    }
    return false;
}

void ExternalTreePane::expandNode(const QModelIndex &index)
{
    ExternalTreeModel &model = m_folders.treeModel();
    if (model.canFetchMore(index))
        model.fetchMore(index);
    m_outline->expand(index);
}

void ExternalTreePane::revealFileNavigatorWithURL(const QUrl &url)
{
    if (url.isLocalFile())
        findAndSelectedCurrentDocWithPath(url.toLocalFile());
}

void ExternalTreePane::doubleClicked(const QModelIndex &index)
{
    QMRExternalCategoryItem *node = m_folders.treeModel().nodeForIndex(index);
    if (!node || node->catType != QMRBaseTreeItem::CatTypeExternalFile)
        return;
    m_center.post(kQMRExternalTreeViewControllerDoubleClickedFileNotification, this,
                  {{QStringLiteral("items"), QVariantList{QVariantMap{{QStringLiteral("path"), node->fullPath()}}}}});
}
