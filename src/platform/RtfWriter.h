#pragma once

#include <QByteArray>

class QTextDocument;

namespace velto::platform {

// Writes a rich-text document as RTF 1.x: paragraphs with bold, italic, underline, strike-out,
// sizes and monospace runs; headings as bold larger paragraphs; list items with their bullets or
// numbers; tables as RTF rows and cells; links as HYPERLINK fields; pictures as embedded PNG.
// Text outside ASCII is written as \u escapes, so any script survives.
//
// Threading: any thread, for a document no other thread changes meanwhile.
class RtfWriter
{
public:
    static QByteArray write(const QTextDocument &document);
};

} // namespace velto::platform
