/*
 * Drives SiteTemplateEngine through render and pins both the text it returns and the messages it
 * hands to its delegate. Most checks are table rows, each a template with its expected output and
 * messages, which one parameterised body runs over a shared set of variables. The tests after the
 * tables cover what a row cannot express: line numbers, repeated renders on one engine, and the
 * limits on nesting, loop steps and output size. Clock, locale and time zone are fixed, so dates
 * come out the same on every machine.
 */
#include "export/site/template/SiteTemplateEngine.h"
#include "platform/Clock.h"
#include "platform/DateFormatter.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimeZone>

#include "platform/QtPrinters.h"

#include <gtest/gtest.h>

using velto::site::SiteTemplateEngine;

namespace {

// Makes the now marker repeatable: 06:07:09 UTC is 14:07:09 in the fixture's Asia/Shanghai zone,
// which is what the now row expects.
class FixedTestClock : public velto::platform::Clock
{
public:
    QDateTime now() const override { return QDateTime::fromString(QStringLiteral("2024-03-05T06:07:09Z"), Qt::ISODate); }
};

struct RecordedError {
    QString message;
    QString templateName;
    int line = 0;
};

// Keeps reports in the order they arrive. Nothing clears the list, so a test that renders several
// times sees the reports of all its renders together.
class RecordingDelegate : public velto::site::SiteTemplateErrorDelegate
{
public:
    void templateError(const QString &message, const QString &templateName, int line) override
    {
        errors.push_back({message, templateName, line});
    }
    // Leaves out name and line so that a row can compare against a plain list of texts. Order and
    // repeats count in that comparison.
    QStringList messages() const
    {
        QStringList list;
        for (const RecordedError &error : errors)
            list.append(error.message);
        return list;
    }
    std::vector<RecordedError> errors;
};

// The variables every row renders over: JSON values plus a date, a colour and a list that holds
// a value without a JSON form.
QVariantMap baseVariables()
{
    // text5 and text10 hold digits as text while two and ten are numbers, which lets rows tell
    // textual from numeric comparison. A syntax error in this literal would not fail here: it
    // would give an empty map, and the rows would then fail with missing variables.
    const char *json = R"({
        "name": "Velto", "empty": "", "zero": 0, "one": 1, "two": 2, "ten": 10, "half": 2.5,
        "yes": true, "no": false, "text5": "5", "text10": "10",
        "list": ["a", "b", "c"], "emptyList": [], "dict": {"b": "2", "a": "1", "c": "3"},
        "posts": [{"title": "First", "tags": [{"name": "x"}, {"name": "y"}]},
                  {"title": "Second", "tags": []}],
        "nested": {"inner": {"value": "deep"}},
        "amp": "Q&A <\"it's\">", "phrase": "hello wORLD again", "nothing": null
    })";
    QVariantMap variables = QJsonDocument::fromJson(json).toVariant().toMap();
    // 20:30 UTC on 31 December 2023 is 04:30 on 1 January 2024 in Asia/Shanghai, so a skipped zone
    // conversion would show in day, month and year at once.
    variables.insert(QStringLiteral("date"), QDateTime::fromString(QStringLiteral("2023-12-31T20:30:00Z"), Qt::ISODate));
    variables.insert(QStringLiteral("color"), QColor(0x12, 0xAB, 0xEF));
    // The row that prints this list expects [], so the text element a is dropped together with the
    // colour.
    variables.insert(QStringLiteral("unserialisable"),
                     QVariantList{QStringLiteral("a"), QVariant::fromValue(QColor(Qt::red))});
    return variables;
}

// A row that gives no errors still checks them: the default empty list means that the render must
// report nothing.
struct Case {
    const char *name;
    const char *templateText;
    const char *expected;
    QStringList errors = {};
};

