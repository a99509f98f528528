#include "library_window/import/ImportDocsRun.h"

#include "foundation/helpers/QMRCommon.h"
#include "foundation/helpers/QMRUtilities.h"
#include "foundation/helpers/StringHelpers.h"
#include "library/LibraryDocumentFiles.h"
#include "library/QMRDBArticleMediaNeedSync.h"
#include "library/QMRDBCat.h"
#include "library/QMRDBManager.h"
#include "library/sync/CloudSyncEngine.h"
#include "library_window/import/ImportDocsScan.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/RegularFiles.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>

using velto::platform::Dispatch;
using velto::platform::Files;
using velto::platform::RegularFiles;
using velto::platform::localizedString;
using velto::platform::Outcome;

namespace {

// A front-matter date at or before this many seconds after 1970 stands for no date.
constexpr qint64 kEarliestFrontMatterDate = 10000;

qint64 nextIdentifier(const ImportDocsEnvironment &env)
{
    return env.nextIdentifier ? env.nextIdentifier() : QMRCommon::nowDateUUID();
}

void collectChildSorts(const QMRCatTreeItem::Ptr &node, QHash<qint64, qint64> &highest)
{
    for (const QMRCatTreeItem::Ptr &child : node->catChildren()) {
        if (child->catType < QMRDBCat::CatTypeSite || child->catType > QMRDBCat::CatTypeSub)
            continue;
        const QList<QMRCatTreeItem::Ptr> children = child->catChildren();
        if (!children.isEmpty()) {
            qint64 top = children.first()->sort;
            for (const auto &grandChild : children)
                top = std::max(top, grandChild->sort);
            highest.insert(child->uuid, top);
        }
        collectChildSorts(child, highest);
    }
}

// The chosen category's subtree under the paths of its names.
void addSubtreePaths(const QMRCatTreeItem::Ptr &node, const QString &path, QHash<QString, qint64> &paths)
{
    paths.insert(path, node->uuid);
    for (const QMRBaseTreeItem::Ptr &child : node->sortedChildren())
        if (auto cat = std::dynamic_pointer_cast<QMRCatTreeItem>(child))
            addSubtreePaths(cat, path + QLatin1Char('/') + cat->name, paths);
}

// Makes categories for the category step; a failed insert is not recorded.
class CategoryMaker
{
public:
    CategoryMaker(ImportCategoryState &state, const ImportDocsEnvironment &env, const ImportTreeSorts &sorts)
        : m_state(state), m_env(env), m_sorts(sorts)
    {
    }

    // The id recorded under the path, or a new category of that name under `parent` (0: top level).
    std::optional<qint64> ensure(const QString &path, const QString &name, qint64 parent, QString *error)
    {
        if (auto it = m_state.dicCatsInfo.constFind(path); it != m_state.dicCatsInfo.cend())
            return *it;
        if (auto it = m_failed.constFind(path); it != m_failed.cend()) {
            *error = *it;
            return std::nullopt;
        }
        QMRDBCat cat;
        cat.uuid = nextIdentifier(m_env);
        cat.pid = parent;
        cat.name = name;
        cat.catType = parent == 0 ? QMRDBCat::CatTypeGeneral : QMRDBCat::CatTypeSub;
        cat.sort = parent == 0 ? topSort() : subSort(parent);
        if (!m_env.dbManager || !m_env.dbManager->insertItemDBCat(cat)) {
            *error = localizedString("The category \"%1\" could not be made.").arg(name);
            m_failed.insert(path, *error);
            return std::nullopt;
        }
        if (parent == 0)
            ++m_state.topCatAddNumber;
        else
            ++m_state.subCatAddNumber;
        m_state.dicCatsInfo.insert(path, cat.uuid);
        return cat.uuid;
    }

private:
    qint64 topSort() const { return m_sorts.lastTopSort + m_state.topCatAddNumber + 1; }

    qint64 subSort(qint64 parent) const
    {
        const auto it = m_sorts.highestChildSort.constFind(parent);
        if (it == m_sorts.highestChildSort.cend())
            return m_state.subCatAddNumber;
        return *it + m_state.subCatAddNumber + 1;
    }

    ImportCategoryState &m_state;
    const ImportDocsEnvironment &m_env;
    const ImportTreeSorts &m_sorts;
    QHash<QString, QString> m_failed;
};

// A name for the copy of `source` in the media folder that no other copy of the document uses:
// the file's own name, else "name-1.ext", "name-2.ext", ...
QString freeMediaName(const QString &fileName, const QSet<QString> &used)
{
    if (!used.contains(fileName))
        return fileName;
    const QFileInfo info(fileName);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!used.contains(candidate))
            return candidate;
    }
}

} // namespace

