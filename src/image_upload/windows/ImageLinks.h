#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextDocument;

// Where a Markdown text names its images, so a rewrite changes image destinations and nothing
// else: the destination of every image node (located by the engine's inline source positions and
// checked against what the engine read), the reference definitions that image nodes use, and the
// `src` of `<img>` elements in HTML blocks and inline HTML. Code, prose and other links are never
// touched.
//
// Positions count UTF-16 units of the text given, as QTextDocument positions do.
//
// Threading: no state; every function may be called from any thread.
class ImageLinks
{
public:
    struct Span
    {
        enum Kind { Inline, Reference, Html };
        Kind kind = Inline;
        qsizetype start = 0;
        qsizetype length = 0;
        // The destination as written (inside "<...>" for a bracketed one).
        QString written;
        // The destination as the engine reads it (escapes removed); the attribute value for HTML.
        QString destination;
        bool angleBrackets = false;
        // For Html: the quote around the attribute value.
        QChar quote;
    };

    struct Edit
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QString text;
    };

    // Gives the new destination of a span, or nothing to leave it.
    using Replacement = std::function<std::optional<QString>(const Span &span)>;

    // Every image destination of the text, in text order.
    static QList<Span> imageDestinations(const QString &markdown);
    // The minimal edits that give the spans their new destinations, in text order. A Markdown
    // destination that needs it is written in angle brackets; an HTML value gets its quote escaped.
    static QList<Edit> rewriteEdits(const QList<Span> &spans, const Replacement &replacement);
    // The text with the edits applied.
    static QString applied(const QString &text, const QList<Edit> &edits);
    // The text of the document with "\n" for its paragraph separators: what positions count.
    static QString documentText(const QTextDocument &document);
    // Applies the edits to the document in one edit block (one undo step restores the text).
    static void applyToDocument(QTextDocument &document, const QList<Edit> &edits);

    // The `src` values of the `<img>` elements of an HTML text, as spans.
    static QList<Span> htmlSourceSpans(const QString &html);

    // The `src` values of the text's `<img>` elements, anywhere in the text, each cut before a
    // space followed by a double quote (the remote-image scan's listing).
    static QStringList htmlImageSources(const QString &text);
    static QString fetchRealImgPath(const QString &src);
};