// Has no GoogleTest base of its own, so the parameterised suite and the plain one can each combine
// it with their own without inheriting testing::Test twice. GoogleTest builds a new object for
// each test, so no compiled template or recorded error passes from one row to the next.
class SiteTemplateEngineFixture
{
protected:
    SiteTemplateEngineFixture()
        : engine(clock,
                 std::make_shared<velto::platform::DateFormatter>(SiteTemplateEngine::machineDatePattern(),
                                                                  QStringLiteral("en_US"),
                                                                  QStringLiteral("Asia/Shanghai")),
                 QStringLiteral("en_US"), QStringLiteral("Asia/Shanghai"))
    {
        engine.setDelegate(&delegate);
    }
    // Must stay declared before engine: members are built in declaration order, and the
    // constructor hands the clock to the engine.
    FixedTestClock clock;
    SiteTemplateEngine engine;
    RecordingDelegate delegate;
};

class SiteTemplateCases : public SiteTemplateEngineFixture, public ::testing::TestWithParam<Case>
{
};

TEST_P(SiteTemplateCases, RendersAndReports)
{
    const Case &row = GetParam();
    const QString output = engine.render(QString::fromUtf8(row.templateText), baseVariables(), QStringLiteral("t.html"));
    // Both checks are non-fatal, so a row with wrong output still shows the messages it reported,
    // which often explain the difference.
    EXPECT_EQ(output.toStdString(), std::string(row.expected));
    EXPECT_EQ(delegate.messages(), row.errors) << delegate.messages().join(QLatin1Char('|')).toStdString();
}

// Gives rows readable names, such as Filters/SiteTemplateCases.RendersAndReports/uppercase.
// GoogleTest requires the names to be unique within one table and to hold only letters, digits and
// underscores.
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// Expressions: paths, literals, output forms.
const Case kExpressionCases[] = {
    {"plain_text_copied_as_is", "a { b } {x %} %} }}", "a { b } {x %} %} }}"},
    {"simple_variable", "<{{name}}>", "<Velto>"},
    {"spaces_inside_braces", "<{{   name   }}>", "<Velto>"},
    {"nested_path", "{{ nested.inner.value }}", "deep"},
    {"numeric_path_step_into_list", "{{ list.1 }}{{ posts.0.tags.1.name }}", "by"},
    {"numeric_path_step_out_of_range", "[{{ list.3 }}]", "[]", {"\"list.3\" is not a valid variable"}},
    {"integer_output", "{{ ten }}", "10"},
    {"decimal_output", "{{ half }}", "2.5"},
    {"boolean_output", "{{ yes }}{{ no }}", "10"},
    {"list_output_as_json", "{{ list }}", "[\"a\",\"b\",\"c\"]"},
    {"dictionary_output_as_json", "{{ dict }}", "{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\"}"},
    {"unserialisable_output", "{{ unserialisable }}", "[]"},
    {"null_value_is_empty", "[{{ nothing }}]", "[]"},
    {"date_output_machine_format", "{{ date }}", "2024-01-01T04:30:00+08:00"},
    {"missing_path_reported_output_goes_on", "a{{ titel }}b{{ name }}", "abVelto",
     {"\"titel\" is not a valid variable"}},
    {"string_literal", "{{ \"quoted text\" }}{{ 'single' }}", "quoted textsingle"},
    {"number_literal", "{{ 42 }}", "42"},
    {"unclosed_expression_is_text", "a {{ name", "a {{ name"},
    {"unclosed_marker_is_text", "a {% if yes b", "a {% if yes b"},
    {"closed_after_unclosed_opener", "{{ {{ name }}", "", {"\"{{ name\" is not a valid variable"}},
};
// An expression runs from its opener to the first closing braces, so in
// closed_after_unclosed_opener the path is "{{ name", which is reported as a whole. The index in
// list.3 is one past the end of a three-item list and counts as a missing path, not as an empty
// value.
INSTANTIATE_TEST_SUITE_P(Expressions, SiteTemplateCases, ::testing::ValuesIn(kExpressionCases), caseName);

