// Draws the chart code blocks of a built site's page once its document has loaded: PlantUML
// always (an SVG image of the PlantUML server in a link that opens it in a new window), and,
// when their libraries are on the page, sequence and flow diagrams, Mermaid, the Graphviz
// layout engines and ECharts. Each block's <pre> gives way to a division holding the element
// "velto-chart-ele-N" (N counts every drawn block of the page from 0, in page order) into which
// the chart is drawn. PlantUML and ECharts are drawn by chart-drawers.js, placed before this script.
(function () {
  var plantUMLServer = '%PLANTUML_SERVER%';
  var drawing = window.veltoChartDrawers;

  function drawPlantUML(source, target) {
    return drawing.drawPlantUML(plantUMLServer, source, target);
  }

  // Block language → drawer, for the libraries this page loaded.
  function drawers() {
    var table = { plantuml: drawPlantUML };
    if (typeof Diagram !== 'undefined') {
      table.sequence = function (source, target) { Diagram.parse(source).drawSVG(target, { theme: 'simple' }); };
    }
    if (typeof flowchart !== 'undefined') {
      table.flow = function (source, target) { flowchart.parse(source).drawSVG(target); };
    }
    if (typeof mermaid !== 'undefined') {
      // Drawn by Mermaid itself when the page has loaded (initialised below).
      table.mermaid = function (source, target) { target.className = 'mermaid'; target.textContent = source; };
    }
    if (typeof Viz !== 'undefined') {
      ['circo', 'dot', 'fdp', 'neato', 'osage', 'twopi'].forEach(function (engine) {
        table[engine] = function (source, target) {
          return new Viz().renderSVGElement(source, { engine: engine }).then(function (svg) { target.appendChild(svg); });
        };
      });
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
      var source = code.textContent;
      var wrapper = document.createElement('div');
      var target = document.createElement('div');
      target.id = 'velto-chart-ele-' + number++;
      wrapper.appendChild(target);
      pre.parentNode.replaceChild(wrapper, pre);
      try {
        var drawn = table[language](source, target);
        if (drawn && drawn.catch) { drawn.catch(function () {}); }
      } catch (e) {}
    });
    if (typeof mermaid !== 'undefined') { mermaid.initialize({ startOnLoad: true }); }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', drawAll);
  } else {
    drawAll();
  }
})();
