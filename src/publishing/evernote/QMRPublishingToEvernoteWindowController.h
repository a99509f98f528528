#pragma once

#include "publishing/evernote/EdamTypes.h"
#include "publishing/sheets/QMRBasePublishingWindowController.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class EvernoteNoteStore;
class EvernoteSession;
class ExportPageLoader;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTemporaryDir;

namespace velto::platform {
class Timer;
class TimerDriver;
}

inline const QString kQMRPublishingToEvernoteWindowControllerButtonClicked =
    QStringLiteral("kQMRPublishingToEvernoteWindowControllerButtonClicked");

// Saves the document as a note in the international note service (type 15) or its China
// service (type 16), through the signed-in session of that service. The sheet lists the
// account's notebooks, takes title and tags, converts the rendered document into the note format
// in a hidden page (styles inlined, math and diagrams as images, task lists as to-dos), embeds the
// local images (and, when asked, the other linked files) as resources, and creates the note or
// updates the one published from this document before, sending only resources whose bytes
// changed. Every note body goes through EnmlBuilder, so it is valid whatever the document holds.
//
// The conversion page is polled every 0.4 s; after 30 unanswered polls the rendered HTML is sent
// as it is. Each conversion has its own working folder under the caches folder, so two sheets
// converting at once keep their files.
//
// Posts kQMRPublishingToEvernoteWindowControllerButtonClicked: "tag" 11 on Cancel, 12 after the
// note was saved. Main thread only.
class QMRPublishingToEvernoteWindowController : public QMRBasePublishingWindowController
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 400;
    static constexpr int kMaxPolls = 30;

    explicit QMRPublishingToEvernoteWindowController(QWidget *parent = nullptr);
    ~QMRPublishingToEvernoteWindowController() override;

    static void registerSheet();
    // Saves the publishing service list after the user picked a notebook (the application
    // registers it; without it the choice lives in the record until the list is next saved).
    static void setSaveServicesHook(std::function<void()> hook);

    void setServiceItem(const QMRPublishingServiceItemPtr &item) override;
    void setDoc(QMRZNDocument *document) override;
    // The driver of the poll timer (tests use a manual one).
    void setTimerDriver(velto::platform::TimerDriver &driver);

    void btnOKAction();
    void btnCancelAction();
    void refrechNotebookDataAction();
    void notbookSelectedDidChangeAction();
    void checkboxIsPublishWithAttachmentsAction();

    // The resource tag of an embedded file (see EnmlBuilder::mediaTagWithDataHash).
    static QString mediaTagWithDataHash(const QByteArray &hash, const QString &mime, const QString &style);
    // Removes every class (kind 1) or id (kind 2) attribute of the HTML's tags.
    static QString clearEvernoteUnsupportedHTMLAttr(const QString &html, int kind);

    // State, for tests.
    QString publishHTML() const { return m_publishHTML; }
    QList<edam::Notebook> notebookList() const { return m_notebookList; }
    std::optional<edam::Note> updateNote() const { return m_updateNote; }
    QVariantMap documentAllPublishedMedia() const { return m_documentAllPublishedMedia; }
    int evernoteTimerTime() const { return m_evernoteTimerTime; }
    bool isConverting() const;
    // The working folder of the current conversion; empty when none.
    QString workingFolder() const;
    // The content of the last note sent.
    QString lastSentContent() const { return m_lastSentContent; }

    QLabel *lbBlogName = nullptr;
    QLabel *lbBlogURL = nullptr;
    QLineEdit *tbTitle = nullptr;
    QLineEdit *tbTags = nullptr;
    QComboBox *puNotebook = nullptr;
    QPushButton *refreshNotebookButton = nullptr;
    QProgressBar *progressIndicator = nullptr;
    QProgressBar *progressIndicatorGetNotebook = nullptr;
    QCheckBox *checkboxIsUpdate = nullptr;
    QCheckBox *checkboxIsPublishWithAttachments = nullptr;
    QLabel *tranEvernoteErrorNote = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *okButton = nullptr;

protected:
    virtual void alertWithMessage(const QString &message);

private:
    struct SavedImage
    {
        QString path; // empty when the payload could not be decoded
        QString source;
    };

    void setupDataWithClearInput(bool clearInput);
    void setupNotebookData();
    void setupCategoriesState();
    void setupUpdatePublishUI();
    EvernoteSession *session() const;
    EvernoteNoteStore *makeNoteStore(QString *error);
    void pageDidFinishLoad();
    void doFetchEvernoteEnmlHtml();
    void takeConvertedHtml(const QString &html);
    void savePublishContentBase64ImgToDisk();
    void doPublishToEvernote();
    void finishPublish(const std::variant<edam::Note, edam::Error> &result);
    void handleError(const edam::Error &error);
    void enableButtons(bool enabled);
    void stopConversion();
    void postResult(int tag);

    QString m_publishHTML;
    QPointer<EvernoteNoteStore> m_noteStore;
    quint64 m_currentServiceType = 0;
    QList<edam::Notebook> m_notebookList;
    std::optional<edam::Note> m_updateNote;
    QMRPublishUpdateDataPtr m_publishedUpdateData;
    QVariantMap m_documentAllPublishedMedia;
    ExportPageLoader *m_evernoteWebView = nullptr;
    velto::platform::TimerDriver *m_timerDriver = nullptr;
    std::unique_ptr<velto::platform::Timer> m_evernoteGetEnmlTimer;
    int m_evernoteTimerTime = 0;
    bool m_isAwaked = false;
    bool m_callPending = false;
    quint64 m_conversion = 0;
    std::unique_ptr<QTemporaryDir> m_workingFolder;
    QList<SavedImage> m_savedImages;
    QPointer<QMRZNDocument> m_shownDoc;
    QString m_lastSentContent;
    bool m_fillingNotebooks = false;
};
