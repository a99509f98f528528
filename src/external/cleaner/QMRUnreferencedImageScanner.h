#pragma once

#include "library/QMRLibraryMediaItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// Finds the images below a folder that no document names. Documents are read from the whole
// external source that holds the folder (a media folder's documents often lie beside it), each
// once; TextBundles are read as their text file. A document names an image when its text holds
// the image's file name, or its percent-encoded form, in any letter case; the text also counts
// after percent-decoding and resolving HTML entities, both sides in NFC. A document that cannot
// be read refers to every image. Metadata folders, Git folders, Trash folders and linked folders
// are not entered; links are not listed.
//
// Threading: no state; scan() may run on any thread.
class QMRUnreferencedImageScanner
{
public:
    struct Result
    {
        QList<QMRLibraryMediaItem> items; // unreferenced images; fileName relative to the folder
        int documentCount = 0;
        int imageCount = 0;
    };

    // The document and image extensions of the scan (lower case).
    static const QStringList &documentExtensions();
    static const QStringList &imageExtensions();

    // Scans `folder`; documents are looked for below `sourceRoot` (the folder itself when empty or
    // when the folder is not inside it). `extraTexts` are texts of open documents, which count as
    // documents too.
    static Result scan(const QString &folder, const QString &sourceRoot = {}, const QStringList &extraTexts = {});

    // The text with percent-escapes decoded (invalid ones kept) and HTML entities resolved.
    static QString decodedText(const QString &text);
};
