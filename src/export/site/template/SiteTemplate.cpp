/*
 * Compiles a template text into a tree of nodes in a single pass. The scan loop cuts the text at
 * each closed tag and passes the pieces on as text, expressions or markers, which are added to the
 * innermost block of a stack of open blocks. An end marker takes its block off the stack and moves
 * it into the children of the block below. Faults are collected as errors while the scan goes on;
 * a fatal error, set when blocks nest too deeply, ends it. The stack, the line counter and the
 * search flags carry state from start to end, so one compiler object serves one run.
 */
#include "export/site/template/SiteTemplate.h"

#include "export/site/template/SiteTemplateSyntax.h"

namespace velto::site {

// The one-pass scanner and compiler. Tags are found left to right; a "{{" or "{%" without its
// closing pair is plain text. Once a search for "}}" (or "%}") has failed, no closing pair
// exists further on, so every later opener of that kind is text without searching again: the
// scan stays linear even over a text made only of "{{".
class SiteTemplateCompiler
{
public:
    // Both arguments are kept as references, so the text and the result must outlive run().
    explicit SiteTemplateCompiler(const QString &text, SiteTemplate &result) : m_text(text), m_result(result) {}

    void run()
    {
        // The root stays at the bottom of the stack for the whole scan, so current() has a node to
        // return even when no block is open.
        SiteTemplateNode root;
        root.kind = SiteTemplateNode::Root;
        m_stack.push_back(std::move(root));

        const qsizetype length = m_text.size();
        qsizetype textStart = 0;
        qsizetype pos = 0;
        while (pos < length && m_result.m_fatalError.isEmpty()) {
            const qsizetype open = m_text.indexOf(QLatin1Char('{'), pos);
            // A brace that is the last character cannot open a tag. Leaving the loop here keeps
            // textStart, so the tail is still added below.
            if (open < 0 || open + 1 >= length)
                break;
            const QChar kindChar = m_text.at(open + 1);
            const bool isExpression = kindChar == QLatin1Char('{');
            const bool isMarker = kindChar == QLatin1Char('%');
            if (!isExpression && !isMarker) {
                // textStart stays where it is, so a lone brace becomes part of the text run: in
                // "{a{{ b }}" the run "{a" is added once the tag at position 2 is found.
                pos = open + 1;
                continue;
            }
            // A reference to the flag of this kind of tag, so that a failed search is remembered
            // for later openers. The kinds need separate flags because a missing "}}" says nothing
            // about "%}".
            bool &noClose = isExpression ? m_noExpressionClose : m_noMarkerClose;
            qsizetype close = -1;
            if (!noClose) {
                // The search starts behind the opening pair and takes the first closing pair it
                // meets, even one inside quotes.
                close = m_text.indexOf(isExpression ? QStringLiteral("}}") : QStringLiteral("%}"), open + 2);
                if (close < 0)
                    noClose = true;
            }
            if (close < 0) {
                // Moves on by one character, not two: in "{{% now %}" without any "}}", the second
                // brace still opens a marker.
                pos = open + 1;
                continue;
            }
            // For "{{ a }}" at position 0, close is 5, so three characters from position 2 are
            // taken and trimmed to "a"; tagEnd is 7.
            const QString content = m_text.mid(open + 2, close - open - 2).trimmed();
            const qsizetype tagEnd = close + 2;
            const int line = lineAt(open);
            if (isLiteralOpen()) {
                // Inside a literal block only its end marker counts; everything else is its text.
                if (isMarker && content == QLatin1String("/literal")) {
                    // The text must be added while the literal block is still current; after
                    // closeBlock() it would land in the parent.
                    addText(textStart, open);
                    closeBlock(QStringLiteral("/literal"), line);
                    textStart = tagEnd;
                }
                // Only pos moves past the tag. With textStart unchanged, the tag's own source
                // stays in the run, so "{% literal %}{{ x }}{% /literal %}" yields one text child,
                // "{{ x }}".
                pos = tagEnd;
                continue;
            }
            // The text before a tag comes first, because the marker may open or close a block and
            // so change where text goes.
            addText(textStart, open);
            if (isExpression)
                addExpression(content, line);
            else
                addMarker(content, line);
            textStart = tagEnd;
            pos = tagEnd;
        }
        // After a fatal error the tree is not handed over and m_root keeps its default state, so
        // users of the template must check fatalError() before the root.
        if (!m_result.m_fatalError.isEmpty())
            return;
        // The tail belongs to the innermost block still open, so it is added before finish() folds
        // the open blocks together.
        addText(textStart, length);
        finish();
    }

private:
    // Gives the 1-based line of a position, which must not be smaller than in an earlier call. In
    // "a\n{{ b }}" the tag opens at 2, the newline at 1 has been passed, and the result is 2.
    int lineAt(qsizetype position)
    {
        // Positions only grow, so counting from the last one keeps the scan linear.
        for (; m_linePosition < position; ++m_linePosition) {
            if (m_text.at(m_linePosition) == QLatin1Char('\n'))
                ++m_line;
        }
        return m_line;
    }

