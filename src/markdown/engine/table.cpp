// Pipe tables: a paragraph line followed by a delimiter row with as many cells becomes the header
// of a table; following lines that read as rows are its body.
#include "markdown/engine/chars.h"
#include "markdown/engine/core_extensions.h"
#include "markdown/engine/html.h"
#include "markdown/engine/parser.h"
#include "markdown/engine/scanners.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr uint16_t kMaxColumns = 65535;
// Body rows shorter than the header are padded with empty cells. A table with a very wide header
// and many one-cell rows would make output quadratic in its input, so padding per table is
// capped; past the cap further rows are not taken into the table.
constexpr uint32_t kMaxPaddingCells = 1u << 18;

struct TableRecord {
  uint16_t n_columns;
  uint8_t *alignments;
  uint32_t padding_cells;
};

struct RowRecord {
  bool is_header;
};

// Rows share these two records instead of owning one each: a row allocates nothing of its own.
const RowRecord kHeaderRow{true};
const RowRecord kBodyRow{false};

void *rowRecord(bool is_header) { return const_cast<RowRecord *>(is_header ? &kHeaderRow : &kBodyRow); }

// A cell as read from a row: where its bytes are (before unescaping and trimming) and its
// source positions.
struct ParsedCell {
  int text_start;
  int text_len;
  int start_offset;
  int end_offset;
  int internal_offset;
};

// A row read from a text. The cell records are reused from row to row: reading a table makes
// no allocation per row or per cell.
struct ParsedRow {
  uint16_t n_columns = 0;
  int paragraph_offset = 0;
  std::vector<ParsedCell> cells;
};

bool isTableSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

int scanNewline(const unsigned char *p, int i) {
  if (p[i] == '\r')
    i++;
  return p[i] == '\n' ? i + 1 : -1;
}

// marker: spaces, optional ':', one or more '-', optional ':', spaces; returns the end or -1.
int scanMarker(const unsigned char *p, int i) {
  while (isTableSpace(p[i]))
    i++;
  if (p[i] == ':')
    i++;
  if (p[i] != '-')
    return -1;
  while (p[i] == '-')
    i++;
  if (p[i] == ':')
    i++;
  while (isTableSpace(p[i]))
    i++;
  return i;
}

int scanTableStart(const unsigned char *p) {
  int i = 0;
  if (p[i] == '|')
    i++;
  i = scanMarker(p, i);
  if (i < 0)
    return 0;
  while (p[i] == '|') {
    int next = scanMarker(p, i + 1);
    if (next < 0)
      break;
    i = next;
  }
  if (p[i] == '|')
    i++;
  while (isTableSpace(p[i]))
    i++;
  int end = scanNewline(p, i);
  return end < 0 ? 0 : end;
}

// Bytes that end a run of plain cell text: the cell's end, an escape, and non-ASCII bytes
// (checked as UTF-8).
struct CellStopTable {
  bool stop[256] = {};
  CellStopTable() {
    for (unsigned char c : {'|', '\r', '\n', '\0', '\\'})
      stop[c] = true;
    for (int c = 0x80; c < 256; ++c)
      stop[c] = true;
  }
};
const CellStopTable kCellStop;

int scanTableCell(const unsigned char *p) {
  int i = 0;
  for (;;) {
    while (!kCellStop.stop[p[i]])
      i++;
    unsigned char c = p[i];
    if (c == '\\') {
      i += p[i + 1] == '|' ? 2 : 1;
      continue;
    }
    if (c == '|' || c == '\r' || c == '\n' || c == 0)
      break;
    int n = scanner_char_length(p + i);
    if (!n)
      break;
    i += n;
  }
  return i;
}

int scanTableCellEnd(const unsigned char *p) {
  if (p[0] != '|')
    return 0;
  int i = 1;
  while (isTableSpace(p[i]))
    i++;
  return i;
}

int scanTableRowEnd(const unsigned char *p) {
  int i = 0;
  while (isTableSpace(p[i]))
    i++;
  int end = scanNewline(p, i);
  return end < 0 ? 0 : end;
}

