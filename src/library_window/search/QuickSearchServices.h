#pragma once

#include "library/QMRLibraryListDataItem.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// What the quick-search panel reaches beyond the library window: the external folders (built
// beside this subsystem) and the application controller's opening of documents. The application
// registers each hook at start-up; a missing hook gives nothing (no folders, no recent files) or
// does nothing.
struct QuickSearchServices
{
    static QuickSearchServices &shared();
    void reset() { *this = QuickSearchServices(); }

    // One root folder of the external tree, under its top-level group.
    struct ExternalRoot
    {
        QString groupName;
        QString name; // the folder's display name (its settings' name, else its last component)
        QString path; // the resolved location; empty when it has none
        QIcon icon;
    };

    // The external tree's root folders in tree order; the completion may run later.
    std::function<void(std::function<void(const QList<ExternalRoot> &)>)> fetchExternalRoots;
    // The recent external files, newest last.
    std::function<QStringList()> externalRecentPaths;
    // The files open in tabs of the external windows, back-most window first, current tab first.
    std::function<QStringList()> openedExternalPaths;
    // The documents open in tabs of the library windows, back-most window first.
    std::function<QList<QMRLibraryListDataItem::Ptr>()> openedLibraryDocuments;
    // The top-level library categories for the scope menu: name, id, icon.
    struct Category
    {
        QString name;
        qint64 uuid = 0;
        QIcon icon;
    };
    std::function<QList<Category>()> libraryTopCategories;

    std::function<void(const QUrl &url)> openLibraryDocumentWithURL;
    std::function<void(const QUrl &url)> openExternalDocumentWithURL;
    // Hands the query to the editors' find function.
    std::function<void(const QString &text)> setupTextViewTextFinderValueWithString;
};
