#pragma once

#include <QString>

namespace velto::helpers {

// The extension of the path's last component as written (after its last "."), "" when it has
// none. A trailing "/", as folder URLs carry, does not hide the folder's extension.
QString pathExtension(const QString &path);

} // namespace velto::helpers
