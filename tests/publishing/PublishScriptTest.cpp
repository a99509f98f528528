/*
 * Fills publish-script templates through PublishScript::fillTemplate and checks the results in two
 * ways: by running them in real shells and by comparing the generated text. For the runs, each
 * table row is combined with the shared values, ScriptBench::start launches one shell process for
 * the resulting scripts, and ScriptBench::finish turns the logs they leave into results that are
 * compared with the row's expectation. Both sides of a run meet only in those log files, so finish
 * has to wait for the process before it reads them. The remaining tests cover refused templates,
 * the exact references and assignments written, file permissions and script file names.
 */
#include "publishing/commands/PublishScript.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/TestSupport.h"

#include <functional>

namespace {

using velto::test::writeExecutable;

// Placeholders of the run-script service and of a site's publish script.
const QStringList kPlaceholders{QStringLiteral("filePath"), QStringLiteral("fileDir"), QStringLiteral("fileName"),
                                QStringLiteral("title"), QStringLiteral("input")};

// Values a document title, a file name or a typed input may hold.
const QStringList kValues{
    QStringLiteral("plain"),
    QStringLiteral("$(canary)"),
    QStringLiteral("`canary`"),
    QStringLiteral("a; canary"),
    QStringLiteral("a | canary && canary &"),
    QStringLiteral("it's; canary; '"),
    QStringLiteral("say \"hi\"; canary; \""),
    QStringLiteral("back\\slash \\\" \\\\ \\$(canary) \\"),
    QStringLiteral("line1\nline2\n"),
    QStringLiteral("x\nEOF\ncanary\nEOF\nEND\n\tEND\n"),
    QStringLiteral("$'\\x41' canary"),
    QStringLiteral("${HOME} $PATH $1 $@ $((1+1))"),
    QStringLiteral("*"),
    QStringLiteral("* ? [a] ~ ~root"),
    QStringLiteral("  two  spaces\ttab  "),
    QStringLiteral("# hash }} {{title}} {{input}}"),
    QStringLiteral("\u00e9 \u6587 \U0001F600"),
    QString(),
};

using Expected = std::function<QStringList(const QString &value, const QString &shell)>;

// One quoting situation. The body is expanded once per placeholder, and expected computes the
// matching arguments for one value, so a row that records three arguments adds three list entries
// for each placeholder.
struct Row
{
    const char *name;
    // The template for one placeholder, written with {{P}}.
    QString body;
    // The arguments `record` receives.
    Expected expected;
};

// For rows where the value arrives unchanged, once or several times: same(3) on "title=plain"
// gives that string three times, as the assignments row records it from T, U and W.
Expected same(int times = 1)
{
    return [times](const QString &value, const QString &) {
        QStringList list;
        for (int i = 0; i < times; ++i)
            list << value;
        return list;
    };
}

// For rows that record one argument with fixed text around the value: framed("<", ">") turns
// "title=plain" into "<title=plain>". The lambda captures both strings by copy because it outlives
// the references passed in.
Expected framed(const QString &before, const QString &after)
{
    return [before, after](const QString &value, const QString &) { return QStringList{before + value + after}; };
}

const std::vector<Row> &rows()
{
    // Several bodies print a "." after the value because command substitution strips trailing
    // newlines; without it, a value ending in "\n" would come back shorter. In the case row, "case
    // x" must fall through to the "no:" branch, as a value such as "title=*" does not match x. In
    // the parameter default row, single quotes inside double quotes are ordinary characters, so
    // they are expected in the argument.
    static const std::vector<Row> table = {
        {"plain word", QStringLiteral("record {{P}}"), same()},
        {"double quotes", QStringLiteral("record \"{{P}}\""), same()},
        {"single quotes", QStringLiteral("record '{{P}}'"), same()},
        {"inside words", QStringLiteral("record pre{{P}}post \"a{{P}}b\" 'c{{P}}d'"),
         [](const QString &v, const QString &) {
             // Each of the three words has to stay one argument: with "title=a; canary" the first
             // is "pretitle=a; canarypost".
             return QStringList{QStringLiteral("pre") + v + QStringLiteral("post"), QStringLiteral("a") + v + QStringLiteral("b"),
                                QStringLiteral("c") + v + QStringLiteral("d")};
         }},
        {"comment with quotes", QStringLiteral("# don't forget to push, \"really\n echo \"it's\" > /dev/null # it's\nrecord {{P}}"),
         same()},
        {"placeholder in a comment", QStringLiteral("# {{P}} $(canary)\nrecord \"{{P}}\""), same()},
        {"command substitution in double quotes", QStringLiteral("D=\"$(printf '%s.' {{P}})\"; record \"$D\""),
         framed({}, QStringLiteral("."))},
        {"quoted inside a quoted substitution", QStringLiteral("N=\"$(printf '%s.' \"{{P}}\")\"; record \"$N\""),
         framed({}, QStringLiteral("."))},
        {"comment inside a substitution", QStringLiteral("X=$(printf '%s.' {{P}} # it's\n); record \"$X\""),
         framed({}, QStringLiteral("."))},
        {"backticks", QStringLiteral("B=`printf '%s.' {{P}}`; record \"$B\""), framed({}, QStringLiteral("."))},
        {"backticks in double quotes", QStringLiteral("record \"`printf '%s.' \"{{P}}\"`\""), framed({}, QStringLiteral("."))},
        {"here-document", QStringLiteral("record \"$(cat <<EOF\n<{{P}}>\nEOF\n)\""), framed(QStringLiteral("<"), QStringLiteral(">"))},
        {"here-document with tabs stripped", QStringLiteral("record \"$(cat <<-END\n\t<{{P}}>\n\tEND\n)\""),
         framed(QStringLiteral("<"), QStringLiteral(">"))},
        {"here-document and a command on its line",
         QStringLiteral("cat <<EOF > \"$WORK/doc\"; record \"{{P}}\"\n[{{P}}]\nEOF\nrecord \"$(cat \"$WORK/doc\"; printf .)\""),
         [](const QString &v, const QString &) {
             // The here-document body ends in a newline, which the final printf keeps from being
             // stripped, hence "]\n." for the second argument. The first argument comes from the
             // command that shares the line with the here-document operator.
             return QStringList{v, QStringLiteral("[") + v + QStringLiteral("]\n.")};
         }},
        {"dollar single quotes", QStringLiteral("record $'a\\tb {{P}} c'"),
         [](const QString &v, const QString &shell) {
             // dash reads $'…' as "$" and a single-quoted word.
             if (shell == QLatin1String("bash"))
                 return QStringList{QStringLiteral("a\tb ") + v + QStringLiteral(" c")};
             // The "$" shows up twice because the quoted text is closed before the reference and
             // reopened with $' after it. The \t also stays a backslash and a t here, while bash
             // makes it a tab.
             return QStringList{QStringLiteral("$a\\tb ") + v + QStringLiteral("$ c")};
         }},
        {"nested quotes", QStringLiteral("record \"it's {{P}} 'x'\" 'say \"{{P}}\"'"),
         [](const QString &v, const QString &) {
             // Quotes of the other kind inside a quoted word are plain text and must reach the
             // argument, while the value between them must not end the word.
             return QStringList{QStringLiteral("it's ") + v + QStringLiteral(" 'x'"),
                                QStringLiteral("say \"") + v + QStringLiteral("\"")};
         }},
        {"assignments", QStringLiteral("T={{P}}; U=\"{{P}}\"; export W={{P}}; record \"$T\" \"$U\" \"$W\""), same(3)},
        {"case word and pattern",
         QStringLiteral("case {{P}} in\n  canary) record wrong ;;\n  *) record \"{{P}}\" ;;\nesac\n"
                        "case x in\n  {{P}}) record matched ;;\n  *) record \"no:{{P}}\" ;;\nesac"),
         [](const QString &v, const QString &) { return QStringList{v, QStringLiteral("no:") + v}; }},
        {"parameter default", QStringLiteral("record \"${UNSET_X:-{{P}}}\" \"${UNSET_X:-'{{P}}'}\""),
         [](const QString &v, const QString &) { return QStringList{v, QStringLiteral("'") + v + QStringLiteral("'")}; }},
        {"function, if and line continuation",
         QStringLiteral("f() { record \"$1\" \\\n  {{P}}; }\nif true; then f {{P}}; fi"), same(2)},
    };
    return table;
}

// A file that cannot be opened reads as empty. That is the normal case for the canary log, which
// exists only once a canary has run.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A work folder with the canary first on PATH: `canary` notes in $CANARY_LOG that it ran, with the
// number of the script that ran it. The scripts define `record`, which appends each argument and a
// 0x1E byte to $RECORD_LOG, as a shell function so that a run spawns no more processes than its
// template does.
class ScriptBench
{
public:
    // The value goes through %s, so printf does not interpret backslashes or percent signs in it.
    // Octal 036 is the 0x1E separator that finish splits on; a newline could not serve, since some
    // values contain newlines.
    static inline const QString kRecord =
        QStringLiteral("record() { for a in \"$@\"; do printf '%s\\036' \"$a\"; done >> \"$RECORD_LOG\"; }\n");