    // The reference is good until the stack next changes, since a push may move the nodes in
    // memory.
    SiteTemplateNode &current() { return m_stack.back(); }
    // The place where new nodes go: the else branch once addElse() has set inElse, the ordinary
    // children otherwise.
    std::vector<SiteTemplateNode> &currentChildren()
    {
        SiteTemplateNode &node = current();
        return node.inElse ? node.elseChildren : node.children;
    }
    // Looking at the top is enough, because run() opens no further block while a literal is open.
    bool isLiteralOpen() const { return m_stack.back().kind == SiteTemplateNode::Literal; }
    // Searches the whole stack, since a comment can contain other open blocks, such as an "if".
    bool insideComment() const
    {
        for (const SiteTemplateNode &node : m_stack) {
            if (node.kind == SiteTemplateNode::Comment)
                return true;
        }
        return false;
    }

    void addError(const QString &message, int line) { m_result.m_errors.push_back({message, line}); }

    // Takes the half-open range from "from" up to, but not including, "to"; an empty range adds no
    // node.
    void addText(qsizetype from, qsizetype to)
    {
        if (to <= from)
            return;
        std::vector<SiteTemplateNode> &children = currentChildren();
        // Two pieces of text meet when the tag between them left no node. With an unknown marker,
        // "a{% foo %}b" becomes a single text node "ab".
        if (!children.empty() && children.back().kind == SiteTemplateNode::Text) {
            children.back().text += QStringView(m_text).mid(from, to - from);
            return;
        }
        SiteTemplateNode node;
        node.kind = SiteTemplateNode::Text;
        node.text = m_text.mid(from, to - from);
        children.push_back(std::move(node));
    }

    void addExpression(const QString &content, int line)
    {
        SiteTemplateNode node;
        node.kind = SiteTemplateNode::Expression;
        node.line = line;
        // A bar inside a quoted text belongs to the value. For "title|uppercase" the bar is at 5,
        // so the value is "title" and the filter "uppercase"; a negative index means no filter.
        const qsizetype bar = syntax::indexOutsideQuotes(content, QLatin1Char('|'));
        node.left = syntax::parseValue(bar < 0 ? content : content.left(bar).trimmed());
        if (bar >= 0) {
            const QString filter = content.mid(bar + 1);
            const qsizetype colon = syntax::indexOutsideQuotes(filter, QLatin1Char(':'));
            node.filterName = (colon < 0 ? filter : filter.left(colon)).trimmed();
            if (colon >= 0) {
                // Only the text of each word is kept, so a filter cannot tell a quoted argument
                // from a bare one.
                for (const syntax::Word &word : syntax::splitWords(filter.mid(colon + 1)))
                    node.filterArguments.append(word.text);
            }
        }
        currentChildren().push_back(std::move(node));
    }

    // Stays silent inside a comment, so commented-out markers may be unknown. Misplaced "else" and
    // end markers use addError() directly and are reported even there.
    void invalidMarker(const QString &name, int line)
    {
        if (!insideComment())
            addError(QStringLiteral("\"%1\" is not a valid marker").arg(name), line);
    }

