#pragma once

#include "FixtureLibrarySupport.h"
#include "library/LibraryTestSupport.h"
#include "library_window/LibraryTreeData.h"
#include "library_window/LibraryWindowServices.h"
#include "platform/ManualTimerDriver.h"

#include <QVariantMap>

#include <functional>
#include <memory>

namespace velto::test {

// A recent-documents list in memory.
class MemoryRecentDocuments : public LibraryRecentDocumentList
{
public:
    QList<QVariantMap> entries;
    int saves = 0;
    bool changed = false;

    void add(qint64 uuid) { entries.append({{QStringLiteral("libName"), QStringLiteral("main")}, {QStringLiteral("uuid"), uuid}}); }
    QList<QVariantMap> items() const override { return entries; }
    void removeItem(const QVariantMap &entry) override
    {
        changed = entries.removeOne(entry) || changed;
    }
    void removeAllItems() override
    {
        entries.clear();
        changed = true;
    }
    void saveItems() override
    {
        if (changed)
            ++saves;
        changed = false;
    }
};

// Runs queued main-thread work until the condition holds (at most 10 s); false when it never did.
bool waitUntil(const std::function<bool()> &condition);

// A test over a generated library: the library controller's temporary library filled by the
// generator, tree data of its own over it (timers on a hand-driven clock) and a recent list.
class LibraryWindowDataTest : public LibraryHelperTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Generates the library (documents, tags) and makes the tree data.
    void generate(int documents = 1000, int tags = 40);
    // The tree, built and waited for.
    LibraryTreeData::Node buildTree();
    std::shared_ptr<QMRDBManager> manager() { return m_helper.mainLibraryDBManager(); }
    QString docsFolder() const { return m_library.path(QStringLiteral("docs")); }
    qint64 sqlCount(const QString &sql) const;

    FixtureLibrary m_fixture;
    velto::platform::ManualTimerDriver m_driver;
    std::shared_ptr<MemoryRecentDocuments> m_recent = std::make_shared<MemoryRecentDocuments>();
    std::unique_ptr<LibraryTreeData> m_tree;
    bool m_cloud = false;
};

} // namespace velto::test
