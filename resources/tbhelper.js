// Turns the cells a spreadsheet puts on the clipboard (tab-separated text, a cell holding a tab,
// a quote or a line break written in double quotes with its quotes doubled) into a GFM table,
// written as the table editor writes a grid with formatting on: the first row is the header,
// bars inside cells are escaped, line breaks become "<br />", and every column is padded with
// spaces (and its delimiter with dashes) to its widest text, counting CJK ideographs as two
// columns. The editor runs markdownTableWithStr when tabular cells are pasted.

function tbhelperIsLineBreak(c) {
    return c === "\n" || c === "\r";
}

// Index after the line break at i ("\r\n" is one break).
function tbhelperAfterLineBreak(str, i) {
    return str[i] === "\r" && str[i + 1] === "\n" ? i + 2 : i + 1;
}

// A quoted cell starting at i: its text and the index after the closing quote, or null when
// the quotes do not enclose the whole cell (then the quote is part of the text).
function tbhelperQuotedCell(str, i) {
    var text = "";
    var j = i + 1;
    while (j < str.length) {
        if (str[j] === "\"") {
            if (str[j + 1] === "\"") {
                text += "\"";
                j += 2;
                continue;
            }
            var next = str[j + 1];
            if (next === undefined || next === "\t" || tbhelperIsLineBreak(next)) {
                return { text: text.replace(/\r\n?/g, "\n"), end: j + 1 };
            }
            return null;
        }
        text += str[j];
        j += 1;
    }
    return null;
}

// The rows of cells of the clipboard text; a line break at the very end adds no row.
function tbhelperRows(str) {
    var rows = [];
    var row = [];
    var i = 0;
    while (i < str.length) {
        var cell = null;
        if (str[i] === "\"") {
            cell = tbhelperQuotedCell(str, i);
        }
        if (cell !== null) {
            row.push(cell.text);
            i = cell.end;
        } else {
            var start = i;
            while (i < str.length && str[i] !== "\t" && !tbhelperIsLineBreak(str[i])) {
                i += 1;
            }
            row.push(str.substring(start, i));
        }
        if (i >= str.length) {
            break;
        }
        if (str[i] === "\t") {
            i += 1;
            if (i >= str.length) {
                row.push("");
            }
        } else {
            i = tbhelperAfterLineBreak(str, i);
            rows.push(row);
            row = [];
        }
    }
    if (row.length > 0) {
        rows.push(row);
    }
    return rows;
}

// Display columns: the length plus one for each CJK Unified Ideograph (U+4E00-U+9FFF).
function tbhelperDisplayWidth(text) {
    var width = text.length;
    for (var i = 0; i < text.length; i += 1) {
        var code = text.charCodeAt(i);
        if (code >= 0x4e00 && code <= 0x9fff) {
            width += 1;
        }
    }
    return width;
}

// A bar that no backslash escapes gets one, so the cell stays one cell.
function tbhelperEscapeBars(text) {
    var out = "";
    var backslashes = 0;
    for (var i = 0; i < text.length; i += 1) {
        var c = text[i];
        if (c === "|" && backslashes % 2 === 0) {
            out += "\\";
        }
        backslashes = c === "\\" ? backslashes + 1 : 0;
        out += c;
    }
    return out;
}

function tbhelperRepeat(c, count) {
    var out = "";
    for (var i = 0; i < count; i += 1) {
        out += c;
    }
    return out;
}

function markdownTableWithStr(str) {
    var rows = tbhelperRows(String(str === undefined || str === null ? "" : str));
    if (rows.length === 0) {
        return "";
    }
    var columns = 0;
    rows.forEach(function (row) {
        columns = Math.max(columns, row.length);
    });
    var widths = [];
    for (var c = 0; c < columns; c += 1) {
        widths.push(0);
    }
    var cells = rows.map(function (row) {
        var written = [];
        for (var j = 0; j < columns; j += 1) {
            var text = tbhelperEscapeBars(j < row.length ? row[j] : "");
            widths[j] = Math.max(widths[j], tbhelperDisplayWidth(text));
            written.push(text);
        }
        return written;
    });
    var out = "";
    cells.forEach(function (row, i) {
        out += "|";
        row.forEach(function (text, j) {
            var padding = tbhelperRepeat(" ", widths[j] - tbhelperDisplayWidth(text));
            out += " " + text.replace(/\r\n|[\n\r\u2028\u2029\u0085]/g, "<br />") + padding + " |";
        });
        out += "\n";
        if (i === 0) {
            out += "|";
            widths.forEach(function (width) {
                out += "---" + tbhelperRepeat("-", width - 1) + "|";
            });
            out += "\n";
        }
    });
    return out.trim();
}
