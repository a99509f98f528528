/*
 * Forwards each join call to a backend made by a shared library that is opened at run time. The
 * constructor asks for the library, which is searched for once per process, and keeps either the
 * backend or the reason there is none. The calls then check for the backend first, so a failed
 * load comes back as an ordinary error from them.
 */
#include "export/pdf/PdfJoiner.h"

#include "export/pdf/PdfJoinerBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The joiner's module: beside an installed program (its place relative to the program's folder),
// else where this build wrote it.
QStringList modulePaths()
{
    QStringList paths;
    // The program's folder is known only while an application object exists; without one, just the
    // built path is tried.
    if (QCoreApplication::instance())
        paths << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VELTO_PDFJOIN_INSTALLED));
    paths << QStringLiteral(VELTO_PDFJOIN_BUILT);
    return paths;
}

struct Module
{
    PdfJoinerFactory create = nullptr;
    QString error;
};

// Opened once, on the first join, and kept for the life of the process.
const Module &module()
{
    // A failure is kept as well: later joiners get the same error, and the paths are not tried
    // again.
    static const Module loaded = [] {
        Module result;
        QStringList reasons;
        for (const QString &path : modulePaths()) {
            if (!QFileInfo::exists(path))
                continue;
            // RTLD_NOW resolves the module's functions here, so an unmet dependency becomes a
            // reason in the error and not a crash in a later call.
            void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                reasons << QString::fromLocal8Bit(dlerror());
                continue;
            }
            result.create = reinterpret_cast<PdfJoinerFactory>(dlsym(handle, kPdfJoinerFactoryName));
            // The handle stays open on success, because the backend's code lives in the module.
            if (result.create)
                return result;
            reasons << QStringLiteral("%1: no %2").arg(path, QLatin1String(kPdfJoinerFactoryName));
            dlclose(handle);
        }
        // No reasons means that no path existed, so the paths themselves are listed as missing.
        result.error = QStringLiteral("the PDF joiner cannot be loaded (%1)")
                           .arg(reasons.isEmpty() ? modulePaths().join(QStringLiteral(", ")) + QStringLiteral(" missing")
                                                  : reasons.join(QStringLiteral("; ")));
        return result;
    }();
    return loaded;
}

} // namespace

PdfJoiner::PdfJoiner(const QString &path, PdfPostProcessor::Options options)
{
    const Module &joinerModule = module();
    if (joinerModule.create)
        m_backend.reset(joinerModule.create(path, options));
    else
        m_loadError = joinerModule.error;
}

PdfJoiner::~PdfJoiner() = default;

bool PdfJoiner::unavailable(QString *error) const
{
    if (m_backend)
        return false;
    if (error)
        *error = m_loadError;
    return true;
}

bool PdfJoiner::append(const QByteArray &pdf, const QString &name, QString *error)
{
    return !unavailable(error) && m_backend->append(pdf, name, error);
}

bool PdfJoiner::appendFile(const QString &part, QString *error)
{
    return !unavailable(error) && m_backend->appendFile(part, error);
}

bool PdfJoiner::finish(const QList<PdfOutlineItem> &outline, QString *error)
{
    return !unavailable(error) && m_backend->finish(outline, error);
}

int PdfJoiner::pageCount() const
{
    return m_backend ? m_backend->pageCount() : 0;
}
