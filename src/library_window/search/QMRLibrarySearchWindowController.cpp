/*
 * Places and drives the quick-search window around one content widget, which is created in the
 * constructor and kept for later showings. Scope calls are passed straight to the content, while
 * closing is driven by signals: the content asks for it, or the window reports that it was
 * deactivated. A caller sets the scope and then shows the window.
 */
#include "library_window/search/QMRLibrarySearchWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

QMRLibrarySearchWindowController::QMRLibrarySearchWindowController(QMRSearchController &engine,
                                                                   velto::platform::NotificationCenter &center,
                                                                   velto::platform::TimerDriver &driver)
    : m_engine(engine), m_window(std::make_unique<QMRSearchWindow>())
{
    m_window->resize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the parent and deletes this widget, so the raw pointer stays valid as long as
    // the window does.
    m_content = new QMRLibrarySearchViewController(engine, center, driver, m_window.get());
    layout->addWidget(m_content);
    m_window->setPalette(m_content->palette());
    QObject::connect(m_content, &QMRLibrarySearchViewController::closeRequested, m_window.get(), [this] { m_window->close(); });
    QObject::connect(m_window.get(), &QMRSearchWindow::deactivated, m_window.get(), [this] { windowDidResignKey(); });
}

QMRLibrarySearchWindowController::~QMRLibrarySearchWindowController() = default;

void QMRLibrarySearchWindowController::setupSearchLibraryWithCatName(const QString &name, const QList<qint64> &catIIDs)
{
    m_content->setupSearchLibraryWithCatName(name, catIIDs, false);
}

void QMRLibrarySearchWindowController::setupDataByType(int type, const QUrl &url)
{
    m_content->setupDataByType(type, url, false);
}

void QMRLibrarySearchWindowController::showWindow()
{
    // A window already on screen keeps its place and is merely raised and focused.
    if (!m_window->isVisible()) {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // On a 1920 by 1080 area starting at 0,0 the centre is 959, so the window goes to x
            // 619 and y 216.
            m_window->move(area.center().x() - kWidth / 2, area.top() + area.height() / 5);
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_content->tbSearch()->setFocus();
}

void QMRLibrarySearchWindowController::windowDidResignKey()
{
    // The cached rows are read again at the next showing: documents may change meanwhile.
    m_engine.clearRowCache();
    m_window->close();
}
