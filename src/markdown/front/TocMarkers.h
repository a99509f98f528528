#pragma once

// The table-of-contents marker of both HTML writers: a paragraph that holds only "[TOC]".

#include "platform/IcuRegex.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace velto::markdown {

// The marker paragraphs of the HTML, in order: the matches of the regular expression
// <p.*?>\s*\[TOC\]\s*</p> ignoring case ("." stopping at line ends), found by a forward scan.
QList<velto::platform::TextRange> tocMarkerRanges(QStringView html);

// Puts the table of contents in place of every paragraph holding only "[TOC]" (any letter case).
// `makeToc` is called once, and only when there is a marker. The contents are spliced in as they
// stand: used as a replacement template, a heading holding "$1" or a backslash would corrupt them.
QString replaceTocMarkers(const QString &html, const std::function<QString()> &makeToc);

} // namespace velto::markdown
