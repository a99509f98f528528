#pragma once

#include <QByteArray>
#include <QString>

// Builds a note's ENML text from HTML. The HTML is read leniently (libxml2's HTML parser, so raw
// HTML of a document or a half-converted page is fine) and written back as well-formed XML with
// only the elements and attributes ENML 2 allows: script, style, frames, forms, objects and the
// like are dropped with their content, unknown and structural wrappers (html, body, form,
// label, …) give way to their content, id, class, event handlers, data-* attributes and
// script addresses are removed, checkbox inputs become to-dos. Content that ENML's element
// models do not allow where it stands is wrapped or renamed so the note stays valid.
class EnmlBuilder
{
public:
    static inline const QString kDoctypeSystemId = QStringLiteral("http://xml.evernote.com/pub/enml2.dtd");
    static const QString kFontStyle;

    // The resource tag of an embedded file: "<en-media type =\"MIME\" hash=\"HEX\"/>", with a
    // style "<en-media type =\"MIME\" hash=\"HEX\" style=\"STYLE\" />"; the MIME type defaults to
    // "application/octet-stream", a style of blanks only counts as none, the hash is the MD5 digest in lower-case hexadecimal.
    static QString mediaTagWithDataHash(const QByteArray &hash, const QString &mime, const QString &style);
    // The HTML as ENML body content (no en-note), well formed and limited to what ENML allows.
    static QString enmlBodyWithHtml(const QString &html);
    // The whole note text: XML declaration, document type, en-note, the font div, the body.
    static QString enmlWithHtml(const QString &html);
};
