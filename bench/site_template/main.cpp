// Times the site template engine on inputs of size n and 2n: a ratio near 2 means the work grows
// linearly. Prints `name: value unit` lines.

#include "export/site/SiteTheme.h"
#include "export/site/template/SiteTemplate.h"
#include "export/site/template/SiteTemplateEngine.h"
#include "platform/Clock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <QVariantMap>

#include <cstdio>
#include <functional>

namespace {

// Measures how template compiling with rendering, and include expansion, scale by timing each kind
// of input at one size and at twice that size. Template inputs are built in memory from a repeated
// unit and go through one shared engine; include inputs are written to a temporary theme folder
// and read back through the theme class. Each time is the best of three runs, and the ratio of the
// two times is printed beside them.
struct Family {
    const char *name;
    std::function<QString(int)> makeText; // a template of about n units
    QVariantMap variables;
};

double millisecondsFor(velto::site::SiteTemplateEngine &engine, const QString &text, const QVariantMap &variables)
{
    // Starts above any real time, so the first run always replaces it; the fastest run is the one
    // least disturbed by other load.
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Compiled again in every run, so the figure covers both parsing and rendering.
        const std::shared_ptr<const velto::site::SiteTemplate> compiled = velto::site::SiteTemplate::compile(text);
        const QString output = engine.render(*compiled, variables);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (ms < best)
            best = ms;
        // A size is never negative, so this never prints; it only makes use of the rendered
        // result.
        if (output.size() < 0)
            std::printf("impossible\n");
    }
    return best;
}

// Appends whole units until the text has at least n UTF-16 units, so it can overshoot by less than
// one unit: the 29-unit plain text line at n = 1048576 gives 36158 copies, 1048582 units. The
// reserve covers that overshoot. The unit must not be empty, or the loop would not end for a
// positive n.
QString repeated(const QString &unit, int n)
{
    QString text;
    text.reserve(n + unit.size());
    while (text.size() < n)
        text += unit;
    return text;
}

// Expands the include directives of a theme file of about n units.
double includeMilliseconds(const QString &folder, const QString &text)
{
    QFile file(QDir(folder).filePath(QStringLiteral("post.html")));
    // Truncating matters because every call reuses the same file name in the folder. A result of
    // -1 means the file could not be opened; for the small size the caller then prints a ratio of
    // 0.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    file.write(text.toUtf8());
    // Closing flushes the text to disk before the theme opens the file by name.
    file.close();
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        // A new theme object per run keeps state in the object from one run out of the next; its
        // construction is part of the time.
        const QString expanded = SiteTheme(folder).readSkinContentByFileName(QStringLiteral("post.html"));
        best = std::min(best, timer.nsecsElapsed() / 1e6);
        if (expanded.size() < 0)
            std::printf("impossible\n");
    }
    return best;
}

} // namespace

int main()
{
    const velto::platform::Clock &clock = velto::platform::Clock::system();
    velto::site::SiteTemplateEngine engine(clock, nullptr);
    QVariantList posts;
    // Ten entries at either template size, so the work per loop stays constant while the number of
    // loops grows.
    for (int i = 0; i < 10; ++i)
        posts.append(QVariantMap{{QStringLiteral("title"), QStringLiteral("Post %1").arg(i)}});
    const QVariantMap variables{{QStringLiteral("name"), QStringLiteral("Velto")},
                                {QStringLiteral("posts"), posts}};

    const Family families[] = {
        {"plain_text", [](int n) { return repeated(QStringLiteral("plain text line without tags\n"), n); }, variables},
        {"expressions", [](int n) { return repeated(QStringLiteral("<p>{{ name|uppercase }}</p>"), n); }, variables},
        {"loops", [](int n) {
             // One copy is 68 units, so n = 1048576 gives 15421 separate loops over the same
             // posts.
             return repeated(QStringLiteral("{% for p in posts %}{% if p.title %}{{ p.title }}{% /if %}{% /for %}"), n);
         }, variables},
        {"unclosed_expression_openers", [](int n) { return repeated(QStringLiteral("{{"), n); }, variables},
        {"unclosed_marker_openers", [](int n) { return repeated(QStringLiteral("{%{{ a"), n); }, variables},
        {"sibling_blocks", [](int n) { return repeated(QStringLiteral("{% if a %}x{% else %}{{ name }}{% /if %}"), n); },
         variables},
        {"stray_end_markers", [](int n) { return repeated(QStringLiteral("{% /if %}"), n); }, variables},
        {"literal_with_tags", [](int n) {
             // The opening marker stands once in front and is never closed, so everything repeated
             // after it follows an open literal block.
             return QStringLiteral("{% literal %}") + repeated(QStringLiteral("{{ x }}{% if %}"), n);
         }, variables},
    };

    // About a million UTF-16 units for the small input and two million for the large one.
    const int n = 1 << 20;
    for (const Family &family : families) {
        const double small = millisecondsFor(engine, family.makeText(n), family.variables);
        const double large = millisecondsFor(engine, family.makeText(2 * n), family.variables);
        std::printf("%s_n: %.2f ms\n", family.name, small);
        std::printf("%s_2n: %.2f ms\n", family.name, large);
        std::printf("%s_ratio: %.2f x\n", family.name, small > 0 ? large / small : 0.0);
    }

    QTemporaryDir theme;
    // The first include family names this file, so it has to exist before the timings below.
    QFile part(QDir(theme.path()).filePath(QStringLiteral("part.html")));
    if (part.open(QIODevice::WriteOnly))
        part.write("part");
    part.close();
    const struct {
        const char *name;
        QString unit;
        bool oneLine;
    } includeFamilies[] = {
        {"include_directives_per_line", QStringLiteral("text <!-- include(part.html) --> text\n"), false},
        {"include_openers_one_line", QStringLiteral("<!-- include(x"), true},
        {"include_openers_after_empty_directive", QStringLiteral("<!-- include("), true},
    };
    // Half the size used for the templates: 524288 units, then 1048576.
    const int includeN = 1 << 19;
    for (const auto &family : includeFamilies) {
        QString small = repeated(family.unit, includeN);
        QString large = repeated(family.unit, 2 * includeN);
        // The family is picked by the end of its name, so renaming it would drop the prefix and
        // leave it a plain run of openers.
        if (family.oneLine && QString::fromLatin1(family.name).endsWith(QLatin1String("empty_directive"))) {
            // One complete but empty directive goes ahead of openers that never close. Both sizes
            // get the same 18 units, so the prefix hardly affects the ratio.
            small.prepend(QStringLiteral("<!-- include() -->"));
            large.prepend(QStringLiteral("<!-- include() -->"));
        }
        const double smallMs = includeMilliseconds(theme.path(), small);
        const double largeMs = includeMilliseconds(theme.path(), large);
        std::printf("%s_n: %.2f ms\n", family.name, smallMs);
        std::printf("%s_2n: %.2f ms\n", family.name, largeMs);
        // Guards the division: a zero or -1 small time gives 0 instead.
        std::printf("%s_ratio: %.2f x\n", family.name, smallMs > 0 ? largeMs / smallMs : 0.0);
    }
    return 0;
}
