#pragma once

#include "app/quicknote/QMRQuickNoteCustomView.h"
#include "app/quicknote/QuickNoteDateTitle.h"
#include "platform/ScopedObserver.h"
#include "platform/Timer.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <QUrl>

#include <functional>
#include <memory>

class MyPreferences;
class QMREditorVC;
class QMRLibraryHelper;
class QMRZNDocument;
class QPlainTextEdit;
class QWidget;

namespace velto::platform {
class NotificationCenter;
class TimerDriver;
} // namespace velto::platform

// The editor inside the quick note: its root view (a QMRQuickNoteCustomView with the editor area
// and four buttons: close, show all windows, pin, new note), which note it shows, the date heading
// on re-showing, the keyboard focus and the colours. The same controller moves between the pop-up
// and the pinned window.
//
// Threading: main thread only; timers and delays run on the given timer driver.
class QMRQuickNoteViewController : public QObject
{
public:
    using DocumentPtr = std::shared_ptr<QMRZNDocument>;
    struct Services
    {
        MyPreferences &prfs;
        QMRLibraryHelper &library;
        velto::platform::NotificationCenter &center;
        velto::platform::TimerDriver &timers;
        // Opens a file as a document without displaying it (an open one is answered as it is);
        // the completion gets null when it could not.
        std::function<void(const QUrl &url, std::function<void(const DocumentPtr &)> completion)> openDocument;
        // The editor of a document (QMREditorVC with the preview key "quickNote" when empty).
        std::function<QMREditorVC *(const DocumentPtr &document)> makeEditor;
        // The theme's editor background colour (invalid when unknown).
        std::function<QColor()> editorBGColor;
        // The application controller's toggle and show-all actions.
        std::function<void()> toggleQuickNote;
        std::function<void()> showAllWindows;
        velto::app::quicknote::DateContext dates;
    };

    static constexpr qint64 kFocusIntervalMs = 500;
    static constexpr qint64 kPopoverColorDelayMs = 400;
    static constexpr qint64 kThemeColorDelayMs = 200;

    explicit QMRQuickNoteViewController(Services services);
    ~QMRQuickNoteViewController() override;

    QMRQuickNoteCustomView *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QWidget *containerView() const { return m_containerView; }
    QToolButton *saveQuickNoteButton() const { return m_saveQuickNoteButton; }
    QToolButton *showAllWinButton() const { return m_showAllWinButton; }
    QToolButton *btnTogglePin() const { return m_btnTogglePin; }
    QToolButton *btnManuallyNewDoc() const { return m_btnManuallyNewDoc; }

    // ---- content ----
    DocumentPtr doc() const { return m_doc; }
    QMREditorVC *editorVC() const;
    bool isLoadingQuickNote() const { return m_isLoadingQuickNote; }
    void setDoc(const DocumentPtr &document);
    void setupQuickNoteContent() { setupQuickNoteContentIsManuallyCreateDoc(false); }
    void setupQuickNoteContentIsManuallyCreateDoc(bool manually);
    void addQuickNoteDateTitleToDocument();

    // ---- presentation ----
    void viewWillAppear();
    void viewDidAppear();
    void viewDidDisappear();
    void focusTheEditor();
    bool isFocusingEditor() const { return m_focusEditorTimer.isActive(); }
    void setupViewBackgroundColor();
    void setupBtnIcon();
    void setupManuallyNewDocButton();
    void togglePinAction();
    void saveTheQuickNoteAction();
    void showAllWindowAction();
    void manuallyCreateNewDocAction() { setupQuickNoteContentIsManuallyCreateDoc(true); }
    void preferencesDidChangeNotification(const QString &changedKey);

private:
    void loadView();
    QPlainTextEdit *editorTextView() const;
    QUrl currentDocURL() const;

    Services m_services;
    QPointer<QMRQuickNoteCustomView> m_view;
    QPointer<QWidget> m_containerView;
    QPointer<QToolButton> m_saveQuickNoteButton;
    QPointer<QToolButton> m_showAllWinButton;
    QPointer<QToolButton> m_btnTogglePin;
    QPointer<QToolButton> m_btnManuallyNewDoc;

    bool m_isLoadingQuickNote = false;
    DocumentPtr m_doc;
    QPointer<QMREditorVC> m_editorVC;
    velto::platform::Timer m_focusEditorTimer;
    velto::platform::ScopedObserver m_prefsObserver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_prfsIsDarkTheme = false;
    QString m_prfsEditorThemeName;
    QString m_prfsDarkEditorThemeName;
};
