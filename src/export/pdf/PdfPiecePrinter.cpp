#include "export/pdf/PdfPiecePrinter.h"

#include "export/pdf/PdfPrintPieces.h"
#include "foundation/web/ExportPageLoader.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>

namespace {

// A printed piece's file, read by the join once the piece is reported and removed after it: a
// plain write, with no wait for the disk (a piece is printed again whenever it is needed).
bool writePart(const QString &path, const QByteArray &pdf)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pdf) == pdf.size() && file.flush();
}

} // namespace

struct PdfPiecePrinter::Worker
{
    std::unique_ptr<ExportPageLoader> loader;
    QMetaObject::Connection loaded;
};

PdfPiecePrinter::PdfPiecePrinter(QObject *parent)
    : QObject(parent)
{
}

PdfPiecePrinter::~PdfPiecePrinter()
{
    ++m_run;
}

int PdfPiecePrinter::pagesAtOnce(int cores, double idleCores)
{
    // Each page prints in a process of its own, one core's worth of work; the page the pieces are
    // cut from and the join need some too.
    const int most = std::clamp(cores - 1, 1, kMaxPages);
    const int idle = idleCores < 0 ? 0 : int(idleCores + 0.5);
    return std::clamp(std::max(cores / 2, idle), 1, most);
}

void PdfPiecePrinter::start(Job job)
{
    ++m_run;
    m_job = std::move(job);
    if (m_job.count >= 0)
        m_job.count = int(std::max<qsizetype>(m_job.count, m_job.pieces.size()));
    m_parts = QStringList();
    addParts();
    m_next = 0;
    m_done = 0;
    m_idle.clear();
    m_isRunning = true;
    if (m_job.count == 0) {
        finish();
        return;
    }
    QDir().mkpath(m_job.folder);
    const int pages = m_job.pagesAtOnce > 0 ? std::min(m_job.pagesAtOnce, int(kMaxPages))
                                            : pagesAtOnce(QThread::idealThreadCount(), -1);
    const int wanted = m_job.count < 0 ? pages : std::min(pages, m_job.count);
    while (int(m_workers.size()) < wanted) {
        auto worker = std::make_unique<Worker>();
        worker->loader = std::make_unique<ExportPageLoader>();
        // The pieces are what the export page's scripts made: nothing runs again.
        worker->loader->profile()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        m_workers.push_back(std::move(worker));
    }
    for (int i = 0; i < wanted; ++i)
        printNext(*m_workers[size_t(i)]);
}

void PdfPiecePrinter::addPieces(const QStringList &pieces)
{
    if (!m_isRunning)
        return;
    m_job.pieces.append(pieces);
    addParts();
    while (!m_idle.empty() && m_next < m_job.pieces.size()) {
        Worker *worker = m_idle.back();
        m_idle.pop_back();
        printNext(*worker);
    }
}

void PdfPiecePrinter::setCount(int count)
{
    if (!m_isRunning || m_job.count >= 0)
        return;
    m_job.count = int(std::max<qsizetype>(count, m_job.pieces.size()));
    addParts();
    if (m_done == m_job.count)
        finish();
}

void PdfPiecePrinter::addParts()
{
    const qsizetype parts = std::max<qsizetype>(m_job.count, m_job.pieces.size());
    while (m_parts.size() < parts)
        m_parts.append(m_job.folder + QStringLiteral("/piece-%1.pdf").arg(m_parts.size()));
}

void PdfPiecePrinter::printNext(Worker &worker)
{
    if (m_job.count >= 0 && m_next >= m_job.count)
        return;
    if (m_next >= m_job.pieces.size()) {
        // The piece is still being cut: the page takes it when it comes.
        qCDebug(lcPdfExport) << "a piece page waits for piece" << m_next;
        m_idle.push_back(&worker);
        return;
    }
    const int index = m_next++;
    const quint64 run = m_run;
    QObject::disconnect(worker.loaded);
    worker.loaded = connect(worker.loader.get(), &ExportPageLoader::loaded, this, [this, &worker, run, index](bool ok) {
        QObject::disconnect(worker.loaded);
        if (run != m_run)
            return;
        if (!ok) {
            fail();
            return;
        }
        worker.loader->printToPdf(
            [this, &worker, run, index, alive = QPointer<PdfPiecePrinter>(this)](const QByteArray &pdf) {
                if (!alive || run != m_run)
                    return;
                if (pdf.isEmpty() || !writePart(m_parts[index], pdf)) {
                    qWarning("PDF export: piece %d could not be printed", index);
                    fail();
                    return;
                }
                ++m_done;
                Q_EMIT piecePrinted(index, m_parts[index]);
                if (run != m_run)
                    return;
                if (m_done == m_job.count)
                    finish();
                else
                    printNext(worker);
            },
            m_job.layout);
    });
    worker.loader->setDoc(m_job.doc);
    worker.loader->load(m_job.before + m_job.pieces[index] + m_job.after, m_job.baseURL);
    // The page keeps its own copy.
    m_job.pieces[index] = QString();
}

void PdfPiecePrinter::fail()
{
    ++m_run;
    m_isRunning = false;
    for (const QString &part : std::as_const(m_parts))
        QFile::remove(part);
    emptyPages();
    Q_EMIT finished(false, {});
}

void PdfPiecePrinter::finish()
{
    ++m_run;
    m_isRunning = false;
    emptyPages();
    Q_EMIT finished(true, m_parts);
}

void PdfPiecePrinter::cancel()
{
    if (!m_isRunning)
        return;
    ++m_run;
    m_isRunning = false;
    for (const QString &part : std::as_const(m_parts))
        QFile::remove(part);
    emptyPages();
}

void PdfPiecePrinter::emptyPages()
{
    // The pieces' documents go; the pages and their processes stay for the next print.
    m_job.pieces.clear();
    m_idle.clear();
    for (const auto &worker : m_workers) {
        QObject::disconnect(worker->loaded);
        worker->loader->stop();
    }
}
