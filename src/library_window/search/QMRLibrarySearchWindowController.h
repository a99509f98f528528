#pragma once

#include "library_window/search/QMRLibrarySearchViewController.h"
#include "library_window/search/QMRSearchWindow.h"

#include <QPointer>
#include <QUrl>

#include <memory>

// The one quick-search panel of the application: its window and content, made on first use and
// reused; the window closes (it is not destroyed) on Escape, after an opening or a copied link,
// and whenever it stops being the active window, which also empties the engine's row cache.
class QMRLibrarySearchWindowController
{
public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 460;

    QMRLibrarySearchWindowController(QMRSearchController &engine, velto::platform::NotificationCenter &center,
                                     velto::platform::TimerDriver &driver);
    ~QMRLibrarySearchWindowController();

    QMRSearchWindow *window() const { return m_window.get(); }
    QMRLibrarySearchViewController *contentViewController() const { return m_content; }

    void setupSearchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs);
    void setupDataByType(int type, const QUrl &url);
    // Shows the window centred on the screen under the cursor, raised and active.
    void showWindow();
    void windowDidResignKey();

private:
    QMRSearchController &m_engine;
    std::unique_ptr<QMRSearchWindow> m_window;
    QMRLibrarySearchViewController *m_content = nullptr;
};
