/*
 * Helpers that let export tests drive a web page, make and read PDF files, and run on their own
 * settings and folders. The page helpers turn a script's later answer into a return value by
 * waiting for it. The PDF helpers exchange JSON with a Python script: link() builds an entry in
 * the form annotations use, dumpPdf() returns a file's content, annotAt() picks an annotation from
 * it and expectJump() checks its target. The environment at the end registers itself while static
 * objects are initialised, so linking this code in is enough.
 */
#include "export/pdf/ExportPdfTestSupport.h"

#include "common/TestSupport.h"
#include "export/pdf/PdfPostProcessor.h"
#include "foundation/data/QMRData.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>

#include <memory>

namespace velto::test {

QVariant runScript(QWebEnginePage &page, const QString &script)
{
    // Shared with the callback, so a late answer after a timed-out wait still has somewhere to go.
    // The optional tells no answer apart from an answer that is an invalid QVariant. A timeout
    // returns an invalid QVariant, which reads as 0, false or an empty string.
    auto answer = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    waitFor([&] { return answer->has_value(); });
    return answer->value_or(QVariant());
}

bool waitForScript(QWebEnginePage &page, const QString &script)
{
    // The script is run again on every poll, so it should only read the page, not change it.
    return waitFor([&] { return runScript(page, script).toBool(); });
}

// The folder must exist already; otherwise saving fails and the result is false.
bool writePng(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image.save(path, "PNG");
}

QString pythonProgram()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                            : QStringLiteral("python3");
}

std::optional<QByteArray> runProgram(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    // The exit status and code mean something only once the process has finished, so they are
    // checked after the wait. A program that cannot start, takes over 60 seconds, crashes or
    // returns another code than 0 gives no value, while a success without output gives an empty
    // array.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError()) + process.errorString();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

bool makePdf(const QJsonObject &description, const QString &path)
{
    QTemporaryDir dir;
    const QString descriptionPath = dir.filePath(QStringLiteral("pdf.json"));
    QFile file(descriptionPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(description).toJson());
    // Closing writes out buffered data, so the script started next reads the whole description.
    file.close();
    return runProgram(pythonProgram(),
                      {fixturePath(QStringLiteral("export/pdf_tool.py")), QStringLiteral("make"), descriptionPath, path})
        .has_value();
}

QJsonObject link(const QString &uri, double x, double y, double w, double h)
{
    // The size becomes the opposite corner: x 10, y 20, w 30, h 5 gives the rect [10, 20, 40, 25].
    return QJsonObject{{QStringLiteral("uri"), uri}, {QStringLiteral("rect"), QJsonArray{x, y, x + w, y + h}}};
}

QJsonObject dumpPdf(const QString &path)
{
    const auto out =
        runProgram(pythonProgram(), {fixturePath(QStringLiteral("export/pdf_tool.py")), QStringLiteral("dump"), path});
    // A failed run gives an empty object, so the failure shows up in the caller's own checks.
    return out ? QJsonDocument::fromJson(*out).object() : QJsonObject();
}

QString hiddenLink(const QString &key)
{
    return QLatin1String(PdfPostProcessor::kHiddenLinkBase) + QLatin1String(PdfPostProcessor::kHiddenLinkPrefix) + key;
}

QJsonArray annotsOf(const QJsonObject &dump, int pageIndex)
{
    return dump[QStringLiteral("pages")].toArray()[pageIndex].toObject()[QStringLiteral("annots")].toArray();
}

// Finds an annotation by the first two numbers of its rect, the x and y given to link(), within
// 0.01. The first match wins; without one the result is empty, which expectJump() reports as a
// failure.
QJsonObject annotAt(const QJsonObject &dump, int pageIndex, double x, double y)
{
    for (const QJsonValue &value : annotsOf(dump, pageIndex)) {
        const QJsonArray rect = value.toObject()[QStringLiteral("rect")].toArray();
        if (qAbs(rect[0].toDouble() - x) < 0.01 && qAbs(rect[1].toDouble() - y) < 0.01)
            return value.toObject();
    }
    return {};
}

void expectJump(const QJsonObject &item, int page, double x, double y)
{
    const QJsonObject jump = item[QStringLiteral("jump")].toObject();
    ASSERT_FALSE(jump.isEmpty()) << QJsonDocument(item).toJson().constData();
    EXPECT_EQ(jump[QStringLiteral("page")].toInt(), page);
    EXPECT_NEAR(jump[QStringLiteral("x")].toDouble(), x, 0.01);
    EXPECT_NEAR(jump[QStringLiteral("y")].toDouble(), y, 0.01);
}

} // namespace velto::test

namespace {

// The export tests' settings and folders: a temporary settings store and temporary support,
// caches and documents folders, installed before anything asks for the shared ones.
class ExportTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        velto::platform::UserDefaults::setStandard(velto::platform::UserDefaults::createTemporary());
        QMRData::setFolderRoots({m_dir.filePath(QStringLiteral("support")), m_dir.filePath(QStringLiteral("caches")),
                                 m_dir.filePath(QStringLiteral("documents")), {}});
    }

private:
    // Lives as long as the environment, which GoogleTest keeps until the tests have run, so the
    // folders stay usable throughout.
    QTemporaryDir m_dir;
};

// GoogleTest takes ownership of the environment and deletes it. The variable exists so that the
// registration runs during static initialisation, before the tests start.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new ExportTestEnvironment);

} // namespace
