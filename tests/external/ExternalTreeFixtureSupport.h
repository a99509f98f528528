/*
 * SetUp() first redirects the data home, then makes the files and their source folder, and builds
 * the views before it starts to record, so notifications posted during construction are left out
 * of m_posted. From there a test acts on m_folders, m_pane or m_tree, which work on the same tree
 * data, and reads the outcome from the nodes, the disk or m_posted. group(), top() and child()
 * walk that data downwards, so the tree must be loaded before they are used.
 */
#pragma once
// A folder tree over real folders: a temporary XDG data home (so the Trash is the test's own),
// one source folder "src" holding a.md and sub/b.md, the shared tree data, a pane and its tree
// controller, and the "kQMR…" notifications posted meanwhile. Fixtures make the pane and the
// controller in makeViews(), in the order their tests need.
#include "external/ExternalFolders.h"
#include "external/ExternalTreePane.h"
#include "external/QMRExternalSourceItemManager.h"
#include "external/tree/QMRExternalTreeViewController.h"
#include "foundation/settings/MyPreferences.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

class ExternalTreeFixture : public ::testing::Test
{
protected:
    using Ptr = QMRExternalCategoryItem::Ptr;

    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data-home")).toLocal8Bit());
        m_folders = std::make_unique<ExternalFolders>(m_dir.filePath(QStringLiteral("support")),
                                                      velto::platform::TimerDriver::mainLoop(),
                                                      [] { return std::unique_ptr<PathWatcher>(); }, m_center);
        make(QStringLiteral("src/a.md"));
        make(QStringLiteral("src/sub/b.md"));
        addSource(QStringLiteral("src"));
        makeViews();
        // An empty name subscribes to every notification, and the prefix check then keeps the
        // application's own ones. Tests clear m_posted when they want to count from a certain
        // point.
        m_tokens.push_back(m_center.addObserver({}, nullptr, [this](const velto::platform::Notification &n) {
            if (n.name.startsWith(QLatin1String("kQMR")))
                m_posted << n;
        }));
    }
    void TearDown() override
    {
        for (auto token : m_tokens)
            m_center.removeObserver(token);
        // The controller is built on a reference to the pane, so it has to go first.
        m_tree.reset();
        m_pane.reset();
        if (m_savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_savedDataHome);
    }
    // Makes m_pane and m_tree.
    virtual void makeViews() = 0;

    // The file is closed by its destructor on return, so the bytes are on disk when the caller
    // gets the path.
    QString make(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // Makes the folder if it is missing and adds it to the source list only. A test that adds
    // sources to a loaded tree calls updateExternalTreeDataTopItems() afterwards to get their
    // nodes.
    void addSource(const QString &relative)
    {
        QDir().mkpath(m_dir.filePath(relative));
        m_folders->externalSourceItemManager().addItem(
            std::make_shared<QMRExternalSourceItem>(QUrl::fromLocalFile(m_dir.filePath(relative))));
    }
    // first() needs a non-empty list, so this holds only once the tree data is loaded; top() also
    // needs at least one source folder.
    Ptr group() const { return m_folders->externalTreeData().first(); }
    Ptr top() const { return group()->children().first(); }
    // Looks at direct children only and gives a null pointer when the name is not among them.
    Ptr child(const Ptr &parent, const QString &name) const
    {
        for (const Ptr &node : parent->children())
            if (node->name == name)
                return node;
        return {};
    }
    QStringList postedNames() const
    {
        QStringList names;
        for (const auto &n : m_posted)
            names << n.name;
        return names;
    }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
    velto::platform::NotificationCenter m_center;
    // Declaration order counts from here on: the preferences take references to the store and to
    // m_center, and members are built from top to bottom and destroyed in reverse.
    std::unique_ptr<velto::platform::UserDefaults> m_store = velto::platform::UserDefaults::createTemporary();
    std::unique_ptr<MyPreferences> m_prfs = std::make_unique<MyPreferences>(*m_store, QStringLiteral("1.0"), m_center);
    std::unique_ptr<ExternalFolders> m_folders;
    std::unique_ptr<ExternalTreePane> m_pane;
    std::unique_ptr<QMRExternalTreeViewController> m_tree;
    std::vector<velto::platform::NotificationCenter::Token> m_tokens;
    QList<velto::platform::Notification> m_posted;
};
