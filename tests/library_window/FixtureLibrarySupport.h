#pragma once

#include <QList>
#include <QString>

namespace velto::test {

// A generated library: documents in three levels of categories, with tags, written straight into
// a library database (one transaction) and its docs folder. Shared by the library window tests
// and bench/library_window. The layout is fixed by the numbers below, so counts can be checked.
struct FixtureLibrary
{
    static constexpr qint64 kDocumentBase = 160000000000000; // document i: kDocumentBase + i * 10
    static constexpr qint64 kCategoryBase = 150000000000000;
    static constexpr qint64 kTagBase = 155000000000000;

    int documents = 0;
    int tags = 0;
    QList<qint64> topCategories; // sort 0, 5 and 12 (the first two are shown with sort 10)
    QList<qint64> subCategories; // three below each top category
    QList<qint64> leafCategories; // two below each sub-category
    QList<qint64> allCategories() const { return topCategories + subCategories + leafCategories; }

    static qint64 documentUUID(int i) { return kDocumentBase + qint64(i) * 10; }
    static qint64 tagUUID(int j) { return kTagBase + j; }
    // Document i: in the Trash when i % 20 == 19; pinned when i % 50 == 0; without a category when
    // i % 31 == 30, else in category (i % 31) of allCategories(); tag (i % 39), and also tag
    // ((i * 3) % 39) when i % 7 == 0; the last tag only on trashed documents.
    static bool isTrashed(int i) { return i % 20 == 19; }
    static bool isPinned(int i) { return i % 50 == 0; }
};

// Generates the library into the database file and docs folder (both made when missing); false
// when a statement failed. `extraCategoryDocuments` more documents go into the first leaf
// category (a large category for the benchmark).
bool generateFixtureLibrary(const QString &databasePath, const QString &docsFolder, int documents, int tags,
                            FixtureLibrary &library, int extraCategoryDocuments = 0);

} // namespace velto::test