void unescapePipes(cmark_strbuf *res, const unsigned char *string, int len) {
  int r = 0;
  while (r < len) {
    // Copy runs without a backslash-before-pipe in one append.
    int start = r;
    for (;;) {
      auto *slash = static_cast<const unsigned char *>(std::memchr(string + r, '\\', size_t(len - r)));
      if (!slash) {
        r = len;
        break;
      }
      r = int(slash - string);
      if (r + 1 < len && string[r + 1] == '|')
        break;
      r++;
    }
    cmark_strbuf_put(res, string + start, r - start);
    if (r < len) {
      r++;  // drop the backslash, keep the pipe
    }
  }
}

// The unescaped, trimmed text of a cell, as the cell's content. The bytes are trimmed before
// they are copied: unescaping drops only a backslash before a pipe, which stays, so it never
// changes what is space at either end.
// A cell's text, in room taken from the text pool when there is one (unescaping only shortens it).
void cellText(cmark_text_pool *pool, cmark_strbuf *out, const unsigned char *string, const ParsedCell &cell) {
  cmark_strbuf_clear(out);
  const unsigned char *begin = string + cell.text_start;
  const unsigned char *end = begin + cell.text_len;
  while (begin < end && cmark_isspace(*begin))
    ++begin;
  while (end > begin && cmark_isspace(end[-1]))
    --end;
  if (end > begin)
    cmark_text_pool_grow(pool, out, bufsize_t(end - begin));
  unescapePipes(out, begin, int(end - begin));
}

// Reads a row from a text ending in a line end; only its last line can be the row. Returns
// false when the text is no row.
bool rowFromString(ParsedRow *row, unsigned char *string, int len) {
  row->n_columns = 0;
  row->paragraph_offset = 0;
  row->cells.clear();
  if (len <= 0)
    return false;
  // The scanners stop at a 0 byte: end the text there for the whole reading.
  unsigned char saved = string[len];
  string[len] = 0;
  auto scanAt = [&](int (*scanner)(const unsigned char *), int at) { return at < len ? scanner(string + at) : 0; };
  bool expect_more_cells = true;
  bool overflow = false;
  int offset = scanAt(scanTableCellEnd, 0);
  while (offset < len && expect_more_cells) {
    int cell_matched = scanAt(scanTableCell, offset);
    int pipe_matched = scanAt(scanTableCellEnd, offset + cell_matched);
    if (cell_matched || pipe_matched) {
      if (row->n_columns == kMaxColumns) {
        overflow = true;
        break;
      }
      row->n_columns += 1;
      ParsedCell cell{offset, cell_matched, offset, offset + cell_matched - 1, 0};
      while (cell.start_offset > 0 && string[cell.start_offset - 1] != '|') {
        --cell.start_offset;
        ++cell.internal_offset;
      }
      row->cells.push_back(cell);
    }
    offset += cell_matched + pipe_matched;
    if (pipe_matched) {
      expect_more_cells = true;
    } else {
      int row_end_offset = scanAt(scanTableRowEnd, offset);
      offset += row_end_offset;
      if (row_end_offset && offset != len) {
        // More lines follow: what was read belongs to the paragraph before the table.
        row->paragraph_offset = offset;
        row->cells.clear();
        row->n_columns = 0;
        offset += scanAt(scanTableCellEnd, offset);
        expect_more_cells = true;
      } else {
        expect_more_cells = false;
      }
    }
  }
  string[len] = saved;
  return offset == len && row->n_columns != 0 && !overflow;
}

// Rows being read on this thread: a header attempt reads two at once, other calls one.
thread_local ParsedRow t_rows[2];

// The line that continuing a table last read into t_rows[0]: opening its row right after needs
// no second reading.
struct ContinuedRow {
  const cmark_block_parser *parser = nullptr;
  const unsigned char *text = nullptr;
  int len = 0;
  int line = 0;
};
thread_local ContinuedRow t_continued;

TableRecord *tableRecord(cmark_node *node) { return static_cast<TableRecord *>(node->as.opaque); }

