#include "library/QMRLibraryListDataItem.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRDBManager.h"

#include <algorithm>
#include <vector>


QMRLibraryListDataItem::Ptr QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(
    const std::shared_ptr<QMRDBArticle> &art, QMRDBManager &manager)
{
    if (!art)
        return nullptr;
    return LibraryListDataItemWithDBArticle(art, manager.dicArticleCatsMaps(), manager.dicArticleTagsMaps());
}

QMRLibraryListDataItem::Ptr QMRLibraryListDataItem::LibraryListDataItemWithDBArticle(
    const std::shared_ptr<QMRDBArticle> &art, const LinksMap &dicCats, const LinksMap &dicTags)
{
    auto item = std::make_shared<QMRLibraryListDataItem>();
    item->art = art;
    if (!art)
        return item;
    // Looked up in place: the lists are shared with the maps, not copied.
    if (const auto cats = dicCats.constFind(art->uuid); cats != dicCats.cend()) {
        item->cats = cats->names;
        item->catsIIDS = cats->uuids;
    }
    if (const auto tags = dicTags.constFind(art->uuid); tags != dicTags.cend()) {
        item->tags = tags->names;
        item->tagsIIDS = tags->uuids;
    }
    // In UTC: a local-time date per row costs a time-zone look-up each, and the order only
    // compares the instants.
    item->addDate = QDateTime::fromSecsSinceEpoch(art->dateArt, Qt::UTC);
    item->modifDate = QDateTime::fromSecsSinceEpoch(art->dateModif, Qt::UTC);
    return item;
}

bool QMRLibraryListDataItem::isEqualToItem(const QMRLibraryListDataItem &other) const
{
    return art && other.art && art->uuid == other.art->uuid;
}

QMRLibraryListDataItem::Ptr QMRLibraryListDataItem::copy() const
{
    auto item = std::make_shared<QMRLibraryListDataItem>();
    item->art = art;
    item->cats = cats;
    item->catsIIDS = catsIIDS;
    item->tags = tags;
    item->tagsIIDS = tagsIIDS;
    item->title = title;
    item->content = content;
    item->addDate = addDate;
    item->modifDate = modifDate;
    return item;
}

void QMRLibraryListDataItem::setupTitleAndContentWithFileURL(const QUrl &fileURL)
{
    setupTitleAndContentWithText(readTitleAndContentText(fileURL.toLocalFile()));
}

std::optional<QString> QMRLibraryListDataItem::readTitleAndContentText(const QString &path)
{
    if (path.isEmpty() || !QMRCommon::isCanReadFileImmediateWithPath(path))
        return std::nullopt;
    return qmr::string::readFileContentWithPath(path, kTitleReadMaxLines, kTitleReadMaxLength);
}