    void addMarker(const QString &content, int line)
    {
        const std::vector<syntax::Word> words = syntax::splitWords(content);
        if (words.empty()) {
            invalidMarker(content, line);
            return;
        }
        const QString name = words.front().text;
        // Only the first word decides here, so further words in an end marker or an "else" are
        // ignored.
        if (name.startsWith(QLatin1Char('/'))) {
            closeBlock(name, line);
            return;
        }
        if (name == QLatin1String("else")) {
            addElse(line);
            return;
        }
        SiteTemplateNode node;
        node.line = line;
        node.text = name;
        // The marker's name is not counted: argument(0) is words[1]. The two helpers do not check
        // their index, so each use must follow a test of argumentCount.
        const qsizetype argumentCount = qsizetype(words.size()) - 1;
        auto argument = [&](qsizetype index) { return words[size_t(index) + 1]; };
        auto value = [&](qsizetype index) { return syntax::valueOfWord(argument(index)); };

        if (name == QLatin1String("for")) {
            node.kind = SiteTemplateNode::For;
            // "for 1 to 5" has three arguments, with the unquoted "to" in the middle. No item name
            // is stored for a range.
            if (argumentCount == 3 && argument(1).text == QLatin1String("to") && !argument(1).isQuoted) {
                node.isRange = true;
                node.left = value(0);
                node.right = value(2);
            } else if ((argumentCount == 3 || argumentCount == 4) && argument(1).text == QLatin1String("in")
                       && (argumentCount == 3 || argument(3).text == QLatin1String("reversed"))) {
                node.itemName = argument(0).text;
                node.left = value(2);
                // The test above has already made sure that a fourth argument is "reversed", so
                // the count is enough.
                node.isReversed = argumentCount == 4;
            } else {
                // The block is opened all the same, so that its "/for" finds a partner. Its empty
                // value resolves to nothing and the loop prints nothing.
                invalidMarker(content, line);
            }
            openBlock(std::move(node));
        } else if (name == QLatin1String("if")) {
            node.kind = SiteTemplateNode::If;
            if (argumentCount == 1) {
                node.left = value(0);
            } else if (argumentCount == 3 && syntax::isOperator(argument(1).text) && !argument(1).isQuoted) {
                node.left = value(0);
                node.op = argument(1).text;
                node.right = value(2);
            } else {
                // A condition this syntax cannot read never holds.
                invalidMarker(content, line);
                // The renderer answers false for this operator, so the else branch is what gets
                // rendered.
                node.op = QStringLiteral("invalid");
            }
            openBlock(std::move(node));
        } else if (name == QLatin1String("section")) {
            node.kind = SiteTemplateNode::Section;
            openBlock(std::move(node));
        } else if (name == QLatin1String("comment")) {
            // The content is compiled like any other, so blocks inside a comment must be paired
            // too; the renderer then skips the children.
            node.kind = SiteTemplateNode::Comment;
            openBlock(std::move(node));
        } else if (name == QLatin1String("literal")) {
            // From the next tag on, run() treats everything as text until "/literal".
            node.kind = SiteTemplateNode::Literal;
            openBlock(std::move(node));
        } else if (name == QLatin1String("cycle")) {
            node.kind = SiteTemplateNode::Cycle;
            for (qsizetype i = 0; i < argumentCount; ++i)
                node.values.push_back(value(i));
            currentChildren().push_back(std::move(node));
        } else if (name == QLatin1String("set")) {
            node.kind = SiteTemplateNode::Set;
            // Without a block there is no end marker to match, so a faulty "set" can be dropped
            // whole.
            if (argumentCount != 2) {
                invalidMarker(content, line);
                return;
            }
            node.itemName = argument(0).text;
            node.left = value(1);
            currentChildren().push_back(std::move(node));
        } else if (name == QLatin1String("now")) {
            node.kind = SiteTemplateNode::Now;
            currentChildren().push_back(std::move(node));
        } else {
            // No block is opened for an unknown name, so a matching end marker later on is
            // reported as well.
            invalidMarker(name, line);
        }
    }

