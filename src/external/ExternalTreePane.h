#pragma once

#include "window/WindowPanes.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class ExternalFolders;
class QLabel;
class QMRCustomOutlineView;
namespace velto::platform {
class NotificationCenter;
}

// The sidebar of an external-folders window: an outline over the shared external tree model with
// the sidebar's message label. A double-clicked file is handed to the window's editor area
// (kQMRExternalTreeViewControllerDoubleClickedFileNotification with this pane as sender).
//
// Main thread only.
class ExternalTreePane : public QWidget, public WindowTreePane
{
    Q_OBJECT

public:
    ExternalTreePane(ExternalFolders &folders, velto::platform::NotificationCenter &center, QWidget *parent = nullptr);
    ~ExternalTreePane() override;

    // Fetches the tree data (expanding the group headers) and runs `ready` once it is there.
    void loadTreeData(std::function<void()> ready);
    bool isTreeViewReady() const { return m_isTreeViewReady; }

    QWidget *view() override { return this; }
    QWidget *outlineView() override;
    QMRCustomOutlineView *outline() const { return m_outline; }
    void revealFileNavigatorWithURL(const QUrl &url) override;
    void setMessageText(const QString &text) override;
    QString messageText() const;
    // Expands a row, loading its children first (a view that was not laid out yet would not).
    void expandNode(const QModelIndex &index);
    // Expands the folders down to the file and selects it; false when the file is in no top folder.
    bool findAndSelectedCurrentDocWithPath(const QString &path);

private:
    void doubleClicked(const QModelIndex &index);

    ExternalFolders &m_folders;
    velto::platform::NotificationCenter &m_center;
    QMRCustomOutlineView *m_outline = nullptr;
    QLabel *m_lbMsg = nullptr;
    bool m_isTreeViewReady = false;
};
