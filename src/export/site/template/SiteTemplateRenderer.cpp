/*
 * Walks a compiled template and builds the output text. Each node is handled by its kind; blocks
 * recurse into their children, and values are looked up through the open loops, the variables set
 * by the template and those passed in. Ordinary errors are reported and the walk goes on. A limit
 * sets a stop flag instead, which the node walk, the loops and the output all check, so the
 * recursion unwinds by itself. Loop scopes, set variables, cycle positions and the step count last
 * for the whole render.
 */
#include "export/site/template/SiteTemplateRenderer.h"

namespace velto::site {

namespace {

// One step down a value: a key of a dictionary, or for a number an element of a list.
std::optional<QVariant> step(const QVariant &value, const QString &name)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        const auto it = map.constFind(name);
        // A missing key is told apart from a key that holds a null value: the first is an error in
        // an expression, the second prints as empty text.
        if (it == map.cend())
            return std::nullopt;
        return it.value();
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        const auto it = hash.constFind(name);
        if (it == hash.cend())
            return std::nullopt;
        return it.value();
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        bool isIndex = false;
        const qsizetype index = name.toLongLong(&isIndex);
        const QVariantList list = value.toList();
        // A name that is no number converts to 0, so without the isIndex test "cats.first" would
        // give the first element.
        if (!isIndex || index < 0 || index >= list.size())
            return std::nullopt;
        return list.at(index);
    }
    default:
        return std::nullopt;
    }
}

QVariantList elementsOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList();
    case QMetaType::QVariantMap:
        return value.toMap().values(); // in key order
    case QMetaType::QVariantHash: {
        // A hash has no fixed order; going through a map sorts it by key, so the output is the
        // same each time.
        const QVariantMap sorted(value.toMap());
        return sorted.values();
    }
    default:
        // A text, number or date has no elements, so a loop over it runs zero times without an
        // error.
        return {};
    }
}

} // namespace

SiteTemplateRenderer::SiteTemplateRenderer(const SiteTemplate &compiled, const QVariantMap &variables,
                                           Environment environment)
    : m_compiled(compiled), m_variables(variables), m_environment(std::move(environment))
{
}

QString SiteTemplateRenderer::run()
{
    if (!m_compiled.fatalError().isEmpty()) {
        // The fatal error is reported alone; errors collected before it are left out.
        m_environment.reportError(m_compiled.fatalError(), m_compiled.fatalErrorLine());
        return QString();
    }
    // Errors found while compiling are reported before anything is rendered, so they precede the
    // errors of the render itself.
    for (const SiteTemplate::Error &error : m_compiled.errors())
        m_environment.reportError(error.message, error.line);
    renderNodes(m_compiled.root().children);
    // After a stop this is the output gathered up to that point.
    return m_output;
}

// Only the first limit met is reported, because later calls return at once.
void SiteTemplateRenderer::stop(const QString &message, int line)
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_environment.reportError(message, line);
}

void SiteTemplateRenderer::append(const QString &text)
{
    if (m_stopped)
        return;
    // Tested before appending, so the output stays within the limit; a text that does not fit is
    // dropped whole.
    if (m_output.size() + text.size() > m_environment.maxOutputLength) {
        stop(QStringLiteral("Template output larger than %1 MiB").arg(m_environment.maxOutputLength / (1024 * 1024)),
             m_line);
        return;
    }
    m_output += text;
}

QString SiteTemplateRenderer::text(const QVariant &value) const
{
    return filters::textOf(value, m_environment.formatDate, m_environment.machinePattern);
}

