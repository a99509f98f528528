#pragma once

#include <QString>

// The process-wide find text: what the next editor's find bar opens with (the desktop has no
// shared find clipboard). Matching is case-insensitive and by "contains".
//
// Threading: main thread only.
class QMRFindText
{
public:
    enum class Matching { Contains = 0 };

    static QMRFindText &shared();

    QString text() const { return m_text; }
    bool isCaseInsensitive() const { return m_caseInsensitive; }
    Matching matching() const { return m_matching; }

    // Primes the text and asks the application controller (when there is one) to have the next
    // editor area open its find bar (QMRZNHelper::isNeedToShowFindPanel).
    static void setupTextViewTextFinderValueWithString(const QString &text);

private:
    QString m_text;
    bool m_caseInsensitive = true;
    Matching m_matching = Matching::Contains;
};