    ScriptBench()
    {
        bin = dir.filePath(QStringLiteral("bin"));
        work = dir.filePath(QStringLiteral("work"));
        QDir().mkpath(bin);
        QDir().mkpath(work);
        ready = writeExecutable(bin + QStringLiteral("/canary"), "#!/bin/sh\necho \"$JOB\" >> \"$CANARY_LOG\"\n");
    }

    // An exitCode of -1 means no "#status" item was read for the script, which sets it apart from
    // any status the shell reports.
    struct Result
    {
        QStringList recorded;
        bool canaryRan = false;
        int exitCode = -1;
    };

    // One `shell` process that runs each filled script in a subshell, one after the other.
    struct Batch
    {
        QString recordLog;
        QString canaryLog;
        qsizetype scripts = 0;
        std::unique_ptr<QProcess> process;
    };

    // Launches the shell and returns without waiting, so several batches can run side by side. The
    // caller must keep the batch alive and pass it to finish to get the results.
    std::unique_ptr<Batch> start(const QString &shell, const QStringList &scripts)
    {
        auto batch = std::make_unique<Batch>();
        // The running number gives each batch its own script, logs and scratch folder, so batches
        // running at the same time do not mix their output.
        const QString prefix = dir.filePath(QString::number(m_batches++));
        batch->recordLog = prefix + QStringLiteral(".record");
        batch->canaryLog = prefix + QStringLiteral(".canary");
        batch->scripts = scripts.size();
        QString text = kRecord;
        for (qsizetype i = 0; i < scripts.size(); ++i) {
            // Both %1 markers take the same number. JOB is exported so that the canary, a separate
            // process, can log which script started it; the "#job" item marks where that script's
            // arguments begin in the record log.
            text += QStringLiteral("JOB=%1; export JOB; record '#job %1'\n(\n").arg(i);
            text += scripts.at(i);
            // The leading newline keeps the closing parenthesis off the script's last line, where
            // a trailing comment would swallow it. $? is expanded before record is called, so it
            // still holds the subshell's status.
            text += QStringLiteral("\n)\nrecord \"#status $?\"\n");
        }
        QFile file(prefix + QStringLiteral(".sh"));
        batch->process = std::make_unique<QProcess>();
        // On failure the batch is returned with a process that was never started. finish then gets
        // false from waitForFinished and returns no results, which the caller's size check
        // reports.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return batch;
        file.write(text.toUtf8());
        file.close();
        // The environment starts out empty, so the scripts see only the variables inserted here
        // and not those of the test run. With bin first on PATH, a bare "canary" finds the logging
        // script.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), work);
        // The working directory is shared by all batches, so the row that writes "$WORK/doc" needs
        // a folder of its own per batch. Scripts within one batch run in turn and may overwrite
        // that file.
        env.insert(QStringLiteral("WORK"), prefix + QStringLiteral(".work"));
        env.insert(QStringLiteral("RECORD_LOG"), batch->recordLog);
        env.insert(QStringLiteral("CANARY_LOG"), batch->canaryLog);
        QDir().mkpath(prefix + QStringLiteral(".work"));
        batch->process->setProcessEnvironment(env);
        batch->process->setWorkingDirectory(work);
        batch->process->start(shell, {file.fileName()});
        return batch;
    }

