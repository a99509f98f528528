#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// AES-128 in ECB mode with PKCS#7 padding over data, with the key given as a string: the format of
// the exported settings file and the exported service list. The output is the bare ciphertext.
//
// Threading: stateless; callable from any thread.

// The key string of the settings and service-list exports when the user has configured none. The
// exports take their key as an argument; this is the one place that names the default.
inline const QString kQMRDefaultExportKeyString = QStringLiteral("VeltoExportDataKey1");

enum class AES128Op { Encrypt = 0, Decrypt = 1 };

// The 16 key bytes of a key string: the first 16 bytes of its UTF-8 form, zero-padded when it is
// shorter. A longer key string (the 19-character export key) is cut after its 16th byte; both
// directions use this rule, so an exported file can be imported again.
QByteArray AES128KeyBytesWithKey(const QString &key);

std::optional<QByteArray> AES128Operation(const QByteArray &data, AES128Op operation, const QString &key,
                                          const std::optional<QString> &iv = std::nullopt);

// The IV is accepted for the callers that pass one; ECB mode does not use it.
std::optional<QByteArray> AES128EncryptedDataWithKey(const QByteArray &data, const QString &key,
                                                     const std::optional<QString> &iv = std::nullopt);
std::optional<QByteArray> AES128DecryptedDataWithKey(const QByteArray &data, const QString &key,
                                                     const std::optional<QString> &iv = std::nullopt);
