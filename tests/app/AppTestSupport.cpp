/*
 * Backs the controller tests with in-memory windows and a throwaway profile on disk.
 * ControllerFixture builds settings, preferences and a library, then hands them to a QMRZNHelper
 * together with a FakeWindowSystem and a manual timer driver. When a document is opened, the
 * window system adds a window in front and passes it to the completion before returning. Windows
 * note requests in their own lists, and tab requests also go to the system's shared log.
 */
#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velto::test {

void FakeDocumentWindow::makeKeyAndOrderFront()
{
    calls << QStringLiteral("key");
    m_system.bringToFront(this);
}

// A repeated uuid is listed again, not replaced. The shared log keeps the order of tabs across
// several windows.
void FakeDocumentWindow::addNewOrReplaceLibraryTabByUUID(qint64 uuid, bool, bool)
{
    libraryTabs << uuid;
    m_system.tabLog << QStringLiteral("lib %1").arg(uuid);
}

void FakeDocumentWindow::addNewOrReplaceExternalTabByURL(const QUrl &url, bool, bool)
{
    externalTabs << url;
    m_system.tabLog << QStringLiteral("ext %1").arg(url.fileName());
}

FakeDocumentWindow *FakeWindowSystem::add(bool library, const QUrl &document, bool front)
{
    auto window = std::make_unique<FakeDocumentWindow>(*this, library, document);
    // Taken before the move empties the unique_ptr. It stays good when the vector grows or is
    // reordered, because only the owners move, not the window.
    FakeDocumentWindow *raw = window.get();
    // A copy: changing the system's screen later leaves windows already made as they were.
    raw->screen = screen;
    if (front)
        windows.insert(windows.begin(), std::move(window));
    else
        windows.push_back(std::move(window));
    return raw;
}

void FakeWindowSystem::bringToFront(FakeDocumentWindow *window)
{
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->get() == window) {
            // Ownership is taken out first, since erasing the entry would otherwise destroy the
            // window. The erase invalidates the iterator, so the loop must end here.
            auto owned = std::move(*it);
            windows.erase(it);
            windows.insert(windows.begin(), std::move(owned));
            return;
        }
    }
}

std::vector<AppDocumentWindow *> FakeWindowSystem::orderedWindows() const
{
    std::vector<AppDocumentWindow *> list;
    for (const auto &window : windows)
        list.push_back(window.get());
    return list;
}

void FakeWindowSystem::openDocumentWithDisplay(const QUrl &url, OpenCompletion completion)
{
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    // Noted before the failure check, so failed opens are listed too.
    opened << name;
    if (failing.contains(name)) {
        completion(nullptr, false);
        return;
    }
    bool ok = false;
    const qint64 id = QFileInfo(name).completeBaseName().toLongLong(&ok);
    // 100000.md gives a library window; 99999.md and notes.md do not.
    const bool library = (ok && id > 99999) || name == QMRZNHelper::kLibraryPlaceholderName;
    completion(add(library, url, true), true);
}

// The deleter does nothing because the pointer is this window system itself, which the shared_ptr
// does not own. With display false no window is made and *window becomes null.
std::shared_ptr<QMRZNDocument> FakeWindowSystem::openUntitledDocument(bool display, AppDocumentWindow **window)
{
    ++untitled;
    if (window)
        *window = display ? add(false, {}, true) : nullptr;
    // The controller only hands the document on; any non-null pointer will do.
    return std::shared_ptr<QMRZNDocument>(reinterpret_cast<QMRZNDocument *>(this), [](QMRZNDocument *) {});
}

ControllerFixture::ControllerFixture(const std::optional<QByteArray> &settingsFile)
{
    if (settingsFile) {
        const QString path = dir.filePath(QStringLiteral("config/defaults.json"));
        QDir(dir.path()).mkpath(QStringLiteral("config"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(*settingsFile);
        // Closed, and so flushed, before the settings store is given the path.
        file.close();
        defaults = std::make_unique<velto::platform::UserDefaults>(path, driver);
    } else {
        defaults = velto::platform::UserDefaults::createTemporary(driver);
    }
    prfs = std::make_unique<MyPreferences>(*defaults, QStringLiteral("4.0.0"), center);
    prfs->setIsFirstLanchV4(true);
    QDir(dir.path()).mkpath(QStringLiteral("support"));
    QDir(dir.path()).mkpath(QStringLiteral("library/docs"));
    QFile db(dir.filePath(QStringLiteral("library/mainlib.db")));
    db.open(QIODevice::WriteOnly);
    db.close();
    library = std::make_unique<QMRLibraryHelper>(*prfs);
    library->setMainLibraryURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("library"))));
    helper = std::make_unique<QMRZNHelper>(
        QMRZNHelper::Environment{*prfs, center, driver, windows, *library, dir.filePath(QStringLiteral("support"))});
    helper->hooks().alert = [this](const QString &, const QString &message) { alerts << message; };
}

ControllerFixture::~ControllerFixture()
{
    // The helper goes first, while the objects it was given still exist; settle then runs work
    // left in the queue.
    helper.reset();
    settle();
}

QString ControllerFixture::supportPath(const QString &name) const
{
    return QDir(dir.filePath(QStringLiteral("support"))).filePath(name);
}

QString ControllerFixture::docsPath(const QString &name) const
{
    return QDir(dir.filePath(QStringLiteral("library/docs"))).filePath(name);
}

QUrl ControllerFixture::addLibraryDocument(qint64 uuid)
{
    const QString path = docsPath(QStringLiteral("%1.md").arg(uuid));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("# doc\n");
    return QUrl::fromLocalFile(path);
}

void ControllerFixture::settle(qint64 ms)
{
    // The first round runs queued work, so timers it starts are covered by the advance; the second
    // delivers what those timers queued.
    QCoreApplication::processEvents();
    if (ms > 0)
        driver.advance(ms);
    QCoreApplication::processEvents();
}

} // namespace velto::test
