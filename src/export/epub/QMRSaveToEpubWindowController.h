#pragma once

#include "export/epub/EpubBuildRequest.h"
#include "library/QMRCatTreeItem.h"
#include "library/QMRLibraryListDataItem.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMRDBArticle;
class QMRDBManager;
class QMREpubCoverImageView;
class QProgressBar;
class QPushButton;

namespace velto::platform {
class NotificationCenter;
class TimerDriver;
} // namespace velto::platform

// The EPUB export sheet: the book's name, author and cover (drawn automatically from name and
// author until the user drops an image), the compatibility switch, and Generate, which builds the
// book in the background and then asks where to save it. It exports the sheet's document, a list
// of library documents or a library category with its sub-categories. The cover and author of a
// book (a document with a file, or a category) are remembered in the caches folder; the last
// author typed is remembered for the user.
//
// Threading: main thread; the build runs on the background pool from a snapshot of values.
class QMRSaveToEpubWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    using MediaExporter = std::function<void(const QMRDBArticle &art, const QUrl &contentFolder)>;

    explicit QMRSaveToEpubWindowController(QWidget *parent = nullptr,
                                           velto::platform::TimerDriver *timers = nullptr);
    ~QMRSaveToEpubWindowController() override;

    // ---- sources ----
    void setDoc(QMRZNDocument *document) override;
    void setupExportToLibraryListItems(const QList<QMRLibraryListDataItem::Ptr> &items, const QUrl &libraryURL);
    void setupExportToLibraryCat(const QMRCatTreeItem::Ptr &cat, const QUrl &libraryURL);
    qint64 exportType() const { return m_exportType; }

    // ---- actions ----
    void generatorEpubBookAction();
    void cancelButtonAction();
    void saveAsEpubAction();
    // Writes the built book to the path (atomically): the sheet closes on success, an alert
    // tells why otherwise and the sheet stays.
    void saveBookToPath(const QString &path);

    // The book name with "/" and control characters as "-", plus ".epub": the save panel's
    // proposal.
    QString proposedFileName() const;
    // The key of the book's stored cover and author ("" for none).
    QString fetchSettingDataHashString() const;
    void makeCoverImage();

    // ---- the parts of the application (the defaults use the main library) ----
    // Copies a library document's media beside its page (registered by the application).
    static void setMediaExporter(MediaExporter exporter);
    void setDBManager(std::shared_ptr<QMRDBManager> manager) { m_dbManager = std::move(manager); }
    // The caches folder (the application's by default).
    void setCachesFolder(const QString &folder) { m_cachesFolder = folder; }
    QString cachesFolder() const;
    // The notification centre and the sender the close notification is posted with.
    void setNotificationTarget(velto::platform::NotificationCenter *center, const void *sender);
    // Adjusts the request before the build (tests inject the identifier and clock).
    void setRequestAdjuster(std::function<void(EpubBuildRequest &)> adjuster) { m_requestAdjuster = std::move(adjuster); }

    // ---- state (tests) ----
    QLineEdit *tbBookName() const { return m_tbBookName; }
    QLineEdit *tbAuthor() const { return m_tbAuthor; }
    QMREpubCoverImageView *coverImageView() const { return m_coverImageView; }
    QPushButton *btnSaveAs() const { return m_btnSaveAs; }
    QPushButton *btnCancel() const { return m_btnCancel; }
    QCheckBox *tranMaxCom() const { return m_tranMaxCom; }
    bool isBuilding() const { return m_isBuilding; }
    // The book of the last build that succeeded ("" for none) and the error of the last that failed.
    QString builtBookPath() const { return m_builtBookPath; }
    QString lastBuildError() const { return m_lastBuildError; }
    int coverRenderCount() const { return m_coverRenderCount; }

Q_SIGNALS:
    void buildFinished();

protected:
    // The save panel: window-modal, calls `chosen` with the path the user confirmed (never when
    // cancelled). Tests replace it.
    virtual void runSavePanel(const QString &proposedName, std::function<void(const QString &path)> chosen);
    // An alert on the sheet. Tests replace it.
    virtual void alertWithMessage(const QString &message, const QString &infoString);

private:
    void buildWindow();
    void translateUI();
    void setupEpubData();
    void readEpubExportSettingData();
    void saveEpubExportSettingData();
    void bookAuthorOrNameDidChanged();
    EpubBuildRequest makeBuildRequest();
    void buildDidFinish(const EpubBuildResult &result);
    QString libraryDocsFolder() const;

    velto::platform::TimerDriver &m_timers;
    qint64 m_exportType = 0;
    QList<QMRLibraryListDataItem::Ptr> m_libraryListItems;
    QMRCatTreeItem::Ptr m_libCat;
    QUrl m_libraryURL;
    std::shared_ptr<QMRDBManager> m_dbManager;
    QString m_cachesFolder;
    velto::platform::NotificationCenter *m_center = nullptr;
    const void *m_sender = nullptr;
    std::function<void(EpubBuildRequest &)> m_requestAdjuster;

    QLabel *m_tranEpubBookName = nullptr;
    QLabel *m_tranEpubAuthor = nullptr;
    QLabel *m_tranEpubCover = nullptr;
    QLineEdit *m_tbBookName = nullptr;
    QLineEdit *m_tbAuthor = nullptr;
    QMREpubCoverImageView *m_coverImageView = nullptr;
    QPushButton *m_btnSaveAs = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QProgressBar *m_generatorProgress = nullptr;
    QCheckBox *m_tranMaxCom = nullptr;

    velto::platform::Timer m_makeCoverImageTimer;
    velto::platform::Timer m_setupCoverTimer;
    bool m_isBuilding = false;
    bool m_isSettingUp = false;
    QString m_buildFolder;
    QString m_builtBookPath;
    QString m_lastBuildError;
    int m_coverRenderCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
