/*
 * Fills {{name}} placeholders in a shell script template and stores the result as a runnable file.
 * A value is not pasted where its placeholder stands: the script gets a reference to a variable
 * there, and the value goes into a single-quoted export line at the top. To pick a reference that
 * fits the surrounding quoting, a small lexer walks the template once and keeps a stack of nested
 * contexts. Places where no reference would work end the run, and the caller gets the
 * placeholder's name instead of a script. Naming and writing the file are separate steps that take
 * the filled text as it is.
 */
#include "publishing/commands/PublishScript.h"

#include "foundation/helpers/StringHelpers.h"
#include "platform/Files.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <vector>

using velto::platform::Outcome;

namespace {

// Where the lexer stands in the script. The contexts nest: "$(…" inside "…" inside `…` and so on.
enum class Kind {
    Top,          // the script itself
    Substitution, // $( … )
    Backtick,     // ` … `
    Parameter,    // ${ … }
    Arithmetic,   // $(( … )) and (( … ))
    Double,       // " … "
    Single,       // ' … '
    DollarSingle, // $' … '
    Comment,      // # … up to the line break
    HereDoc,      // the body of a here-document
};

// A here-document as its operator announced it. The delimiter is kept without its quoting, since
// body lines are compared with the bare word.
struct HereDoc
{
    QString delimiter;
    bool stripTabs = false;
    // The shell expands nothing in the body of a quoted here-document, so a variable reference
    // written there would stay literal text.
    bool quoted = false;
};

// One nesting level of the lexer. The innermost frame alone decides how the next character is
// read, and hereDoc has meaning only for Kind::HereDoc.
struct Frame
{
    Kind kind = Kind::Top;
    // Open parentheses of a $( ) or an arithmetic expression.
    int depth = 0;
    // A ${ } within double quotes or a here-document: its single quotes are plain characters.
    bool quotedParameter = false;
    HereDoc hereDoc;
};

// Characters after which a '#' starts a comment and "((" an arithmetic command.
bool isWordBoundary(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'(' || c == u')'
        || c == u'<' || c == u'>';
}

// In "<<EOF|sort" or "<<EOF)" the delimiter is just EOF; the character that ends it is left for
// the normal command lexing.
bool endsHereDocWord(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>'
        || c == u'(' || c == u')';
}

// Copies input to output in one pass, swapping placeholders on the way. Inserted text is never
// scanned again, so a value that itself contains {{other}} stays as it is. The object holds
// references to its arguments and does not reset its state, so it serves one run while both
// arguments live.
class Filler
{
public:
    Filler(const QString &script, const QHash<QString, QString> &values) : m_in(script), m_values(values) {}

    PublishScript::Filled run()
    {
        m_out.reserve(m_in.size() + 64);
        m_stack.push_back(Frame{});
        while (m_i < m_in.size()) {
            // The delimiter line has to be recognised before its characters are lexed as body
            // text. The loop then starts over because the frame on top has changed, perhaps to the
            // next here-document, whose first line may already be its delimiter.
            if (m_stack.back().kind == Kind::HereDoc && atLineStart() && endOfHereDoc())
                continue;
            // Text in comments keeps its placeholders, which also leaves a leading "#!" line
            // unchanged, as it is lexed as a comment.
            if (m_in.at(m_i) == u'{' && m_stack.back().kind != Kind::Comment && placeholder()) {
                if (!m_refused.isEmpty())
                    break;
                continue;
            }
            step();
        }
        PublishScript::Filled filled;
        // After a refusal the output is only half written, so the script stays empty and just the
        // name is returned.
        if (!m_refused.isEmpty()) {
            filled.refusedPlaceholder = m_refused;
            return filled;
        }
        filled.script = withAssignments();
        return filled;
    }

private:
    Frame &top() { return m_stack.back(); }
    // Gives a null character past the end, so lookahead needs no bounds checks of its own.
    QChar at(qsizetype i) const { return i < m_in.size() ? m_in.at(i) : QChar(); }
    bool atLineStart() const { return m_i == 0 || m_in.at(m_i - 1) == u'\n'; }
    bool atWordStart() const { return m_i == 0 || isWordBoundary(m_in.at(m_i - 1)); }

    void copy(qsizetype count = 1)
    {
        // Clamping lets callers ask for an escape pair or a line with its break even when the
        // input ends early.
        count = qMin(count, m_in.size() - m_i);
        m_out += QStringView(m_in).mid(m_i, count);
        m_i += count;
    }