    // What each script of the batch recorded, whether it ran the canary and its exit status.
    static std::vector<Result> finish(Batch &batch, QString *errors)
    {
        // Waits up to two minutes. On a timeout the result is empty and errors is left untouched.
        if (!batch.process->waitForFinished(120000))
            return {};
        *errors = QString::fromUtf8(batch.process->readAllStandardError());
        // There is one entry per script, whatever the logs hold. A syntax error can end the whole
        // shell early, and the scripts after it then keep exitCode -1 and an empty list.
        std::vector<Result> results(size_t(batch.scripts));
        QString recorded = QString::fromUtf8(readAll(batch.recordLog));
        // Each item is followed by a separator, so the last one would otherwise add an empty item
        // to the split.
        if (recorded.endsWith(QChar(0x1e)))
            recorded.chop(1);
        Result *current = nullptr;
        // Walks the log in the order the scripts ran. "#job 2", "title=plain", "#status 0" sets
        // results[2] to one recorded argument and exit code 0. Items outside such a pair are
        // dropped. Recorded arguments must not start with "#job " or "#status "; the name in front
        // of each test value sees to that.
        for (const QString &item : recorded.split(QChar(0x1e))) {
            if (item.startsWith(QStringLiteral("#job "))) {
                const qsizetype job = item.mid(5).toLongLong();
                current = job >= 0 && job < qsizetype(results.size()) ? &results[size_t(job)] : nullptr;
            } else if (current && item.startsWith(QStringLiteral("#status "))) {
                current->exitCode = item.mid(8).toInt();
                current = nullptr;
            } else if (current) {
                current->recorded << item;
            }
        }
        // The canary writes one line per run, so a number may appear repeatedly; the flag is
        // simply set again.
        for (const QString &job : QString::fromUtf8(readAll(batch.canaryLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const qsizetype index = job.toLongLong();
            if (index >= 0 && index < qsizetype(results.size()))
                results[size_t(index)].canaryRan = true;
        }
        return results;
    }

    QTemporaryDir dir;
    QString bin;
    QString work;
    bool ready = false;

private:
    int m_batches = 0;
};

} // namespace

// Every placeholder in every template, with every value, under sh and bash: the value arrives byte
// for byte where the template puts it and never runs. Each script holds the row once per
// placeholder, each placeholder with its own value ("<name>=" before the shared value); the
// scripts of one row run in subshells of one shell process.
TEST(PublishScript, ValuesArriveByteForByteAndNeverRunUnderShAndBash)
{
    ScriptBench bench;
    ASSERT_TRUE(bench.ready);
    QStringList shells;
    for (const QString &name : {QStringLiteral("sh"), QStringLiteral("bash")}) {
        if (!QStandardPaths::findExecutable(name).isEmpty())
            shells << name;
    }
    ASSERT_EQ(shells.size(), 2) << "sh and bash are both needed";
    // A reference left unquoted would glob "<name>=*" into these names.
    for (const QString &name : kPlaceholders)
        ASSERT_TRUE(QFile(QDir(bench.work).filePath(name + QStringLiteral("=glob-hit"))).open(QIODevice::WriteOnly));

    // One batch per row and shell, all running at once.
    struct Running
    {
        // Points into the static table returned by rows(), which outlives the test body.
        const Row *row;
        QString shell;
        QStringList scripts;
        std::unique_ptr<ScriptBench::Batch> batch;
    };
    // Declared after bench, so it is destroyed first: if an assertion leaves the test early, the
    // processes are gone before the temporary folder is removed.
    std::vector<Running> running;
    for (const Row &row : rows()) {
        QString script = QStringLiteral("#!/bin/sh\n");
        for (const QString &name : kPlaceholders)
            script += QString(row.body).replace(QStringLiteral("{{P}}"), QStringLiteral("{{%1}}").arg(name)) + QLatin1Char('\n');
        // Filling does not depend on the shell, so the same texts are run under both.
        QStringList filledScripts;
        for (const QString &value : kValues) {
            QHash<QString, QString> values;
            for (const QString &name : kPlaceholders)
                values.insert(name, name + QLatin1Char('=') + value);
            const PublishScript::Filled filled = PublishScript::fillTemplate(script, values);
            ASSERT_TRUE(filled.ok()) << row.name;
            // Assignments have to go below the "#!" line, which counts only as the very first line
            // of a file.
            ASSERT_TRUE(filled.script.startsWith(QStringLiteral("#!/bin/sh\n"))) << row.name;
            filledScripts << filled.script;
        }
        for (const QString &shell : shells)
            running.push_back({&row, shell, filledScripts, bench.start(shell, filledScripts)});
    }
    for (Running &run : running) {
        QString errors;
        const std::vector<ScriptBench::Result> results = ScriptBench::finish(*run.batch, &errors);
        ASSERT_EQ(results.size(), size_t(kValues.size())) << run.row->name << " " << run.shell.toStdString();
        for (qsizetype i = 0; i < kValues.size(); ++i) {
            SCOPED_TRACE(QStringLiteral("%1 | %2 | %3").arg(QString::fromUtf8(run.row->name), run.shell, kValues.at(i)).toStdString());
            // Built in the order of kPlaceholders, the order in which the row's copies stand in
            // the script. As each value carries its placeholder's name, a mix-up between two
            // placeholders fails here too.
            QStringList expected;
            for (const QString &name : kPlaceholders)
                expected << run.row->expected(name + QLatin1Char('=') + kValues.at(i), run.shell);
            const ScriptBench::Result &result = results[size_t(i)];
            EXPECT_FALSE(result.canaryRan);
            EXPECT_EQ(result.exitCode, 0) << errors.toStdString();
            EXPECT_EQ(result.recorded, expected) << run.scripts.at(i).toStdString();
        }
    }
}

// Where no reference can be expanded the template is refused and names the placeholder; a
// placeholder the values do not name stays as written and a value brings in no placeholder.
TEST(PublishScript, TemplatesWithoutASafePlaceAreRefused)
{
    const QHash<QString, QString> values{{QStringLiteral("title"), QStringLiteral("$(canary)")}};
    // A quoted here-document delimiter turns off expansion in the body, so a reference would be
    // printed literally. Inside arithmetic the value would be evaluated as an expression instead
    // of staying text. The accepted cases show that the refusal ends with the construct.
    const struct
    {
        const char *script;
        bool refused;
    } cases[] = {
        {"cat <<'EOF'\n{{title}}\nEOF\n", true},
        {"cat <<\"EOF\"\n{{title}}\nEOF\n", true},
        {"cat <<\\EOF\n{{title}}\nEOF\n", true},
        {"cat <<-'END'\n\t{{title}}\n\tEND\n", true},
        {"echo $(( {{title}} + 1 ))\n", true},
        {"(( n = {{title}} ))\n", true},
        // After the quoted here-document ends, placeholders are fine again.
        {"cat <<'EOF'\nplain\nEOF\necho {{title}}\n", false},
        {"cat <<EOF\n{{title}}\nEOF\n", false},
        {"echo $(( 1 + 1 )) {{title}}\n", false},
    };
    for (const auto &c : cases) {
        const PublishScript::Filled filled = PublishScript::fillTemplate(QString::fromUtf8(c.script), values);
        EXPECT_EQ(!filled.ok(), c.refused) << c.script;
        if (c.refused) {
            EXPECT_EQ(filled.refusedPlaceholder, QStringLiteral("title")) << c.script;
            // A refused template yields no partial script that a caller could run by mistake.
            EXPECT_TRUE(filled.script.isEmpty());
            EXPECT_TRUE(PublishScript::refusalMessage(filled.refusedPlaceholder).contains(QStringLiteral("{{title}}")));
        }
    }

    // Covers both rules at once: {{other}} has no value and stays in the command, and the
    // {{other}} brought in by title's value is not looked up again. Without a "#!" line the
    // assignment becomes the first line.
    const PublishScript::Filled unknown =
        PublishScript::fillTemplate(QStringLiteral("echo {{other}} {{title}}\n"), {{QStringLiteral("title"), QStringLiteral("{{other}}")}});
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown.script, QStringLiteral("export VELTO_TITLE='{{other}}'\necho {{other}} \"${VELTO_TITLE}\"\n"));
}

// The references each quoting context gets, and the assignments after the "#!" line.
TEST(PublishScript, EachContextGetsAReferenceTheShellOnlyExpands)
{
    const QHash<QString, QString> values{{QStringLiteral("title"), QStringLiteral("it's")},
                                         {QStringLiteral("filePath"), QStringLiteral("/a b")},
                                         {QStringLiteral("unused"), QStringLiteral("x")}};
    const PublishScript::Filled filled = PublishScript::fillTemplate(
        QStringLiteral("#!/bin/bash\necho {{title}} \"{{title}}\" '{{title}}' $'{{title}}' # {{title}}\n"
                       "cat <<EOF\n\"{{filePath}}\"\nEOF\n"),
        values);
    ASSERT_TRUE(filled.ok());
    // In single quotes the reference closes the quote, adds a double-quoted expansion and reopens
    // it, which leaves the empty pairs. The here-document gets a bare reference; the quotes around
    // it are the template's own. The placeholder in the comment stays, title is exported once
    // despite several uses, and "unused" gets no assignment. The apostrophe in "it's" is written
    // as '\'' because a single-quoted string cannot contain one.
    EXPECT_EQ(filled.script.toStdString(),
              "#!/bin/bash\n"
              "export VELTO_FILEPATH='/a b'\n"
              "export VELTO_TITLE='it'\\''s'\n"
              "echo \"${VELTO_TITLE}\" \"${VELTO_TITLE}\" ''\"${VELTO_TITLE}\"'' $''\"${VELTO_TITLE}\"$'' # {{title}}\n"
              "cat <<EOF\n\"${VELTO_FILEPATH}\"\nEOF\n");
    // Letters become upper case and the hyphen, which a shell variable name cannot contain,
    // becomes an underscore.
    EXPECT_EQ(PublishScript::variableName(QStringLiteral("file-Path2")), QStringLiteral("VELTO_FILE_PATH2"));
    // NUL cannot be held by a shell variable: it is dropped.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_EQ(PublishScript::fillTemplate(QStringLiteral("echo {{title}}"), {{QStringLiteral("title"), withNul}}).script,
              QStringLiteral("export VELTO_TITLE='ab'\necho \"${VELTO_TITLE}\""));
}

