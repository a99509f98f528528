#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <memory>
#include <optional>

namespace velto::test {

// The note-store peer (tests/fixtures/publishing/evernote/note_store_peer.py) for the life of the
// object: a Thrift note store on 127.0.0.1 and its JSON control channel.
class EvernotePeer
{
public:
    static inline const QString kToken = QStringLiteral("S=s1:U=1:E=token");

    // With `tls` the note store speaks https with a certificate of its own (certificateFile()).
    explicit EvernotePeer(bool tls = false);
    ~EvernotePeer();

    bool isRunning() const { return m_storePort != 0; }
    QString startError() const { return m_error; }
    QUrl noteStoreUrl() const;
    QString certificateFile() const { return m_certificate; }

    // Sets the notebooks and the failure to inject (a null value clears it).
    bool setup(const QJsonObject &request);
    QJsonArray calls() const;
    QJsonArray calls(const QString &method) const;
    QJsonObject notes() const;

    // The bytes python3-thrift writes for a request of the peer's --encode mode.
    static std::optional<QByteArray> pythonBytes(const QJsonObject &request, QString *error = nullptr);
    // xmllint's complaints about an ENML text against the fixture DTD; empty when it is valid.
    static QString dtdErrors(const QString &enml);
    static QString scriptPath();

private:
    std::optional<QByteArray> control(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) const;

    std::unique_ptr<QProcess> m_process;
    quint16 m_storePort = 0;
    quint16 m_controlPort = 0;
    QString m_error;
    QString m_certificate;
    bool m_tls = false;
};

} // namespace velto::test
