#pragma once

#include <QString>

// The interface texts of the upload-service dialogs. Texts that are their own English go
// straight through the shared lookup; "Area/outletName" keys, help addresses and the S3 region
// list fall back to the English of this module when no translation is installed.
namespace upload_dialog_texts {

QString text(const char *key);
QString text(const QString &key);

} // namespace upload_dialog_texts