    // The opening characters are copied before the frame exists, so lexing goes on just behind
    // them in the new context.
    void push(Kind kind, qsizetype consumed, int depth = 0, bool quotedParameter = false)
    {
        copy(consumed);
        Frame frame;
        frame.kind = kind;
        frame.depth = depth;
        frame.quotedParameter = quotedParameter;
        m_stack.push_back(frame);
    }

    void pop()
    {
        // The bottom Kind::Top frame is never removed, so top() is valid throughout the run.
        if (m_stack.size() > 1)
            m_stack.pop_back();
    }

    // A {{name}} of a known value at the current position: writes its reference.
    bool placeholder()
    {
        if (at(m_i + 1) != u'{')
            return false;
        // For {{title}} at position 0, close is 7, the name is the 5 characters from position 2,
        // and lexing resumes at 9.
        const qsizetype close = m_in.indexOf(QStringLiteral("}}"), m_i + 2);
        if (close < 0)
            return false;
        const QString name = m_in.mid(m_i + 2, close - m_i - 2);
        // The name must match a key exactly, spaces and case included. Otherwise the braces are
        // copied as ordinary text.
        if (!m_values.contains(name))
            return false;
        const QString variable = PublishScript::variableName(name);
        const Frame &frame = top();
        switch (frame.kind) {
        case Kind::Top:
        case Kind::Substitution:
        case Kind::Backtick:
            // The added double quotes keep the shell from splitting the value into words or
            // expanding wildcards in it.
            m_out += QStringLiteral("\"${%1}\"").arg(variable);
            break;
        case Kind::Parameter:
            m_out += frame.quotedParameter ? QStringLiteral("${%1}").arg(variable) : QStringLiteral("\"${%1}\"").arg(variable);
            break;
        case Kind::Double:
            m_out += QStringLiteral("${%1}").arg(variable);
            break;
        case Kind::HereDoc:
            if (frame.hereDoc.quoted) {
                m_refused = name;
                return true;
            }
            m_out += QStringLiteral("${%1}").arg(variable);
            break;
        case Kind::Single:
            // Closes the single quotes, adds a double-quoted reference and opens them again: 'Hi
            // {{name}}!' becomes 'Hi '"${VELTO_NAME}"'!', which is still one word.
            m_out += QStringLiteral("'\"${%1}\"'").arg(variable);
            break;
        case Kind::DollarSingle:
            // Reopens with $' rather than a plain quote, so that backslash escapes in the rest of
            // the string keep working.
            m_out += QStringLiteral("'\"${%1}\"$'").arg(variable);
            break;
        case Kind::Arithmetic:
            // Inside an arithmetic expression the shell would evaluate the variable's text as an
            // expression instead of inserting it.
            m_refused = name;
            return true;
        case Kind::Comment:
            return false;
        }
        m_used.insert(variable, m_values.value(name));
        m_i = close + 2;
        return true;
    }

    // At the start of a here-document line: the delimiter line ends the body.
    bool endOfHereDoc()
    {
        const HereDoc &doc = top().hereDoc;
        qsizetype end = m_in.indexOf(u'\n', m_i);
        if (end < 0)
            end = m_in.size();
        QStringView line = QStringView(m_in).mid(m_i, end - m_i);
        if (doc.stripTabs) {
            while (!line.isEmpty() && line.front() == u'\t')
                line = line.mid(1);
        }
        // The whole line must match, so a trailing space keeps the body open. With "<<-" leading
        // tabs are dropped first, but not leading spaces.
        if (line != doc.delimiter)
            return false;
        // The extra character is the line break; on a last line without one, copy() clamps the
        // count.
        copy(end - m_i + 1);
        pop();
        startPendingHereDoc();
        return true;
    }

    // Bodies follow in the order of their operators: after "cat <<A <<B" the body of A is read
    // first, and its delimiter line starts B. Each frame lies above the command context that it
    // returns to.
    void startPendingHereDoc()
    {
        if (m_pending.empty())
            return;
        Frame frame;
        frame.kind = Kind::HereDoc;
        frame.hereDoc = m_pending.front();
        m_pending.erase(m_pending.begin());
        m_stack.push_back(frame);
    }

