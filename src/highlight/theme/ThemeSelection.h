#pragma once

#include "highlight/theme/QMRMarkdownHighlightStyle.h"

class MyPreferences;
class QMRPlatformBaseHelper;

namespace velto::highlight {

// The name of the editor theme in use: the dark theme's name when the dark appearance is on and
// that name is set, else the light theme's.
QString currentEditorThemeName(const MyPreferences &prfs);

// A new style loaded for PDF export, by the name QMRPlatformBaseHelper::fetchPdfExportStypeName
// gives ("_CurrentPreviewStyle" standing for the current editor theme). Its cssContent styles
// the PDF.
QMRMarkdownHighlightStyle fetchPdfExportStyle(const QMRPlatformBaseHelper &helper, const MyPreferences &prfs);

} // namespace velto::highlight
