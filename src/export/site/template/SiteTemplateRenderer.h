#pragma once

#include "export/site/template/SiteTemplate.h"
#include "export/site/template/SiteTemplateFilters.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

namespace velto::site {

// One render of a compiled template over one variable tree: the walk over the nodes with the
// loop scopes, the "set" variables, the cycle positions and the limits of that render.
class SiteTemplateRenderer
{
public:
    struct Environment {
        QDateTime now;
        QString machinePattern;
        filters::DateFormatting formatDate;
        std::function<void(const QString &message, int line)> reportError;
        qint64 maxLoopSteps = 0;
        qsizetype maxOutputLength = 0;
    };

    SiteTemplateRenderer(const SiteTemplate &compiled, const QVariantMap &variables, Environment environment);

    QString run();

private:
    struct LoopScope {
        QString itemName;
        QVariant item;
        qint64 index = 0;
        qint64 startIndex = 0;
        qint64 endIndex = 0;
    };
    // "currentLoop" of a scope (made only when a template asks: loops stay cheap per step).
    QVariantMap loopVariable(size_t scope) const;

    void renderNodes(const std::vector<SiteTemplateNode> &nodes);
    void renderNode(const SiteTemplateNode &node);
    void renderFor(const SiteTemplateNode &node);
    // A list loop counts its positions from 0; a range loop counts its own numbers.
    bool runIteration(const SiteTemplateNode &node, const QString &itemName, const QVariant &item, qint64 index,
                      qint64 startIndex, qint64 endIndex);
    bool condition(const SiteTemplateNode &node);

    std::optional<QVariant> lookup(const QStringList &path) const;
    std::optional<QVariant> resolve(const SiteTemplateValue &value) const;
    QString text(const QVariant &value) const;
    void append(const QString &text);
    void stop(const QString &message, int line);

    const SiteTemplate &m_compiled;
    const QVariantMap &m_variables;
    Environment m_environment;

    QString m_output;
    std::vector<LoopScope> m_loops;
    QVariantMap m_setVariables;
    QHash<const SiteTemplateNode *, qsizetype> m_cyclePositions;
    qint64 m_loopSteps = 0;
    bool m_stopped = false;
    int m_line = 1; // of the node being rendered
};

} // namespace velto::site
