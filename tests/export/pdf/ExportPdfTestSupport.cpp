#include "export/pdf/ExportPdfTestSupport.h"

#include "common/TestSupport.h"

#include <QImage>
#include <QWebEnginePage>

#include <memory>

namespace velto::test {

QVariant runScript(QWebEnginePage &page, const QString &script)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    page.runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    waitFor([&] { return answer->has_value(); });
    return answer->value_or(QVariant());
}

bool waitForScript(QWebEnginePage &page, const QString &script)
{
    return waitFor([&] { return runScript(page, script).toBool(); });
}

bool writePng(const QString &path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image.save(path, "PNG");
}

} // namespace velto::test
