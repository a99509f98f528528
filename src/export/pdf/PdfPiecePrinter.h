#pragma once

#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>

class ExportPageLoader;
class QMRZNDocumentBaseInfo;

// Prints the pieces of a long export page (PdfPrintPieces::piecesScript) each as a page of its
// own, in a few web pages at once. A piece printed in the page that holds the whole document costs
// far more than in a page that holds only the piece: every print's work grows with everything the
// page keeps alive. The piece pages run no scripts (the export page has run them; the pieces are
// their result) and load their files like it, from the same base folder and document.
//
// Each page has a profile of its own, hence a web engine process of its own, so the pieces print
// side by side. The pages are made on the first print and kept for the next; after a print they
// are emptied.
//
// Threading: main thread.
class PdfPiecePrinter : public QObject
{
    Q_OBJECT

public:
    // At most this many pages print at once.
    static constexpr int kMaxPages = 8;
    // How many pages print at once on a machine with `cores` cores of which `idleCores` stood idle
    // lately (-1: not known): half the cores, or as many as stood idle when that is more, with
    // one core left for the rest of the application.
    static int pagesAtOnce(int cores, double idleCores);

    struct Job
    {
        // The page around a piece, and the pieces in order: all of them, or the first ones when
        // `count` says more are coming (addPieces), or -1 when how many is not known yet
        // (setCount).
        QString before;
        QString after;
        QStringList pieces;
        int count = 0;
        QUrl baseURL;
        std::weak_ptr<QMRZNDocumentBaseInfo> doc;
        QPageLayout layout;
        // Piece i is written to folder/piece-<i>.pdf.
        QString folder;
        // How many pages print at once (pagesAtOnce), or 0 for half the machine's cores.
        int pagesAtOnce = 0;
    };

    explicit PdfPiecePrinter(QObject *parent = nullptr);
    ~PdfPiecePrinter() override;

    // Starts printing `job` (ending a print in progress without a report).
    void start(Job job);
    // The next pieces of the print in progress, in order: pages waiting for a piece take them.
    void addPieces(const QStringList &pieces);
    // How many pieces the print in progress has, once known (a job started with count -1).
    void setCount(int count);
    // Ends the print in progress without a report and removes the files it wrote.
    void cancel();
    bool isRunning() const { return m_isRunning; }

Q_SIGNALS:
    // Piece `index` printed to `part` (pieces report in any order). A handler may cancel().
    void piecePrinted(int index, const QString &part);
    // All pieces printed (`parts`: their files in order), or one failed (the files written so far
    // are removed).
    void finished(bool ok, const QStringList &parts);

private:
    struct Worker;
    void printNext(Worker &worker);
    // The files of the pieces known so far.
    void addParts();
    void fail();
    void finish();
    void emptyPages();

    std::vector<std::unique_ptr<Worker>> m_workers;
    // Pages that wait for a piece not yet added.
    std::vector<Worker *> m_idle;
    Job m_job;
    QStringList m_parts;
    int m_next = 0;
    int m_done = 0;
    quint64 m_run = 0;
    bool m_isRunning = false;
};