void insertParagraphBefore(cmark_block_parser *parser, cmark_node *table, const unsigned char *text, int len) {
  cmark_node *paragraph = cmark_node_new_with_mem(CMARK_NODE_PARAGRAPH, parser->mem);
  cmark_strbuf content = CMARK_BUF_INIT(parser->mem);
  unescapePipes(&content, text, len);
  cmark_strbuf_trim(&content);
  cmark_node_set_string_content(paragraph, reinterpret_cast<char *>(content.ptr));
  cmark_strbuf_free(&content);
  // Place the paragraph at the lines it came from.
  int lines = 0, last_line_start = 0;
  for (int i = 0; i < len; i++) {
    if (text[i] == '\n') {
      lines++;
      if (i + 1 < len)
        last_line_start = i + 1;
    }
  }
  paragraph->start_line = table->start_line;
  paragraph->start_column = table->start_column;
  paragraph->end_line = table->start_line + (lines > 0 ? lines - 1 : 0);
  paragraph->end_column = len - last_line_start - 1;
  if (!cmark_node_insert_before(table, paragraph))
    cmark_node_free(paragraph);
}

__attribute__((noinline)) cmark_node *tryOpeningTableHeader(cmark_syntax_extension *self, cmark_block_parser *parser,
                                                             cmark_node *paragraph, unsigned char *input, int len) {
  int first_nonspace = cmark_block_parser_first_nonspace(parser);
  // A delimiter row starts with "|", ":", "-" or a space: other lines go on the paragraph.
  unsigned char first = first_nonspace < len ? input[first_nonspace] : 0;
  if (first != '|' && first != ':' && first != '-' && !isTableSpace(first))
    return nullptr;
  if (!ext_scan_at(scanTableStart, input, len, first_nonspace))
    return nullptr;
  ParsedRow &delimiter_row = t_rows[0];
  t_continued = ContinuedRow{};
  if (!rowFromString(&delimiter_row, input + first_nonspace, len - first_nonspace))
    return nullptr;
  unsigned char *paragraph_text = paragraph->content.ptr;
  int paragraph_len = paragraph->content.size;
  ParsedRow &header_row = t_rows[1];
  if (!rowFromString(&header_row, paragraph_text, paragraph_len) || header_row.n_columns != delimiter_row.n_columns)
    return nullptr;
  if (!cmark_node_set_type(paragraph, CMARK_NODE_TABLE))
    return nullptr;
  cmark_node *table = paragraph;
  if (header_row.paragraph_offset)
    insertParagraphBefore(parser, table, paragraph_text, header_row.paragraph_offset);

  cmark_node_set_syntax_extension(table, self);
  auto *record = static_cast<TableRecord *>(parser->mem->calloc(1, sizeof(TableRecord)));
  record->n_columns = header_row.n_columns;
  record->alignments = static_cast<uint8_t *>(parser->mem->calloc(delimiter_row.n_columns, 1));
  cmark_strbuf text = CMARK_BUF_INIT(parser->mem);
  for (size_t i = 0; i < delimiter_row.cells.size(); ++i) {
    cellText(nullptr, &text, input + first_nonspace, delimiter_row.cells[i]);
    bool left = text.size && text.ptr[0] == ':';
    bool right = text.size && text.ptr[text.size - 1] == ':';
    record->alignments[i] = left && right ? 'c' : left ? 'l' : right ? 'r' : 0;
  }
  cmark_strbuf_free(&text);
  table->as.opaque = record;

  cmark_node *header = cmark_block_parser_add_child(parser, table, CMARK_NODE_TABLE_ROW, table->start_column);
  cmark_node_set_syntax_extension(header, self);
  header->end_column = table->start_column + paragraph_len - 2;
  header->start_line = header->end_line = table->start_line;
  header->as.opaque = rowRecord(true);

  for (const ParsedCell &cell : header_row.cells) {
    cmark_node *node =
        cmark_block_parser_add_child(parser, header, CMARK_NODE_TABLE_CELL, table->start_column + cell.start_offset);
    node->start_line = node->end_line = table->start_line;
    node->internal_offset = cell.internal_offset;
    node->end_column = table->start_column + cell.end_offset;
    cellText(parser->text_pool, &node->content, paragraph_text, cell);
    cmark_node_set_syntax_extension(node, self);
  }
  // On to the line's last byte: the rest of the line is the row's.
  cmark_block_parser_advance_offset(parser, reinterpret_cast<char *>(input), len - 1 - cmark_block_parser_offset(parser),
                                    0);
  return table;
}

