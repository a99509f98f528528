// Prints how long the editor text view's whole-text commands take on large texts:
//   renumber <size>: ms    indent <size>: ms    header <size>: ms
#include "editor/textview/EditingPrimitives.h"
#include "editor/textview/QMREditorTextView.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace primitives = velto::editor::EditingPrimitives;

namespace {

// A numbered list of about `bytes` characters whose items all carry the number 1.
QString numberedList(qsizetype bytes)
{
    QString text;
    text.reserve(bytes + 64);
    const QString body = QStringLiteral(" item with some words to make a typical line of text\n");
    while (text.size() < bytes)
        text += QStringLiteral("1.") + body;
    text.chop(1);
    return text;
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    auto store = velto::platform::UserDefaults::createTemporary();
    velto::platform::NotificationCenter center;
    MyPreferences preferences(*store, QStringLiteral("1.0"), center);

    for (const auto &[label, bytes] : {std::pair{"1MB", qsizetype(1) << 20}, {"10MB", qsizetype(10) << 20}}) {
        QMREditorTextView view(preferences);
        view.resize(800, 600);
        view.setPlainText(numberedList(bytes));

        primitives::setSelectedRange(view, {0, 0});
        const double renumber = timeMs([&] { view.processOrderListItem(); });
        std::printf("renumber %s: %.1f ms\n", label, renumber);
        // The same walk once every number is right: reading and classifying the lines only.
        const double check = timeMs([&] { view.processOrderListItem(); });
        std::printf("renumber unchanged %s: %.1f ms\n", label, check);

        view.selectAll();
        const double indent = timeMs([&] { view.indent(); });
        std::printf("indent %s: %.1f ms\n", label, indent);

        primitives::setSelectedRange(view, {primitives::text(view).size() / 2 + 3, 0});
        const double header = timeMs([&] { view.convertToHeader(2); });
        std::printf("header %s: %.1f ms\n", label, header);
    }
    return 0;
}
