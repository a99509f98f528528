#pragma once

#include <QJsonObject>

// The built-in colouring rules of fenced code blocks: lower-case language name → an object from
// token kind name to ICU pattern (only the kinds the language has). Read once from the
// application's resources ("code-rules.json"); the same object afterwards.
//
// Threading: may be called from any thread.
class QMRFencedCodeBlockHighlighterRegexpData
{
public:
    QMRFencedCodeBlockHighlighterRegexpData() = delete;
    static const QJsonObject &langRegexpDicData();
};
