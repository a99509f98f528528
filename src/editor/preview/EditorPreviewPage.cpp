/*
 * Builds the JavaScript and CSS text that a Markdown preview page runs. The page functions take
 * whole content through update_html_ct, as HTML, as a list of blocks or as sources to fetch, and
 * later changes through velto_splice_content, which refuses a change worked out from another
 * version than the one it holds. Both lead to render_and_sync_to_current_pos, which spends
 * velto_need_to_goto_line on a single scroll. The loader functions add scripts and style sheets
 * and call a finish function once the counted scripts are in. The text of headScript has to run
 * before that of setupDocsJSSupportScript, which calls the loader functions and records in
 * `loaded` what the page was given.
 */
#include "editor/preview/EditorPreviewPage.h"

#include "foundation/web/QMRDataPreviewAssets.h"
#include "foundation/web/QMRWKURLSchemeHandler.h"
#include "markdown/front/QMRMarkdownToHTMLInfo.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velto::editor::EditorPreviewPage {

namespace {

// The page functions. The scroll-synchronisation ones read the "data-sourcepos" attributes the
// renderer writes on block elements ("<line>:<column>-...").
const char *const kPageFunctions = R"JS(
var velto_eleLinesPosArr = undefined;
function velto_getNodeLineWithEle(ele) {
  if (!ele || typeof ele.offsetTop === 'undefined' || !ele.getAttribute) { return undefined; }
  var pos = ele.getAttribute('data-sourcepos');
  if (!pos) { return undefined; }
  var line = parseInt(pos.split(':')[0], 10);
  return isNaN(line) ? undefined : line;
}
function velto_getNodeDataWithEle(ele) {
  var line = velto_getNodeLineWithEle(ele);
  if (line === undefined) { return undefined; }
  var top = ele.getBoundingClientRect().top + window.scrollY;
  return { line: line, top: top, ele: ele };
}
// The positions of the elements, in page order, each lower on the page than the one before.
function velto_calAllNodePos() {
  var root = document.getElementById('markdown_content');
  if (!root) { velto_eleLinesPosArr = undefined; return; }
  var list = [];
  var lastTop = 0;
  var add = function (data) {
    if (data.top > lastTop) { list.push(data); lastTop = data.top; }
  };
  // A large page lays out only the blocks on screen: asking for the position of an element inside
  // a block would lay that block out, so only the blocks themselves are measured there.
  var large = root.classList.contains('velto-large') || root.classList.contains('velto-lazy');
  var children = root.childNodes;
  for (var i = 0; i < children.length; i++) {
    var data = velto_getNodeDataWithEle(children[i]);
    if (!data) { continue; }
    add(data);
    if (large) { continue; }
    var inner = children[i].childNodes;
    for (var j = 0; j < inner.length; j++) {
      var innerData = velto_getNodeDataWithEle(inner[j]);
      if (innerData) { add(innerData); }
    }
  }
  velto_eleLinesPosArr = list;
}
function velto_listOfPositions() {
  if (velto_eleLinesPosArr === undefined) { velto_calAllNodePos(); }
  return velto_eleLinesPosArr;
}
// The lookups over the list of positions.
function velto_listTopForLine(line) {
  var list = velto_listOfPositions() || [];
  var top = -1;
  for (var i = 0; i < list.length; i++) {
    if (list[i].line <= line) { top = list[i].top; } else { break; }
  }
  return top;
}
function velto_listPositionByLine(e) {
  var list = velto_listOfPositions();
  if (!list) { return {}; }
  var to1 = 0, line1 = 0, to2 = -1, line2 = 0;
  for (var i = 0; i < list.length; i++) {
    if (list[i].line <= e) { to1 = list[i].top; line1 = list[i].line; }
    else { to2 = list[i].top; line2 = list[i].line; break; }
  }
  if (line2 === 0) { to2 = document.body.scrollHeight; }
  return { to1: to1, line1: line1, to2: to2, line2: line2 };
}
function velto_listViewportFirstElement() {
  var list = velto_listOfPositions() || [];
  for (var i = 0; i < list.length; i++) {
    if (velto_isElementInViewport(list[i].ele)) { return list[i].line; }
  }
  return -1;
}
// The same lookups on a large page, without measuring every block (that costs as much as laying
// the page out, and came after every update and on every scroll). The top-level blocks follow each
// other down the page in source order, so the block of a line and the first block on screen are
// found by binary search, and the list above is only needed near them: it keeps a block when it
// starts lower than the one before it (and below the page's top), so of blocks starting at the same
// height only the first. The answers are the list's whenever block tops do not decrease down the
// page, as in normal flow.
function velto_largeBlocks() {
  var root = document.getElementById('markdown_content');
  return root && (root.classList.contains('velto-large') || root.classList.contains('velto-lazy')) ? root.children : null;
}
function velto_blockTop(ele) { return ele.getBoundingClientRect().top + window.scrollY; }
// The first block from `i` towards `step` (1 or -1) that has a source line, within the blocks;
// -1 when there is none.
function velto_linedBlock(blocks, i, step) {
  for (; i >= 0 && i < blocks.length; i += step) {
    if (velto_getNodeLineWithEle(blocks[i]) !== undefined) { return i; }
  }
  return -1;
}
// The first block with a source line in [from, to]; -1 when there is none.
function velto_linedBlockWithin(blocks, from, to) {
  for (var i = from; i <= to; i++) {
    if (velto_getNodeLineWithEle(blocks[i]) !== undefined) { return i; }
  }
  return -1;
}
// The last block whose line is at most `line` (-1: none).
function velto_largeLastBlockUpToLine(blocks, line) {
  var lo = 0, hi = blocks.length - 1, found = -1;
  while (lo <= hi) {
    var mid = (lo + hi) >> 1;
    var m = velto_linedBlockWithin(blocks, mid, hi);
    if (m < 0) { hi = mid - 1; }
    else if (velto_getNodeLineWithEle(blocks[m]) <= line) { found = m; lo = m + 1; }
    else { hi = mid - 1; }
  }
  return found;
}
// Whether the list keeps block `i` (which has a line) that starts at `top`.
function velto_largeKeeps(blocks, i, top) {
  var p = velto_linedBlock(blocks, i - 1, -1);
  return top > (p < 0 ? 0 : Math.max(0, velto_blockTop(blocks[p])));
}
function velto_largeTopForLine(blocks, line) {
  var j = velto_largeLastBlockUpToLine(blocks, line);
  if (j < 0) { return -1; }
  var top = velto_blockTop(blocks[j]);
  return top > 0 ? top : -1;
}
function velto_largePositionByLine(blocks, e) {
  var to1 = 0, line1 = 0, to2 = -1, line2 = 0, last = 0;
  var j = velto_largeLastBlockUpToLine(blocks, e);
  if (j >= 0) {
    var top = velto_blockTop(blocks[j]);
    if (top > 0) {
      // The list holds the first of the blocks starting at this height.
      var first = j;
      for (var p = velto_linedBlock(blocks, j - 1, -1); p >= 0 && velto_blockTop(blocks[p]) === top;
           p = velto_linedBlock(blocks, p - 1, -1)) { first = p; }
      to1 = top; line1 = velto_getNodeLineWithEle(blocks[first]); last = top;
    }
  }
  for (var k = velto_linedBlock(blocks, j + 1, 1); k >= 0; k = velto_linedBlock(blocks, k + 1, 1)) {
    var t = velto_blockTop(blocks[k]);
    if (t > last) { to2 = t; line2 = velto_getNodeLineWithEle(blocks[k]); break; }
  }
  if (line2 === 0) { to2 = document.body.scrollHeight; }
  return { to1: to1, line1: line1, to2: to2, line2: line2 };
}
function velto_largeViewportFirstElement(blocks) {
  // The first block starting on screen: the blocks above it start above the screen.
  var lo = 0, hi = blocks.length - 1, from = -1;
  while (lo <= hi) {
    var mid = (lo + hi) >> 1;
    var m = velto_linedBlockWithin(blocks, mid, hi);
    if (m < 0) { hi = mid - 1; }
    else if (blocks[m].getBoundingClientRect().top >= 0) { from = m; hi = mid - 1; }
    else { lo = m + 1; }
  }
  var height = window.innerHeight || document.documentElement.clientHeight;
  for (var k = from; k >= 0; k = velto_linedBlock(blocks, k + 1, 1)) {
    var r = blocks[k].getBoundingClientRect();
    if (r.top > height) { break; }
    if (velto_largeKeeps(blocks, k, r.top + window.scrollY) && velto_isElementInViewport(blocks[k])) {
      return velto_getNodeLineWithEle(blocks[k]);
    }
  }
  return -1;
}
function velto_syncToPositionByLine(line) {
  velto_note_line_while_fetching(line);
  velto_lazy_reveal_line(line);
  var blocks = velto_largeBlocks();
  var top = blocks ? velto_largeTopForLine(blocks, line) : velto_listTopForLine(line);
  window.scrollTo(0, top < 0 ? 0 : top);
}
function velto_fetchPositionByLine(e) {
  velto_lazy_reveal_line(e);
  var blocks = velto_largeBlocks();
  return blocks ? velto_largePositionByLine(blocks, e) : velto_listPositionByLine(e);
}
function velto_isElementInViewport(ele) {
  var r = ele.getBoundingClientRect();
  return r.top >= 0 && r.left >= 0
    && r.bottom <= (window.innerHeight || document.documentElement.clientHeight)
    && r.right <= (window.innerWidth || document.documentElement.clientWidth);
}
function velto_findViewportFirstElement() {
  var blocks = velto_largeBlocks();
  return blocks ? velto_largeViewportFirstElement(blocks) : velto_listViewportFirstElement();
}
function velto_postLinePositionToEditor() {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.objcAPI) {
    window.webkit.messageHandlers.objcAPI.postMessage({ linePos: velto_findViewportFirstElement() });
  }
}
function render_and_sync_to_current_pos(isNotFirst) {
  velto_eleLinesPosArr = undefined;
  if (velto_need_to_goto_line > 0) {
    velto_syncToPositionByLine(velto_need_to_goto_line);
    velto_need_to_goto_line = -1;
    velto_eleLinesPosArr = undefined;
  }
}
// In-place updates. A block (a child element of the content) remembers the HTML it was made
// from; an update keeps the unchanged blocks at both ends and only parses, lays out and
// highlights the ones in between. Blocks after an edit that only moved to other source lines
// are kept with their positions rewritten. Content whose top level is not a plain list of
// elements (text or other nodes between them) is always replaced whole.
var velto_sourcepos_attr = /\sdata-sourcepos="[^"]*"/g;
function velto_plain_top_level(parent) {
  var nodes = parent.childNodes;
  for (var i = 0; i < nodes.length; i++) {
    var t = nodes[i].nodeType;
    if (t === 3 ? /\S/.test(nodes[i].nodeValue) : (t !== 1 && t !== 8)) { return false; }
  }
  return true;
}
function velto_mark_blocks(ct, sources) {
  var blocks = ct.children;
  for (var i = 0; i < blocks.length; i++) { blocks[i].velto_src = sources ? sources[i] : blocks[i].outerHTML; }
}
function velto_same_block(old, fresh, source) {
  if (old.velto_src === source) { return true; }
  if (old.velto_src.replace(velto_sourcepos_attr, '') !== source.replace(velto_sourcepos_attr, '')) { return false; }
  var a = old.querySelectorAll('[data-sourcepos]');
  var b = fresh.querySelectorAll('[data-sourcepos]');
  if (a.length !== b.length || old.hasAttribute('data-sourcepos') !== fresh.hasAttribute('data-sourcepos')) { return false; }
  if (fresh.hasAttribute('data-sourcepos')) { old.setAttribute('data-sourcepos', fresh.getAttribute('data-sourcepos')); }
  for (var i = 0; i < a.length; i++) { a[i].setAttribute('data-sourcepos', b[i].getAttribute('data-sourcepos')); }
  old.velto_src = source;
  return true;
}
// The highlighter may wrap a block (its toolbar): the wrapper takes the block's place and source.
function velto_adopt_wrappers(ct, blocks) {
  for (var i = 0; i < blocks.length; i++) {
    var top = blocks[i];
    while (top.parentNode && top.parentNode !== ct) { top = top.parentNode; }
    if (top !== blocks[i] && top.parentNode === ct) { top.velto_src = blocks[i].velto_src; }
  }
}
function velto_highlight_blocks(ct, blocks) {
  if (typeof Prism === 'undefined') { return; }
  if (velto_lazy_observer && blocks !== velto_lazy_near) {
    for (var k = 0; k < blocks.length; k++) {
      if (blocks[k].querySelector('code')) { velto_lazy_observer.observe(blocks[k]); }
    }
    return;
  }
  if (!Prism.highlightAllUnder) { if (Prism.highlightAll) { Prism.highlightAll(); } }
  else { for (var i = 0; i < blocks.length; i++) { Prism.highlightAllUnder(blocks[i]); } }
  velto_adopt_wrappers(ct, blocks);
}
// Removes the children of `ct` after `after` (from the first when null) up to `before` (to the
// last when null). A range over the same children would remove the same nodes, but a range left
// alive has its boundaries kept up to date on every later change of a long child list.
function velto_remove_between(ct, after, before) {
  var node = after ? after.nextSibling : ct.firstChild;
  while (node && node !== before) {
    var next = node.nextSibling;
    ct.removeChild(node);
    node = next;
  }
}
function velto_patch_content(ct, html) {
  var old = Array.prototype.slice.call(ct.children);
  if (!old.length) { return false; }
  for (var i = 0; i < old.length; i++) { if (typeof old[i].velto_src !== 'string') { return false; } }
  if (!velto_plain_top_level(ct)) { return false; }
  var tpl = document.createElement('template');
  tpl.innerHTML = html;
  if (!velto_plain_top_level(tpl.content)) { return false; }
  var fresh = Array.prototype.slice.call(tpl.content.children);
  var sources = fresh.map(function (e) { return e.outerHTML; });
  var n = Math.min(old.length, fresh.length);
  var head = 0;
  while (head < n && old[head].velto_src === sources[head]) { head++; }
  var tail = 0;
  while (tail < n - head && velto_same_block(old[old.length - 1 - tail], fresh[fresh.length - 1 - tail],
                                             sources[fresh.length - 1 - tail])) { tail++; }
  var before = tail > 0 ? old[old.length - tail] : null;
  // The changed run goes, with the text and comment nodes between its blocks.
  if (head < old.length - tail) { velto_remove_between(ct, head > 0 ? old[head - 1] : null, before); }
  var added = fresh.slice(head, fresh.length - tail);
  var frag = document.createDocumentFragment();
  for (var j = 0; j < added.length; j++) {
    added[j].velto_src = sources[head + j];
    frag.appendChild(added[j]);
  }
  ct.insertBefore(frag, before);
  velto_highlight_blocks(ct, added);
  return true;
}
// Content past this many characters of HTML is a large page: its blocks are laid out and painted
// only near the screen (content-visibility) and its code blocks highlighted as they come near, so
// a document of any size previews in bounded time and memory.
var velto_large_html_length = 2000000;
var velto_lazy_observer = null;
var velto_lazy_near = null;
function velto_highlight_lazily(ct) {
  if (velto_lazy_observer) { velto_lazy_observer.disconnect(); velto_lazy_observer = null; }
  if (typeof Prism === 'undefined' || !Prism.highlightAllUnder) { return false; }
  velto_lazy_observer = new IntersectionObserver(function (entries) {
    var near = [];
    for (var i = 0; i < entries.length; i++) {
      if (!entries[i].isIntersecting) { continue; }
      velto_lazy_observer.unobserve(entries[i].target);
      if (entries[i].target.parentNode === ct) { near.push(entries[i].target); }
    }
    velto_lazy_near = near;
    if (near.length) { velto_highlight_blocks(ct, near); }
    velto_lazy_near = null;
  }, { rootMargin: '2000px 0px' });
  var blocks = ct.children;
  for (var i = 0; i < blocks.length; i++) {
    if (blocks[i].querySelector('code')) { velto_lazy_observer.observe(blocks[i]); }
  }
  return true;
}
// A long document's page is built lazily: the page keeps the HTML of every top-level block (as
// the editor cut it) in groups of consecutive blocks, and only the groups near the screen are
// elements; each other group is one empty element of its measured (or estimated) height. Loading,
// updating, laying out and painting then cost what is near the screen and what changed, and the
// page's memory follows the text's length only by its HTML. Whatever asks for a part of the page
// by line, element name or text (scroll synchronisation, jumps, find) has it built first.
var velto_lazy = null;
var velto_lazy_group_size = 50;
function velto_lazy_placeholder(g) {
  var ph = document.createElement('div');
  ph.className = 'velto-lazy-group';
  ph.style.height = Math.max(1, Math.round(g.measured ? g.height : g.chars * velto_lazy.pxPerChar)) + 'px';
  ph.velto_group = g;
  g.ph = ph;
  return ph;
}
function velto_lazy_chars(g) {
  var n = 0;
  for (var i = g.start; i < g.start + g.count; i++) { n += velto_lazy.parts[i].length; }
  return n;
}
function velto_lazy_start(ct, parts) {
  if (velto_lazy_observer) { velto_lazy_observer.disconnect(); velto_lazy_observer = null; }
  ct.classList.remove('velto-large');
  ct.classList.add('velto-lazy');
  ct.textContent = '';
  velto_lazy = { ct: ct, parts: parts, groups: [], pxPerChar: 0.1, learned: false };
  var frag = document.createDocumentFragment();
  for (var i = 0; i < parts.length; i += velto_lazy_group_size) {
    var g = { start: i, count: Math.min(velto_lazy_group_size, parts.length - i), nodes: null, ph: null,
              height: 0, measured: false, shift: 0, line: undefined, chars: 0 };
    g.chars = velto_lazy_chars(g);
    velto_lazy.groups.push(g);
    frag.appendChild(velto_lazy_placeholder(g));
  }
  ct.appendChild(frag);
  velto_lazy_fill();
}
function velto_lazy_stop(ct) {
  velto_lazy = null;
  ct.classList.remove('velto-lazy');
}
// The group's pending move of source lines, written into its blocks' HTML.
function velto_lazy_normalize(g) {
  if (!g.shift) { return; }
  var delta = g.shift, parts = velto_lazy.parts;
  for (var i = g.start; i < g.start + g.count; i++) { parts[i] = velto_shift_html(parts[i], delta); }
  g.shift = 0;
  g.line = undefined;
}
function velto_shift_html(html, delta) {
  return html.replace(/(\sdata-sourcepos=")(\d+):(\d+)-(\d+):(\d+)"/g, function (m, a, l1, c1, l2, c2) {
    return a + (+l1 + delta) + ':' + c1 + '-' + (+l2 + delta) + ':' + c2 + '"';
  });
}
// The first source line of a group (undefined when none of its blocks has one).
function velto_lazy_line(g) {
  if (g.line === undefined) {
    g.line = null;
    for (var i = g.start; i < g.start + g.count; i++) {
      var m = /\sdata-sourcepos="(\d+):/.exec(velto_lazy.parts[i]);
      if (m) { g.line = +m[1]; break; }
    }
  }
  return g.line === null ? undefined : g.line + g.shift;
}
// The top-level nodes of a built group (the highlighter may have wrapped some).
function velto_lazy_top_nodes(g) {
  var ct = velto_lazy.ct, first = velto_top_block(ct, g.nodes[0]), last = velto_top_block(ct, g.nodes[g.nodes.length - 1]);
  var list = [];
  for (var n = first; n; n = n.nextSibling) { list.push(n); if (n === last) { break; } }
  return list;
}
// The nodes of blocks' HTML, each block's own (`nodes[i]` for `list[i]`), all in `frag`.
function velto_lazy_parse(list) {
  var tpl = document.createElement('template'), frag = document.createDocumentFragment(), nodes = [];
  for (var i = 0; i < list.length; i++) {
    tpl.innerHTML = list[i];
    nodes.push(Array.prototype.slice.call(tpl.content.childNodes));
    frag.appendChild(tpl.content);
  }
  return { frag: frag, nodes: nodes };
}
function velto_lazy_highlight(nodes) {
  if (typeof Prism === 'undefined' || !Prism.highlightAllUnder) { return; }
  for (var i = 0; i < nodes.length; i++) {
    if (nodes[i].nodeType === 1 && nodes[i].querySelector('code')) { Prism.highlightAllUnder(nodes[i]); }
  }
}
// A built group's nodes in order, from its blocks' nodes (a comment when they have none).
function velto_lazy_flat(g) {
  var nodes = [];
  for (var i = 0; i < g.partNodes.length; i++) { Array.prototype.push.apply(nodes, g.partNodes[i]); }
  return nodes;
}
function velto_lazy_show(g) {
  if (g.nodes || !g.ph) { return; }
  velto_lazy_normalize(g);
  // Each block is parsed on its own so that an update can replace just the blocks it changes.
  var built = velto_lazy_parse(velto_lazy.parts.slice(g.start, g.start + g.count));
  g.partNodes = built.nodes;
  var nodes = velto_lazy_flat(g);
  if (!nodes.length) { nodes = [document.createComment('')]; built.frag.appendChild(nodes[0]); g.partNodes = null; }
  var ph = g.ph;
  ph.parentNode.replaceChild(built.frag, ph);
  g.ph = null;
  g.nodes = nodes;
  velto_lazy_highlight(nodes);
  velto_eleLinesPosArr = undefined;
}
// An update inside one built group: only the changed blocks' nodes are replaced, and the group's
// blocks after them move by `delta` lines. False (nothing done) when the group's nodes cannot be
// matched to its blocks.
function velto_lazy_splice_built(g, local, removed, fresh, delta) {
  var ct = velto_lazy.ct, partNodes = g.partNodes;
  if (!partNodes || partNodes.length !== g.count) { return false; }
  var gone = [];
  for (var i = local; i < local + removed; i++) {
    for (var j = 0; j < partNodes[i].length; j++) {
      var top = velto_top_block(ct, partNodes[i][j]);
      if (!top) { return false; }
      if (gone.indexOf(top) < 0) { gone.push(top); }
    }
  }
  // The node the new blocks go before: the next kept block's, or the one after the group.
  var ref = null, kept = [];
  for (var k = local + removed; k < partNodes.length; k++) {
    for (var n = 0; n < partNodes[k].length; n++) {
      var t = velto_top_block(ct, partNodes[k][n]);
      if (!t || gone.indexOf(t) >= 0) { return false; }
      if (!ref) { ref = t; }
      if (t.nodeType === 1 && kept[kept.length - 1] !== t) { kept.push(t); }
    }
  }
  if (!ref) {
    var tops = velto_lazy_top_nodes(g);
    ref = tops[tops.length - 1].nextSibling;
  }
  var built = velto_lazy_parse(fresh);
  var keptBefore = 0;
  for (var b = 0; b < partNodes.length; b++) { if ((b < local || b >= local + removed) && partNodes[b].length) { keptBefore++; } }
  var freshNodes = 0;
  for (var f = 0; f < built.nodes.length; f++) { freshNodes += built.nodes[f].length; }
  if (!keptBefore && !freshNodes) { return false; }
  for (var r = 0; r < gone.length; r++) { ct.removeChild(gone[r]); }
  ct.insertBefore(built.frag, ref);
  for (var h = 0; h < built.nodes.length; h++) { velto_lazy_highlight(built.nodes[h]); }
  if (delta) { for (var e = 0; e < kept.length; e++) { velto_shift_lines(kept[e], delta); } }
  Array.prototype.splice.apply(partNodes, [local, removed].concat(built.nodes));
  g.count = partNodes.length;
  g.nodes = velto_lazy_flat(g);
  g.line = undefined;
  return true;
}
function velto_lazy_height(g) {
  var nodes = velto_lazy_top_nodes(g);
  var first = null;
  for (var i = 0; i < nodes.length && !first; i++) { if (nodes[i].nodeType === 1) { first = nodes[i]; } }
  if (!first) { return 0; }
  var next = nodes[nodes.length - 1].nextElementSibling;
  var top = first.getBoundingClientRect().top;
  var bottom = next ? next.getBoundingClientRect().top : velto_lazy.ct.getBoundingClientRect().bottom;
  return Math.max(0, bottom - top);
}
function velto_lazy_hide(g) {
  if (!g.nodes) { return; }
  g.height = velto_lazy_height(g);
  g.measured = true;
  var nodes = velto_lazy_top_nodes(g);
  var ph = velto_lazy_placeholder(g);
  velto_lazy.ct.insertBefore(ph, nodes[0]);
  for (var i = 0; i < nodes.length; i++) { velto_lazy.ct.removeChild(nodes[i]); }
  g.nodes = null;
  velto_eleLinesPosArr = undefined;
}
// The top of a group in the page's coordinates.
function velto_lazy_top(g) {
  var ele = g.ph;
  if (!ele) {
    var nodes = velto_lazy_top_nodes(g);
    for (var i = 0; i < nodes.length && !ele; i++) { if (nodes[i].nodeType === 1) { ele = nodes[i]; } }
    if (!ele) { ele = nodes[nodes.length - 1].nextElementSibling; }
  }
  return ele ? ele.getBoundingClientRect().top + window.scrollY : 0;
}
// The index of the last group starting at or above page offset `y`.
function velto_lazy_group_at(y) {
  var groups = velto_lazy.groups, lo = 0, hi = groups.length - 1, found = 0;
  while (lo <= hi) {
    var mid = (lo + hi) >> 1;
    if (velto_lazy_top(groups[mid]) <= y) { found = mid; lo = mid + 1; } else { hi = mid - 1; }
  }
  return found;
}
// Builds the groups on and near the screen and lets go of the ones far from it.
function velto_lazy_fill() {
  if (!velto_lazy || !velto_lazy.groups.length) { return; }
  var groups = velto_lazy.groups, screen = window.innerHeight || 800;
  for (var round = 0; round < 4; round++) {
    var from = velto_lazy_group_at(window.scrollY - screen), to = velto_lazy_group_at(window.scrollY + 2 * screen);
    var built = false;
    for (var i = from; i <= to; i++) { if (!groups[i].nodes) { velto_lazy_show(groups[i]); built = true; } }
    if (!velto_lazy.learned) {
      // The first groups built give the height of a character of HTML, for the estimates.
      var chars = 0, height = 0;
      for (var j = from; j <= to; j++) { chars += groups[j].chars; height += velto_lazy_height(groups[j]); }
      if (chars > 0 && height > 0) {
        velto_lazy.pxPerChar = height / chars;
        velto_lazy.learned = true;
        for (var k = 0; k < groups.length; k++) {
          if (groups[k].ph && !groups[k].measured) {
            groups[k].ph.style.height = Math.max(1, Math.round(groups[k].chars * velto_lazy.pxPerChar)) + 'px';
          }
        }
      }
    }
    if (!built) { break; }
  }
  var keepFrom = velto_lazy_group_at(window.scrollY - 3 * screen), keepTo = velto_lazy_group_at(window.scrollY + 4 * screen);
  for (var h = 0; h < groups.length; h++) {
    if ((h < keepFrom || h > keepTo) && groups[h].nodes && !groups[h].pinned) { velto_lazy_hide(groups[h]); }
  }
}
var velto_lazy_fill_queued = false;
function velto_lazy_queue_fill() {
  if (!velto_lazy || velto_lazy_fill_queued) { return; }
  velto_lazy_fill_queued = true;
  requestAnimationFrame(function () { velto_lazy_fill_queued = false; velto_lazy_fill(); });
}
// The index of the last group whose first line is at most `line` (0 when none).
function velto_lazy_group_of_line(line) {
  var groups = velto_lazy.groups, lo = 0, hi = groups.length - 1, found = 0;
  while (lo <= hi) {
    var mid = (lo + hi) >> 1, m = mid, l;
    while (m <= hi && (l = velto_lazy_line(groups[m])) === undefined) { m++; }
    if (m > hi) { hi = mid - 1; }
    else if (l <= line) { found = m; lo = m + 1; }
    else { hi = mid - 1; }
  }
  return found;
}
// Builds the group holding `line` and the one after it (where the next block may start).
function velto_lazy_reveal_line(line) {
  velto_note_line_while_fetching(line);
  if (!velto_lazy || !velto_lazy.groups.length) { return; }
  var i = velto_lazy_group_of_line(line);
  velto_lazy_show(velto_lazy.groups[i]);
  if (i + 1 < velto_lazy.groups.length) { velto_lazy_show(velto_lazy.groups[i + 1]); }
}
// Builds (and keeps built) every group whose HTML holds `text` (an element name or identifier,
// or words searched for), so the page's own lookups and find see them.
function velto_lazy_reveal_text(text, pin) {
  if (!velto_lazy || !text) { return 0; }
  var needle = String(text).toLowerCase(), count = 0, groups = velto_lazy.groups;
  for (var i = 0; i < groups.length; i++) {
    var g = groups[i];
    if (!pin) { g.pinned = false; }
    for (var j = g.start; j < g.start + g.count; j++) {
      if (velto_lazy.parts[j].toLowerCase().indexOf(needle) >= 0) {
        velto_lazy_show(g);
        if (pin) { g.pinned = true; }
        count++;
        break;
      }
    }
  }
  return count;
}
function velto_lazy_unpin() {
  if (!velto_lazy) { return; }
  for (var i = 0; i < velto_lazy.groups.length; i++) { velto_lazy.groups[i].pinned = false; }
  velto_lazy_queue_fill();
}
// An update worked out by the editor (see velto_splice_content) applied to the kept HTML: the
// groups it touches become one, built again when one of them was built; the groups after it move.
function velto_lazy_splice(data) {
  var ct = velto_lazy.ct, parts = velto_lazy.parts, groups = velto_lazy.groups;
  if (ct.velto_version !== data.from || parts.length !== data.count || !data.parts ||
      data.parts.length !== data.total - data.head - data.tail || !groups.length) {
    return false;
  }
  var count = parts.length, removed = count - data.head - data.tail, added = data.parts.length;
  // The groups holding the changed blocks (or, for blocks only added, the place they go).
  var first = data.head, last = Math.max(data.head, count - data.tail - 1);
  var a = 0, b = groups.length - 1;
  while (a < groups.length - 1 && groups[a].start + groups[a].count <= Math.min(first, count - 1)) { a++; }
  b = a;
  while (b < groups.length - 1 && groups[b].start + groups[b].count <= Math.min(last, count - 1)) { b++; }
  var wasBuilt = false;
  for (var i = a; i <= b; i++) { velto_lazy_normalize(groups[i]); if (groups[i].nodes) { wasBuilt = true; } }
  var start = groups[a].start, end = groups[b].start + groups[b].count;
  // A change inside one built group (typing) replaces only its changed blocks' nodes.
  var inPlace = a === b && wasBuilt && data.head >= start && data.head + removed <= end &&
    velto_lazy_splice_built(groups[a], data.head - start, removed, data.parts, data.delta);
  // The merged group's blocks after the change move by the same lines as all later ones.
  Array.prototype.splice.apply(parts, [data.head, removed].concat(data.parts));
  var newEnd = end + added - removed;
  if (data.delta) {
    for (var t = data.head + added; t < newEnd; t++) { parts[t] = velto_shift_html(parts[t], data.delta); }
  }
  var merged = inPlace ? groups[a] : { start: start, count: newEnd - start, nodes: null, ph: null, height: 0, measured: false,
                                       shift: 0, line: undefined, chars: 0 };
  merged.chars = velto_lazy_chars(merged);
  if (!inPlace) {
    // Out with the old groups' elements or placeholders, in with the merged group's placeholder.
    var lastOld = groups[b];
    var after = lastOld.ph ? lastOld.ph.nextSibling : velto_lazy_top_nodes(lastOld).pop().nextSibling;
    for (var o = a; o <= b; o++) {
      var g = groups[o];
      var nodes = g.ph ? [g.ph] : velto_lazy_top_nodes(g);
      for (var n = 0; n < nodes.length; n++) { ct.removeChild(nodes[n]); }
    }
    ct.insertBefore(velto_lazy_placeholder(merged), after);
  }
  for (var k = b + 1; k < groups.length; k++) {
    var later = groups[k];
    later.start += added - removed;
    if (data.delta) {
      later.shift += data.delta;
      if (later.nodes) {
        var top = velto_lazy_top_nodes(later);
        for (var e = 0; e < top.length; e++) { if (top[e].nodeType === 1) { velto_shift_lines(top[e], data.delta); } }
      }
    }
  }
  if (inPlace) {
    // Built in place.
  } else if (merged.count > 0) {
    groups.splice(a, b - a + 1, merged);
    if (wasBuilt) { velto_lazy_show(merged); }
  } else {
    ct.removeChild(merged.ph);
    groups.splice(a, b - a + 1);
  }
  ct.velto_version = data.version;
  velto_eleLinesPosArr = undefined;
  velto_need_to_goto_line = data.line;
  render_and_sync_to_current_pos(true);
  velto_lazy_queue_fill();
  return true;
}
// Updates worked out by the editor: the blocks between `head` kept ones at the start and `tail`
// kept ones at the end are replaced by `html`; the kept ones at the end move `delta` source lines.
// The page first checks it holds the content the update was worked out from (`from`, `count`
// blocks) and that the new HTML makes the expected number of blocks; otherwise nothing changes
// and the answer is false.
function velto_shift_lines(block, delta) {
  var shift = function (e) {
    var m = /^(\d+):(\d+)-(\d+):(\d+)$/.exec(e.getAttribute('data-sourcepos'));
    if (m) { e.setAttribute('data-sourcepos', (+m[1] + delta) + ':' + m[2] + '-' + (+m[3] + delta) + ':' + m[4]); }
  };
  if (block.hasAttribute('data-sourcepos')) { shift(block); }
  var list = block.querySelectorAll('[data-sourcepos]');
  for (var i = 0; i < list.length; i++) { shift(list[i]); }
}
// The nodes of `ct` after `after` (from the first when null) up to `before` (to the last when
// null).
function velto_nodes_between(ct, after, before) {
  var nodes = [];
  for (var node = after ? after.nextSibling : ct.firstChild; node && node !== before; node = node.nextSibling) {
    nodes.push(node);
  }
  return nodes;
}
// Blocks that hold no state of their own beyond their attributes and content: no scroll offset
// (the style sheets let code blocks, tables and raw containers scroll), no form or media state.
var velto_plain_blocks = { P: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1, UL: 1, OL: 1, BLOCKQUOTE: 1, HR: 1 };
function velto_same_shape(old, fresh) {
  if (old.tagName !== fresh.tagName || old.namespaceURI !== fresh.namespaceURI || !velto_plain_blocks[old.tagName]) {
    return false;
  }
  var a = old.attributes, b = fresh.attributes;
  if (a.length !== b.length) { return false; }
  for (var i = 0; i < a.length; i++) {
    if (a[i].name !== b[i].name || a[i].namespaceURI !== b[i].namespaceURI) { return false; }
  }
  return true;
}
// The nodes around the elements of `nodes`: before the first, between each two, after the last.
// Null when a node is neither an element, nor text, nor a comment.
function velto_gaps(nodes) {
  var gaps = [[]];
  for (var i = 0; i < nodes.length; i++) {
    var t = nodes[i].nodeType;
    if (t === 1) { gaps.push([]); }
    else if (t === 3 || t === 8) { gaps[gaps.length - 1].push(nodes[i]); }
    else { return null; }
  }
  return gaps;
}
// Puts the nodes of `fresh` (a fragment) in place of the nodes between `after` and `before`, as
// removing those and inserting the fragment would, but keeping the elements: when the elements
// match one for one (of the plain block kinds, with the same tag and the same attributes in the
// same order), each old one takes the fresh one's attribute values and children, and the text and
// comments around them become the fragment's. The content then holds the same nodes, text and
// attributes as after the removal and insertion, but its list of blocks has not changed: a change
// to that list makes the next frame place every block of a long page again (whitespace between
// blocks has no box). Returns the rewritten elements, or null (having changed nothing) when the
// elements do not match.
function velto_rewrite_in_place(ct, after, before, fresh) {
  var olds = velto_nodes_between(ct, after, before);
  var news = Array.prototype.slice.call(fresh.childNodes);
  var oldGaps = velto_gaps(olds), newGaps = velto_gaps(news);
  if (!oldGaps || !newGaps || oldGaps.length !== newGaps.length || oldGaps.length < 2) { return null; }
  var oldEls = olds.filter(function (n) { return n.nodeType === 1; });
  var newEls = news.filter(function (n) { return n.nodeType === 1; });
  for (var i = 0; i < oldEls.length; i++) {
    if (!velto_same_shape(oldEls[i], newEls[i])) { return null; }
  }
  for (var g = 0; g < oldGaps.length; g++) {
    var o = oldGaps[g], n = newGaps[g];
    var same = o.length === n.length;
    for (var k = 0; same && k < o.length; k++) { same = o[k].nodeType === n[k].nodeType; }
    if (same) {
      for (var m = 0; m < o.length; m++) { if (o[m].data !== n[m].data) { o[m].data = n[m].data; } }
    } else {
      var anchor = g < oldEls.length ? oldEls[g] : before;
      for (var r = 0; r < o.length; r++) { ct.removeChild(o[r]); }
      for (var a = 0; a < n.length; a++) { ct.insertBefore(n[a], anchor); }
    }
  }
  for (var e = 0; e < oldEls.length; e++) {
    var oe = oldEls[e], ne = newEls[e];
    for (var v = 0; v < ne.attributes.length; v++) {
      if (oe.attributes[v].value !== ne.attributes[v].value) { oe.attributes[v].value = ne.attributes[v].value; }
    }
    oe.replaceChildren.apply(oe, Array.prototype.slice.call(ne.childNodes));
    oe.velto_src = ne.velto_src;
  }
  return oldEls;
}
// The content's block that is or holds `block` (the highlighter may have wrapped it); null when
// it is not in the content.
function velto_top_block(ct, block) {
  var top = block;
  while (top && top.parentNode !== ct) { top = top.parentNode; }
  return top;
}
// The blocks of the content are also kept in a list of their own (ct.velto_list, in order, each
// the block or the element the highlighter wrapped), so that an update finds the blocks it keeps
// at both ends without counting the content's children: a count after a change walks all of
// them.
function velto_splice_content(data) {
  if (velto_content_fetch) { return velto_queue_splice(data); }
  if (velto_lazy) { return velto_lazy_splice(data); }
  var ct = document.getElementById('markdown_content');
  var list = ct && ct.velto_list;
  if (!ct || !ct.velto_blocks_ok || ct.velto_version !== data.from || !list || list.length !== data.count) {
    return false;
  }
  var count = list.length;
  var before = data.tail > 0 ? velto_top_block(ct, list[count - data.tail]) : null;
  var after = data.head > 0 ? velto_top_block(ct, list[data.head - 1]) : null;
  if ((data.tail > 0 && !before) || (data.head > 0 && !after) ||
      (count > 0 && (velto_top_block(ct, list[0]) !== ct.firstElementChild ||
                     velto_top_block(ct, list[count - 1]) !== ct.lastElementChild))) {
    return false;
  }
  var tpl = document.createElement('template');
  tpl.innerHTML = data.html;
  if (tpl.content.children.length !== data.total - data.head - data.tail || !velto_plain_top_level(tpl.content)) {
    return false;
  }
  if (data.delta) {
    var moved = [];
    for (var i = count - data.tail; i < count; i++) {
      var block = velto_top_block(ct, list[i]);
      if (!block) { return false; }
      moved.push(block);
    }
    for (var b = 0; b < moved.length; b++) { velto_shift_lines(moved[b], data.delta); }
  }
  var added = Array.prototype.slice.call(tpl.content.children);
  for (var j = 0; j < added.length; j++) { added[j].velto_src = added[j].outerHTML; }
  var replacing = data.head < count - data.tail;
  var rewritten = replacing ? velto_rewrite_in_place(ct, after, before, tpl.content) : null;
  if (rewritten) {
    added = rewritten;
  } else {
    if (replacing) { velto_remove_between(ct, after, before); }
    ct.insertBefore(tpl.content, before);
  }
  ct.velto_list = list.slice(0, data.head).concat(added, list.slice(count - data.tail));
  velto_highlight_blocks(ct, added);
  ct.velto_version = data.version;
  velto_need_to_goto_line = data.line;
  render_and_sync_to_current_pos(true);
  return true;
}
// Long content is fetched from the application, which offered it at data.sources in pieces that
// are fetched side by side: first the blocks' lengths as a JSON array for each further piece, then
// the pieces, each the HTML of a run of whole blocks. Each block is a piece of its answer's string.
// The content shows once all have arrived. Updates worked out meanwhile against it are kept (in
// order) and applied then; a newer whole content drops the fetch. A fetch that fails leaves the
// page as it was, at no version, so the editor's next update sends the whole content again.
var velto_content_fetch = null;
// A line the page was asked to go to while its content was on its way: it goes there once the
// content is in.
function velto_note_line_while_fetching(line) {
  if (velto_content_fetch && line > 0) { velto_content_fetch.line = line; }
}
function velto_blocks_of(texts) {
  var lengths;
  try { lengths = JSON.parse(texts[0]); } catch (e) { return null; }
  if (!Array.isArray(lengths) || lengths.length !== texts.length - 1) { return null; }
  var parts = [];
  for (var k = 0; k < lengths.length; k++) {
    var text = texts[k + 1], list = lengths[k], at = 0;
    for (var i = 0; i < list.length; i++) {
      parts.push(text.substring(at, at + list[i]));
      at += list[i];
    }
    if (at !== text.length) { return null; }
  }
  return parts;
}
function velto_fetch_content(ct, data) {
  var fetching = { data: data, version: data.version, queue: [] };
  velto_content_fetch = fetching;
  var failed = function () {
    if (velto_content_fetch !== fetching) { return; }
    velto_content_fetch = null;
    ct.velto_version = -1;
  };
  var done = function (texts) {
    var parts = velto_blocks_of(texts);
    if (!parts) { failed(); return; }
    velto_content_fetch = null;
    velto_show_blocks(ct, parts, { version: data.version, line: fetching.line !== undefined ? fetching.line : data.line });
    for (var i = 0; i < fetching.queue.length; i++) {
      if (!velto_splice_content(fetching.queue[i])) { ct.velto_version = -1; break; }
    }
  };
  var texts = new Array(data.sources.length), left = data.sources.length;
  data.sources.forEach(function (source, k) {
    var request = new XMLHttpRequest();
    request.open('GET', source);
    request.responseType = 'arraybuffer';
    request.onerror = failed;
    request.onload = function () {
      if (velto_content_fetch !== fetching) { return; }
      if (request.status !== 200 || !request.response) { failed(); return; }
      texts[k] = new TextDecoder().decode(request.response);
      if (--left === 0) { done(texts); }
    };
    request.send();
  });
}
// While long content is on its way, the page shows the blocks around the editor's line (as plain
// content: the page's lookups and find see only them until the whole content has arrived).
function velto_show_near_blocks(data) {
  var ct = document.getElementById('markdown_content');
  if (!ct || !velto_content_fetch) { return; }
  if (velto_lazy) { velto_lazy_stop(ct); }
  ct.classList.remove('velto-large');
  ct.innerHTML = data.html;
  ct.velto_list = null;
  if (typeof Prism !== 'undefined' && Prism.highlightAllUnder) { Prism.highlightAllUnder(ct); }
  velto_need_to_goto_line = data.line;
  render_and_sync_to_current_pos(true);
}
// Keeps an update worked out against content still being fetched; false when it does not follow
// the last one kept.
function velto_queue_splice(data) {
  var fetching = velto_content_fetch;
  if (data.from !== fetching.version) { return false; }
  fetching.queue.push(data);
  fetching.version = data.version;
  return true;
}
function velto_show_blocks(ct, parts, data) {
  velto_lazy_start(ct, parts);
  ct.velto_blocks_ok = true;
  ct.velto_list = null;
  ct.velto_version = data.version;
  velto_need_to_goto_line = data.line;
  render_and_sync_to_current_pos(true);
}
function update_html_ct(data) {
  var ct = document.getElementById('markdown_content');
  velto_content_fetch = null;
  if (ct && data.sources) {
    velto_fetch_content(ct, data);
    return;
  }
  if (ct && data.parts) {
    velto_show_blocks(ct, data.parts, data);
    return;
  }
  if (ct && velto_lazy) { velto_lazy_stop(ct); }
  // A page that becomes large or small is replaced whole, its code highlighted the new way.
  var large = data.html.length > velto_large_html_length;
  var same = ct && ct.classList.contains('velto-large') === large;
  if (ct && !(data.diff && same && velto_patch_content(ct, data.html))) {
    ct.classList.toggle('velto-large', large);
    ct.innerHTML = data.html;
    var blocks = [];
    if (data.diff && velto_plain_top_level(ct)) {
      velto_mark_blocks(ct);
      blocks = Array.prototype.slice.call(ct.children);
    }
    if (!(large && blocks.length && velto_highlight_lazily(ct))) {
      if (velto_lazy_observer) { velto_lazy_observer.disconnect(); velto_lazy_observer = null; }
      if (typeof Prism !== 'undefined' && Prism.highlightAll) { Prism.highlightAll(); }
      velto_adopt_wrappers(ct, blocks);
    }
  }
  // Whether the page's blocks are the ones the editor cut the HTML into.
  if (ct) {
    ct.velto_blocks_ok = data.blocks === ct.children.length && velto_plain_top_level(ct);
    ct.velto_list = ct.velto_blocks_ok ? Array.prototype.slice.call(ct.children) : null;
    ct.velto_version = data.version;
  }
  velto_need_to_goto_line = data.line;
  render_and_sync_to_current_pos(true);
}
)JS";