QString ImportDocsEnvironment::docsFolder() const
{
    return QDir(libraryFolder).filePath(QStringLiteral("docs"));
}

QString ImportDocsRun::cancelledResult()
{
    return localizedString("not imported (cancelled)");
}

void ImportDocsRun::createFilesCategoriesForImport(const QList<QMRImportDocsDataItem::Ptr> &records,
                                                   const QMRCatTreeItem::Ptr &chosenCategory,
                                                   const QString &firstTopFolderName,
                                                   const ImportDocsOptions &options, ImportCategoryState &state,
                                                   const ImportDocsEnvironment &env)
{
    const ImportTreeSorts sorts = ImportTreeSorts::fromTree(env.treeRoot);
    createFilesCategoriesForImport(records, chosenCategory, firstTopFolderName, options, state, env, sorts);
}

ImportTreeSorts ImportTreeSorts::fromTree(const QMRCatTreeItem::Ptr &root)
{
    ImportTreeSorts sorts;
    if (!root)
        return sorts;
    const auto children = root->sortedChildren();
    if (!children.isEmpty())
        if (auto node = std::dynamic_pointer_cast<QMRCatTreeItem>(children.last()))
            sorts.lastTopSort = node->sort;
    collectChildSorts(root, sorts.highestChildSort);
    return sorts;
}

void ImportDocsRun::createFilesCategoriesForImport(const QList<QMRImportDocsDataItem::Ptr> &records,
                                                   const QMRCatTreeItem::Ptr &chosenCategory,
                                                   const QString &firstTopFolderName,
                                                   const ImportDocsOptions &options, ImportCategoryState &state,
                                                   const ImportDocsEnvironment &env, const ImportTreeSorts &sorts)
{
    CategoryMaker maker(state, env, sorts);
    qint64 rootId = 0;
    QString rootName;
    QString rootError;
    if (chosenCategory) {
        rootId = chosenCategory->uuid;
        rootName = chosenCategory->name;
        addSubtreePaths(chosenCategory, rootName, state.dicCatsInfo);
    } else if (!firstTopFolderName.isEmpty()) {
        rootName = firstTopFolderName;
        if (auto id = maker.ensure(rootName, rootName, 0, &rootError))
            rootId = *id;
    }
    const bool hasRoot = !rootName.isEmpty();

    for (const QMRImportDocsDataItem::Ptr &record : records) {
        QList<qint64> ids;
        QString error;
        if (hasRoot && !rootError.isEmpty())
            error = rootError;
        if (error.isEmpty() && options.isAutoCategoriesAndTagsFiles) {
            if (record->hasFrontMatter() && !record->yamlCategories.isEmpty()) {
                for (const QString &category : record->yamlCategories) {
                    const QString path = hasRoot ? rootName + QLatin1Char('/') + category : category;
                    if (auto id = maker.ensure(path, category, rootId, &error))
                        ids.append(*id);
                    else
                        break;
                }
            } else if (!record->folders.isEmpty()) {
                QString path = rootName;
                qint64 parent = rootId;
                for (const QString &folder : record->folders) {
                    path = path.isEmpty() ? folder : path + QLatin1Char('/') + folder;
                    const auto id = maker.ensure(path, folder, parent, &error);
                    if (!id)
                        break;
                    parent = *id;
                }
                if (error.isEmpty())
                    ids.append(parent);
            }
        }
        if (hasRoot && ids.isEmpty() && error.isEmpty())
            ids.append(rootId);
        record->categoryError = error;
        record->postCatIIDSArr = error.isEmpty() ? ids : QList<qint64>();
        record->postTagsArr = record->importTags();
    }
}

QString ImportDocsRun::importedHead(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                   qsizetype *bodyStart)
{
    *bodyStart = 0;
    if (record.hasFrontMatter() && !record.yamlTitle.isEmpty()) {
        *bodyStart = qsizetype(record.yamlContentOffset);
        QString head = QStringLiteral("# %1").arg(record.yamlTitle);
        if (!record.yamlDescription.isEmpty())
            head += QStringLiteral("\n\n%1\n\n").arg(record.yamlDescription);
        return head;
    }
    if (options.isUseFileNameAsDocTitle)
        return QStringLiteral("# %1\n").arg(QFileInfo(record.fileURL.toLocalFile()).completeBaseName());
    return {};
}

