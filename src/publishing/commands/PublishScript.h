#pragma once

#include "platform/Outcome.h"

#include <QHash>
#include <QString>

// The shell script of a run-script publishing service (and of a site's publish script), filled for
// one run.
//
// The user's script names its values through placeholders such as {{filePath}}, {{fileDir}},
// {{fileName}}, {{title}} or {{input}}. No value is ever written into the script's own text: each
// becomes an exported variable (VELTO_FILEPATH, VELTO_TITLE, …) assigned in single quotes at the top
// of the written script, and each placeholder becomes a reference to that variable in the form its
// place in the script needs, so the shell only expands it and never parses the value:
//
//   outside quotes, in $( ), `…`, ${…}     "${VELTO_TITLE}"
//   inside "…" or an unquoted here-document ${VELTO_TITLE}
//   inside '…'                             '"${VELTO_TITLE}"'   (the quote is closed and reopened)
//   inside $'…'                            '"${VELTO_TITLE}"$'
//   in a comment                           left as written
//
// Where no reference can be expanded (a quoted here-document, whose text the shell takes as it
// stands, and arithmetic, which evaluates the text it expands) the template is refused. A script
// that hands a value to eval, sh -c or another interpreter's source text runs it by its own choice.
class PublishScript
{
public:
    struct Filled
    {
        // The script to write; empty when refused.
        QString script;
        // The placeholder (without braces) that stands where its value cannot be inserted safely;
        // empty when the template was filled.
        QString refusedPlaceholder;
        bool ok() const { return refusedPlaceholder.isEmpty(); }
    };

    // Placeholder name (without braces) → value. Unknown placeholders stay as written; NUL
    // characters, which neither a shell variable nor the environment can hold, are dropped.
    static Filled fillTemplate(const QString &script, const QHash<QString, QString> &values);
    // "VELTO_" and the name in upper case, characters other than letters and digits as "_".
    static QString variableName(const QString &placeholder);
    // The message the user sees when a template is refused.
    static QString refusalMessage(const QString &placeholder);

    static QString singleQuotedWord(const QString &value);

    // "sh_<key>.sh": the service key in lower case when it is a UUID, else its MD5 (keys from
    // imported service lists could otherwise name a path outside the script folder).
    static QString scriptFileName(const QString &serviceKey);
    // Writes a filled script atomically, executable and readable by the user alone (0700), into
    // `folder`, which is made (or set to) 0700 first: scripts name the user's files and often hold
    // deploy credentials.
    static velto::platform::Outcome writeScriptFile(const QString &folder, const QString &fileName, const QString &script,
                                                    QString *path = nullptr);
};
