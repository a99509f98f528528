#pragma once

#include "export/base/QMRPublishBaseWindowController.h"
#include "export/images/WebPageImageCapture.h"
#include "platform/ScopedObserver.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class MyPreferences;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QWebEngineView;

namespace velto::platform {
class NotificationCenter;
struct Notification;
} // namespace velto::platform

// The save-as-image sheet: the rendered document, or its rendered selection, shown at one of
// four page widths and in one of four frame styles, saved as a JPEG file, copied to the
// clipboard or shared (through the share menu) as one tall picture.
//
// The picture is captured from the page rendered anew at the chosen width (WebPageImageCapture)
// at the sheet window's pixel ratio. A capture that yields nothing or a file that cannot be
// written is reported and nothing partial is written; a page too large for JPEG is captured at
// the largest scale that fits and the sheet says so. The page reloads when the editor theme,
// the dark-mode choice or the editor font change. Main thread only.
class QMRSaveToImageWindowController : public QMRPublishBaseWindowController
{
    Q_OBJECT

public:
    // What the sheet needs of the document it shows (the editor's, by default).
    struct PageSource
    {
        std::function<bool()> hasSelection;
        // The whole page of the export: the selection's when asked and there is one.
        std::function<QString(bool isSelected)> html;
        std::function<QUrl()> previewBaseURL;
        // The document's title without heading marks.
        std::function<QString()> title;
    };

    QMRSaveToImageWindowController(MyPreferences &prfs, velto::platform::NotificationCenter &center,
                                   QObject *parent = nullptr);
    ~QMRSaveToImageWindowController() override;

    void setEditorVC(QMREditorVC *editor) override;
    void setPageSource(PageSource source) { m_source = std::move(source); }

    // 0 the whole document, 1 the selection only.
    qint64 exportScopeType() const { return m_exportScopeType; }
    // The selection scope when the editor has a selection, else the whole document.
    void setupUIData();

    // The page width (CSS pixels) of a width preset: 1 460, 2 560, 3 760, 4 920, else 460.
    static int pageWidthForSizeTag(qint64 tag);

    void popUpScopeChooseAction();
    void popUpSizeChooseAction();
    void popUpBorderChooseAction();

    // The outputs; each captures the page first.
    void saveAsImageAction();
    void copyAsImageAction();
    void shareToAction();
    // Writes the picture as JPEG (quality 0.99) atomically; an error alert on the sheet otherwise.
    bool writeImageToPath(const QImage &image, const QString &path);

    using CaptureCompletion = std::function<void(const WebPageImageCapture::Result &result)>;
    // Captures the page as it is shown (width, frame style) as one picture.
    void makeWebViewToImage(CaptureCompletion done);

    void loadTheHTMLContentWithURL(const QUrl &baseURL) override;
    void cancelButtonAction() override;

    // Controls (tests).
    QComboBox *popUpScopeChoose() const { return m_popUpScopeChoose; }
    QComboBox *popUpSizeChoose() const { return m_popUpSizeChoose; }
    QComboBox *popUpBorderChoose() const { return m_popUpBorderChoose; }
    QWebEngineView *previewView() const { return m_previewView; }
    QLabel *messageLabel() const { return m_lbMessage; }
    QPushButton *saveButton() const { return m_tranSaveAsImg; }
    QPushButton *copyButton() const { return m_tranCopyAsImg; }
    QToolButton *shareButton() const { return m_btnSentToAction; }
    QFileDialog *savePanel() const { return m_savePanel; }
    WebPageImageCapture *capture() const { return m_capture; }
    // The file the share menu offers (after a share).
    QString sharedImagePath() const { return m_sharedImagePath; }
    int loadCount() const { return m_loadCount; }

protected:
    void buildWindow(QDialog &window) override;
    void windowDidLoad() override;
    QString sharedFileForSharing() override { return m_sharedImagePath; }

private:
    void translateUI();
    void setupPopScopeItems();
    void setupPopUpSizeItems();
    void setupPopUpBorderItems();
    void setupWebViewWidth();
    void preferencesDidChangedNotification(const velto::platform::Notification &notification);
    void setBusy(bool busy);
    void showError(const QString &message, QWidget *on = nullptr);
    QString proposedTitle() const;

    MyPreferences &m_prfs;
    velto::platform::NotificationCenter &m_center;
    velto::platform::ScopedObserver m_prefsObserver;
    PageSource m_source;
    qint64 m_exportScopeType = 0;
    QString m_lastHtml;
    QUrl m_lastBaseURL;
    int m_loadCount = 0;
    WebPageImageCapture *m_capture = nullptr;
    QString m_sharedImagePath;

    QComboBox *m_popUpScopeChoose = nullptr;
    QComboBox *m_popUpSizeChoose = nullptr;
    QComboBox *m_popUpBorderChoose = nullptr;
    QLabel *m_lbScope = nullptr;
    QLabel *m_tranSaveAsImgSize = nullptr;
    QLabel *m_tranSaveAsImgBorder = nullptr;
    QLabel *m_lbMessage = nullptr;
    QWebEngineView *m_previewView = nullptr;
    QPushButton *m_tranCancel = nullptr;
    QPushButton *m_tranCopyAsImg = nullptr;
    QPushButton *m_tranSaveAsImg = nullptr;
    QToolButton *m_btnSentToAction = nullptr;
    QPointer<QFileDialog> m_savePanel;
};
