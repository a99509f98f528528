#pragma once

#include "library/QMRDBArticle.h"
#include "library/QMRDBManager.h"
#include "library/QMRListDataItem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>


// One row of the library document list: a document with its category and tag uuids and names,
// or (made plain) a group header.
class QMRLibraryListDataItem : public QMRListDataItem
{
public:
    using Ptr = std::shared_ptr<QMRLibraryListDataItem>;
    using Order = std::function<bool(const Ptr &, const Ptr &)>;

    // Names and uuids of a document's categories or tags, at equal positions, by document.
    using Links = QMRDBManager::ArticleLinks;
    using LinksMap = QMRDBManager::ArticleLinksMap;

    std::shared_ptr<QMRDBArticle> art;
    QStringList cats;
    QStringList tags;
    QList<qint64> catsIIDS;
    QList<qint64> tagsIIDS;
    qint64 groupCatUUID = 0; // the category under whose header the row stands
    QDateTime addDate;       // from the record's dateArt
    QDateTime modifDate;     // from dateModif

    // A row with the document's categories and tags looked up in the database.
    static Ptr LibraryListDataItemWithDBArticle(const std::shared_ptr<QMRDBArticle> &art, QMRDBManager &manager);
    // A row whose categories and tags are the document's entries of the two maps (none when absent).
    static Ptr LibraryListDataItemWithDBArticle(const std::shared_ptr<QMRDBArticle> &art, const LinksMap &dicCats,
                                                const LinksMap &dicTags);

    // The document's identifier (0 for a header row).
    qint64 documentUUID() const { return art ? art->uuid : 0; }
    // Two rows are equal when both stand for the same document.
    bool isEqualToItem(const QMRLibraryListDataItem &other) const;
    Ptr copy() const;

    static constexpr quint64 kTitleReadMaxLines = 14;
    static constexpr quint64 kTitleReadMaxLength = 250;

    // Reads the title (the first line without its "#" marks and one blank after them) and, when
    // no excerpt is set yet, the excerpt (the rest, line breaks as blanks, trimmed) from the
    // file's first 14 lines, stopping after the line that passes 250 characters; both empty when
    // the file is missing, cannot be read or is empty.
    void setupTitleAndContentWithFileURL(const QUrl &fileURL);
    // The two halves of that, for reading on another thread: the text read from the file (nothing
    // when it is missing or cannot be read; any thread), then the title and excerpt set from it.
    static std::optional<QString> readTitleAndContentText(const QString &path);
    void setupTitleAndContentWithText(std::optional<QString> text);
    // The title and excerpt of a file's text that is not empty.
    static std::pair<QString, QString> titleAndContentOfText(QString text);

    // The order of a sort type: pinned rows first, then 0 (or any value outside 1..6) newest
    // first, 1 oldest first, 2 custom ("sort", highest first), 3/4 title ascending/descending (natural, without
    // regard to case), 5/6 modification date descending/ascending.
    static Order orderForSortType(qint64 sortType);
    // Sorts the rows stably into the order of `orderForSortType(sortType)`, taking each row's key
    // once instead of at every comparison (long lists sort in a fraction of the time).
    static void sortRows(QList<Ptr> &rows, qint64 sortType);
};

#include <QMetaType>
Q_DECLARE_METATYPE(QMRLibraryListDataItem::Ptr)