// Counts script loads down to a finish call. velto_script_file_load sets the counter and the
// finish function. When a script added by velto_add_script_file_path loads, a 10 ms timer runs
// that script's own callback and only then takes one off the counter, so the finish function finds
// the libraries already set up. With a count of 2, the first load leaves 1 and the second leaves 0
// and calls finish. With a count of 0 there is no load to wait for, so a timer calls it instead.
// The `done` flag keeps one script from being counted twice, and style sheets are not counted at
// all.
const char *const kLoaderFunctions = R"JS(
function velto_add_css_file_path(src) {
  var link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = src;
  document.head.appendChild(link);
}
var velto_add_script_file_load_num = 0;
var velto_add_script_file_finish_fun = function () {};
function velto_script_file_load(count, callback) {
  velto_add_script_file_load_num = count;
  velto_add_script_file_finish_fun = callback;
  if (count === 0) { setTimeout(function () { velto_add_script_file_finish_fun(); }, 10); }
}
function velto_add_script_file_path(src, callback) {
  var script = document.createElement('script');
  var done = false;
  script.onload = function () {
    if (done) { return; }
    done = true;
    setTimeout(function () {
      if (callback) { callback(); }
      velto_add_script_file_load_num -= 1;
      if (velto_add_script_file_load_num <= 0) { velto_add_script_file_finish_fun(); }
    }, 10);
  };
  script.src = src;
  document.head.appendChild(script);
}
function velto_print_log(text) {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.objcAPI) {
    window.webkit.messageHandlers.objcAPI.postMessage({ log: String(text) });
  }
}
(function () {
  var style = document.createElement('style');
  style.textContent = '#markdown_content.velto-large > * { content-visibility: auto; contain-intrinsic-size: auto 40px; }'
    + '#markdown_content > .velto-lazy-group { margin: 0; padding: 0; border: 0; }';
  document.head.appendChild(style);
})();
window.addEventListener('resize', function () { velto_eleLinesPosArr = undefined; velto_lazy_queue_fill(); });
window.addEventListener('scroll', function () { velto_lazy_queue_fill(); velto_postLinePositionToEditor(); });
document.addEventListener('DOMContentLoaded', function () { velto_postLinePositionToEditor(); });
)JS";

