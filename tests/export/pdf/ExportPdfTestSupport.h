#pragma once

#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace velto::test {

// Runs a script in the page's main world and waits for its answer (an invalid variant when it
// gives none in time).
QVariant runScript(QWebEnginePage &page, const QString &script);
// Waits until the script answers true.
bool waitForScript(QWebEnginePage &page, const QString &script);
// Writes a small PNG (red, w × h) to the path.
bool writePng(const QString &path, int width = 4, int height = 3);

} // namespace velto::test
