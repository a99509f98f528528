/*
 * Resolves a code block's language name to an ordered list of kind and pattern pairs. The name
 * goes through the alias table, the result picks an object from the shared JSON table, and that
 * object is flattened into one rule per kind. Non-empty lists are kept in the instance under the
 * name as it was passed in, so "js" and "javascript" take separate entries with equal rules.
 */
#include "highlight/code/QMRFencedCodeBlockHighlighterRegexp.h"

#include "highlight/code/QMRFencedCodeBlockHighlighterRegexpData.h"

#include <QJsonObject>

namespace {

struct Alias
{
    const char16_t *names;
    const char16_t *language;
};

// Compared in this order; the first match wins.
const Alias kAliases[] = {
    {u"py gyp", u"python"},
    {u"rb gemspec podspec thor irb", u"ruby"},
    {u"pl", u"perl"},
    {u"php3 php4 php5 php6", u"php"},
    {u"rss atom xsl plist", u"xml"},
    {u"xhtml", u"html"},
    {u"js typescript ts coffeescript coffee cson iced dart livescript ls echarts", u"javascript"},
    {u"as as3", u"actionscript3"},
    {u"as2", u"actionscript"},
    {u"vbscript vbs vbnet", u"vb"},
    {u"aspnet", u"aspdotnet-cs"},
    {u"h c", u"c"},
    {u"mm objc obj-c", u"objectivec"},
    {u"c#", u"csharp"},
    {u"f#", u"fsharp"},
    {u"golang", u"go"},
};

// Gives the table key for a name: "golang" becomes "go", while "Python" matches no alias and
// becomes "python".
QString languageOfName(const QString &name)
{
    for (const Alias &alias : kAliases) {
        // Splitting makes the match cover whole names: "p" does not hit "py gyp".
        const QStringList names = QString::fromUtf16(alias.names).split(u' ');
        if (names.contains(name))
            return QString::fromUtf16(alias.language);
    }
    return name.toLower();
}

} // namespace

const QStringList &QMRFencedCodeBlockHighlighterRegexp::ruleKinds()
{
    static const QStringList kinds = {
        QStringLiteral("keyword"),
        QStringLiteral("url"),
        QStringLiteral("attribute"),
        QStringLiteral("number"),
        QStringLiteral("character"),
        QStringLiteral("string"),
        QStringLiteral("comment"),
        QStringLiteral("documentation_comment"),
        QStringLiteral("documentation_comment_keyword"),
        QStringLiteral("preprocessor"),
    };
    return kinds;
}

QList<QMRFencedCodeBlockHighlighterRegexp::Rule> QMRFencedCodeBlockHighlighterRegexp::highlightRegexpByLang(
    const QString &lang)
{
    const auto cached = m_highlightRegexDic.constFind(lang);
    if (cached != m_highlightRegexDic.constEnd())
        return cached.value();
    const QVariantMap dic = langRegexpDicByLangName(lang);
    if (dic.isEmpty())
        return {};
    QList<Rule> rules;
    // A kind the language lacks still gets a rule, with an empty pattern, so positions match
    // ruleKinds().
    for (const QString &kind : ruleKinds())
        rules.append({kind, dicNotNilStringWithKey(kind, dic)});
    m_highlightRegexDic.insert(lang, rules);
    return rules;
}

QVariantMap QMRFencedCodeBlockHighlighterRegexp::langRegexpDicByLangName(const QString &lang)
{
    const QJsonObject &table = QMRFencedCodeBlockHighlighterRegexpData::langRegexpDicData();
    const auto entry = table.constFind(languageOfName(lang));
    // An entry that is not an object counts as an unknown language.
    if (entry == table.constEnd() || !entry->isObject())
        return {};
    return entry->toObject().toVariantMap();
}

QString QMRFencedCodeBlockHighlighterRegexp::dicNotNilStringWithKey(const QString &key, const QVariantMap &dic)
{
    // A missing key yields an invalid QVariant, whose toString() is empty.
    return dic.value(key).toString();
}
