/*
 * Turns names typed in the folder tree into items on disk, and keeps the tree nodes and the source
 * list in step with such changes. Creation tries the plain name and then numbered ones, relying on
 * system calls that fail when the path is taken. Failures come back as text in a PathResult, where
 * an empty error means success. Renaming is the one operation that may finish after its method
 * returns, because an open document can take over the move; the node changes once the move has
 * succeeded.
 */
#include "external/tree/ExternalTreeFileOperations.h"

#include "external/ExternalFolders.h"
#include "external/QMRExternalSettingData.h"
#include "external/QMRExternalSourceItemManager.h"
#include "foundation/helpers/QMRCommon.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

using velto::platform::Files;
using velto::platform::localizedString;

namespace {

QString errorText(const char *key, const QString &detail = {})
{
    QString text = localizedString(key);
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + u')';
}

// Writes a new file; false with EEXIST semantics when something is at the path.
bool createExclusively(const QString &path, const QByteArray &bytes, bool *exists)
{
    *exists = false;
    QFile file(path);
    // NewOnly makes the check and the creation one step. After a failure the link test matters
    // because exists() follows links and reports a dangling one as missing, although its name is
    // taken.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        return false;
    }
    return file.write(bytes) == bytes.size() && file.flush();
}

bool makeFolderExclusively(const QString &path, bool *exists)
{
    *exists = false;
    // mkdir() fails on an existing folder and sets errno, which tells a taken name from other
    // failures.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return true;
    *exists = errno == EEXIST;
    return false;
}

// An empty TextBundle: the metadata file and an empty-heading text file.
bool fillTextBundle(const QString &bundle)
{
    bool exists = false;
    const QByteArray info = "{\n  \"version\" : 2,\n  \"type\" : \"net.daringfireball.markdown\",\n  \"transient\" : false\n}\n";
    // The chain stops at the first part that fails; createNewDocument() then removes the whole
    // bundle.
    return createExclusively(bundle + QStringLiteral("/info.json"), info, &exists)
        && createExclusively(bundle + QStringLiteral("/text.md"), "# ", &exists)
        && makeFolderExclusively(bundle + QStringLiteral("/assets"), &exists);
}

} // namespace

bool ExternalTreeFileOperations::isValidItemName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(QChar(0));
}

std::pair<QString, QString> ExternalTreeFileOperations::newDocumentNameParts(const QString &typedName,
                                                                              const QString &defaultExtension,
                                                                              bool isTextBundle, const QDate &today)
{
    const QString name = typedName.isEmpty() ? today.toString(QStringLiteral("yyyy-MM-dd")) : typedName;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot starts no extension: ".md" counts as a bare name and gets the suffix added as
    // well.
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    if (isTextBundle) {
        if (extension == QLatin1String("textbundle"))
            return {name.left(dot), QStringLiteral(".textbundle")};
        // Another extension stays in the base: "a.md" becomes "a.md.textbundle".
        return {name, QStringLiteral(".textbundle")};
    }
    // "notes.md" splits into "notes" and ".md" when "md" is a known extension. An unknown one
    // stays in the base, so "v1.x" with the default ".md" becomes "v1.x.md".
    if (!extension.isEmpty()
        && (QMRCommon::supportedDocumentExt().contains(extension)
            || QMRCommon::externalSupportDocumentsExt().contains(extension)))
        return {name.left(dot), u'.' + extension};
    QString suffix = defaultExtension.isEmpty() ? QStringLiteral(".md") : defaultExtension;
    if (!suffix.startsWith(u'.'))
        suffix.prepend(u'.');
    // The default must not lead out of the folder or be a bare dot: "a/b" and "." both fall back
    // to ".md".
    if (!isValidItemName(suffix.mid(1)))
        suffix = QStringLiteral(".md");
    return {name, suffix};
}

