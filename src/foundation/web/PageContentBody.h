#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A body offered to a page, as runs of bytes and of UTF-16 text. Each run shares the data of the
// array or string it came from, so offering a long page's HTML, which the editor holds anyway,
// copies nothing; the text is encoded to UTF-8 only as a reader asks for it, a slice at a time.
// The runs are only read, so a reader on another thread may read a body whose strings the main
// thread still holds.
class PageContentBody
{
public:
    PageContentBody() = default;
    PageContentBody(const QByteArray &bytes) { appendBytes(bytes); } // NOLINT: bytes are a body

    void appendBytes(const QByteArray &bytes);
    // [from, from + length) of `text`; the whole text by default.
    void appendText(const QString &text, qsizetype from = 0, qsizetype length = -1);
    bool isEmpty() const { return m_runs.isEmpty(); }
    // The whole body in UTF-8, in one array (for readers that take it whole).
    QByteArray toByteArray() const;

    // How many UTF-16 units of text are encoded at a time.
    static constexpr qsizetype kEncodeSlice = 128 * 1024;

private:
    friend class PageContentReader;
    struct Run {
        QByteArray bytes;
        QString text;
        qsizetype from = 0;
        qsizetype length = 0; // of the text; bytes.size() for bytes
    };
    QList<Run> m_runs;
};

// Reads a body from its start, in order.
class PageContentReader
{
public:
    explicit PageContentReader(PageContentBody body) : m_body(std::move(body)) {}
    // Up to `maxSize` bytes into `data`: how many, or 0 at the end.
    qint64 read(char *data, qint64 maxSize);
    bool atEnd() const;
    // Not exact for text not yet encoded (counted as one byte a UTF-16 unit), but more than zero
    // exactly while there is more to read.
    qint64 remainingEstimate() const;

private:
    // Encodes the next slice of text, or takes the next run of bytes, into m_buffer.
    void fill();

    PageContentBody m_body;
    qsizetype m_run = 0;
    qsizetype m_offset = 0; // in the current run
    QByteArray m_buffer;
    qsizetype m_bufferRead = 0;
};
