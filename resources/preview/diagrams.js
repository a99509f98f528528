// Draws the diagram code blocks of a preview page: PlantUML (as an image of the PlantUML server),
// and, when their libraries are loaded, js-sequence-diagrams, flowchart.js and the Graphviz
// engines of Viz.js. velto3_render_all_charts() is set on DOMContentLoaded and may run again when
// new content arrives. The drawers come from chart-drawers.js, which runs first.
(function () {
  var plantUMLServer = '%PLANTUML_SERVER%';

  function renderers() {
    var drawers = window.veltoChartDrawers.diagramDrawers(plantUMLServer);
    return Object.keys(drawers).map(function (language) { return ['code.language-' + language, drawers[language]]; });
  }

  var counter = 0;
  function renderAll() {
    renderers().forEach(function (entry) {
      document.querySelectorAll(entry[0]).forEach(function (code) {
        var pre = code.parentNode;
        if (!pre || !pre.parentNode) { return; }
        window.veltoChartDrawers.replaceBlock(pre, code.innerText, 'velto3-chart-ele-' + counter++, entry[1]);
      });
    });
  }

  document.addEventListener('DOMContentLoaded', function () { window.velto3_render_all_charts = renderAll; });
})();
