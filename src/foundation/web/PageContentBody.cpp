/*
 * Keeps a body as a list of shared runs and turns it into UTF-8 on demand. Appending only records
 * which part of an array or string belongs to the body. A reader walks the runs with a run index
 * and an offset: read() copies out of one buffer and has fill() replace it when it is used up. No
 * run is ever stored empty, so a buffer still empty after fill() means the end of the body.
 */
#include "foundation/web/PageContentBody.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

void PageContentBody::appendBytes(const QByteArray &bytes)
{
    if (!bytes.isEmpty())
        m_runs.append(Run{bytes, QString(), 0, bytes.size()});
}

void PageContentBody::appendText(const QString &text, qsizetype from, qsizetype length)
{
    // A range outside the text is cut to fit. With 10 units, from 8 and length 5 keep 2 units;
    // from 12 becomes 10 and nothing is appended.
    from = std::clamp<qsizetype>(from, 0, text.size());
    length = length < 0 ? text.size() - from : std::min(length, text.size() - from);
    if (length > 0)
        m_runs.append(Run{QByteArray(), text, from, length});
}

QByteArray PageContentBody::toByteArray() const
{
    QByteArray all;
    for (const Run &run : m_runs)
        all += run.text.isNull() ? run.bytes : QStringView(run.text).sliced(run.from, run.length).toUtf8();
    return all;
}

void PageContentReader::fill()
{
    m_buffer.clear();
    m_bufferRead = 0;
    while (m_buffer.isEmpty() && m_run < m_body.m_runs.size()) {
        const PageContentBody::Run &run = m_body.m_runs.at(m_run);
        if (run.text.isNull()) {
            m_buffer = run.bytes; // shared, not copied
            ++m_run;
            continue;
        }
        // A run of 300000 units goes out as 131072, 131072 and 37856. The test for more than one
        // unit below keeps every slice non-empty, so the loop always advances.
        qsizetype take = std::min(PageContentBody::kEncodeSlice, run.length - m_offset);
        const QStringView text = QStringView(run.text).sliced(run.from + m_offset);
        // A surrogate pair is encoded whole: a slice never ends between its halves.
        if (take < run.length - m_offset && take > 1 && text[take - 1].isHighSurrogate())
            --take;
        m_buffer = text.first(take).toUtf8();
        m_offset += take;
        if (m_offset >= run.length) {
            ++m_run;
            m_offset = 0;
        }
    }
}

qint64 PageContentReader::read(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        if (m_bufferRead >= m_buffer.size()) {
            fill();
            if (m_buffer.isEmpty())
                break;
        }
        const qint64 count = std::min<qint64>(maxSize - done, m_buffer.size() - m_bufferRead);
        std::memcpy(data + done, m_buffer.constData() + m_bufferRead, size_t(count));
        m_bufferRead += count;
        done += count;
    }
    if (m_bufferRead >= m_buffer.size()) {
        // What has been read goes at once: a long body is never held twice.
        m_buffer.clear();
        m_bufferRead = 0;
    }
    return done;
}

bool PageContentReader::atEnd() const
{
    return m_bufferRead >= m_buffer.size() && m_run >= m_body.m_runs.size();
}

qint64 PageContentReader::remainingEstimate() const
{
    // With 6 unread bytes in the buffer, 40 units left in the current run and a further run of 20
    // bytes, the result is 66. The offset counts only for the current run.
    qint64 left = m_buffer.size() - m_bufferRead;
    for (qsizetype k = m_run; k < m_body.m_runs.size(); ++k)
        left += m_body.m_runs.at(k).length - (k == m_run ? m_offset : 0);
    return left;
}