// Filters, with arguments quoted in both quote kinds.
const Case kFilterCases[] = {
    {"uppercase", "{{ phrase|uppercase }}", "HELLO WORLD AGAIN"},
    {"lowercase", "{{ phrase | lowercase }}", "hello world again"},
    {"capitalized_title_case", "{{ phrase|capitalized }}", "Hello World Again"},
    {"date_format_double_quotes", "{{ date|date_format:\"yyyy MMM dd\" }}", "2024 Jan 01"},
    {"date_format_single_quotes", "{{ date|date_format:'HH:mm, d MMMM' }}", "04:30, 1 January"},
    {"date_format_on_text_unchanged", "{{ name|date_format:\"yyyy\" }}", "Velto"},
    {"color_format_hex", "{{ color|color_format:hex }}", "12abef"},
    {"color_output_without_filter", "{{ color }}", "#12abef"},
    {"escape_xml", "{{ amp|escape }}", "Q&amp;A &lt;&quot;it&apos;s&quot;&gt;"},
    {"unknown_filter_leaves_value", "{{ name|reverse }}", "Velto"},
    {"filter_on_missing_path_reported", "[{{ missing|uppercase }}]", "[]", {"\"missing\" is not a valid variable"}},
    {"filter_on_number", "{{ ten|uppercase }}", "10"},
};
// A filter that does not fit its value passes it through without a message: date_format leaves
// text alone and an unknown filter changes nothing. The hex form drops the # that the plain colour
// output carries.
INSTANTIATE_TEST_SUITE_P(Filters, SiteTemplateCases, ::testing::ValuesIn(kFilterCases), caseName);

// Loops.
const Case kForCases[] = {
    {"list", "{% for x in list %}[{{ x }}]{% /for %}", "[a][b][c]"},
    {"list_reversed", "{% for x in list reversed %}{{ x }}{% /for %}", "cba"},
    {"dictionary_values_in_key_order", "{% for v in dict %}{{ v }}{% /for %}", "123"},
    {"range_inclusive", "{% for 2 to 4 %}{{ currentLoop.currentIndex }}{% /for %}", "234"},
    {"range_single", "{% for 3 to 3 %}x{% /for %}", "x"},
    {"range_empty_when_from_above_to", "{% for 5 to 4 %}x{% /for %}", ""},
    {"range_from_variables", "{% for one to two %}{{ currentLoop.currentIndex }}{% /for %}", "12"},
    {"current_loop_indexes_zero_based", "{% for x in list %}{{ currentLoop.currentIndex }}/{{ currentLoop.startIndex }}-{{ currentLoop.endIndex }} {% /for %}",
     "0/0-2 1/0-2 2/0-2 "},
    {"parent_loop", "{% for p in posts %}{% for t in p.tags %}{{ parentLoop.currentIndex }}{{ currentLoop.currentIndex }}{{ currentLoop.parentLoop.currentIndex }},{% /for %}{% /for %}",
     "000,010,"},
    {"item_path_inside_loop", "{% for p in posts %}{{ p.title }};{% /for %}", "First;Second;"},
    {"empty_list_silent", "a{% for x in emptyList %}{{ x }}{% /for %}b", "ab"},
    {"missing_list_silent", "a{% for x in nope %}{{ nope2 }}{% /for %}b", "ab"},
    {"loop_variable_gone_after_loop", "{% for x in list %}{% /for %}[{{ x }}]", "[]", {"\"x\" is not a valid variable"}},
    {"range_loop_names_no_item", "{% for 1 to 1 %}[{{ }}]{% /for %}", "[]", {"\"\" is not a valid variable"}},
    {"current_loop_outside_loop", "[{{ currentLoop }}]", "[]", {"\"currentLoop\" is not a valid variable"}},
};
// In a list loop currentIndex counts from 0 and endIndex is the last index, but in a range loop
// currentIndex is the range's own number, hence 234 for 2 to 4. In parent_loop each triple is
// outer, inner, outer index: the first post's two tags give 000 and 010, and the second post has
// no tags, so outer index 1 is never printed.
INSTANTIATE_TEST_SUITE_P(For, SiteTemplateCases, ::testing::ValuesIn(kForCases), caseName);

