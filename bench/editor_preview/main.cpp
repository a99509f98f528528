// Prints, per generated document size (headings, lists, code, tables, links):
//   open_first_frame <size>: ms     keystroke <size>: ms     preview_update <size>: ms
// The keystroke figure is the text view's and the editor's change road with the highlighter the
// editor has registered (the plain one when none is).
#include "editor/controller/QMREditorVC.h"
#include "editor/document/DocumentController.h"
#include "editor/document/QMRZNDocument.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/web/PreviewWebView.h"
#include "foundation/web/QMRWebViewPool.h"
#include "platform/UrlSchemes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <cstdio>
#include <cstdlib>

namespace {

QByteArray generated(qsizetype bytes)
{
    QByteArray text;
    int n = 0;
    while (text.size() < bytes) {
        ++n;
        text += "## Heading " + QByteArray::number(n) + "\n\nSome text with a [link](https://example.com/" +
                QByteArray::number(n) + ") and *emphasis*.\n\n- one\n- two\n  - nested\n\n```cpp\nint x = " +
                QByteArray::number(n) + ";\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    }
    return text;
}

bool waitUntil(const std::function<bool()> &condition, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool pageContains(QMREditorVC &editor, const QString &marker)
{
    bool done = false;
    bool found = false;
    editor.previewWebView()->page()->runJavaScript(
        QStringLiteral("document.getElementById('markdown_content').textContent.indexOf('%1') >= 0").arg(marker),
        [&](const QVariant &v) {
            found = v.toBool();
            done = true;
        });
    waitUntil([&] { return done; }, 60000);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Everything the settings and the library touch stays in a temporary home.
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.filePath("config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.filePath("data")), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    velto::platform::registerApplicationUrlSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The bench's own pool: its web views and their profiles go before the application object.
    QMRWebViewPool pool;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // An argument limits the sizes: "1MB" stops after the 1 MB document.
    const QString last = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("10MB");

    for (const auto &[label, bytes] :
         {std::pair{"100KB", qsizetype(100) << 10}, {"1MB", qsizetype(1) << 20}, {"10MB", qsizetype(10) << 20}}) {
        const QString path = home.filePath(QStringLiteral("doc-%1.md").arg(label));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(generated(bytes)) < 0)
            return 1;
        file.close();
        auto document = std::make_shared<QMRZNDocument>();
        const QUrl url = QUrl::fromLocalFile(path);
        DocumentError error;
        if (!document->readFromURL(url, DocumentController::typeForContentsOfURL(url), &error))
            return 1;

        QElapsedTimer timer;
        timer.start();
        auto editor = std::make_unique<QMREditorVC>(document, QStringLiteral("bench-%1").arg(label));
        editor->setWebViewPool(&pool);
        editor->resize(1200, 800);
        editor->show();
        editor->grab();
        std::printf("open_first_frame %s: %.1f ms\n", label, double(timer.nsecsElapsed()) / 1e6);

        QTextCursor cursor(editor->textView()->document());
        cursor.setPosition(int(bytes / 2));
        editor->textView()->setTextCursor(cursor);
        timer.restart();
        QTest::keyClick(editor->textView(), Qt::Key_A);
        editor->textView()->viewport()->grab();
        std::printf("keystroke %s: %.2f ms\n", label, double(timer.nsecsElapsed()) / 1e6);

        editor->setupEditorAndPreviewViewMode();
        editor->renderEditorPreviewWebViewIfNeeded();
        const bool loaded = waitUntil([&] { return editor->isWkWebViewContentLoaded(); }, 120000)
            && waitUntil([&] { return pageContains(*editor, QStringLiteral("Heading 1")); }, 120000);
        if (loaded) {
            editor->textView()->typeText(QStringLiteral("zqmarker "));
            timer.restart();
            editor->doLivePreviewAction();
            waitUntil([&] { return pageContains(*editor, QStringLiteral("zqmarker")); }, 120000);
            std::printf("preview_update %s: %.1f ms\n", label, double(timer.nsecsElapsed()) / 1e6);
        } else {
            std::printf("preview_update %s: failed to load\n", label);
        }
        editor->clearAllResources();
        editor.reset();
        document->close();
        if (last == QLatin1String(label))
            break;
    }
    return 0;
}
