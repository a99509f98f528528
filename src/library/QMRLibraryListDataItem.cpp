#include "library/QMRLibraryListDataItem.h"

#include "foundation/helpers/ByteKeySort.h"
#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRDBManager.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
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
    // A search's excerpt is kept.
    auto [fileTitle, fileContent] = titleAndContentOfText(std::move(*text));
    title = std::move(fileTitle);
    if (content.isEmpty())
        content = std::move(fileContent);
}

std::pair<QString, QString> QMRLibraryListDataItem::titleAndContentOfText(QString text)
{
    // The first line (without its line end; blank lines before it are skipped) is the title, its
    // heading mark removed; what follows it, with line breaks as blanks, is the excerpt.
    qsizetype start = 0;
    while (start < text.size() && (text.at(start) == QLatin1Char('\n') || text.at(start) == QLatin1Char('\r')))
        ++start;
    text.remove(0, start);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    QString first = lineEnd < 0 ? text : text.left(lineEnd);
    if (first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    QString rest = lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
    rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return {qmr::string::documentTitleRemoveMark(first), rest.trimmed()};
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

namespace {

// The title sorts: pinned rows first, then each run of rows pinned alike by their titles'
// sort keys, in a radix sort over the keys' bytes. Its time follows the number of rows, where
// the n log n comparisons of texts without regard to case came to dominate long lists.
void sortRowsByTitle(QList<QMRLibraryListDataItem::Ptr> &rows, bool descending)
{
    const std::size_t count = std::size_t(rows.size());
    auto top = [&](std::uint32_t i) { return rows.at(i)->art ? rows.at(i)->art->isTop : 0; };
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    bool mixed = false;
    for (std::uint32_t i = 1; i < count && !mixed; ++i)
        mixed = top(i) != top(0);
    if (mixed)
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return top(a) > top(b); });
    qmr::sorting::ByteKeys keys;
    keys.reserve(count, count * 16);
    for (const auto &row : rows) {
        const QByteArray &key = row->forSortTitleKey();
        keys.append({key.constData(), std::size_t(key.size())});
    }
    for (std::size_t begin = 0; begin < count;) {
        std::size_t end = begin + 1;
        while (end < count && top(order[end]) == top(order[begin]))
            ++end;
        const std::span<std::uint32_t> run(order.data() + begin, end - begin);
        qmr::sorting::sortByKeys(run, keys);
        if (descending) {
            // Largest title first; rows of equal titles stay in their order.
            std::reverse(run.begin(), run.end());
            for (auto same = run.begin(); same != run.end();) {
                auto next = same + 1;
                while (next != run.end() && keys.at(*next) == keys.at(*same))
                    ++next;
                std::reverse(same, next);
                same = next;
            }
        }
        begin = end;
    }
    QList<QMRLibraryListDataItem::Ptr> sorted;
    sorted.reserve(qsizetype(count));
    for (const std::uint32_t i : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
}

} // namespace

void QMRLibraryListDataItem::sortRows(QList<Ptr> &rows, qint64 sortType)
{
    const qsizetype count = rows.size();
    if (count < 2)
        return;
    if (sortType == 3 || sortType == 4) {
        sortRowsByTitle(rows, sortType == 4);
        return;
    }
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
    for (qsizetype i = 0; i < count; ++i) {
        const Ptr &row = rows.at(i);
        Entry entry{row->art ? row->art->isTop : 0, 0, i};
        switch (sortType) {
        case 2:
            entry.key = row->art ? row->art->sort : 0;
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
    const bool descending = sortType == 2 || sortType == 5 || (sortType != 1 && sortType != 6);
    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.top != b.top)
            return a.top > b.top;
        if (a.key != b.key)
            return descending ? a.key > b.key : a.key < b.key;
        return a.index < b.index;
    });
    QList<Ptr> sorted;
    sorted.reserve(count);
    for (const Entry &entry : entries)
        sorted.append(std::move(rows[entry.index]));
    rows = std::move(sorted);
}
