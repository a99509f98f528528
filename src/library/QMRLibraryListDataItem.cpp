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
    if (!path.isEmpty() && QMRCommon::isCanReadFileImmediateWithPath(path))
        text = qmr::string::readFileContentWithPath(path, kTitleReadMaxLines, kTitleReadMaxLength);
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