    void openBlock(SiteTemplateNode node)
    {
        // The root is on the stack too, so the stack holds one more than the open blocks.
        if (qsizetype(m_stack.size()) > SiteTemplate::kMaxNesting) {
            // With 100 blocks open the stack holds 101 nodes, so the 101st nested block is
            // refused. The limit also bounds how deeply the renderer recurses through the tree.
            m_result.m_fatalError = QStringLiteral("Template nesting deeper than %1 blocks").arg(SiteTemplate::kMaxNesting);
            m_result.m_fatalErrorLine = node.line;
            return;
        }
        m_stack.push_back(std::move(node));
    }

    void addElse(int line)
    {
        if (m_stack.size() == 1) {
            addError(QStringLiteral("Marker \"else\" reported that a non-existent block ended"), line);
            return;
        }
        SiteTemplateNode &node = current();
        // An "else" must belong directly to the innermost block, and an "if" takes one; a second
        // is reported and its content stays in the else branch.
        if (node.kind != SiteTemplateNode::If || node.inElse) {
            addError(QStringLiteral("Marker \"else\" reported that a block ended, but current block was started by "
                                    "\"%1\" marker")
                         .arg(node.text),
                     line);
            return;
        }
        node.inElse = true;
    }

    void closeBlock(const QString &endName, int line)
    {
        if (m_stack.size() == 1) {
            addError(QStringLiteral("Marker \"%1\" reported that a non-existent block ended").arg(endName), line);
            return;
        }
        SiteTemplateNode &node = current();
        // The leading slash is cut off, so "/if" is compared with "if". On a mismatch the current
        // block stays open: an early "/if" inside a "for" is reported, and a later "/for" and
        // "/if" still close both.
        if (endName.mid(1) != node.text) {
            addError(QStringLiteral("Marker \"%1\" reported that a block ended, but current block was started by "
                                    "\"%2\" marker")
                         .arg(endName, node.text),
                     line);
            return;
        }
        // The node is moved out and popped before currentChildren() is asked, which then answers
        // for the parent.
        SiteTemplateNode closed = std::move(m_stack.back());
        m_stack.pop_back();
        currentChildren().push_back(std::move(closed));
    }

    void finish()
    {
        // The root is not an open block, hence one less; the names below start at index 1 for the
        // same reason.
        const qsizetype openCount = qsizetype(m_stack.size()) - 1;
        if (openCount > 0) {
            QStringList names;
            for (size_t i = 1; i < m_stack.size(); ++i)
                names.append(m_stack[i].text);
            addError(QStringLiteral("Finished processing template, but %1 %2 left open (%3).")
                         .arg(openCount)
                         .arg(openCount == 1 ? QStringLiteral("block was") : QStringLiteral("blocks were"),
                              names.join(QStringLiteral(", "))),
                     lineAt(m_text.size()));
            // What was read of the open blocks still renders, innermost folded into its parent.
            while (m_stack.size() > 1) {
                SiteTemplateNode closed = std::move(m_stack.back());
                m_stack.pop_back();
                currentChildren().push_back(std::move(closed));
            }
        }
        // Moved last, when every other node has been folded into the root.
        m_result.m_root = std::move(m_stack.front());
    }

    const QString &m_text;
    SiteTemplate &m_result;
    // The root is at the front, the innermost open block at the back.
    std::vector<SiteTemplateNode> m_stack;
    bool m_noExpressionClose = false;
    bool m_noMarkerClose = false;
    // All line breaks before this position are already counted in m_line.
    qsizetype m_linePosition = 0;
    int m_line = 1;
};

std::shared_ptr<const SiteTemplate> SiteTemplate::compile(const QString &text)
{
    auto result = std::make_shared<SiteTemplate>();
    // The compiler writes into the result and is gone before the return, where the pointer becomes
    // one to a const template that callers cannot change.
    SiteTemplateCompiler(text, *result).run();
    return result;
}

} // namespace velto::site
