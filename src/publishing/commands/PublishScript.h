#pragma once

#include <QHash>
#include <QString>

// The shell script of a run-script publishing service, filled for one document.
//
// The user's script names the document through the placeholders {{filePath}}, {{fileDir}},
// {{fileName}} and {{title}}. Each value is inserted as literal text for the quoting context its
// placeholder stands in: outside quotes as one single-quoted word, inside "…" with $, backtick, " and
// backslash escaped, inside '…' with every ' written as '\''. A value never runs as code and never brings
// in further placeholders.
class PublishScript
{
public:
    // Placeholder name (without braces) → value.
    static QString fillTemplate(const QString &script, const QHash<QString, QString> &values);

    static QString singleQuotedWord(const QString &value);
    static QString insideDoubleQuotes(const QString &value);
    static QString insideSingleQuotes(const QString &value);

    // "sh_<key>.sh": the service key in lower case when it is a UUID, else its MD5 (keys from
    // imported service lists could otherwise name a path outside the script folder).
    static QString scriptFileName(const QString &serviceKey);
};
