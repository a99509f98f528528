#pragma once

#include "highlight/QMRMarkdownHighlighter.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <utility>
#include <memory>

class QMRMarkdownHighlightStyle;
class QMRZNDocument;
class QMREditorTextView;
class QTextDocument;

// What the editor needs of the live highlighter of its text view: whole-text and per-edit passes,
// the theme it paints with, the preview style sheet that theme makes, the table under the caret
// and the outline. The editor's highlighter is QMRMarkdownHighlighter behind this interface; a
// plain implementation (makePlain: holds the theme and ends every pass at once, colours nothing)
// and other factories (setFactory) serve tests. End-of-pass notifications
// (kQMRMarkdownHighlighterDidEndHighlightNotification) reach the document's notification centre
// with notificationSender() as sender.
class EditorHighlighter
{
public:
    using Factory = std::function<std::unique_ptr<EditorHighlighter>(
        QMRZNDocument &document, QMREditorTextView &textView, const QString &themeName, qint64 displayType)>;
    using OutlineCompletion = std::function<void(const OutlineEntries &headings, const OutlineEntries &links)>;

    virtual ~EditorHighlighter() = default;

    // The theme in effect; null while none is loaded.
    virtual QMRMarkdownHighlightStyle *style() = 0;
    // The sender of this highlighter's end-of-pass notifications.
    virtual const void *notificationSender() const { return this; }

    // The display sizes of the inline pictures remembered in the saved view state, by path as
    // written; the first painting reserves them until the pictures have loaded.
    virtual void setRememberedImageSizes(const QMap<QString, QSizeF> &sizes) { Q_UNUSED(sizes); }
    // The first painting of a document's text (whole text, at once).
    virtual void firstHighlightTextStorage(QTextDocument *text) = 0;
    // A pass for the text view's last edit.
    virtual void highlightMarkdown() = 0;
    // A whole-text pass with the current theme (after a restyle).
    virtual void highlightAllMarkdown() = 0;
    // A whole-text pass of a text read again from disk.
    virtual void highlightTextStorage(QTextDocument *text) = 0;
    virtual void removeAllAttachment() = 0;
    virtual void setIsRevertingDocument(bool on) = 0;
    // Loads the theme of that name (a broken theme loads the built-in one; see themeLoadError()).
    virtual void setStyleThemeName(const QString &name) = 0;
    // Re-reads the theme of that name into the current style.
    virtual void readStyleDataWithName(const QString &name) = 0;
    // Takes up changes made to style() (its fonts) since the theme was loaded.
    virtual void styleDidChange() {}
    // Why the last theme load fell back to the built-in theme; empty when it did not.
    virtual QString themeLoadError() const = 0;
    virtual void setIsEnableDollerMath(bool on) = 0;
    virtual void setImageDisplayType(qint64 type) = 0;
    virtual void makeVisibleRectLinkIsCanClicked(bool on) = 0;
    virtual void fetchOutlineDataWithCompletion(OutlineCompletion completion) = 0;
    // The whole range of the table (the table attribute) at a character position: location and
    // length; no location when no table lies there.
    virtual std::pair<qsizetype, qsizetype> tableRangeAt(qsizetype position) const
    {
        Q_UNUSED(position);
        return {-1, 0};
    }

    // The live highlighter behind this interface (its link markers and inline pictures); null
    // for the plain implementation.
    virtual QMRMarkdownHighlighter *markdownHighlighter() { return nullptr; }
    // The link marker at a character position (a link or image record, or a diagram or math code
    // block) with the whole run it covers; nothing when none lies there.
    struct LinkRun
    {
        std::shared_ptr<QMRMarkNodeDataLink> link;
        std::shared_ptr<QMRMarkNodeDataCodeBlock> codeBlock;
        qsizetype location = -1;
        qsizetype length = 0;
    };
    virtual std::optional<LinkRun> linkAt(qsizetype position) const
    {
        Q_UNUSED(position);
        return std::nullopt;
    }
    // The table record at a position (images inside tables are never drawn inline).
    virtual std::shared_ptr<QMRMarkNodeDataTable> tableAt(qsizetype position) const
    {
        Q_UNUSED(position);
        return {};
    }
    // The heading entries of the last outline pass; empty before the first.
    virtual OutlineEntries outlineDataArr() const { return {}; }
    // The Markdown table of contents of the current text, delivered on the main queue.
    virtual void fetchTocStringWithCompletion(std::function<void(const QString &)> completion)
    {
        if (completion)
            completion(QString());
    }
    // Whether the last pass saw an image with a local source.
    virtual bool isHasLocalAsset() const { return false; }

    // The factory the editor uses; the plain implementation when none was registered.
    static Factory factory();
    static void setFactory(Factory factory);
    static std::unique_ptr<EditorHighlighter> makePlain(QMRZNDocument &document, QMREditorTextView &textView,
                                                        const QString &themeName);
};