TEST(PublishScript, ScriptFilesAreOwnerOnlyInAnOwnerOnlyFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder starts out readable by group and others, so the check below proves that
    // writeScriptFile tightens a folder that already exists.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QString path;
    ASSERT_TRUE(PublishScript::writeScriptFile(folder, QStringLiteral("sh_x.sh"), QStringLiteral("echo hi\n"), &path));
    EXPECT_EQ(path, QDir(folder).filePath(QStringLiteral("sh_x.sh")));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                        | QFile::ExeOther;
    // The mask drops the flags Qt reports for the current user, which would otherwise make the
    // comparison fail.
    EXPECT_EQ(QFile::permissions(path) & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(QFile::permissions(folder) & (ownerOnly | others), ownerOnly);
    EXPECT_EQ(readAll(path), QByteArray("echo hi\n"));
}

TEST(PublishScript, FileNameUsesTheKeyOnlyWhenItIsAUuid)
{
    // A UUID key is kept but lower-cased.
    EXPECT_EQ(PublishScript::scriptFileName(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")),
              QStringLiteral("sh_0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0.sh"));
    // Any other key is replaced by its MD5 in hex, so the "../" in this one cannot become part of
    // a path.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("../x", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(PublishScript::scriptFileName(QStringLiteral("../x")), QStringLiteral("sh_%1.sh").arg(md5));
}
