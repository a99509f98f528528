#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

// Turns the language name of a fenced code block into its ordered colouring rules and keeps
// them: each highlighter owns one, so every language is read once per highlighter.
//
// Not locked: its highlighter uses it on one thread.
class QMRFencedCodeBlockHighlighterRegexp
{
public:
    // One rule: token kind name, ICU pattern ("" when the language has none for the kind).
    using Rule = QPair<QString, QString>;

    // The fixed order of kinds in every rule list.
    static const QStringList &ruleKinds();

    // The ten rules of a language, in the fixed kind order, or an empty list for a language
    // without rules (not kept, so it is looked up again next time).
    QList<Rule> highlightRegexpByLang(const QString &lang);
    // The kind → pattern dictionary of a language after the alias table (case-sensitive; a
    // name without alias is looked up lower-cased); empty when unknown.
    static QVariantMap langRegexpDicByLangName(const QString &lang);
    static QString dicNotNilStringWithKey(const QString &key, const QVariantMap &dic);

    const QHash<QString, QList<Rule>> &highlightRegexDic() const { return m_highlightRegexDic; }
    void setHighlightRegexDic(const QHash<QString, QList<Rule>> &dic) { m_highlightRegexDic = dic; }

private:
    QHash<QString, QList<Rule>> m_highlightRegexDic;
};