void QMRLibraryListDataItem::setupTitleAndContentWithText(std::optional<QString> text)
{
    if (!text || text->isEmpty()) {
        title = QString(QLatin1String(""));
        content = QString(QLatin1String(""));
        return;
    }
    // The first line (without its line end; blank lines before it are skipped) is the title, its
    // heading mark removed; what follows it, with line breaks as blanks, is the excerpt. A
    // search's excerpt is kept.
    qsizetype start = 0;
    while (start < text->size() && (text->at(start) == QLatin1Char('\n') || text->at(start) == QLatin1Char('\r')))
        ++start;
    text->remove(0, start);
    const qsizetype lineEnd = text->indexOf(QLatin1Char('\n'));
    QString first = lineEnd < 0 ? *text : text->left(lineEnd);
    if (first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    title = qmr::string::documentTitleRemoveMark(first);
    if (content.isEmpty()) {
        QString rest = lineEnd < 0 ? QString() : text->mid(lineEnd + 1);
        rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        content = rest.trimmed();
    }
}

QMRLibraryListDataItem::Order QMRLibraryListDataItem::orderForSortType(qint64 sortType)
{
    // The dates as the rows carry them (the record's seconds; the date fields are made from them).
    auto dateArt = [](const Ptr &row) { return row->art ? row->art->dateArt : row->addDate.toSecsSinceEpoch(); };
    auto dateModif = [](const Ptr &row) { return row->art ? row->art->dateModif : row->modifDate.toSecsSinceEpoch(); };
    using Key = std::function<int(const Ptr &, const Ptr &)>;
    auto cmp = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    Key key;
    switch (sortType) {
    case 1:
        key = [cmp, dateArt, dateModif](const Ptr &a, const Ptr &b) { return cmp(dateArt(a), dateArt(b)); };
        break;
    case 2:
        key = [cmp](const Ptr &a, const Ptr &b) {
            return cmp(b->art ? b->art->sort : 0, a->art ? a->art->sort : 0);
        };
        break;
    case 3:
        key = [](const Ptr &a, const Ptr &b) {
            return a->forSortTitle().compare(b->forSortTitle(), Qt::CaseInsensitive);
        };
        break;
    case 4:
        key = [](const Ptr &a, const Ptr &b) {
            return b->forSortTitle().compare(a->forSortTitle(), Qt::CaseInsensitive);
        };
        break;
    case 5:
        key = [cmp, dateArt, dateModif](const Ptr &a, const Ptr &b) { return cmp(dateModif(b), dateModif(a)); };
        break;
    case 6:
        key = [cmp, dateArt, dateModif](const Ptr &a, const Ptr &b) { return cmp(dateModif(a), dateModif(b)); };
        break;
    default:
        key = [cmp, dateArt, dateModif](const Ptr &a, const Ptr &b) { return cmp(dateArt(b), dateArt(a)); };
        break;
    }
    return [key](const Ptr &a, const Ptr &b) {
        const int topA = a->art ? a->art->isTop : 0;
        const int topB = b->art ? b->art->isTop : 0;
        if (topA != topB)
            return topA > topB;
        return key(a, b) < 0;
    };
}

void QMRLibraryListDataItem::sortRows(QList<Ptr> &rows, qint64 sortType)
{
    const qsizetype count = rows.size();
    if (count < 2)
        return;
    // One entry per row: pinned flag, key and position; the position breaks ties, which makes
    // the plain sort stable.
    struct Entry
    {
        qint64 top;
        qint64 key;
        qsizetype index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    const bool byTitle = sortType == 3 || sortType == 4;
    std::vector<QString> titles;
    if (byTitle)
        titles.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const Ptr &row = rows.at(i);
        Entry entry{row->art ? row->art->isTop : 0, 0, i};
        switch (sortType) {
        case 2:
            entry.key = row->art ? row->art->sort : 0;
            break;
        case 3:
        case 4:
            titles.push_back(row->forSortTitle());
            break;
        case 5:
        case 6:
            entry.key = row->art ? row->art->dateModif : row->modifDate.toSecsSinceEpoch();
            break;
        default: // 0, 1 and any other value: the document's own date
            entry.key = row->art ? row->art->dateArt : row->addDate.toSecsSinceEpoch();
            break;
        }
        entries.push_back(entry);
    }
    // Whether a larger key comes first.
    const bool descending = sortType == 2 || sortType == 5 || (sortType != 1 && sortType != 6 && !byTitle);
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.top != b.top)
            return a.top > b.top;
        if (byTitle) {
            const int order = titles[size_t(a.index)].compare(titles[size_t(b.index)], Qt::CaseInsensitive);
            if (order != 0)
                return sortType == 3 ? order < 0 : order > 0;
        } else if (a.key != b.key) {
            return descending ? a.key > b.key : a.key < b.key;
        }
        return a.index < b.index;
    });
    QList<Ptr> sorted;
    sorted.reserve(count);
    for (const Entry &entry : entries)
        sorted.append(std::move(rows[entry.index]));
    rows = std::move(sorted);
}
