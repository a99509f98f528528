#pragma once

#include "external/QMRExternalCategoryItem.h"
#include "external/QMRExternalSourceItem.h"
#include "platform/Outcome.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ExternalFolders;

// The file and folder work behind the folder tree's commands, kept apart from the widgets: names
// of new documents and folders, creating them without ever replacing an item, renaming, moving to
// the Trash, adding source folders and ordering the top folders. Names typed by the user are one
// path component (new folders may nest with "/"); targets that exist are refused, never replaced.
//
// Main thread only (the tree nodes are).
class ExternalTreeFileOperations
{
public:
    // A result with the path it made or moved to, or the reason it could not.
    struct PathResult
    {
        QString path;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // Whether a typed name is one usable path component (no "/", NUL, "", "." or "..").
    static bool isValidItemName(const QString &name);

    // The base name and suffix of a new document: a typed extension that is a known document
    // extension (exactly as typed) stays; otherwise the default extension (dot included) is added.
    // A TextBundle always ends in ".textbundle". An empty name is the date.
    static std::pair<QString, QString> newDocumentNameParts(const QString &typedName, const QString &defaultExtension,
                                                            bool isTextBundle, const QDate &today);
    // Creates the document in the folder ("# " in UTF-8, or an empty TextBundle), as base + suffix
    // or base-N + suffix for the first N free; an item that appears at the chosen name meanwhile is
    // never replaced (the next number is tried).
    static PathResult createNewDocument(const QString &folder, const QString &typedName,
                                        const QString &defaultExtension, bool isTextBundle, const QDate &today);
    // Creates a folder ("/" nests; empty, "." or ".." components and a leading "/" are refused),
    // named name-N when the name is taken.
    static PathResult createNewFolder(const QString &folder, const QString &typedName);

    // Moves an open document to a new path; answers through the completion (an error text, empty
    // on success). Unset: nothing is open.
    using DocumentMover = std::function<bool(const QString &oldPath, const QString &newPath,
                                             std::function<void(const QString &error)> completion)>;
    // Renames the node's item to a new name beside it. Empty or unchanged names do nothing (an
    // empty result with no error and no path). A file is moved through its open document when the
    // mover takes it; the node follows the new path once the move is done.
    static void renameNode(const QMRExternalCategoryItem::Ptr &node, const QString &newName, const DocumentMover &mover,
                           std::function<void(const PathResult &)> completion);

    // Moves an item to the Trash; answers where it went, or why it could not.
    static PathResult moveItemToTrash(const QString &path);

    // Adds local folders as sources in order, skipping files, missing paths and folders already in
    // the list (compared by canonical path). Answers how many were added.
    static int addSourceFolders(ExternalFolders &folders, const QStringList &paths);
    static bool isSourceFolderAdded(ExternalFolders &folders, const QString &path);

    // Moves a top folder within the FOLDERS group to a proposed index (lowered by one when it stood
    // before it), numbers the group's children and moves the source in the list (which saves).
    static bool moveExternalTopCat(ExternalFolders &folders, QMRExternalCategoryItem &group,
                                   const QMRExternalCategoryItem::Ptr &moved, int index);

    // The top folder node that holds a node (none for groups).
    static QMRExternalCategoryItem::Ptr topCatForNode(const QMRExternalCategoryItem::Ptr &node);
};
