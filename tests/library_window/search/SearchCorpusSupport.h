#pragma once

#include <QString>
#include <QStringList>

namespace velto::test {

// A generated search corpus over the fixture library (shared with bench/library_search): every
// document's file rewritten with about `bytes` of text from a fixed seed, with some non-ASCII
// words and planted keywords: "zephyr" in every 500th document, the phrase "green tea" in every
// 20th, "market" in about half of them.
struct SearchCorpus
{
    static QStringList queries() // the benchmark's queries, library side
    {
        return {QStringLiteral("market"), QStringLiteral("zephyr"), QStringLiteral("green tea"),
                QStringLiteral("-h Title 00"), QStringLiteral("-t tag05"), QStringLiteral("qqqxx"),
                QStringLiteral("stra\u00DFe -c leaf")};
    }
    static QString documentText(int index, int bytes);
    // Writes the text of documents 0 .. documents - 1 (file "<uuid>.md" in the docs folder).
    static bool writeDocuments(const QString &docsFolder, int documents, int bytes);
};

} // namespace velto::test
