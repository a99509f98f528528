#pragma once

#include <QString>
#include <QVariantList>

#include <functional>
#include <utility>
#include <memory>

class QMRMarkdownHighlightStyle;
class QMRZNDocument;
class QMREditorTextView;
class QTextDocument;

// Posted when a highlight pass has been painted; the sender is the highlighter's
// notificationSender(). The user info may hold "selectedRange" ([location, length]), the
// selection corrected for pictures the pass added or removed.
inline const QString kQMRMarkdownHighlighterDidEndHighlightNotification =
    QStringLiteral("kQMRMarkdownHighlighterDidEndHighlightNotification");

// What the editor needs of the live highlighter of its text view: whole-text and per-edit passes,
// the theme it paints with, the preview style sheet that theme makes, and the outline. The
// highlighting layer registers its implementation with setFactory(); until it does (and in tests
// that need no colours) a plain implementation holds the theme and ends every pass at once.
class EditorHighlighter
{
public:
    using Factory = std::function<std::unique_ptr<EditorHighlighter>(
        QMRZNDocument &document, QMREditorTextView &textView, const QString &themeName, qint64 displayType)>;
    using OutlineCompletion = std::function<void(const QVariantList &headings, const QVariantList &links)>;

    virtual ~EditorHighlighter() = default;

    // The theme in effect; null while none is loaded.
    virtual QMRMarkdownHighlightStyle *style() = 0;
    // The sender of this highlighter's end-of-pass notifications.
    virtual const void *notificationSender() const { return this; }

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

    // The factory the editor uses; the plain implementation when none was registered.
    static Factory factory();
    static void setFactory(Factory factory);
    static std::unique_ptr<EditorHighlighter> makePlain(QMRZNDocument &document, QMREditorTextView &textView,
                                                        const QString &themeName);
};
