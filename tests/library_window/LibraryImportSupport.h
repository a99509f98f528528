#pragma once

#include "library/LibraryTestSupport.h"
#include "library_window/import/ImportDocsRun.h"
#include "library_window/import/ImportDocsScan.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace velto::test {

// A temporary library (database and docs folder) to import into, a source folder to import from,
// and an import environment over them whose identifiers count up from 1,000,000.
class LibraryImportTest : public LibraryManagerTest
{
protected:
    void SetUp() override;

    // Writes a source file (relative to the source folder) and answers its path.
    QString source(const QString &relative, const QByteArray &data = "# text\n");
    QString src(const QString &relative = QString()) const;
    ImportDocsScan::Result scan(const QList<QString> &paths);
    // The environment; `tree` is the sidebar root for sort values.
    ImportDocsEnvironment environment(const QMRCatTreeItem::Ptr &tree = nullptr);
    // Runs the category step and the import of every ticked record; answers the results in order.
    QStringList importRecords(const QList<QMRImportDocsDataItem::Ptr> &records, const ImportDocsOptions &options,
                              const QMRCatTreeItem::Ptr &chosen, const QString &firstTopFolderName,
                              ImportCategoryState &state, const ImportDocsEnvironment &env);
    QStringList importRecords(const ImportDocsScan::Result &result, const ImportDocsOptions &options = {},
                              const QMRCatTreeItem::Ptr &chosen = nullptr);

    // The record for a file name.
    static QMRImportDocsDataItem::Ptr record(const ImportDocsScan::Result &result, const QString &fileName);
    // The imported document whose text contains the marker: its uuid, or 0.
    qint64 documentWithText(const QString &marker) const;
    QString documentText(qint64 uuid) const;
    qint64 categoryId(const QString &name, qint64 pid) const;
    QStringList categoryNamesOf(qint64 uuid) const;
    QStringList tagNamesOf(qint64 uuid) const;
    qint64 sqlInt(const QString &sql) const;
    // Files of the docs folder (relative, recursively), sorted.
    QStringList docsFiles() const;
    // A category in the store and a node for it under `parent` in the tree.
    QMRCatTreeItem::Ptr addCategory(const QMRCatTreeItem::Ptr &parent, qint64 uuid, const QString &name, qint64 sort);
    QMRCatTreeItem::Ptr treeRoot();

    QTemporaryDir m_sources;
    std::shared_ptr<std::atomic<qint64>> m_nextId = std::make_shared<std::atomic<qint64>>(1000000);
    qint64 m_now = 1700000000;
    QMRCatTreeItem::Ptr m_root;
};

} // namespace velto::test
