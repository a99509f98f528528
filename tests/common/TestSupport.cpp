/*
 * Waits on conditions, builds test files and marks translated texts. The wait turns the Qt event
 * loop between polls, so pending work on the calling thread can finish. The marker installs its
 * translator on construction and removes it on destruction, so the application object must exist
 * at both moments.
 */
#include "common/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QThread>
#include <QTranslator>

namespace velto::test {

bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        // The condition is asked before the deadline, so a zero timeout still succeeds when it
        // already holds.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString fixturePath(const QString &relativePath)
{
    return QStringLiteral(VELTO_FIXTURES_DIR "/") + relativePath;
}

bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

class MarkingTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // Other contexts get a null string, so Qt treats them as not translated here.
        if (qstrcmp(context, "Velto") != 0 || !sourceText)
            return {};
        return MarkedInterfaceTexts::marked(QString::fromUtf8(sourceText));
    }
};

} // namespace

MarkedInterfaceTexts::MarkedInterfaceTexts()
    : m_translator(std::make_unique<MarkingTranslator>())
{
    QCoreApplication::installTranslator(m_translator.get());
}

MarkedInterfaceTexts::~MarkedInterfaceTexts()
{
    QCoreApplication::removeTranslator(m_translator.get());
}

} // namespace velto::test