// Callers here write file names with the `assets/` folder in front, while the scheme handler is
// given the path below that folder. Both spellings lead to the same URL: `assets/viz/viz.js` and
// `viz/viz.js` each reach the handler as `viz/viz.js`. The result is a bare URL without quotes,
// which is why the callers send it through jsString before it goes into script text.
QString assetURL(const QString &resourcePath)
{
    QString path = resourcePath;
    // Only a prefix at the very start is cut, and only once; the comparison is case-sensitive, so
    // any other path goes on unchanged. The 7 below is the length of `assets/`, and the two have
    // to change together: `assets/prism/prism.js` becomes `prism/prism.js`, with no slash left in
    // front.
    if (path.startsWith(QLatin1String("assets/")))
        path = path.mid(7);
    return QMRWKURLSchemeHandler::assetURLString(path);
}

} // namespace

// Returns a complete JavaScript string literal, including its surrounding double quotes, so
// callers must place it in script text without adding quotes of their own. Quotes, backslashes and
// control characters get their escapes from Qt's JSON writer, whose string syntax JavaScript also
// accepts. An input of say "hi" with its quotes comes out as "say \"hi\"", and an empty input
// still gives a valid literal, a pair of quotes with nothing between them.
QString jsString(const QString &text)
{
    // The text is wrapped in a one-element array because a QJsonDocument holds an array or an
    // object at its top level, not a lone string. Compact output matters for the cut that follows:
    // it puts no spaces or line breaks around the element, so exactly one byte at each end is a
    // bracket. For the text ab the output is ["ab"], 6 bytes, and taking 4 bytes from offset 1
    // leaves "ab" with its quotes.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" without the brackets; U+2028/U+2029 are escaped so the literal is valid script.
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // JSON allows these two separators unescaped inside a string, while older JavaScript engines
    // treat them as line ends, which would break the literal in the middle. The replacement has to
    // come after the JSON step: done before it, the added backslash would itself be escaped and
    // the script would see the six characters of the escape instead of the separator.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

QString headScript(qint64 gotoLine)
{
    // The arg call binds to the short middle literal alone, so a percent sign added to either
    // script constant would not be taken for a place marker. fromLatin1 makes one character out of
    // each byte, which is right as long as both constants stay plain ASCII: an accented letter
    // stored as two UTF-8 bytes would arrive in the page as two wrong characters. Such characters
    // would need a JavaScript escape or a different conversion.
    return QString::fromLatin1(kPageFunctions) + QStringLiteral("var velto_need_to_goto_line = %1;\n").arg(gotoLine)
        + QString::fromLatin1(kLoaderFunctions);
}

// Gives one statement that adds a script element to the page. `callback` is JavaScript source for
// a function expression, inserted as it stands and not quoted, so it must be a complete expression
// such as function(){ start(); }. It runs after that one script has loaded and before the load is
// counted. Every statement made here takes one off the page's counter when its script loads, so
// whoever emits it must also add one to the number given to velto_script_file_load.
QString fetchJSScriptFunWithPath(const QString &resourcePath, const QString &callback)
{
    // Both values go in through a single arg call, which fills the two markers in one pass. With
    // two chained calls, a URL containing an escape such as %20 would be searched again for
    // markers by the second call, and the callback could land inside the URL. An empty callback is
    // replaced by a function that does nothing, since leaving the place empty would put nothing
    // after the comma.
    return QStringLiteral("velto_add_script_file_path(%1,%2);")
        .arg(jsString(assetURL(resourcePath)), callback.isEmpty() ? QStringLiteral("function(){}") : callback);
}

// The style sheet counterpart of fetchJSScriptFunWithPath. It has no callback and leaves the load
// counter alone, because velto_add_css_file_path only appends a link element and reports nothing
// back. A caller must therefore not add one to the script count for it; the finish function does
// not wait for style sheets.
QString fetchJSScriptForCSSFileWithPath(const QString &resourcePath)
{
    return QStringLiteral("velto_add_css_file_path(%1);").arg(jsString(assetURL(resourcePath)));
}

// Compares what the content needs with what the page already has and returns script that loads
// only the difference, followed by the work to do once that is in. `loaded` is both input and
// output: its flags are set while the text is being built, so a second call with the same object
// does not add a library again. It has to live as long as the page does and start out clear for a
// newly loaded page. Even when nothing is to be loaded, the returned text still schedules the
// finishing work.
QString setupDocsJSSupportScript(const QMRMarkdownToHTMLInfo &needed, QMRMarkdownToHTMLInfo &loaded,
                                 const QString &finish, const MathSettings &math)
{
    // `r` collects the body of the finish function. The caller's own text comes first, so it runs
    // before highlighting, typesetting and chart drawing, and those see whatever it changed in the
    // page. Further statements are appended directly behind it with no separator, so `finish` must
    // be empty or end as a complete statement, with its semicolon or closing brace.
    QString r = finish;
    // `p` collects the statements that run at once, when the page evaluates the returned text.
    // They only add elements to the page's head; the scripts arrive later, so nothing in `p`
    // itself may use a library, and such code belongs in a script's callback or in `r`.
    QString p;
    // The number of script elements added by `p`, which must match exactly. Too high a number
    // means the page's counter does not reach zero and the finish function does not run; too low a
    // number makes it run before the last library is there, and again for each load after that,
    // because the page tests for zero or less.
    qint64 n = 0;
    // Separates the call that brings MathJax into the page from later ones. In that call MathJax
    // typesets the page during its own start-up, so the explicit typesetting further down is left
    // out; later calls with changed content need it.
    bool loadedTeXNow = false;
    // This and the blocks below share one pattern: a kind of content that is needed but not yet
    // loaded sets its flag, adds its scripts and raises `n` by as many. The flags only ever go
    // from false to true here, so a library stays marked as present even after an edit removes the
    // last block that needed it, and typing such a block again costs no new load.
    if (needed.isHaveCodeBlock && !loaded.isHaveCodeBlock) {
        loaded.isHaveCodeBlock = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/prism/prism.js"));
        n += 1;
        // Until prism.js has arrived, the page functions find `Prism` undefined and leave code
        // unhighlighted, so the blocks already on the page get their highlighting here. It is
        // appended only in the call that loads the library. Later updates do it themselves:
        // update_html_ct and velto_splice_content highlight what they put in, and the lazy page
        // highlights each group as it builds it.
        r += QStringLiteral("Prism.highlightAll();");
    }
    // One flag covers two diagram kinds, flowcharts and sequence diagrams, together with the
    // Raphael and Underscore libraries that both kinds draw on. A page with either kind therefore
    // loads all four files, and adding the other kind later needs no further load.
    if (needed.isChartOldFlowSeq && !loaded.isChartOldFlowSeq) {
        loaded.isChartOldFlowSeq = true;
        for (const char *file : {"assets/flowseq/raphael.min.js", "assets/flowseq/underscore-min.js",
                                 "assets/flowseq/flowchart.min.js", "assets/flowseq/sequence-diagram-min.js"})
            p += fetchJSScriptFunWithPath(QString::fromLatin1(file));
        // Has to equal the number of files in the list above. Adding a fifth file there without
        // raising this to 5 would let the finish function start while one of the scripts is still
        // on its way.
        n += 4;
    }
    // Viz.js comes in two files, the interface and the renderer compiled from Graphviz, and
    // drawing needs both. That is why the pair is counted as 2 and the chart call goes into the
    // finish function, after both have loaded, and not into the callback of either one.
    if (needed.isChartVIZ && !loaded.isChartVIZ) {
        loaded.isChartVIZ = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/viz/viz.js"));
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/viz/full.render.js"));
        n += 2;
    }
    // No script is added for this kind and `n` stays as it is. The flag matters only further down,
    // where it makes the finish function call velto3_render_all_charts, in this call and in the
    // later ones for the same page.
    if (needed.isChartPlantUML && !loaded.isChartPlantUML)
        loaded.isChartPlantUML = true;
    // Two files are requested here but only one is counted, because the first is a style sheet. On
    // a fresh page whose content has both code and Mermaid blocks, `n` is 1 after the Prism block
    // and 2 after this one, although three elements are added to the page's head.
    if (needed.isChartMermaid && !loaded.isChartMermaid) {
        loaded.isChartMermaid = true;
        // Mermaid labels can show Font Awesome icons, which need this font's style sheet in the
        // page. It is requested ahead of the script, but the finish function does not wait for it,
        // so a first drawing can happen before the font is there.
        p += fetchJSScriptForCSSFileWithPath(QStringLiteral("assets/font-awesome/css/font-awesome.min.css"));
        // The file name comes from QMRDataPreviewAssets, so this code does not fix which Mermaid
        // file is used. The initialisation sits in the script's own callback and not in `r`
        // because callbacks run before the load is counted: by the time the finish function calls
        // velto_render_all_charts, Mermaid has its configuration. It is also run just once per
        // page, while the text in `r` is built anew for every update.
        p += fetchJSScriptFunWithPath(
            QStringLiteral("assets/mermaid/%1").arg(QMRDataPreviewAssets::assetStringMermaidFileName(false)),
            QStringLiteral("function(){ mermaid.initialize({startOnLoad:true});}"));
        n += 1;
    }
    // ECharts needs no set-up at load time, so its callback has an empty body and acts like the
    // default one. The drawing is left to velto_render_all_charts in the finish function, the same
    // call that serves Mermaid; a page that has both kinds gets that call once, not twice.
    if (needed.isChartECharts && !loaded.isChartECharts) {
        loaded.isChartECharts = true;
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/echarts/echarts.min.js"), QStringLiteral("function(){ }"));
        n += 1;
    }
    // The only kind that also depends on a setting. While math is switched off the flag in
    // `loaded` stays false even if the content has formulas, so switching it on later makes the
    // next call with the same `loaded` object bring MathJax in. Had the flag been set regardless
    // of the setting, that later call would take the library as present and skip it.
    if (math.isEnableMath && needed.isHaveLaTeX && !loaded.isHaveLaTeX) {
        loaded.isHaveLaTeX = true;
        // Set together with the flag in `loaded` because the test below needs both facts: `loaded`
        // now says that MathJax belongs to the page, and this says that it was added a moment ago
        // and will typeset the current content by itself.
        loadedTeXNow = true;
        // MathJax reads its settings from window.MathJax when its script starts and then puts its
        // own object there, so this assignment must come before the script element is added. The
        // helper's text goes between braces, so it has to be the members of an object without
        // braces of their own. The first argument is negated: dollar signs count as math
        // delimiters unless the user restricted math to code syntax.
        p += QStringLiteral("window.MathJax = {  %1 };")
                 .arg(QMRDataPreviewAssets::fetchLaTeXConfigStringWithDollerSyntax(
                     !math.isMathUseCodeSyntaxOnly, math.isMathAutoNumbering, math.isMathPhysicsPackage));
        p += fetchJSScriptFunWithPath(QStringLiteral("assets/mathjax/tex-chtml-full.js"));
        n += 1;
    }
    // MathJax typesets the page itself once it has started; an update that comes while it is still
    // loading (window.MathJax is then only its configuration) waits for the start-up to finish.
    if (math.isEnableMath && loaded.isHaveLaTeX && !loadedTeXNow)
        r += QStringLiteral("if (window.MathJax && MathJax.startup && MathJax.startup.promise) {"
                            " MathJax.startup.promise.then(function () { MathJax.texReset(); return MathJax.typesetPromise(); }); }");
    // Tests `loaded` and not `needed`, so once a page has either library, every later update draws
    // its charts again, including updates that load nothing. An edit replaces blocks with fresh
    // HTML in which a chart is source text again, so a call made only when the library first loads
    // would leave edited charts undrawn.
    if (loaded.isChartMermaid || loaded.isChartECharts)
        r += QStringLiteral("velto_render_all_charts();");
    // The same rule for the other family of diagrams, which has its own drawing function. The two
    // tests are independent: a page with Mermaid and Viz diagrams gets both calls, this one
    // second, while a page with code blocks alone gets neither.
    if (loaded.isChartVIZ || loaded.isChartPlantUML || loaded.isChartOldFlowSeq)
        r += QStringLiteral("velto3_render_all_charts();");
    // Comes last in the text but still takes effect in time: load events arrive only after the
    // running script has ended, so the counter is set before any load can lower it. On a fresh
    // page needing only Prism the count is 1 and the function body is `finish` followed by
    // Prism.highlightAll(); while a second call for the same content passes 0 and runs `finish`
    // after 10 ms. The number is filled in before `r`, so percent signs in `r` are not searched
    // for markers.
    p += QStringLiteral("velto_script_file_load(%1, function(){ %2 });").arg(n).arg(r);
    return p;
}

// Works out one width and one padding for the page's body and returns them in one of two forms: a
// style element to put into HTML text, or statements to run in a page that is already open. Sizes
// are in CSS pixels and are used as given, with no lower or upper limit applied here, so the
// caller answers for sensible values of `insets` and `maxWidth`.
QString fetchThemePaddingCSSOrJS(bool asCSS, bool isExport, bool themeWantsPadding, qint64 insets, qint64 maxWidth,
                                 qint64 exportTOCType)
{
    // For a theme that sets its own layout the answer is an empty string in both forms. Appended
    // to HTML or run as script it does nothing, so callers need no separate case, and the theme's
    // own body rules stay in force.
    if (!themeWantsPadding)
        return QString();
    qint64 w = maxWidth;
    // The extra width applies only when both conditions hold; in the live preview `exportTOCType`
    // has no effect, and in an export a value of 0 or less adds nothing. With a `maxWidth` of 800
    // and an export that has a type above 0, `w` becomes 1100. The padding is not affected, since
    // it is worked out from `insets` alone.
    if (isExport && exportTOCType > 0)
        w += 300;
    // The body's width includes the padding of both sides: 2 * insets + 8 is twice the padding of
    // insets + 4 computed next. With `w` at 800 and `insets` at 20 the width is 848 and the
    // padding 24, and 848 less 2 * 24 gives back 800. The two formulas have to be changed
    // together, otherwise the room left for text no longer equals `w`.
    const qint64 width = w + 2 * insets + 8;
    const qint64 padding = insets + 4;
    // This form is a whole element with its tags, ready for the HTML of a page being put together.
    // As an ordinary body rule it takes part in the cascade, so where it stands among the page's
    // other style sheets decides which of several equally specific rules wins. For the values
    // above it reads body{max-width:848px; padding:24px;}.
    if (asCSS)
        return QStringLiteral("<style>body{max-width:%1px; padding:%2px;}</style>").arg(width).arg(padding);
    // This form sets inline styles, which win over normal style sheet rules wherever those stand,
    // and running it again with new numbers simply overwrites the earlier ones. That suits a
    // change of insets or width in an open page without loading it again. It uses document.body,
    // so it can run only once the body exists, not from a script in the head while the page is
    // still being parsed.
    return QStringLiteral("document.body.style.maxWidth='%1px';document.body.style.padding='%2px';")
        .arg(width)
        .arg(padding);
}

} // namespace velto::editor::EditorPreviewPage
