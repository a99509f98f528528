#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QTextDocument;

namespace velto::platform {

// Writes a rich-text document as an Office Open XML text document (.docx): the package parts
// zipped with minizip. Paragraphs keep bold, italic, underline, strike-out, sizes and monospace
// runs; headings take the Heading1…6 styles; list items are numbered or bulleted through the
// numbering part (each ordered list counting from 1); tables become grid tables; links become
// external hyperlinks; pictures become PNG media parts shown inline.
//
// Threading: any thread, for a document no other thread changes meanwhile.
class DocxWriter
{
public:
    // The package's bytes, or nothing with the reason when the zip could not be made.
    static std::optional<QByteArray> write(const QTextDocument &document, QString *error = nullptr);
};

} // namespace velto::platform
