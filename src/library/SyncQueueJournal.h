#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The append-only journal beside one sync queue file: the changes made to the list since the
// file was last written, so that a change costs what it changed instead of a rewrite of the
// whole list.
//
// File layout: an 8-byte magic, the SHA-1 of the list file the journal extends (of no bytes when
// that file is missing), then entries of [payload length: 4 bytes][first 8 bytes of the payload's
// SHA-1][payload]. A journal whose fingerprint does not match the list file on disk is stale (the
// list file was rewritten after it, with its changes) and is ignored. An entry that a kill cut
// short fails its check and ends the journal: it was never reported as written, so nothing that
// was queued is lost, and no entry is applied twice.
//
// Compaction (rewriting the list file and starting a new journal) is the caller's: it writes the
// list file first, then the new journal, each atomically; a stop between the two leaves the old
// journal, which no longer matches.
class SyncQueueJournal
{
public:
    explicit SyncQueueJournal(const QString &path) : m_path(path) {}

    QString path() const { return m_path; }

    // The fingerprint of a list file's bytes, or of a missing file.
    static QByteArray fingerprintOf(const QByteArray &listFileBytes);
    static QByteArray fingerprintOfFile(const QString &listFilePath);

    // The payloads of a journal extending the list file of that fingerprint, in order; `intact`
    // becomes false when the file ends in a damaged entry. None when there is no journal or it
    // extends another list file.
    struct Contents
    {
        QList<QByteArray> payloads;
        bool intact = true;
    };
    std::optional<Contents> read(const QByteArray &listFingerprint) const;

    // Starts a new, empty journal for the list file of that fingerprint (atomically).
    bool start(const QByteArray &listFingerprint);
    // Appends one entry; false when it could not be written whole (the caller then compacts).
    bool append(const QByteArray &payload);
    // Bytes written since start() or since the journal was read.
    qint64 size() const { return m_size; }
    void setSize(qint64 bytes) { m_size = bytes; }

private:
    QString m_path;
    qint64 m_size = 0;
};