    // After "<<" or "<<-": the delimiter word, copied as written; any quoting in it makes the body
    // literal.
    void hereDocOperator()
    {
        // Only notes the here-document, because the rest of the line is still command text and the
        // body starts after the line break. For <<-'EOF' the delimiter is EOF with stripTabs and
        // quoted both set.
        copy(2);
        HereDoc doc;
        if (at(m_i) == u'-') {
            doc.stripTabs = true;
            copy();
        }
        while (at(m_i) == u' ' || at(m_i) == u'\t')
            copy();
        while (m_i < m_in.size() && !endsHereDocWord(m_in.at(m_i))) {
            const QChar c = m_in.at(m_i);
            if (c == u'\'' || c == u'"') {
                doc.quoted = true;
                copy();
                while (m_i < m_in.size() && m_in.at(m_i) != c) {
                    if (c == u'"' && m_in.at(m_i) == u'\\' && m_i + 1 < m_in.size())
                        copy();
                    doc.delimiter += m_in.at(m_i);
                    copy();
                }
                copy();
            } else if (c == u'\\') {
                doc.quoted = true;
                copy();
                if (m_i < m_in.size()) {
                    doc.delimiter += m_in.at(m_i);
                    copy();
                }
            } else {
                doc.delimiter += c;
                copy();
            }
        }
        if (!doc.delimiter.isEmpty())
            m_pending.push_back(doc);
    }

    // "$(", "$((", "${", "`": the openings every expanding context shares. False when none stands here.
    bool expansionOpening()
    {
        const QChar c = m_in.at(m_i);
        if (c == u'$' && at(m_i + 1) == u'(') {
            // Must be tested before the plain "$(", which is a prefix of it. The depth starts at
            // the number of parentheses consumed, 2 here and 1 below.
            if (at(m_i + 2) == u'(')
                push(Kind::Arithmetic, 3, 2);
            else
                push(Kind::Substitution, 2, 1);
            return true;
        }
        if (c == u'$' && at(m_i + 1) == u'{') {
            const Kind kind = top().kind;
            // The quoted state passes on to nested parameters, so in "${a:-${b}}" the inner one
            // counts as quoted too.
            push(Kind::Parameter, 2, 0, kind == Kind::Double || kind == Kind::HereDoc || (kind == Kind::Parameter && top().quotedParameter));
            return true;
        }
        if (c == u'`') {
            // A backtick closes only when a backtick frame is innermost; in any other context it
            // opens a new one.
            if (top().kind == Kind::Backtick) {
                copy();
                pop();
            } else {
                push(Kind::Backtick, 1);
            }
            return true;
        }
        return false;
    }

    // Each call consumes input or, at the end of a comment, removes a frame, so the loop in run()
    // always moves forward.
    void step()
    {
        const QChar c = m_in.at(m_i);
        const Kind kind = top().kind;
        switch (kind) {
        case Kind::Comment:
            if (c == u'\n')
                pop(); // the line break itself belongs to the enclosing context
            else
                copy();
            return;
        case Kind::Single:
            copy();
            if (c == u'\'')
                pop();
            return;
        case Kind::DollarSingle:
            // Unlike in plain single quotes, \' does not end this string, so the pair is copied
            // together.
            if (c == u'\\') {
                copy(2);
                return;
            }
            copy();
            if (c == u'\'')
                pop();
            return;
        case Kind::Double:
            // Copying the pair keeps \" from ending the string and \$ from opening an expansion.
            if (c == u'\\') {
                copy(2);
            } else if (c == u'"') {
                copy();
                pop();
            } else if (!expansionOpening()) {
                copy();
            }
            return;
        case Kind::HereDoc:
            if (c == u'\\')
                copy(2);
            else if (top().hereDoc.quoted || !expansionOpening())
                copy();
            return;
        case Kind::Arithmetic:
            if (c == u'(') {
                // Counts inner parentheses so that only the last one ends the expression: $((
                // (1+2)*3 )) runs through depths 2, 3, 2, 1, 0. The decrement happens in the
                // condition below, for each closing parenthesis.
                ++top().depth;
            } else if (c == u')' && --top().depth == 0) {
                copy();
                pop();
                return;
            }
            copy();
            return;
        case Kind::Parameter:
            if (c == u'\\') {
                copy(2);
            } else if (c == u'}') {
                copy();
                pop();
            } else if (c == u'"') {
                push(Kind::Double, 1);
            } else if (c == u'\'' && !top().quotedParameter) {
                push(Kind::Single, 1);
            } else if (!expansionOpening()) {
                copy();
            }
            return;
        case Kind::Top:
        case Kind::Substitution:
        case Kind::Backtick:
            commandStep(c);
            return;
        }
    }

