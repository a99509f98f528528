#pragma once

#include <QString>
#include <QVariantMap>

// The stored extension values of a site (`siteExtValue` of the site category) and of a
// document (`postExtValue`): one JSON object of texts, variable name to value. One reading and
// one writing for the panes that edit them and the builder that hands them to the templates.
class SiteExtensionValues
{
public:
    // The values (every one as text: a number as its decimal text, null or another kind as
    // empty text); an empty map for text that is not a JSON object.
    static QVariantMap valuesWithJsonText(const QString &text);
    // Compact JSON of the values.
    static QString jsonTextWithValues(const QVariantMap &values);

    // The site's values as the Site Extension pane writes them: exactly the fields it shows
    // (`inputs`), values of fields no longer shown dropped.
    static QString siteExtValueWithInputs(const QVariantMap &inputs) { return jsonTextWithValues(inputs); }
    // A document's values as its extension panel writes them: the stored ones kept, those of
    // the fields it shows overwritten.
    static QString postExtValueByMerging(const QString &storedText, const QVariantMap &inputs);

    // Adds "ext_" + name for every stored key, defined or not, with its value.
    static void insertTemplateVariables(QVariantMap &variables, const QString &storedText);
};