QString ImportDocsRun::importedText(const QString &text, const QMRImportDocsDataItem &record,
                                    const ImportDocsOptions &options)
{
    qsizetype bodyStart = 0;
    QString result = importedHead(record, options, &bodyStart);
    result += QStringView(text).mid(std::min(bodyStart, text.size()));
    return result;
}

namespace {

bool isAsciiSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f') || c == QLatin1Char('\v');
}

// Walks the destinations of the text once and hands the pieces of the result, in order, to
// `sink`: unchanged stretches of the text and replacements.
template <typename Sink>
void walkReferences(QStringView text, const QHash<QString, QString> &replacements, Sink sink)
{
    // Where a destination starts: after "](" (an inline link or image, maybe in "<>"), after the
    // label of a reference definition (maybe in "<>"), or inside a quoted src or href attribute.
    static const QRegularExpression opener(
        QStringLiteral("(?<inline>\\]\\(\\s*)(?<inlineAngle><)?"
                       "|^(?<def> {0,3}\\[[^\\]\\n]+\\]:[ \\t]*)(?<defAngle><)?"
                       "|\\b(?:src|href)\\s*=\\s*(?<quote>[\"'])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QHash<QStringView, const QString *> byView;
    QList<qsizetype> lengths; // the distinct key lengths, longest first
    for (auto it = replacements.constBegin(); it != replacements.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        byView.insert(QStringView(it.key()), &it.value());
        if (!lengths.contains(it.key().size()))
            lengths.append(it.key().size());
    }
    std::sort(lengths.begin(), lengths.end(), std::greater<>());
    // Each match would otherwise check the whole text for valid UTF-16 again, which makes a text
    // with many links quadratic: it is checked once here.
    const QRegularExpression::MatchOptions options = text.isValidUtf16()
        ? QRegularExpression::DontCheckSubjectStringMatchOption
        : QRegularExpression::NoMatchOption;
    qsizetype copied = 0; // the text before this is emitted
    qsizetype from = 0;
    while (!byView.isEmpty() && from < text.size()) {
        const QRegularExpressionMatch match = opener.match(text, from, QRegularExpression::NormalMatch, options);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedEnd();
        from = std::max(start, match.capturedStart() + 1);
        // What must follow the destination for it to be whole.
        const auto fits = [&](qsizetype end) {
            const bool atEnd = end >= text.size();
            const QChar next = atEnd ? QChar() : text.at(end);
            if (match.capturedStart(QStringLiteral("inline")) >= 0) {
                if (match.capturedStart(QStringLiteral("inlineAngle")) >= 0)
                    return next == QLatin1Char('>');
                return !atEnd && (isAsciiSpace(next) || next == QLatin1Char(')'));
            }
            if (match.capturedStart(QStringLiteral("def")) >= 0) {
                if (match.capturedStart(QStringLiteral("defAngle")) >= 0)
                    return next == QLatin1Char('>');
                return atEnd || isAsciiSpace(next);
            }
            return !atEnd && QStringView(&next, 1) == match.capturedView(QStringLiteral("quote"));
        };
        for (const qsizetype length : std::as_const(lengths)) {
            if (start + length > text.size())
                continue;
            const auto found = byView.constFind(text.mid(start, length));
            if (found == byView.cend() || !fits(start + length))
                continue;
            sink(text.mid(copied, start - copied));
            sink(QStringView(**found));
            copied = start + length;
            from = copied;
            break;
        }
    }
    sink(text.mid(copied));
}

} // namespace

QString ImportDocsRun::replacingReferences(QStringView text, const QHash<QString, QString> &replacements)
{
    QString result;
    result.reserve(text.size());
    walkReferences(text, replacements, [&](QStringView piece) { result += piece; });
    return result;
}

void ImportDocsRun::appendUtf8ReplacingReferences(QByteArray &result, QStringView text,
                                                  const QHash<QString, QString> &replacements)
{
    // Room for ASCII text and one slice's worst case: most texts never grow the array.
    result.reserve(result.size() + text.size() + kUtf8Slack);
    QStringEncoder encoder(QStringConverter::Utf8);
    walkReferences(text, replacements, [&](QStringView piece) {
        // Encoded straight into place in slices, so the room asked for beyond the text's own
        // size stays small.
        constexpr qsizetype kSlice = kUtf8Slack / 3;
        for (qsizetype at = 0; at < piece.size(); at += kSlice) {
            const QStringView slice = piece.mid(at, kSlice);
            const qsizetype before = result.size();
            result.resize(before + encoder.requiredSpace(slice.size()));
            char *end = encoder.appendToBuffer(result.data() + before, slice);
            result.truncate(end - result.constData());
        }
    });
}

Outcome ImportDocsRun::prepareDocument(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                       const ImportDocsEnvironment &env, PreparedDocument &prepared,
                                       const std::atomic_bool *stop)
{
    if (!record.categoryError.isEmpty())
        return Outcome::failure(record.categoryError);
    if (!env.dbManager)
        return Outcome::failure(localizedString("The library is not open."));

    QString readError;
    const QString root = record.rootURL.isLocalFile() ? record.rootURL.toLocalFile() : QString();
    const std::optional<QString> source =
        ImportDocsScan::readDocumentText(record.fileURL.toLocalFile(), root, &readError, stop);
    if (!source)
        return Outcome::failure(readError);

    const qint64 uuid = nextIdentifier(env);
    prepared = PreparedDocument();
    prepared.article = velto::library::newDocumentRow(uuid);
    QMRDBArticle &article = prepared.article;
    const qint64 now = env.nowSeconds ? env.nowSeconds() : QDateTime::currentSecsSinceEpoch();
    article.dateAdd = article.dateModif = article.dateArt = now;
    if (record.yamlDate && record.yamlDate->isValid()) {
        const qint64 date = record.yamlDate->toSecsSinceEpoch();
        if (date > kEarliestFrontMatterDate)
            article.dateAdd = article.dateArt = date;
    }
    prepared.catIIDs = record.postCatIIDSArr;
    prepared.tagNames = record.postTagsArr;

    qsizetype bodyStart = 0;
    const QString head = importedHead(record, options, &bodyStart);
    const QStringView body = QStringView(*source).mid(std::min(bodyStart, source->size()));
    const QDir docs(env.docsFolder());
    Files::createFolder(docs.path());
    // Whatever fails below removes what this document made so far.
    struct Guard
    {
        PreparedDocument &doc;
        bool keep = false;
        ~Guard()
        {
            if (!keep)
                discard(doc);
        }
    } guard{prepared};

    // Media: each referenced file once, under a name no other file of this document uses.
    QHash<QString, QString> copiedNames; // source path to its name in the media folder
    QSet<QString> usedNames;
    QHash<QString, QString> references; // a destination as written to its new one
    QHash<QString, QString> realPaths;  // a listed path to its real place
    const QString rootPrefix = root.isEmpty() ? QString() : QMRUtilities::canonicalFolderPrefix(root);
    const QString mediaFolder = docs.filePath(QStringLiteral("media/%1").arg(uuid));
    for (const QVariantMap &entry : record.mediaDataArr) {
        const QString filename = entry.value(QStringLiteral("filename")).toString();
        const QString encoded = entry.value(QStringLiteral("filenameEncoded")).toString();
        const QUrl url = entry.value(QStringLiteral("url")).toUrl();
        if (!url.isLocalFile() || filename.isEmpty() || encoded.isEmpty())
            continue;
        // The file's real place, checked again now: what was inside the import root at the scan
        // may have been replaced by a link leading out since. The bytes of a link's target are
        // copied, never the link.
        // A document may name one file thousands of times: each path is resolved once. A file
        // gone since the scan keeps its listed path, and its copy fails below.
        const QString listedPath = url.toLocalFile();
        auto resolved = realPaths.constFind(listedPath);
        if (resolved == realPaths.cend()) {
            const QString real = QFileInfo(listedPath).canonicalFilePath();
            resolved = realPaths.insert(listedPath, real.isEmpty() ? QFileInfo(listedPath).absoluteFilePath() : real);
        }
        const QString sourcePath = *resolved;
        if (!rootPrefix.isEmpty() && !QMRUtilities::isSubItemOfCanonicalFolder(sourcePath, rootPrefix))
            return Outcome::failure(localizedString("“%1” lies outside the chosen folder and was not copied.")
                                        .arg(QFileInfo(filename).fileName()));
        QString name = copiedNames.value(sourcePath);
        if (name.isEmpty()) {
            name = freeMediaName(QFileInfo(filename).fileName(), usedNames);
            if (prepared.mediaFolder.isEmpty()) {
                if (QFileInfo::exists(mediaFolder) || QFileInfo(mediaFolder).isSymLink())
                    return Outcome::failure(localizedString("The media folder %1 is in the way.").arg(mediaFolder));
                if (const Outcome made = Files::createFolder(mediaFolder); !made)
                    return Outcome::failure(made.error());
                prepared.mediaFolder = mediaFolder;
            }
            const QString target = QDir(mediaFolder).filePath(name);
            const Outcome copied =
                env.copyMedia ? env.copyMedia(sourcePath, target) : RegularFiles::copy(sourcePath, target);
            if (!copied)
                return Outcome::failure(localizedString("The file %1 could not be copied: %2")
                                            .arg(QFileInfo(filename).fileName(), copied.error()));
            copiedNames.insert(sourcePath, name);
            usedNames.insert(name);
        }
        const QString reference =
            qmr::string::stringByURLEncodedString(QStringLiteral("media/%1/%2").arg(uuid).arg(name));
        // The first entry to name a destination decides it, as the text is rewritten once below.
        for (const QString &written : {encoded, filename})
            if (!references.contains(written))
                references.insert(written, reference);
    }
    prepared.hasMedia = !copiedNames.isEmpty();

    // The text goes to a hidden name first and gets its document name in the transaction that
    // stores its row, so that no document file exists without its row (the docs folder's scan
    // registers any "<number>.md" it finds as a document).
    prepared.textFile = velto::library::documentPath(docs, uuid);
    if (QFileInfo::exists(prepared.textFile) || QFileInfo(prepared.textFile).isSymLink())
        return Outcome::failure(localizedString("The file %1 is in the way.").arg(prepared.textFile));
    const QString pending = docs.filePath(QStringLiteral(".%1.md.importing").arg(uuid));
    QByteArray bytes;
    bytes.reserve(head.size() + body.size() + kUtf8Slack);
    appendUtf8ReplacingReferences(bytes, head, references);
    appendUtf8ReplacingReferences(bytes, body, references);
    prepared.pendingTextFile = pending;
    const Outcome written = env.writeText ? env.writeText(pending, bytes) : Files::writeAtomically(pending, bytes);
    if (!written)
        return Outcome::failure(written.error());
    guard.keep = true;
    return Outcome::success();
}

// Inside the operation that stores the document: its rows, then its text under the document's name
// (held by the sync queues until the row is committed, so a stop in between still registers and
// sends it), and its media queued for comparison with the commit.
Outcome ImportDocsRun::storeDocument(QMRDBManager &manager, const PreparedDocument &prepared)
{
    const qint64 uuid = prepared.article.uuid;
    const bool stored = manager.insertItemDBArticle(prepared.article) &&
                        (prepared.catIIDs.isEmpty() || manager.updateDBArticleWithCatIIDS(uuid, prepared.catIIDs)) &&
                        (prepared.tagNames.isEmpty() || manager.updateDBArticleWithTagNames(uuid, prepared.tagNames));
    if (!stored)
        return Outcome::failure(storeFailedMessage());
    const Outcome placed = velto::library::writeDocumentText(
        manager, uuid, prepared.textFile, true, [&] { return Files::move(prepared.pendingTextFile, prepared.textFile); });
    if (!placed)
        return placed;
    if (prepared.hasMedia)
        manager.queueForUploadWithChange({std::make_shared<QMRDBArticleMediaNeedSync>(uuid)});
    return Outcome::success();
}

// The transaction that stored the document was rolled back: its text goes back to its hidden name.
void ImportDocsRun::unplace(QMRDBManager &manager, const PreparedDocument &prepared)
{
    if (QFileInfo::exists(prepared.pendingTextFile) || !QFileInfo::exists(prepared.textFile))
        return;
    Files::move(prepared.textFile, prepared.pendingTextFile);
    manager.dropDocumentTextWrite(prepared.article.uuid);
}

Outcome ImportDocsRun::storeDocuments(QMRDBManager &manager, const QList<PreparedDocument> &documents)
{
    Outcome outcome;
    const auto unplaceAll = [&] {
        for (const PreparedDocument &prepared : documents)
            unplace(manager, prepared);
    };
    const bool committed = manager.performOperation([&] {
        for (const PreparedDocument &prepared : documents) {
            outcome = storeDocument(manager, prepared);
            if (!outcome) {
                // Before the operation ends: no scan of the docs folder finds a text whose row
                // is gone.
                unplaceAll();
                return false;
            }
        }
        return true;
    });
    if (committed)
        return Outcome::success();
    unplaceAll(); // the commit itself failed
    return outcome ? Outcome::failure(storeFailedMessage()) : outcome;
}

Outcome ImportDocsRun::createPost(const QMRImportDocsDataItem &record, const ImportDocsOptions &options,
                                  const ImportDocsEnvironment &env)
{
    PreparedDocument prepared;
    if (const Outcome made = prepareDocument(record, options, env, prepared); !made)
        return made;
    const Outcome stored = storeDocuments(*env.dbManager, {prepared});
    if (!stored)
        discard(prepared);
    return stored;
}

QList<Outcome> ImportDocsRun::storeBatch(const QList<PreparedDocument> &batch, const ImportDocsEnvironment &env)
{
    QMRDBManager &manager = *env.dbManager;
    QList<Outcome> outcomes;
    if (!batch.isEmpty() && storeDocuments(manager, batch)) {
        for (qsizetype i = 0; i < batch.size(); ++i)
            outcomes.append(Outcome::success());
        return outcomes;
    }
    // The batch was refused as a whole: each document is stored on its own, so that only the
    // documents the store refuses fail.
    for (const PreparedDocument &prepared : batch) {
        const Outcome stored = storeDocuments(manager, {prepared});
        if (!stored)
            discard(prepared);
        outcomes.append(stored);
    }
    return outcomes;
}

void ImportDocsRun::discard(const PreparedDocument &prepared)
{
    if (!prepared.pendingTextFile.isEmpty() && QFileInfo::exists(prepared.pendingTextFile))
        Files::remove(prepared.pendingTextFile);
    if (!prepared.mediaFolder.isEmpty())
        Files::remove(prepared.mediaFolder);
}

QString ImportDocsRun::storeFailedMessage()
{
    return localizedString("The document could not be added to the library database.");
}

void ImportDocsRun::start(const QList<QMRImportDocsDataItem::Ptr> &records, const RunRequest &request,
                          std::shared_ptr<std::atomic_bool> stop, ResultHandler onResult, FinishHandler onFinished)
{
    // The sidebar tree is read here, on the main thread, that owns it.
    const ImportTreeSorts sorts = ImportTreeSorts::fromTree(request.env.treeRoot);
    Dispatch::globalAsync([records, request, sorts, stop, onResult, onFinished] {
        const ImportDocsEnvironment &env = request.env;
        ImportCategoryState state = request.categoryState;
        createFilesCategoriesForImport(records, request.chosenCategory, request.firstTopFolderName, request.options,
                                       state, env, sorts);
        int failures = 0;
        bool cancelled = false;
        // Results go to the main thread a few dozen at a time: one event each would keep its
        // queue busy with thousands of tiny steps.
        QList<std::pair<QMRImportDocsDataItem::Ptr, QString>> pending;
        const auto post = [&] {
            if (pending.isEmpty())
                return;
            Dispatch::mainAsync([onResult, results = std::move(pending)] {
                if (!onResult)
                    return;
                for (const auto &[record, result] : results)
                    onResult(record, result);
            });
            pending = {};
        };
        const auto report = [&](const QMRImportDocsDataItem::Ptr &record, const QString &result) {
            if (result != kImportedResult)
                ++failures;
            pending.append({record, result});
            if (pending.size() >= kResultsPerEvent)
                post();
        };
        QList<PreparedDocument> batch;
        QList<QMRImportDocsDataItem::Ptr> batchRecords;
        const auto flush = [&] {
            const QList<Outcome> outcomes = storeBatch(batch, env);
            for (qsizetype i = 0; i < batch.size(); ++i)
                report(batchRecords[i], outcomes[i] ? kImportedResult : outcomes[i].error());
            batch.clear();
            batchRecords.clear();
            post();
        };
        for (const QMRImportDocsDataItem::Ptr &record : records) {
            if (stop && stop->load()) {
                if (!batch.isEmpty())
                    flush();
                cancelled = true;
                report(record, cancelledResult());
                continue;
            }
            PreparedDocument prepared;
            if (const Outcome made = prepareDocument(*record, request.options, env, prepared, stop.get()); !made) {
                report(record, made.error());
                continue;
            }
            batch.append(prepared);
            batchRecords.append(record);
            if (batch.size() >= kBatchSize)
                flush();
        }
        if (!batch.isEmpty())
            flush();
        post();
        Dispatch::mainAsync([onFinished, failures, cancelled, state] {
            velto::platform::NotificationCenter::defaultCenter().post(kQMRLibraryDocumentCategoriesDidChangeNotification);
            if (onFinished)
                onFinished(failures, cancelled, state);
        });
    });
}
