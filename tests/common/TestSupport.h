#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTranslator;

namespace velto::test {

// Runs the Qt event loop until `condition` holds or `timeout` passes; answers whether it held.
// Asynchronous tests wait on this instead of sleeping a fixed time.
bool waitFor(const std::function<bool()> &condition,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// The path of a file under tests/fixtures.
QString fixturePath(const QString &relativePath);

// Writes `text` to `path` as a file only its owner may read, write and run (a stand-in program
// or script); answers whether every step succeeded.
bool writeExecutable(const QString &path, const QByteArray &text);

// While alive, every interface text looked up through the application's translations comes back
// as "[[text]]": a test sees whether a message a user reads went through them.
class MarkedInterfaceTexts
{
public:
    MarkedInterfaceTexts();
    ~MarkedInterfaceTexts();
    MarkedInterfaceTexts(const MarkedInterfaceTexts &) = delete;
    MarkedInterfaceTexts &operator=(const MarkedInterfaceTexts &) = delete;

    static QString marked(const QString &text) { return QStringLiteral("[[") + text + QStringLiteral("]]"); }

private:
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace velto::test
