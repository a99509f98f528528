#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace velto::site {

// A value written in a tag: a literal (a number or a quoted text) or a variable path.
struct SiteTemplateValue {
    bool isLiteral = false;
    QVariant literal;
    QStringList path;  // the steps of a variable path ("post.cats.0.name")
    QString source;    // as written, for error messages
};

// One node of a compiled template. The kinds share one record so that blocks can hold their
// children by value; each kind reads only its own fields.
struct SiteTemplateNode {
    enum Kind { Root, Text, Expression, For, If, Section, Comment, Literal, Cycle, Set, Now };

    Kind kind = Text;
    int line = 1;
    QString text; // Text: the output; blocks: the start marker's name (a literal's text is its child)

    // Expression: value, filter and its arguments. If: left [op right]. Set: left is the value.
    SiteTemplateValue left;
    SiteTemplateValue right;
    QString op;
    QString filterName;
    QStringList filterArguments;

    // For: "item in list [reversed]" or "from to to" (left and right).
    QString itemName;
    bool isRange = false;
    bool isReversed = false;

    // Cycle: the values in turn. Set: the variable's name is itemName.
    std::vector<SiteTemplateValue> values;

    std::vector<SiteTemplateNode> children;
    std::vector<SiteTemplateNode> elseChildren; // If only
    bool inElse = false;                        // while compiling an If
};

// A template text compiled once into nodes, by one linear scan. It is immutable after compile(),
// so one compiled template may be rendered many times (and from several threads).
//
// Compiling never fails: faults of the text (unknown markers, misplaced end markers, blocks left
// open) are kept as errors that every render reports again, and the nodes hold what could be
// read. Only nesting deeper than kMaxNesting blocks is fatal: the template then renders nothing.
class SiteTemplate
{
public:
    struct Error {
        QString message;
        int line = 1;
    };

    static constexpr int kMaxNesting = 100;

    static std::shared_ptr<const SiteTemplate> compile(const QString &text);

    const SiteTemplateNode &root() const { return m_root; }
    const std::vector<Error> &errors() const { return m_errors; }
    // The limit error that makes every render empty, or empty text.
    const QString &fatalError() const { return m_fatalError; }
    int fatalErrorLine() const { return m_fatalErrorLine; }

private:
    friend class SiteTemplateCompiler;
    SiteTemplateNode m_root;
    std::vector<Error> m_errors;
    QString m_fatalError;
    int m_fatalErrorLine = 1;
};

} // namespace velto::site