ExternalTreeFileOperations::PathResult ExternalTreeFileOperations::createNewDocument(const QString &folder,
                                                                                      const QString &typedName,
                                                                                      const QString &defaultExtension,
                                                                                      bool isTextBundle,
                                                                                      const QDate &today)
{
    const auto [base, suffix] = newDocumentNameParts(typedName.trimmed(), defaultExtension, isTextBundle, today);
    // The base is checked by itself too, since ".." with ".md" would pass as "...md".
    if (!isValidItemName(base + suffix) || !isValidItemName(base))
        return {{}, errorText("The name must be one file name, without \"/\".")};
    if (!Files::isFolder(folder))
        return {{}, errorText("The folder does not exist any more.")};
    // Tries "a.md", "a-1.md", "a-2.md" and so on up to number 99999.
    for (qint64 counter = 0; counter < 100000; ++counter) {
        const QString name = counter == 0 ? base + suffix : QStringLiteral("%1-%2%3").arg(base).arg(counter).arg(suffix);
        const QString path = QDir(folder).filePath(name);
        bool exists = false;
        const bool made = isTextBundle ? makeFolderExclusively(path, &exists) : createExclusively(path, "# ", &exists);
        if (made) {
            // This call has just made the folder, so removing a half-filled bundle takes away
            // nothing that was there before.
            if (isTextBundle && !fillTextBundle(path)) {
                Files::remove(path);
                return {{}, errorText("The document could not be created.")};
            }
            return {path, {}};
        }
        // A cause other than a taken name, such as a missing permission, would most likely meet
        // the next number too, so the loop ends here.
        if (!exists)
            return {{}, errorText("The document could not be created.", QString::fromLocal8Bit(strerror(errno)))};
    }
    return {{}, errorText("The document could not be created.")};
}

ExternalTreeFileOperations::PathResult ExternalTreeFileOperations::createNewFolder(const QString &folder,
                                                                                    const QString &typedName)
{
    QString name = typedName.trimmed();
    if (name.isEmpty())
        name = localizedString("New Folder");
    // "a/b/" means "a/b"; a lone "/" becomes empty and is refused below.
    while (name.endsWith(u'/'))
        name.chop(1);
    // split() keeps empty parts, so "a//b" is refused for the empty one in its middle.
    const QStringList parts = name.split(u'/');
    const bool valid = !name.isEmpty() && !name.startsWith(u'/')
        && std::all_of(parts.cbegin(), parts.cend(), [](const QString &part) { return isValidItemName(part); });
    if (!valid)
        return {{}, errorText("The folder name is not valid.")};
    if (!Files::isFolder(folder))
        return {{}, errorText("The folder does not exist any more.")};
    for (qint64 counter = 0; counter < 100000; ++counter) {
        // The number goes to the last component: when "a/b" is taken, "a/b-1" is tried inside the
        // same "a".
        const QString candidate = counter == 0 ? name : QStringLiteral("%1-%2").arg(name).arg(counter);
        const QString path = QDir(folder).filePath(candidate);
        if (Files::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // mkdir() makes one level only, so the parents of a nested name must be there first.
        const QString parent = QFileInfo(path).path();
        if (const auto outcome = Files::createFolder(parent); !outcome)
            return {{}, outcome.error()};
        bool exists = false;
        // An item that appeared since the check above makes this fail with EEXIST, and the loop
        // goes on to the next number.
        if (makeFolderExclusively(path, &exists))
            return {path, {}};
        if (!exists)
            return {{}, QString::fromLocal8Bit(strerror(errno))};
    }
    return {{}, errorText("The folder name is not valid.")};
}

void ExternalTreeFileOperations::renameNode(const QMRExternalCategoryItem::Ptr &node, const QString &newName,
                                            const DocumentMover &mover, std::function<void(const PathResult &)> completion)
{
    // Holds the completion by reference, so it may be used only until this method returns. The
    // mover's callback below copies the completion instead.
    const auto finish = [&completion](const PathResult &result) {
        if (completion)
            completion(result);
    };
    // The empty result is ok() but has no path, which lets the receiver tell "nothing to do" from
    // a finished rename.
    if (!node || newName.isEmpty() || newName == node->name) {
        finish({});
        return;
    }
    if (!isValidItemName(newName)) {
        finish({{}, errorText("The name must be one file name, without \"/\".")});
        return;
    }
    const QString oldPath = node->fullPath();
    const QString newPath = QFileInfo(oldPath).path() + u'/' + newName;
    if (Files::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        finish({{}, errorText("An item with this name exists already.")});
        return;
    }
    // Captures copies, because the mover may run it after this method has returned.
    const auto apply = [node, newPath, newName] {
        node->setName(newName);
        node->setFullPath(newPath);
    };
    if (node->catType == QMRBaseTreeItem::CatTypeExternalFile && mover) {
        const bool taken = mover(oldPath, newPath, [apply, newPath, completion](const QString &error) {
            if (error.isEmpty())
                apply();
            if (completion)
                completion(error.isEmpty() ? PathResult{newPath, {}} : PathResult{{}, error});
        });
        // Once the mover has taken the file, its callback gives the answer; moving here as well
        // would move the file twice. When it declines, the plain move below does the work.
        if (taken)
            return;
    }
    if (const auto outcome = Files::move(oldPath, newPath); !outcome) {
        finish({{}, outcome.error()});
        return;
    }
    // Runs after the move, so a failed move leaves the node on its old name and path.
    apply();
    finish({newPath, {}});
}

ExternalTreeFileOperations::PathResult ExternalTreeFileOperations::moveItemToTrash(const QString &path)
{
    QString inTrash;
    if (const auto outcome = Files::moveToTrash(path, &inTrash); !outcome)
        return {{}, outcome.error()};
    return {inTrash, {}};
}

bool ExternalTreeFileOperations::isSourceFolderAdded(ExternalFolders &folders, const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const auto &item : folders.externalSourceItemManager().items()) {
        const QString other = QFileInfo(item->realPath()).canonicalFilePath();
        // The canonical path catches a folder reached through a link. It is empty for a missing
        // folder, and without the test two missing folders would count as the same one.
        if (QDir::cleanPath(item->realPath()) == QDir::cleanPath(path) || (!canonical.isEmpty() && other == canonical))
            return true;
    }
    return false;
}

