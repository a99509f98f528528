/*
 * Puts a highlighter over a shown text view and lets tests wait for its asynchronous painting. The
 * fixture counts did-end notifications in a shared counter that paintAll and waitForDidEnd watch,
 * while settle only drains the worker and the event loop. The test style gives each type its own
 * colour, so formatAt shows which style reached a character.
 */
#include "highlight/paint/HighlighterTestSupport.h"

#include "common/TestSupport.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextLayout>

namespace velto::test {

// Red alone tells the styled types apart: 1 to 31 stay as they are, and 100002 to 100013 become
// 162 to 173.
QColor colorOfType(quint64 type)
{
    return QColor(int(type % 256), int((type / 7) % 256), 90);
}

void installTestStyle(QMRMarkdownHighlighter &highlighter)
{
    QMRMarkdownHighlightStyle &style = highlighter.style();
    style.setColor(QColor(10, 20, 30));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(13);
    style.setDefaultFont(font);
    style.dicStyles().clear();
    QList<quint64> types;
    for (quint64 type = 1; type <= 31; ++type)
        types.append(type);
    for (quint64 type = 100002; type <= 100013; ++type)
        types.append(type);
    for (quint64 type : types) {
        auto item = std::make_shared<QMRMarkdownHighlightStyleItem>();
        item->setColor(colorOfType(type));
        item->setIsItalicStyle(type == 26);
        item->setIsBoldStyle(type == 27 || (type >= 10 && type <= 15));
        item->setIsUnderlineStyle(type == 25);
        item->setIsStrikethroughStyle(type == 19);
        style.dicStyles().insert(type, item);
    }
    highlighter.styleDidChange();
}

QTextCharFormat formatAt(QTextDocument *document, int position)
{
    const QTextBlock block = document->findBlock(position);
    QTextCharFormat merged;
    const int offset = position - block.position();
    // Where ranges overlap, the later one wins for a property both set. A range with start 5 and
    // length 4 covers offsets 5 to 8.
    for (const auto &range : QMRMarkdownHighlighter::formatsOf(block)) {
        if (offset >= range.start && offset < range.start + range.length)
            merged.merge(range.format);
    }
    return merged;
}

HighlighterFixture::HighlighterFixture(const QString &text, qint64 displayType)
{
    m_edit = std::make_unique<QPlainTextEdit>();
    m_edit->resize(500, 300);
    m_edit->setPlainText(text);
    m_edit->document()->setModified(false);
    m_edit->show();
    m_highlighter = std::make_unique<QMRMarkdownHighlighter>(nullptr, m_edit.get(), QStringLiteral("Yosemite"),
                                                             displayType);
    installTestStyle(*m_highlighter);
    // The callback holds its own share of the counter, not a pointer to the fixture.
    auto counter = m_didEnd;
    auto &center = velto::platform::NotificationCenter::defaultCenter();
    m_observer = std::make_unique<velto::platform::ScopedObserver>(
        center, center.addObserver(QString::fromLatin1(kQMRMarkdownHighlighterDidEndHighlightNotification),
                                   m_highlighter.get(), [counter](const auto &) { ++*counter; }));
}

HighlighterFixture::~HighlighterFixture()
{
    // The observer goes before the highlighter it watches, and the highlighter before the edit
    // whose pointer it was given.
    m_observer.reset();
    m_highlighter.reset();
}

bool HighlighterFixture::paintAll()
{
    const int before = *m_didEnd;
    bool done = false;
    m_highlighter->firstHighlightTextStorage(document(), {}, [&done] { done = true; });
    // Earlier paintings have already raised the counter, so it must pass the value read before
    // this call.
    return waitFor([&] { return done && *m_didEnd > before; });
}

bool HighlighterFixture::waitForDidEnd(int count)
{
    return waitFor([&] { return *m_didEnd >= count; });
}

void HighlighterFixture::settle()
{
    // Several rounds, because work run by the main loop may give the worker more to do.
    for (int i = 0; i < 5; ++i) {
        m_highlighter->waitForWorker();
        QCoreApplication::processEvents();
    }
}

int HighlighterFixture::position(const QString &needle, int from) const
{
    return int(m_edit->toPlainText().indexOf(needle, from));
}

QStringList RecordingImageHost::lastURLs() const
{
    QStringList urls;
    // No update and an update without images both give an empty list.
    if (!updates.isEmpty()) {
        for (const auto &image : updates.last().images)
            urls.append(image.url);
    }
    return urls;
}

} // namespace velto::test