// Conditions: every operator spelling, else, empty text versus absent.
const Case kIfCases[] = {
    {"value_present", "{% if name %}y{% /if %}", "y"},
    {"empty_text_is_present", "{% if empty %}y{% else %}n{% /if %}", "y"},
    {"absent_is_false_silently", "{% if nope %}y{% else %}n{% /if %}", "n"},
    {"absent_path_in_comparison_false", "{% if nope == 1 %}y{% else %}n{% /if %}", "n"},
    {"zero_is_false", "{% if zero %}y{% else %}n{% /if %}", "n"},
    {"false_is_false", "{% if no %}y{% else %}n{% /if %}", "n"},
    {"empty_list_is_present", "{% if emptyList %}y{% /if %}", "y"},
    {"equalsstring_tests_content", "{% if empty equalsstring \"\" %}empty{% /if %}", "empty"},
    {"and", "{% if yes and one %}y{% /if %}{% if yes and zero %}n{% /if %}", "y"},
    {"and_symbol", "{% if yes && nope %}n{% else %}y{% /if %}", "y"},
    {"or", "{% if zero or one %}y{% /if %}", "y"},
    {"or_symbol", "{% if zero || nope %}n{% else %}y{% /if %}", "y"},
    {"equals", "{% if two = 2 %}y{% /if %}", "y"},
    {"equals_double", "{% if two == 2.0 %}y{% /if %}", "y"},
    {"not_equals", "{% if two != 3 %}y{% /if %}", "y"},
    {"not_equals_angle", "{% if two <> 2 %}n{% else %}y{% /if %}", "y"},
    {"greater_numeric", "{% if ten > two %}y{% /if %}", "y"},
    {"less_numeric", "{% if two < ten %}y{% /if %}", "y"},
    {"greater_or_equal", "{% if two >= 2 %}y{% /if %}", "y"},
    {"less_or_equal", "{% if ten <= 2 %}n{% else %}y{% /if %}", "y"},
    {"textual_when_one_side_text", "{% if text10 < text5 %}y{% /if %}", "y"},
    {"divisible", "{% if ten % 5 %}y{% /if %}{% if ten % 3 %}n{% /if %}", "y"},
    {"divisible_by_zero_false", "{% if ten % 0 %}n{% else %}y{% /if %}", "y"},
    {"equalsstring_number_and_text", "{% if text5 equalsstring 5 %}y{% /if %}", "y"},
    {"notequalsstring", "{% if name notequalsstring \"Velto\" %}n{% else %}y{% /if %}", "y"},
    {"false_branch_suppresses_errors", "{% if no %}{{ missing }}{% /if %}ok", "ok"},
    {"nested_if_in_else", "{% if no %}a{% else %}{% if yes %}b{% /if %}{% /if %}", "b"},
    {"unreadable_condition", "[{% if a b %}x{% /if %}]", "[]", {"\"if a b\" is not a valid marker"}},
};
// Presence is not the same as content: empty text and an empty list count as true, while zero,
// false and an absent path count as false. The % operator holds when nothing remains, so ten % 5
// is true and ten % 3 is not. With text on both sides "10" sorts before "5", which is why text10 <
// text5 holds. A condition that cannot be read is reported and its block prints nothing.
INSTANTIATE_TEST_SUITE_P(If, SiteTemplateCases, ::testing::ValuesIn(kIfCases), caseName);

// The other markers.
const Case kMarkerCases[] = {
    {"section_output_unchanged", "{% section main %}<{{ name }}>{% /section %}", "<Velto>"},
    {"comment_hides_missing_path", "a{% comment %}{{ missing }}{% nope %}{% /comment %}b", "ab"},
    {"literal_keeps_tags", "{% literal %}{{ name }}{% if x %}{% /literal %}!", "{{ name }}{% if x %}!"},
    {"cycle", "{% for x in list %}{% cycle \"odd\" 'even' %} {% /for %}", "odd even odd "},
    {"cycle_of_variables", "{% for x in list %}{% cycle name one %}{% /for %}", "Velto1Velto"},
    {"set_literal", "{% set greeting \"hi there\" %}{{ greeting }}", "hi there"},
    {"set_holds_after_block", "{% for x in list %}{% set last x %}{% /for %}{{ last }}", "c"},
    {"set_from_path", "{% set t posts.1.title %}{{ t|uppercase }}", "SECOND"},
    {"set_shadows_variable", "{% set name \"Other\" %}{{ name }}", "Other"},
    {"now_machine_format_at_fixed_clock", "{% now %}", "2024-03-05T14:07:09+08:00"},
    {"spaces_inside_marker", "{%   if   yes   %}y{%   /if   %}", "y"},
};
// A value made by set outlives the loop it was set in, unlike the loop variable itself. Inside
// literal and comment no marker is interpreted, so the inner if opens no block and the unknown
// nope is not reported. A cycle starts over after its last value: two values over three items give
// odd, even, odd.
INSTANTIATE_TEST_SUITE_P(Markers, SiteTemplateCases, ::testing::ValuesIn(kMarkerCases), caseName);

