#pragma once

#include "library/QMRDBBaseData.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

namespace velto::platform {
class Clock;
}

// One document: a row of the table `article`, each property in the column of the same name.
// Its file is <uuid>.md in the library's docs folder and its media folder docs/media/<uuid>.
class QMRDBArticle : public QMRDBRecord<QMRDBArticle>
{
public:
    static constexpr const char *kClassName = "QMRDBArticle";
    static const QMRDBFieldList &fieldList();

    qint32 type = 0;      // 0 an ordinary document (a post in a site category), 1 a site page
    qint64 uuid = 0;      // the document's identifier
    qint32 state = 0;     // 1 live, 0 in the library's Trash
    qint32 isTop = 0;     // 1 pinned at the top of the list
    qint64 sort = 0;      // position in the custom order
    qint64 dateAdd = 0;   // seconds since 1970
    qint64 dateModif = 0; // seconds since 1970
    qint64 dateArt = 0;   // the document's own date, seconds since 1970
    QString docName;      // page name in a built site; empty: the uuid names the page
    QString otherMedia;   // encoded list of linked files outside the document's media folder
    QString buildResource;
    QString postExtValue; // JSON of the document's extension field values

    QString ckRecordUUID() const override;

    // The dates as dates; a stored value of 1000 or less stands for "unknown" and reads as the
    // current time (the modification date falls back to the creation date).
    QDateTime dateAddNSDate(const velto::platform::Clock &clock) const;
    QDateTime dateModifNSDate(const velto::platform::Clock &clock) const;
    QDateTime dateArtNSDate(const velto::platform::Clock &clock) const;
    QDateTime dateAddNSDate() const;
    QDateTime dateModifNSDate() const;
    QDateTime dateArtNSDate() const;

    // The list of other media files: paths relative to the library's docs folder, without
    // percent-encoding. The field travels between machines, so it is read strictly: the Base64
    // of one of our archives whose root is a list of texts, and nothing else. Anything else
    // (empty, not Base64, another archive, a list holding non-texts) gives an empty list.
    QStringList fetchOtherMediaArr() const;
    // The field's text for a list: the Base64, in lines of 64 characters, of an archive of the
    // list; the empty text for an empty list.
    static QString encodeOtherMediaArr(const QStringList &paths);

    // The absolute path of an `otherMedia` entry inside the docs folder, or nothing when the
    // entry would lead outside it (absolute, "..", empty). Every use of an entry goes through
    // here: the list comes from other machines.
    static std::optional<QString> otherMediaPathInDocs(const QString &docsFolder, const QString &relativePath);
    // The bare row registered for a document file found in the docs folder without one: an
    // uncategorised document, its added date taken from its id, last edited at `modifiedSecs`.
    static QMRDBArticle rowForStrayFile(qint64 uuid, qint64 modifiedSecs);
};
