#pragma once

#include "publishing/dialogs/TokenServiceDialog.h"

#include <QJsonDocument>

inline const QString kQMRNewPublishingSSPAIWindowControllerButtonClicked =
    QStringLiteral("kQMRNewPublishingSSPAIWindowControllerButtonClicked");

// Adds an SSPAI account (type 21, blogId 33) from a pasted API token (trimmed): the editor API
// names the account's slug and nickname. The answer's body decides whatever the HTTP status, so
// the service's own "msg" reaches the user.
class QMRNewPublishingSSPAIWindowController : public TokenServiceDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingSSPAIWindowController(QWidget *parent = nullptr);

    // The JSON of the bytes; a null document for no bytes or bytes that are no JSON.
    static QJsonDocument responseDataWithNSData(const QByteArray &data);

protected:
    void check(const QString &token) override;
    QString emptyTokenMessage() const override;
};