__attribute__((noinline)) cmark_node *tryOpeningTableRow(cmark_syntax_extension *self, cmark_block_parser *parser,
                                                          cmark_node *table, unsigned char *input, int len) {
  if (cmark_block_parser_is_blank(parser))
    return nullptr;
  TableRecord *record = tableRecord(table);
  int first_nonspace = cmark_block_parser_first_nonspace(parser);
  unsigned char *row_text = input + first_nonspace;
  ParsedRow &row = t_rows[0];
  const ContinuedRow &read = t_continued;
  bool already_read =
      read.parser == parser && read.text == row_text && read.len == len - first_nonspace && read.line == parser->line_no;
  t_continued = ContinuedRow{};
  if (!already_read && !rowFromString(&row, row_text, len - first_nonspace))
    return nullptr;
  int table_columns = record->n_columns;
  uint32_t padding = row.n_columns < table_columns ? uint32_t(table_columns - row.n_columns) : 0;
  if (padding && record->padding_cells + padding > kMaxPaddingCells)
    return nullptr;
  record->padding_cells += padding;

  cmark_node *row_node = cmark_block_parser_add_child(parser, table, CMARK_NODE_TABLE_ROW, table->start_column);
  cmark_node_set_syntax_extension(row_node, self);
  row_node->end_column = table->end_column;
  row_node->as.opaque = rowRecord(false);

  int i = 0;
  for (; i < int(row.cells.size()) && i < table_columns; ++i) {
    const ParsedCell &cell = row.cells[size_t(i)];
    cmark_node *node =
        cmark_block_parser_add_child(parser, row_node, CMARK_NODE_TABLE_CELL, table->start_column + cell.start_offset);
    node->internal_offset = cell.internal_offset;
    node->end_column = table->start_column + cell.end_offset;
    cellText(parser->text_pool, &node->content, row_text, cell);
    cmark_node_set_syntax_extension(node, self);
  }
  for (; i < table_columns; ++i) {
    cmark_node *node = cmark_block_parser_add_child(parser, row_node, CMARK_NODE_TABLE_CELL, 0);
    cmark_node_set_syntax_extension(node, self);
  }
  // On to the line's last byte: the rest of the line is the row's.
  cmark_block_parser_advance_offset(parser, reinterpret_cast<char *>(input), len - 1 - cmark_block_parser_offset(parser),
                                    0);
  return row_node;
}

cmark_node *tryOpeningTableBlock(cmark_syntax_extension *self, int indented, cmark_block_parser *parser,
                                 cmark_node *parent_container, unsigned char *input, int len) {
  if (indented)
    return nullptr;
  if (parent_container->type == CMARK_NODE_PARAGRAPH)
    return tryOpeningTableHeader(self, parser, parent_container, input, len);
  if (parent_container->type == CMARK_NODE_TABLE)
    return tryOpeningTableRow(self, parser, parent_container, input, len);
  return nullptr;
}

int matches(cmark_syntax_extension *self, cmark_block_parser *parser, unsigned char *input, int len,
            cmark_node *parent_container) {
  if (parent_container->type != CMARK_NODE_TABLE)
    return 0;
  int first_nonspace = cmark_block_parser_first_nonspace(parser);
  unsigned char *row_text = input + first_nonspace;
  if (!rowFromString(&t_rows[0], row_text, len - first_nonspace)) {
    t_continued = ContinuedRow{};
    return 0;
  }
  t_continued = ContinuedRow{parser, row_text, len - first_nonspace, parser->line_no};
  return 1;
}