// The five messages, verbatim, and output that goes on after them.
const Case kErrorCases[] = {
    {"invalid_marker", "a{% frobnicate x %}b", "ab", {"\"frobnicate\" is not a valid marker"}},
    {"one_block_left_open", "a{% if yes %}b", "ab",
     {"Finished processing template, but 1 block was left open (if)."}},
    {"blocks_left_open_joined", "{% for x in list %}{% if yes %}{{ x }}", "abc",
     {"Finished processing template, but 2 blocks were left open (for, if)."}},
    {"end_marker_of_other_block", "{% if yes %}a{% /for %}b{% /if %}c", "abc",
     {"Marker \"/for\" reported that a block ended, but current block was started by \"if\" marker"}},
    {"end_marker_without_block", "a{% /if %}b", "ab", {"Marker \"/if\" reported that a non-existent block ended"}},
    {"stray_else", "a{% else %}b", "ab", {"Marker \"else\" reported that a non-existent block ended"}},
    {"else_in_for", "{% for x in list %}{{ x }}{% else %}{% /for %}", "abc",
     {"Marker \"else\" reported that a block ended, but current block was started by \"for\" marker"}},
    {"several_errors_in_order", "{{ a }}{% bad %}{{ b }}", "",
     {"\"bad\" is not a valid marker", "\"a\" is not a valid variable", "\"b\" is not a valid variable"}},
};
// In several_errors_in_order the bad marker is reported before a, although a stands first in the
// text: markers are checked while compiling, variables while rendering. That is also why
// else_in_for gives one message for three passes of the loop. A wrong end marker is ignored and
// leaves the block open, so the later /if still closes it without a further message.
INSTANTIATE_TEST_SUITE_P(Errors, SiteTemplateCases, ::testing::ValuesIn(kErrorCases), caseName);

class SiteTemplateEngineTest : public SiteTemplateEngineFixture, public ::testing::Test
{
};

TEST_F(SiteTemplateEngineTest, ErrorsCarryTemplateNameAndLine)
{
    engine.render(QStringLiteral("line1\n{{ a }}\n\n{% nope %}\n{% if x %}"), {}, QStringLiteral("post.html"));
    // Fatal, because the checks below index into the list and would read past its end if fewer
    // errors had arrived.
    ASSERT_EQ(delegate.errors.size(), 3u);
    EXPECT_EQ(delegate.errors[0].line, 4); // compile errors first
    EXPECT_EQ(delegate.errors[1].line, 5);
    EXPECT_EQ(delegate.errors[2].line, 2);
    for (const RecordedError &error : delegate.errors)
        EXPECT_EQ(error.templateName, QStringLiteral("post.html"));
}

TEST_F(SiteTemplateEngineTest, CompiledOnceAndReportedAtEveryRender)
{
    const QString text = QStringLiteral("{% bad %}{{ name }}");
    // Both results live until the statement ends, so equal addresses mean one shared object and
    // not memory used a second time.
    EXPECT_EQ(engine.compiledTemplate(text).get(), engine.compiledTemplate(text).get());
    EXPECT_EQ(engine.render(text, baseVariables()), QStringLiteral("Velto"));
    EXPECT_EQ(engine.render(text, {{QStringLiteral("name"), QStringLiteral("B")}}), QStringLiteral("B"));
    // The text was compiled once but rendered twice, so its compile error must be stored and
    // reported again by each render. The two compiledTemplate calls above add nothing to the
    // count.
    EXPECT_EQ(delegate.errors.size(), 2u);
}

TEST_F(SiteTemplateEngineTest, CycleAndSetStartAfreshEachRender)
{
    // If state survived a render, the second one would print 2seen: the cycle would have moved to
    // its second value and seen would already be set.
    const QString text = QStringLiteral("{% cycle 1 2 %}{% if seen %}seen{% /if %}{% set seen 1 %}");
    EXPECT_EQ(engine.render(text, {}), QStringLiteral("1"));
    EXPECT_EQ(engine.render(text, {}), QStringLiteral("1"));
}

