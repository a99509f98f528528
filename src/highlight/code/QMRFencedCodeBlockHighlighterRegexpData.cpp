#include "highlight/code/QMRFencedCodeBlockHighlighterRegexpData.h"

#include <QFile>
#include <QJsonDocument>

// The resource file is compiled into this static library; its registration must be pulled in
// by name, outside any namespace.
static void initHighlightResources()
{
    Q_INIT_RESOURCE(highlight);
}

const QJsonObject &QMRFencedCodeBlockHighlighterRegexpData::langRegexpDicData()
{
    static const QJsonObject table = [] {
        initHighlightResources();
        QFile file(QStringLiteral(":/highlight/code-rules.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return table;
}
