#pragma once

#include "highlight/QMRMarkdownHighlighter.h"
#include "highlight/paint/InlineImageHost.h"
#include "highlight/theme/ThemeTestSupport.h"

#include "platform/ScopedObserver.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <memory>

namespace velto::test {

// Every element and the code tokens get a colour of their own (red = the node type, for checks),
// emphasis italic, strong bold, underline underlined, strikethrough struck out.
void installTestStyle(QMRMarkdownHighlighter &highlighter);
QColor colorOfType(quint64 type);

// The format the layout draws a character in: the block's formats over it merged in order.
QTextCharFormat formatAt(QTextDocument *document, int position);

// A real editor text view (offscreen) with a highlighter over it.
class HighlighterFixture
{
public:
    explicit HighlighterFixture(const QString &text, qint64 displayType = 0);
    ~HighlighterFixture();

    QPlainTextEdit &edit() { return *m_edit; }
    QTextDocument *document() { return m_edit->document(); }
    QMRMarkdownHighlighter &highlighter() { return *m_highlighter; }
    int didEndCount() const { return *m_didEnd; }

    // Runs the first painting and waits for it.
    bool paintAll();
    // Waits until `count` paintings have ended in all.
    bool waitForDidEnd(int count);
    // Lets queued work of the worker and the main loop run.
    void settle();
    int position(const QString &needle, int from = 0) const;

private:
    ThemeFolders m_folders;
    std::unique_ptr<QPlainTextEdit> m_edit;
    std::unique_ptr<QMRMarkdownHighlighter> m_highlighter;
    std::shared_ptr<int> m_didEnd = std::make_shared<int>(0);
    std::unique_ptr<velto::platform::ScopedObserver> m_observer;
};

// Remembers what painting hands to the pictures.
class RecordingImageHost : public InlineImageHost
{
public:
    struct Update
    {
        qsizetype from;
        qsizetype length;
        QList<InlineImage> images;
    };
    QList<Update> updates;
    QStringList calls;

    void updateImagesInRange(qsizetype from, qsizetype length, const QList<InlineImage> &images) override
    {
        updates.append({from, length, images});
    }
    void reCalAttachmentSize(double width) override { calls.append(QStringLiteral("reCal %1").arg(width)); }
    void removeAllAttachmentImageView() override { calls.append(QStringLiteral("removeViews")); }
    void reloadAllAttachmentImageView() override { calls.append(QStringLiteral("reload")); }
    void removeAllAttachment() override { calls.append(QStringLiteral("removeAll")); }
    QStringList lastURLs() const;
};

} // namespace velto::test