const char *typeString(cmark_syntax_extension *self, cmark_node *node) {
  if (node->type == CMARK_NODE_TABLE)
    return "table";
  if (node->type == CMARK_NODE_TABLE_ROW)
    return static_cast<RowRecord *>(node->as.opaque)->is_header ? "table_header" : "table_row";
  if (node->type == CMARK_NODE_TABLE_CELL)
    return "table_cell";
  return "<unknown>";
}

int canContain(cmark_syntax_extension *extension, cmark_node *node, uint16_t child_type) {
  if (node->type == CMARK_NODE_TABLE)
    return child_type == CMARK_NODE_TABLE_ROW;
  if (node->type == CMARK_NODE_TABLE_ROW)
    return child_type == CMARK_NODE_TABLE_CELL;
  if (node->type == CMARK_NODE_TABLE_CELL)
    return child_type == CMARK_NODE_TEXT || child_type == CMARK_NODE_CODE || child_type == CMARK_NODE_EMPH ||
           child_type == CMARK_NODE_STRONG || child_type == CMARK_NODE_LINK || child_type == CMARK_NODE_IMAGE ||
           child_type == CMARK_NODE_HTML_INLINE || child_type == CMARK_NODE_FOOTNOTE_REFERENCE ||
           child_type == CMARK_NODE_STRIKETHROUGH;
  return 0;
}

int containsInlines(cmark_syntax_extension *extension, cmark_node *node) {
  return node->type == CMARK_NODE_TABLE_CELL;
}

// Per-render state kept in the renderer's opaque slot itself.
struct HtmlTableState {
  uint8_t body_open;
  uint8_t in_header;
  uint16_t unused;
  uint32_t column;
};
static_assert(sizeof(HtmlTableState) <= sizeof(void *), "table state fits the opaque slot");

HtmlTableState loadState(cmark_html_renderer *renderer) {
  HtmlTableState state;
  std::memcpy(&state, &renderer->opaque, sizeof state);
  return state;
}

void storeState(cmark_html_renderer *renderer, const HtmlTableState &state) {
  std::memcpy(&renderer->opaque, &state, sizeof state);
}

// Closes an opening tag, with its source position when asked for.
inline void closeTag(cmark_node *node, cmark_strbuf *html, int options) {
  if (options & CMARK_OPT_SOURCEPOS)
    cmark_html_render_sourcepos(node, html, options);
  cmark_strbuf_putc(html, '>');
}

// The alignment of a cell's column: 0 none, 1 left, 2 center, 3 right.
int cellAlignment(cmark_node *cell, uint32_t column) {
  cmark_node *table = cell->parent ? cell->parent->parent : nullptr;
  TableRecord *record = table ? tableRecord(table) : nullptr;
  if (!record || column >= record->n_columns)
    return 0;
  switch (record->alignments[column]) {
  case 'l':
    return 1;
  case 'c':
    return 2;
  case 'r':
    return 3;
  default:
    return 0;
  }
}

// A cell's opening tag up to its source position: [header][alignment][style attribute].
constexpr std::string_view kCellOpen[2][4][2] = {
    {{"<td", "<td"},
     {"<td align=\"left\"", "<td style=\"text-align: left\""},
     {"<td align=\"center\"", "<td style=\"text-align: center\""},
     {"<td align=\"right\"", "<td style=\"text-align: right\""}},
    {{"<th", "<th"},
     {"<th align=\"left\"", "<th style=\"text-align: left\""},
     {"<th align=\"center\"", "<th style=\"text-align: center\""},
     {"<th align=\"right\"", "<th style=\"text-align: right\""}}
};