int ExternalTreeFileOperations::addSourceFolders(ExternalFolders &folders, const QStringList &paths)
{
    int added = 0;
    for (const QString &path : paths) {
        // Checked for each path after the earlier ones were added, so a folder given twice is
        // added once.
        if (!Files::isFolder(path) || isSourceFolderAdded(folders, path))
            continue;
        folders.externalSourceItemManager().addItem(
            std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(QDir::cleanPath(path))));
        ++added;
    }
    // Saving and rebuilding the top items happen once for the whole batch, and not at all when
    // nothing was added.
    if (added > 0) {
        folders.externalSourceItemManager().saveItems();
        folders.updateExternalTreeDataTopItems();
    }
    return added;
}

bool ExternalTreeFileOperations::moveExternalTopCat(ExternalFolders &folders, QMRExternalCategoryItem &group,
                                                    const QMRExternalCategoryItem::Ptr &moved, int index)
{
    // The group shows its children by sort number: that order is the one the user sees and moves in.
    QList<QMRExternalCategoryItem::Ptr> children = group.children();
    std::stable_sort(children.begin(), children.end(),
                     [](const auto &a, const auto &b) { return a->sortNumber() < b->sortNumber(); });
    const qsizetype from = children.indexOf(moved);
    if (from < 0)
        return false;
    // The index names a gap between children, so the number of children itself is valid and means
    // the end.
    index = std::clamp(index, 0, int(children.size()));
    children.removeAt(from);
    qsizetype to = index;
    // Taking the child out shifts later gaps down by one. With A, B, C, moving A to index 2 gives
    // B, A, C; moving C to index 0 needs no shift and gives C, A, B.
    if (from < index)
        --to;
    to = std::min(to, children.size());
    children.insert(to, moved);
    // `children` is a local list, so the new order reaches the group through these sort numbers,
    // counted from 1.
    qint64 number = 1;
    for (const auto &child : children)
        child->setSortNumber(number++);
    // The source list receives the clamped index as proposed, not the lowered `to`.
    if (const auto source = moved->rootSource())
        folders.externalSourceItemManager().moveItem(source, quint64(index));
    return true;
}

QMRExternalCategoryItem::Ptr ExternalTreeFileOperations::topCatForNode(const QMRExternalCategoryItem::Ptr &node)
{
    // Starts at the node itself, so a top folder answers with itself. Meeting a group first means
    // that no top folder holds the node.
    for (auto current = node; current; current = current->parentItem()) {
        if (current->catType == QMRBaseTreeItem::CatTypeGroup)
            return {};
        if (current->hasRootSource() || current->catType == QMRBaseTreeItem::CatTypeGeneral)
            return current;
    }
    return {};
}
