/*
 * The note converter of the note publishing page: turns the rendered document in the page into
 * HTML the note format keeps. Plain DOM, no libraries. The page's own script calls, in order:
 *   transHtml2Canvas(selector, done)  math elements drawn as images, then done()
 *   transCanvas2Background()          every canvas becomes an image of its pixels
 *   transCssByAllStyle()              each element's computed style written into its style attribute
 *   clearAllClass()                   class attributes removed
 *   transId2Name()                    ids become names (kept on links, the only anchors notes have)
 *   transCheck2Todo()                 task-list check boxes become to-dos (<en-todo checked="…"/>)
 */
(function (global) {
  'use strict';

  // Inherited properties are written where they differ from the parent's value; the others
  // where they differ from their initial value.
  var INHERITED = ['color', 'font-family', 'font-size', 'font-style', 'font-weight', 'line-height', 'text-align',
                   'white-space', 'list-style-type', 'letter-spacing', 'word-spacing'];
  var OWN = {
    'background-color': ['rgba(0, 0, 0, 0)', 'transparent'],
    'text-decoration-line': ['none'],
    'vertical-align': ['baseline'],
    'margin-top': ['0px'], 'margin-right': ['0px'], 'margin-bottom': ['0px'], 'margin-left': ['0px'],
    'padding-top': ['0px'], 'padding-right': ['0px'], 'padding-bottom': ['0px'], 'padding-left': ['0px'],
    'border-top-width': ['0px'], 'border-right-width': ['0px'], 'border-bottom-width': ['0px'], 'border-left-width': ['0px'],
    'border-top-style': ['none'], 'border-right-style': ['none'], 'border-bottom-style': ['none'], 'border-left-style': ['none'],
    'border-collapse': ['separate']
  };
  var BORDER_COLORS = ['border-top-color', 'border-right-color', 'border-bottom-color', 'border-left-color'];
  var SKIPPED = { SCRIPT: true, STYLE: true, HEAD: true, META: true, LINK: true, TITLE: true, NOSCRIPT: true };

  function elements(root) {
    return Array.prototype.slice.call((root || document.body || document).getElementsByTagName('*'));
  }

  function html2enml() {}

  html2enml.prototype.transHtml2Canvas = function (selector, done) {
    // Math rendered as SVG is turned into an image by the page together with every other SVG;
    // math rendered as HTML keeps its inlined styles. Nothing has to wait here.
    Array.prototype.slice.call(document.querySelectorAll(selector)).forEach(function (math) {
      Array.prototype.slice.call(math.querySelectorAll('mjx-assistive-mml, .MJX_Assistive_MathML')).forEach(function (hidden) {
        hidden.parentNode.removeChild(hidden);
      });
    });
    if (typeof done === 'function') { done(); }
  };

  html2enml.prototype.transCanvas2Background = function () {
    Array.prototype.slice.call(document.getElementsByTagName('canvas')).forEach(function (canvas) {
      var img = document.createElement('img');
      try {
        img.setAttribute('src', canvas.toDataURL('image/png'));
      } catch (e) {
        canvas.parentNode.removeChild(canvas); // a tainted canvas cannot be read
        return;
      }
      img.setAttribute('width', String(canvas.width));
      canvas.parentNode.replaceChild(img, canvas);
    });
  };

  html2enml.prototype.transCssByAllStyle = function () {
    var list = elements();
    // Read every computed style before writing any, so the writes do not change what is read.
    var styles = list.map(function (el) {
      if (SKIPPED[el.tagName] || el.namespaceURI === 'http://www.w3.org/2000/svg') { return null; }
      var own = window.getComputedStyle(el);
      var parent = el.parentElement ? window.getComputedStyle(el.parentElement) : null;
      // Declarations written in the document itself (an image's width, say) come first.
      var text = [];
      var declared = {};
      (el.getAttribute('style') || '').split(';').forEach(function (part) {
        var colon = part.indexOf(':');
        if (colon > 0) {
          var name = part.slice(0, colon).trim().toLowerCase();
          declared[name] = true;
          text.push(name + ': ' + part.slice(colon + 1).trim());
        }
      });
      function push(name, value) {
        if (!declared[name]) { text.push(name + ': ' + value); }
      }
      INHERITED.forEach(function (name) {
        var value = own.getPropertyValue(name);
        if (value && (!parent || parent.getPropertyValue(name) !== value)) { push(name, value); }
      });
      Object.keys(OWN).forEach(function (name) {
        var value = own.getPropertyValue(name);
        if (value && OWN[name].indexOf(value) < 0) {
          push(name === 'text-decoration-line' ? 'text-decoration' : name, value);
        }
      });
      BORDER_COLORS.forEach(function (name, i) {
        var side = ['top', 'right', 'bottom', 'left'][i];
        if (own.getPropertyValue('border-' + side + '-style') !== 'none') { push(name, own.getPropertyValue(name)); }
      });
      if (el.tagName === 'IMG') {
        var width = own.getPropertyValue('max-width');
        if (width && width !== 'none') { push('max-width', width); }
      }
      return text.join('; ');
    });
    list.forEach(function (el, i) {
      if (styles[i] === null) { return; }
      if (styles[i]) { el.setAttribute('style', styles[i]); } else { el.removeAttribute('style'); }
    });
  };

  html2enml.prototype.clearAllClass = function () {
    elements().forEach(function (el) { el.removeAttribute('class'); });
  };

  html2enml.prototype.transId2Name = function () {
    elements().forEach(function (el) {
      var id = el.getAttribute('id');
      if (id === null) { return; }
      el.removeAttribute('id');
      if (id && !el.getAttribute('name')) { el.setAttribute('name', id); }
    });
  };

  html2enml.prototype.transCheck2Todo = function () {
    Array.prototype.slice.call(document.querySelectorAll('input[type="checkbox"]')).forEach(function (box) {
      var todo = document.createElement('en-todo');
      todo.setAttribute('checked', box.checked || box.hasAttribute('checked') ? 'true' : 'false');
      box.parentNode.replaceChild(todo, box);
    });
  };

  global.html2enml = html2enml;
})(window);