// Limits: each ends at once, as an error, or reads as text.
TEST_F(SiteTemplateEngineTest, NestingDeeperThanHundredBlocksEndsTheRender)
{
    // Exactly 100 nested blocks is the deepest template that still renders; the wrapper added
    // further down makes it 101.
    QString deep;
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("{% if yes %}");
    deep += QStringLiteral("x");
    for (int i = 0; i < 100; ++i)
        deep += QStringLiteral("{% /if %}");
    EXPECT_EQ(engine.render(deep, baseVariables()), QStringLiteral("x"));
    EXPECT_TRUE(delegate.errors.empty());

    const QString tooDeep = QStringLiteral("{% if yes %}") + deep + QStringLiteral("{% /if %}");
    // The whole output is dropped, not just the part below the limit.
    EXPECT_EQ(engine.render(tooDeep, baseVariables()), QString());
    EXPECT_EQ(delegate.messages(), QStringList{QStringLiteral("Template nesting deeper than 100 blocks")});
}

TEST_F(SiteTemplateEngineTest, HugeRangeEndsBeforeItsFirstStep)
{
    // The range asks for a million million steps against a limit of ten million. The a before the
    // loop is kept, no x is written and b is never reached, so the length of a range is judged
    // before it runs.
    EXPECT_EQ(engine.render(QStringLiteral("a{% for 1 to 1000000000000 %}x{% /for %}b"), {}), QStringLiteral("a"));
    EXPECT_EQ(delegate.messages(), QStringList{QStringLiteral("Template loop ran more than 10000000 times")});
}

TEST_F(SiteTemplateEngineTest, NestedLoopsCountTheirStepsTogether)
{
    // Neither loop alone goes past 4000 items, but together the inner one takes 4000 × 4000 =
    // 16,000,000 steps. The limit is therefore met only if steps are added up over the whole
    // render.
    QVariantList thousands;
    for (int i = 0; i < 4000; ++i)
        thousands.append(i);
    const QVariantMap variables{{QStringLiteral("l"), thousands}};
    const QString output =
        engine.render(QStringLiteral("{% for a in l %}{% for b in l %}{% /for %}{% /for %}done"), variables);
    EXPECT_FALSE(output.endsWith(QStringLiteral("done")));
    EXPECT_EQ(delegate.messages(), QStringList{QStringLiteral("Template loop ran more than 10000000 times")});
}

TEST_F(SiteTemplateEngineTest, OutputPastSixtyFourMiBEndsTheRender)
{
    // One hundred chunks of 1,048,576 characters pass the 64 MiB limit partway through the loop.
    // How much text is kept is left open; the test only demands that it does not exceed the limit.
    const QVariantMap variables{{QStringLiteral("chunk"), QString(1024 * 1024, QLatin1Char('x'))}};
    const QString output = engine.render(QStringLiteral("{% for 1 to 100 %}{{ chunk }}{% /for %}"), variables);
    EXPECT_LE(output.size(), SiteTemplateEngine::kMaxOutputLength);
    EXPECT_EQ(delegate.messages(), QStringList{QStringLiteral("Template output larger than 64 MiB")});
}

TEST_F(SiteTemplateEngineTest, MegabyteOfOpenersIsText)
{
    // No closing braces ever follow, so each opener has to come back as text. There is no time
    // check, but an engine that searched to the end of the text again for every opener would need
    // hundreds of billions of steps, and the test would hardly finish.
    const QString braces(1024 * 1024, QLatin1Char('{'));
    EXPECT_EQ(engine.render(braces, {}), braces);
    QString mixed;
    // Each group holds openers of both kinds, and 256 × 1024 groups of four characters again make
    // 1,048,576 characters.
    for (int i = 0; i < 256 * 1024; ++i)
        mixed += QStringLiteral("{{{%");
    EXPECT_EQ(engine.render(mixed, {}), mixed);
    EXPECT_TRUE(delegate.errors.empty());
}

} // namespace