void htmlRender(cmark_syntax_extension *extension, cmark_html_renderer *renderer, cmark_node *node,
                cmark_event_type ev_type, int options) {
  bool entering = ev_type == CMARK_EVENT_ENTER;
  cmark_strbuf *html = renderer->html;
  HtmlTableState state = loadState(renderer);
  // Each tag goes out in as few appends as possible; a tag just written ends in '>', so the line
  // break after it is certain and goes in the same append.
  bool sourcepos = options & CMARK_OPT_SOURCEPOS;
  if (node->type == CMARK_NODE_TABLE_CELL) {
    if (entering) {
      cmark_html_render_cr(html);
      int alignment = cellAlignment(node, state.column);
      std::string_view open =
          kCellOpen[state.in_header ? 1 : 0][alignment][(options & CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES) ? 1 : 0];
      cmark_strbuf_put(html, reinterpret_cast<const unsigned char *>(open.data()), bufsize_t(open.size()));
      closeTag(node, html, options);
    } else {
      if (state.in_header)
        cmark_strbuf_puts(html, "</th>");
      else
        cmark_strbuf_puts(html, "</td>");
      state.column++;
    }
  } else if (node->type == CMARK_NODE_TABLE_ROW) {
    bool header = static_cast<RowRecord *>(node->as.opaque)->is_header;
    if (entering) {
      cmark_html_render_cr(html);
      if (header) {
        state.in_header = 1;
        cmark_strbuf_puts(html, "<thead>\n");
      } else if (!state.body_open) {
        cmark_strbuf_puts(html, "<tbody>\n");
        state.body_open = 1;
      }
      if (sourcepos) {
        cmark_strbuf_puts(html, "<tr");
        closeTag(node, html, options);
      } else {
        cmark_strbuf_puts(html, "<tr>");
      }
      state.column = 0;
    } else {
      cmark_html_render_cr(html);
      if (header) {
        cmark_strbuf_puts(html, "</tr>\n</thead>");
        state.in_header = 0;
      } else {
        cmark_strbuf_puts(html, "</tr>");
      }
    }
  } else if (node->type == CMARK_NODE_TABLE) {
    if (entering) {
      cmark_html_render_cr(html);
      if (sourcepos) {
        cmark_strbuf_puts(html, "<table");
        closeTag(node, html, options);
      } else {
        cmark_strbuf_puts(html, "<table>");
      }
      state.body_open = 0;
    } else {
      cmark_html_render_cr(html);
      if (state.body_open)
        cmark_strbuf_puts(html, "</tbody>\n");
      state.body_open = 0;
      cmark_strbuf_puts(html, "</table>\n");
    }
  }
  storeState(renderer, state);
}

void opaqueFree(cmark_syntax_extension *self, cmark_mem *mem, cmark_node *node) {
  if (node->type == CMARK_NODE_TABLE) {
    TableRecord *record = tableRecord(node);
    if (record) {
      mem->free(record->alignments);
      mem->free(record);
    }
  }
  // A row's record is shared (see rowRecord): nothing to free.
  node->as.opaque = nullptr;
}

}  // namespace

cmark_syntax_extension *create_table_extension() {
  cmark_syntax_extension *self = cmark_syntax_extension_new("table");
  cmark_syntax_extension_set_match_block_func(self, matches);
  cmark_syntax_extension_set_open_block_func(self, tryOpeningTableBlock);
  cmark_syntax_extension_set_get_type_string_func(self, typeString);
  cmark_syntax_extension_set_can_contain_func(self, canContain);
  cmark_syntax_extension_set_contains_inlines_func(self, containsInlines);
  cmark_syntax_extension_set_html_render_func(self, htmlRender);
  cmark_syntax_extension_set_opaque_free_func(self, opaqueFree);
  CMARK_NODE_TABLE = static_cast<cmark_node_type>(cmark_syntax_extension_add_node(0));
  CMARK_NODE_TABLE_ROW = static_cast<cmark_node_type>(cmark_syntax_extension_add_node(0));
  CMARK_NODE_TABLE_CELL = static_cast<cmark_node_type>(cmark_syntax_extension_add_node(0));
  // A table opens on a paragraph's delimiter row; a row opens in a table.
  cmark_syntax_extension_add_open_block_parent(self, CMARK_NODE_PARAGRAPH);
  cmark_syntax_extension_add_open_block_parent(self, CMARK_NODE_TABLE);
  return self;
}
