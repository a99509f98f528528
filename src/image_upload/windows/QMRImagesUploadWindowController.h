#pragma once

#include "image_upload/records/QMRImagesUploadServiceItem.h"

#include "platform/Outcome.h"
#include "platform/ScopedObserver.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class MyPreferences;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMRImagesDragInUploadView;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The Images Upload window: uploads chosen, pasted or dropped pictures to one of the image-upload
// services, without a document, and keeps a history of the uploads. Each finished batch with a
// success writes one history file "ImagesUploadData/<nowDateUUID>.json" (an array of records
// {"title", "url", "hash", "img"}) and a JPEG thumbnail "ImagesUploadData/imgs/<img>" per record;
// the list shows the history newest batch first. After a batch the Markdown of its images goes to
// the clipboard when isInsertToDocAfterImgUpload is on. Failures of a batch (uploads, and writes of
// the history or thumbnails) are shown in one "Error:" alert.
//
// One window per process (shared()). Main thread only.
class QMRImagesUploadWindowController : public QWidget
{
    Q_OBJECT

public:
    // Tags of the context menu's items and of the row buttons.
    enum MenuTag { TagCopyURL = 1, TagCopyMarkdown = 2, TagOpenInBrowser = 3, TagDelete = 4 };
    enum RowTag { RowOpen = 4, RowCopyMarkdown = 5 };

    using UploadItem = QPair<QString, QByteArray>;

    // `preferences`: the settings object (the shared one when null).
    explicit QMRImagesUploadWindowController(MyPreferences *preferences = nullptr, QWidget *parent = nullptr);
    ~QMRImagesUploadWindowController() override;

    static QMRImagesUploadWindowController &shared();

    MyPreferences &prfs();

    void showWindow(QObject *sender);
    void setupUploadImageServices();
    QString currentSelectedImagesUploadServiceHash() const;

    void uploadImagesWithDataArr(const QList<UploadItem> &items);
    void chooseImageFilesAction();
    void paste();
    void addNewImageUploadServiceAction();
    void puUploadServicesItemChangedAction();
    void tableViewRightClickAtion(int tag, const QList<QVariantMap> &records);
    void rowBtnsClickAtion(int tag, int row);
    // The records the context menu acts on for a click on `clickedRow` (-1: none).
    QList<QVariantMap> tableViewSelectionsItems(int clickedRow) const;
    QMenu *buildActionMenu(QWidget *parent);

    void insertCurrentEditorWithString(const QString &text);
    velto::platform::Outcome saveUploadedData(const QList<QVariantMap> &records);
    velto::platform::Outcome saveUploadedData(const QList<QVariantMap> &records, const QString &fileName);
    void readUploadHistoryData();
    QStringList fetchUploadHistoryFilesArr() const;
    void deleteUploadHistoryByHashArr(const QStringList &imgs);

    static QString uploadDataURL();
    static QString imageThumbnailCacheDirURL();

    const QList<QVariantMap> &historyDataArr() const { return m_historyDataArr; }
    const QHash<QString, QString> &dicHistoryHashFileMap() const { return m_dicHistoryHashFileMap; }
    int batchesRunning() const { return m_batchesRunning; }

    QPushButton *btnChooseFiles = nullptr;
    QPushButton *btnPasteImage = nullptr;
    QPushButton *btnAddNewService = nullptr;
    QComboBox *puUploadServices = nullptr;
    QProgressBar *uploadProgressIndicator = nullptr;
    QLabel *lbDragImagesNote = nullptr;
    QLabel *lbUploadTo = nullptr;
    QLabel *lbUploadHistory = nullptr;
    QMRImagesDragInUploadView *imgDragInView = nullptr;
    QTableView *tableView = nullptr;
    QCheckBox *cbIsInsertToDoc = nullptr;

Q_SIGNALS:
    void batchFinished();

protected:
    // The one "Error:" alert of a batch.
    virtual void showErrorAlert(const QString &message);

private:
    void traslateUI();
    void reloadTable();
    void takeDroppedImages();
    void showContextMenu(const QPoint &position);

    MyPreferences *m_prfs = nullptr;
    QList<QVariantMap> m_historyDataArr;
    QHash<QString, QString> m_dicHistoryHashFileMap;
    QList<QMRImagesUploadServiceItemPtr> m_uploadServices;
    QStandardItemModel *m_model = nullptr;
    int m_batchesRunning = 0;
    velto::platform::ScopedObserver m_servicesObserver;
};
