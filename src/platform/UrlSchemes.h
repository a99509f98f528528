#pragma once

namespace velto::platform {

// The URL scheme through which rendered pages reach local files ("localfile://path?<relative path>").
inline constexpr const char *kLocalFileScheme = "localfile";
// The URL scheme the export sheets load their rendered page through: the page itself comes from
// memory, its relative references from the document's folder (see ExportPageLoader).
inline constexpr const char *kExportPageScheme = "veltoexport";
// The application's own scheme: sign-in call-backs from providers come back in it. The sign-in
// web profile answers it with a handler that fails every request, so that a call-back a page
// navigates to is never handed to the desktop.
inline constexpr const char *kApplicationScheme = "rirozovu";

// Declares the application's custom URL schemes to Qt WebEngine. WebEngine reads scheme
// declarations once, when it starts, so this must run before the QApplication is created;
// the handlers themselves are installed later, per web profile.
void registerApplicationUrlSchemes();

} // namespace velto::platform
