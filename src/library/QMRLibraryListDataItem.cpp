#include "library/QMRLibraryListDataItem.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/QMRDBManager.h"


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
    const Links cats = dicCats.value(art->uuid);
    const Links tags = dicTags.value(art->uuid);
    item->cats = cats.names;
    item->catsIIDS = cats.uuids;
    item->tags = tags.names;
    item->tagsIIDS = tags.uuids;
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
    const QString path = fileURL.toLocalFile();
    std::optional<QString> text;
    if (QMRCommon::isCanReadFileImmediateWithPath(path))
        text = qmr::string::readFileContentWithPath(path, 14, 250);
    if (!text || text->trimmed().isEmpty()) {
        title.clear();
        content.clear();
        return;
    }
    // The first paragraph is the title; the rest, with line breaks as blanks, the excerpt.
    QString body = *text;
    while (body.startsWith(QLatin1Char('\n')) || body.startsWith(QLatin1Char('\r')))
        body.remove(0, 1);
    const qsizetype lineEnd = body.indexOf(QLatin1Char('\n'));
    const QString first = lineEnd < 0 ? body : body.left(lineEnd);
    title = qmr::string::documentTitleRemoveMark(first.trimmed()).trimmed();
    if (content.isEmpty()) {
        QString rest = lineEnd < 0 ? QString() : body.mid(lineEnd + 1);
        rest.replace(QLatin1String("\r\n"), QLatin1String(" "));
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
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
            return cmp(a->art ? a->art->sort : 0, b->art ? b->art->sort : 0);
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
