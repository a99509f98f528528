#pragma once

#include "external/tree/ExternalTreeFileOperations.h"
#include "external/tree/QMRExternalTopCatBaseViewController.h"

class QLabel;
class QLineEdit;
namespace velto::platform {
class NotificationCenter;
}

// The rename popover of a sub-folder or file: the name field (a file's base name selected, so
// typing keeps the extension); closing renames. A taken or invalid name is refused with an alert
// and nothing moves; an open document moves its own file (the mover), so its tab follows.
//
// Main thread only.
class QMRExternalTopCatFloderViewController : public QMRExternalTopCatBaseViewController
{
    Q_OBJECT

public:
    explicit QMRExternalTopCatFloderViewController(velto::platform::NotificationCenter &center,
                                                   QWidget *parent = nullptr);

    void setDocumentMover(ExternalTreeFileOperations::DocumentMover mover) { m_mover = std::move(mover); }
    // Runs after a rename moved something, with the old and new path (to re-point open documents
    // below a renamed folder).
    void setDidRename(std::function<void(const QString &oldPath, const QString &newPath)> hook)
    {
        m_didRename = std::move(hook);
    }
    void setCatData(const QMRExternalCategoryItem::Ptr &node) override;
    void viewWillClose() override;

    QLineEdit *tbName() const { return m_tbName; }
    QString lastError() const { return m_lastError; }

private:
    void setupData();
    void selectedFilenameNoExt();

    velto::platform::NotificationCenter &m_center;
    QLabel *m_tranName = nullptr;
    QLineEdit *m_tbName = nullptr;
    ExternalTreeFileOperations::DocumentMover m_mover;
    std::function<void(const QString &, const QString &)> m_didRename;
    QString m_lastError;
};