// Finds the first name of the path in order of closeness: loop items from the innermost outwards,
// the loop variables, set variables, then the passed variables. Once it is found, a failing later
// step ends the lookup; a value of the same name further out is not tried.
std::optional<QVariant> SiteTemplateRenderer::lookup(const QStringList &path) const
{
    if (path.isEmpty())
        return std::nullopt;
    const QString &first = path.front();
    std::optional<QVariant> value;
    for (auto it = m_loops.crbegin(); it != m_loops.crend() && !value; ++it) {
        if (!it->itemName.isEmpty() && it->itemName == first) // a range loop names no item
            value = it->item;
    }
    // These names are special only inside a loop and only if no loop item bears them. In a single
    // loop "parentLoop" is looked up like any other name.
    if (!value && !m_loops.empty()) {
        if (first == QLatin1String("currentLoop"))
            value = loopVariable(m_loops.size() - 1);
        else if (first == QLatin1String("parentLoop") && m_loops.size() > 1)
            value = loopVariable(m_loops.size() - 2);
    }
    if (!value) {
        const auto set = m_setVariables.constFind(first);
        if (set != m_setVariables.cend())
            value = set.value();
    }
    if (!value) {
        const auto root = m_variables.constFind(first);
        if (root == m_variables.cend())
            return std::nullopt;
        value = root.value();
    }
    // For "post.cats.0.name" the steps are "cats", "0" and "name"; the first one that finds
    // nothing ends the loop.
    for (qsizetype i = 1; i < path.size() && value; ++i)
        value = step(*value, path.at(i));
    return value;
}

QVariantMap SiteTemplateRenderer::loopVariable(size_t scope) const
{
    const LoopScope &loop = m_loops[scope];
    QVariantMap variable{{QStringLiteral("currentIndex"), loop.index},
                         {QStringLiteral("startIndex"), loop.startIndex},
                         {QStringLiteral("endIndex"), loop.endIndex}};
    // Each level contains the one around it, so "currentLoop.parentLoop.currentIndex" works at any
    // depth.
    if (scope > 0)
        variable.insert(QStringLiteral("parentLoop"), loopVariable(scope - 1));
    return variable;
}

std::optional<QVariant> SiteTemplateRenderer::resolve(const SiteTemplateValue &value) const
{
    if (value.isLiteral)
        return value.literal;
    return lookup(value.path);
}

void SiteTemplateRenderer::renderNodes(const std::vector<SiteTemplateNode> &nodes)
{
    for (const SiteTemplateNode &node : nodes) {
        if (m_stopped)
            return;
        renderNode(node);
    }
}

void SiteTemplateRenderer::renderNode(const SiteTemplateNode &node)
{
    // Kept for append(), which is given no line but may have to report the output limit.
    m_line = node.line;
    switch (node.kind) {
    case SiteTemplateNode::Root:
    case SiteTemplateNode::Section:
    case SiteTemplateNode::Literal: // its children are text only
        renderNodes(node.children);
        break;
    case SiteTemplateNode::Text:
        append(node.text);
        break;
    case SiteTemplateNode::Comment:
        break;
    case SiteTemplateNode::Expression: {
        const std::optional<QVariant> value = resolve(node.left);
        if (!value) {
            m_environment.reportError(QStringLiteral("\"%1\" is not a valid variable").arg(node.left.source), node.line);
            break;
        }
        if (node.filterName.isEmpty()) {
            append(text(*value));
            break;
        }
        const auto textOf = [this](const QVariant &v) { return text(v); };
        // A filter may give back a date or a list unchanged, so its result is turned into text
        // again.
        append(text(filters::apply(node.filterName, node.filterArguments, *value, textOf, m_environment.formatDate)));
        break;
    }
    case SiteTemplateNode::If:
        renderNodes(condition(node) ? node.children : node.elseChildren);
        break;
    case SiteTemplateNode::For:
        renderFor(node);
        break;
    case SiteTemplateNode::Cycle: {
        if (node.values.empty())
            break;
        // Keyed by the node's address, so each cycle tag has its own position, starting at 0 and
        // carried on when an enclosing loop runs again. With three values, position 3 gives 3 % 3
        // = 0, the first value.
        qsizetype &position = m_cyclePositions[&node];
        const SiteTemplateValue &value = node.values[size_t(position % qsizetype(node.values.size()))];
        ++position;
        const std::optional<QVariant> resolved = resolve(value);
        if (!resolved) {
            m_environment.reportError(QStringLiteral("\"%1\" is not a valid variable").arg(value.source), node.line);
            break;
        }
        append(text(*resolved));
        break;
    }
    case SiteTemplateNode::Set: {
        const std::optional<QVariant> value = resolve(node.left);
        if (!value) {
            m_environment.reportError(QStringLiteral("\"%1\" is not a valid variable").arg(node.left.source), node.line);
            break;
        }
        // A set variable is not bound to its block: it lasts until the render ends or it is set
        // again, and it hides a passed variable of the same name.
        m_setVariables.insert(node.itemName, *value);
        break;
    }
    case SiteTemplateNode::Now:
        append(m_environment.formatDate(m_environment.now, m_environment.machinePattern));
        break;
    }
}

