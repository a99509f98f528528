#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QWebEnginePage;

namespace velto::test {

// Runs a script in the page's main world and waits for its answer (an invalid variant when it
// gives none in time).
QVariant runScript(QWebEnginePage &page, const QString &script);
// Waits until the script answers true.
bool waitForScript(QWebEnginePage &page, const QString &script);
// Writes a small PNG (red, w × h) to the path.
bool writePng(const QString &path, int width = 4, int height = 3);

// The python with pikepdf (Debian's; another python first on PATH may lack it).
QString pythonProgram();
// Runs a program; its standard output, or nothing when it could not run or failed (the error
// text then goes to `error`).
std::optional<QByteArray> runProgram(const QString &program, const QStringList &arguments, QString *error = nullptr);
// A link of a page given to makePdf: its target and its rectangle (x, y, w × h).
QJsonObject link(const QString &uri, double x, double y, double w = 20, double h = 12);
// Writes a PDF after the description format of tests/fixtures/export/pdf_tool.py ("make").
bool makePdf(const QJsonObject &description, const QString &path);
// The pages, annotations and outline of a PDF (pdf_tool.py "dump").
QJsonObject dumpPdf(const QString &path);

// The address a hidden link with this key text prints with.
QString hiddenLink(const QString &key);
// In a dump: the annotations of a page, and the one whose rectangle starts at (x, y) (or an
// empty object).
QJsonArray annotsOf(const QJsonObject &dump, int pageIndex);
QJsonObject annotAt(const QJsonObject &dump, int pageIndex, double x, double y);
// Expects the annotation or outline item of a dump to jump to the point (x, y) of the page.
void expectJump(const QJsonObject &item, int page, double x, double y);

} // namespace velto::test