    void commandStep(QChar c)
    {
        const Kind kind = top().kind;
        if (c == u'\\') {
            copy(2);
        } else if (c == u'\'') {
            push(Kind::Single, 1);
        } else if (c == u'"') {
            push(Kind::Double, 1);
        } else if (c == u'$' && at(m_i + 1) == u'\'') {
            push(Kind::DollarSingle, 2);
        } else if (c == u'#' && atWordStart()) {
            // A '#' within a word, as in a#b or $#, is not a comment, hence the look at the
            // preceding character.
            push(Kind::Comment, 1);
        } else if (c == u'(' && at(m_i + 1) == u'(' && atWordStart()) {
            push(Kind::Arithmetic, 2, 2);
        } else if (c == u'<' && at(m_i + 1) == u'<' && at(m_i + 2) != u'<') {
            hereDocOperator();
        } else if (c == u'\n') {
            copy();
            startPendingHereDoc();
        } else if (kind == Kind::Substitution && c == u'(') {
            // Tracks subshells inside the substitution: $(a; (b)) goes 1, 2, 1, 0 and ends at the
            // last parenthesis.
            ++top().depth;
            copy();
        } else if (kind == Kind::Substitution && c == u')') {
            copy();
            if (--top().depth == 0)
                pop();
        } else if (!expansionOpening()) {
            copy();
        }
    }

    // The script with the used values assigned after its "#!" line (when it has one).
    QString withAssignments() const
    {
        QString assignments;
        for (auto it = m_used.cbegin(); it != m_used.cend(); ++it) {
            QString value = it.value();
            // A shell variable cannot hold a null character.
            value.remove(QChar(u'\0'));
            assignments += QStringLiteral("export %1=%2\n").arg(it.key(), PublishScript::singleQuotedWord(value));
        }
        if (assignments.isEmpty())
            return m_out;
        // The "#!" line only works as the very first line, so the assignments go below it, yet
        // still ahead of the commands that use them.
        if (!m_out.startsWith(QStringLiteral("#!")))
            return assignments + m_out;
        const qsizetype lineEnd = m_out.indexOf(u'\n');
        if (lineEnd < 0)
            return m_out + QLatin1Char('\n') + assignments;
        return m_out.left(lineEnd + 1) + assignments + m_out.mid(lineEnd + 1);
    }

    const QString &m_in;
    const QHash<QString, QString> &m_values;
    QString m_out;
    qsizetype m_i = 0;
    std::vector<Frame> m_stack;
    std::vector<HereDoc> m_pending;
    // Keyed by variable, so a placeholder used several times is assigned once, and sorted, so the
    // order of the assignments is stable.
    QMap<QString, QString> m_used;
    // Name of the placeholder that cannot be filled; once set, run() stops.
    QString m_refused;
};

} // namespace

// Nothing is special to the shell between single quotes except the closing quote, so each one is
// written as '\'': it's becomes 'it'\''s'. An empty value gives '', still a word.
QString PublishScript::singleQuotedWord(const QString &value)
{
    QString inner = value;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// Anything but ASCII letters and digits turns into an underscore, so post-title gives
// VELTO_POST_TITLE. The prefix also makes a name that starts with a digit valid.
QString PublishScript::variableName(const QString &placeholder)
{
    QString name = QStringLiteral("VELTO_");
    for (const QChar c : placeholder) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        name += plain ? c.toUpper() : QChar(u'_');
    }
    return name;
}

QString PublishScript::refusalMessage(const QString &placeholder)
{
    return velto::platform::localizedString(
               "The script was not run: {{%1}} stands inside a quoted here-document (<<'EOF') or an arithmetic "
               "expression $(( )), where its value cannot be inserted safely. Use an unquoted here-document, or "
               "move {{%1}} out of the expression.")
        .arg(placeholder);
}

PublishScript::Filled PublishScript::fillTemplate(const QString &script, const QHash<QString, QString> &values)
{
    return Filler(script, values).run();
}

QString PublishScript::scriptFileName(const QString &serviceKey)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Other keys are hashed so that characters such as a slash do not end up in the file name.
    // UUIDs are lowercased, so their spelling does not matter.
    const QString key = uuid.match(serviceKey).hasMatch() ? serviceKey.toLower() : qmr::string::MD5Hash(serviceKey).toLower();
    return QStringLiteral("sh_%1.sh").arg(key);
}

Outcome PublishScript::writeScriptFile(const QString &folder, const QString &fileName, const QString &script, QString *path)
{
    if (!QDir().mkpath(folder))
        return Outcome::failure(QStringLiteral("cannot make the folder %1").arg(folder));
    // The owner's execute bit lets the script run and, on the folder, lets the owner enter it.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The folder is restricted before the script is written, because the script contains the
    // filled-in values; if that fails, nothing is written.
    if (!QFile::setPermissions(folder, ownerOnly))
        return Outcome::failure(QStringLiteral("cannot make the folder %1 private").arg(folder));
    const QString file = QDir(folder).filePath(fileName);
    // Set before the write, so the caller has the path even when writing fails, but not when a
    // folder step failed.
    if (path)
        *path = file;
    return velto::platform::Files::writeAtomically(file, script.toUtf8(), ownerOnly);
}
