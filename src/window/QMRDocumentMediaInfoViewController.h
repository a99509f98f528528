#pragma once

#include "library/QMRLibraryMediaItem.h"
#include "platform/Outcome.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MyPreferences;
class QLabel;
class QListView;
class QMRLibraryHelper;
class MediaListModel;

namespace velto::platform {
class NotificationCenter;
}

// Posted (object: the section or the extension fields section) when its height changed.
inline const QString kQMRLibraryInfoPanelHeightDidChangedNotification =
    QStringLiteral("kQMRLibraryInfoPanelHeightDidChangedNotification");

// The second section of the document info panel, for library documents: the files of the
// document's media folder in file-number order, greyed (and not selectable) when the text does not
// refer to them. Selecting a file asks the editor to show its first use; each row copies the
// file's relative path or a Markdown image or link for it, shows it in the file manager or moves
// it to the Trash.
//
// Deleting keeps a copy for every other document that uses the file, then moves the file to the
// Trash off the main thread; only when that succeeded does the row go and are the sync deletion
// and the attachment change posted. A failed move shows an error naming the file and changes
// nothing else.
//
// Main thread only (the move to the Trash runs on a background thread and reports back here).
class QMRDocumentMediaInfoViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kTitleHeight = 30;
    static constexpr double kRowHeight = 70;
    using TrashFunction = std::function<velto::platform::Outcome(const QString &path)>;
    using AlertFunction = std::function<void(const QString &message)>;

    QMRDocumentMediaInfoViewController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                       QMRLibraryHelper *library = nullptr, QWidget *parent = nullptr);
    ~QMRDocumentMediaInfoViewController() override;

    // Records the document and (when given) its text, and lists the files again.
    void setupDataWithDocUUID(qint64 uuid, const std::optional<QString> &docStr);
    void setupUIData();
    qint64 docUUID() const { return m_docUUID; }
    const QList<QMRLibraryMediaItem> &mediaFileListsArray() const { return m_items; }
    // 30 + 70 per file.
    double viewContentHeight() const;

    // The row actions (the item of the row whose control was used).
    void mediaPathCopy(const QMRLibraryMediaItem &item);
    void mediaPathMarkdownCopy(const QMRLibraryMediaItem &item);
    void showMediaInFinder(const QMRLibraryMediaItem &item);
    void mediaPathDelete(const QMRLibraryMediaItem &item);
    // The texts the copy actions put on the clipboard.
    static QString mediaPathText(qint64 uuid, const QString &fileName);
    static QString mediaMarkdownText(qint64 uuid, const QString &fileName, bool isPicture);

    // How files go to the Trash (the platform's Trash by default) and how errors are shown (an
    // alert on the window by default); tests replace them.
    void setTrashFunction(TrashFunction trash) { m_trash = std::move(trash); }
    void setAlertFunction(AlertFunction alert) { m_alert = std::move(alert); }

    QListView *tableView() const { return m_tableView; }
    QLabel *titleLabel() const { return m_lbGroupTitle; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTable();
    void rebuildRowWidgets();
    void tableViewSelectionDidChange();
    void finishDelete(const QMRLibraryMediaItem &item, const velto::platform::Outcome &outcome);
    QMRLibraryHelper &library() const;

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    QMRLibraryHelper *m_library;
    qint64 m_docUUID = 0;
    std::optional<QString> m_docString;
    QList<QMRLibraryMediaItem> m_items;
    MediaListModel *m_model = nullptr;
    QListView *m_tableView = nullptr;
    QLabel *m_lbGroupTitle = nullptr;
    TrashFunction m_trash;
    AlertFunction m_alert;
};
