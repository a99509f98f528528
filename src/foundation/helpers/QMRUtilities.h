#pragma once

#include "foundation/helpers/TextEncoding.h"
#include "platform/IcuRegex.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <optional>

// Class operations of the second helper class: call-back query strings, path containment,
// stored document paths, whether an external-folder file opens as text, search-result excerpts,
// the quick note's current-line colour and the outline rows of a visible range.
class QMRUtilities
{
public:
    QMRUtilities() = delete;

    // The key/value pairs of a query string ("a=1&b=2"), percent-decoded as UTF-8 ("+" stays
    // "+"). Pieces without exactly one "=", or that do not decode, are skipped; a later key wins.
    static QMap<QString, QString> parametersFromQueryString(const QString &query);

    // Whether `path` lies strictly inside `parentPath`. Both are compared in canonical form: "."
    // and ".." and symbolic links resolved, as far as the paths exist, so "/a/b/../../x" is not
    // inside "/a" and a link into the folder counts where its target lies.
    static bool isSubItemWithPath(const QString &path, const QString &parentPath);
    static bool isSubItemWithURL(const QUrl &url, const QUrl &parentURL);
    // The same test split in two for many paths under one folder: the folder's canonical form
    // ending in "/" once, then each path against it.
    static QString canonicalFolderPrefix(const QString &parentPath);
    static bool isSubItemOfCanonicalFolder(const QString &path, const QString &folderPrefix);

    // A stored document path: a plain path, or "base64:" and the base64 of a bookmark (the path's
    // UTF-8 bytes). Nothing for a null text, undecodable base64 or a bookmark whose file is gone.
    static std::optional<QUrl> fileURLWithBase64DocPath(const QString &storedPath);

    static QStringList supportedDocumentExt();

    // Whether an external-folder file can be opened: its lower-cased extension is a document or
    // external-folder extension, or it has none and its content is plain text.
    static bool checkIsCanOpenFileWithPath(const QString &path);

    // Whether the first 1,024 bytes of the file are text (UTF-8, a byte-order mark, or ASCII);
    // the encoding found (TextEncoding::None when not text) goes to `encoding` when given.
    static bool theFileIsPlainTextFileWithPath(const QString &path, TextEncoding *encoding = nullptr);

    // The excerpt shown under a search result: a few characters around each match of the search
    // string (literal, case-insensitive), then the text after the last match up to the maximum.
    // Matches stop being added once the excerpt reaches the maximum. Nothing for an empty search
    // string or an empty text.
    static std::optional<QString> searchContentWithString(const QString &text, const QString &searchString,
                                                          qint64 maxReturnLenght);

    // The quick note's current-line colour: as QMRCommon's, with zero components read as 0.09;
    // an invalid (absent) colour gives white.
    static QColor currentLineBackgroundColorByColor(const QColor &color, double amount);

    // The outline rows of a visible range. Rows are maps with "range" (a TextRange of UTF-16
    // units), "start"
    // (integer) and, on rows that are not headings, "isGroup", "isLink" or "isBackLink". Answers
    // the indexes of rows starting inside the range; when there are none, the number (counting
    // headings only) of the last heading starting at or before the range.
    static QList<qsizetype> fetchIndexSetByOutlineDataArr(const QVariantList &rows,
                                                           velto::platform::TextRange range);
};
