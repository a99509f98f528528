// Draws the chart code blocks of a built site's page once its document has loaded: PlantUML
// always (an SVG image of the PlantUML server in a link that opens it in a new window), and,
// when their libraries are on the page, sequence and flow diagrams, Mermaid, the Graphviz
// layout engines and ECharts. Each block's <pre> gives way to a division holding the element
// "velto-chart-ele-N" (N counts every drawn block of the page from 0, in page order) into which
// the chart is drawn. The drawers come from chart-drawers.js, placed before this script.
(function () {
  var plantUMLServer = '%PLANTUML_SERVER%';
  var drawing = window.veltoChartDrawers;

  // Block language → drawer, for the libraries this page loaded.
  function drawers() {
    var table = drawing.diagramDrawers(plantUMLServer);
    if (typeof mermaid !== 'undefined') {
      // Drawn by Mermaid itself when the page has loaded (initialised below).
      table.mermaid = function (source, target) { target.className = 'mermaid'; target.textContent = source; };
    }
    if (typeof echarts !== 'undefined') { table.echarts = drawing.drawECharts; }
    return table;
  }

  function languageOf(code, table) {
    for (var i = 0; i < code.classList.length; i++) {
      var name = code.classList[i];
      if (name.indexOf('language-') === 0 && table.hasOwnProperty(name.substring(9))) { return name.substring(9); }
    }
    return null;
  }

  function drawAll() {
    var table = drawers();
    var selector = Object.keys(table).map(function (language) { return 'code.language-' + language; }).join(',');
    var number = 0;
    // One query over every language keeps the numbers in page order.
    document.querySelectorAll(selector).forEach(function (code) {
      var language = languageOf(code, table);
      var pre = code.closest('pre') || code;
      if (!language || !pre.parentNode) { return; }
      drawing.replaceBlock(pre, code.textContent, 'velto-chart-ele-' + number++, table[language]);
    });
    if (typeof mermaid !== 'undefined') { mermaid.initialize({ startOnLoad: true }); }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', drawAll);
  } else {
    drawAll();
  }
})();