bool SiteTemplateRenderer::condition(const SiteTemplateNode &node)
{
    // A path that finds nothing makes its side false, without an error.
    const std::optional<QVariant> left = resolve(node.left);
    if (node.op.isEmpty())
        return left && filters::isTrue(*left);
    if (node.op == QLatin1String("invalid"))
        return false;
    const std::optional<QVariant> right = resolve(node.right);
    const bool isLogical = node.op == QLatin1String("and") || node.op == QLatin1String("&&")
                           || node.op == QLatin1String("or") || node.op == QLatin1String("||");
    // A missing side fails a comparison outright, even "!=". For "and" and "or" it just counts as
    // false, so "a or b" can still hold through b.
    if (!isLogical && (!left || !right))
        return false;
    const auto textOf = [this](const QVariant &v) { return text(v); };
    return filters::compare(left.value_or(QVariant()), node.op, right.value_or(QVariant()), textOf);
}

void SiteTemplateRenderer::renderFor(const SiteTemplateNode &node)
{
    if (node.isRange) {
        const std::optional<QVariant> from = resolve(node.left);
        const std::optional<QVariant> to = resolve(node.right);
        if (!from || !to || !filters::isNumber(*from) || !filters::isNumber(*to))
            return;
        const qint64 first = from->toLongLong();
        const qint64 last = to->toLongLong();
        // Ranges do not count downwards; "5 to 1" prints nothing.
        if (first > last)
            return;
        // Checked before the first step, so "for 1 to 1000000000000" ends at once.
        const qint64 count = last - first + 1;
        // The allowance is shared by the whole render. With 10000000 steps allowed and 4000000
        // used, a range of 6000001 is refused.
        if (count <= 0 || count > m_environment.maxLoopSteps - m_loopSteps) {
            stop(QStringLiteral("Template loop ran more than %1 times").arg(m_environment.maxLoopSteps), node.line);
            return;
        }
        for (qint64 i = 0; i < count && !m_stopped; ++i) {
            // The index is the number itself, so in "1 to 5" currentIndex runs from 1 to 5 with
            // startIndex 1 and endIndex 5. The empty name keeps the item out of lookup().
            if (!runIteration(node, QString(), QVariant(first + i), first + i, first, last))
                return;
        }
        return;
    }
    const std::optional<QVariant> list = resolve(node.left);
    if (!list)
        return;
    QVariantList elements = elementsOf(*list);
    // Only the local list is reversed. It happens before numbering, so currentIndex still counts
    // up from 0; three elements give 0, 1 and 2.
    if (node.isReversed)
        std::reverse(elements.begin(), elements.end());
    const qint64 count = elements.size();
    for (qint64 i = 0; i < count && !m_stopped; ++i) {
        if (!runIteration(node, node.itemName, elements.at(i), i, 0, count - 1))
            return;
    }
}

bool SiteTemplateRenderer::runIteration(const SiteTemplateNode &node, const QString &itemName, const QVariant &item,
                                        qint64 index, qint64 startIndex, qint64 endIndex)
{
    // Nested loops add up: an outer loop of 1000 around an inner one of 1000 takes 1001000 steps.
    // Ranges are counted here as well, since loops in their body use the same allowance.
    if (++m_loopSteps > m_environment.maxLoopSteps) {
        stop(QStringLiteral("Template loop ran more than %1 times").arg(m_environment.maxLoopSteps), node.line);
        return false;
    }
    // The scope must be in place while the children render and gone afterwards. A stop returns
    // normally through renderNodes(), so the pop is reached then too.
    m_loops.push_back(LoopScope{itemName, item, index, startIndex, endIndex});
    renderNodes(node.children);
    m_loops.pop_back();
    return !m_stopped;
}

} // namespace velto::site
