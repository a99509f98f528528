#pragma once

#include "publishing/dialogs/TokenServiceDialog.h"

inline const QString kQMRNewPublishingMediumWindowControllerButtonClicked =
    QStringLiteral("kQMRNewPublishingMediumWindowControllerButtonClicked");

// Adds a Medium account (type 18) from a pasted integration token: the token, sent exactly as
// typed, must name an account at GET /v1/me; the record is named "<name> (@<username>)".
class QMRNewPublishingMediumWindowController : public TokenServiceDialog
{
    Q_OBJECT

public:
    explicit QMRNewPublishingMediumWindowController(QWidget *parent = nullptr);

protected:
    void check(const QString &token) override;
    QString emptyTokenMessage() const override;
};
