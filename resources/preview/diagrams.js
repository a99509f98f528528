// Draws the diagram code blocks of a preview page: PlantUML (as an image of the PlantUML server),
// and, when their libraries are loaded, js-sequence-diagrams, flowchart.js and the Graphviz
// engines of Viz.js. velto3_render_all_charts() is set on DOMContentLoaded and may run again when
// new content arrives. PlantUML is drawn by chart-drawers.js, which runs first.
(function () {
  var plantUMLServer = '%PLANTUML_SERVER%';
  function drawPlantUML(source, target) {
    return window.veltoChartDrawers.drawPlantUML(plantUMLServer, source, target);
  }

  function renderers() {
    var table = [['code.language-plantuml', drawPlantUML]];
    if (typeof Diagram !== 'undefined') {
      table.push(['code.language-sequence', function (source, target) {
        Diagram.parse(source).drawSVG(target, { theme: 'simple' });
      }]);
    }
    if (typeof flowchart !== 'undefined') {
      table.push(['code.language-flow', function (source, target) {
        flowchart.parse(source).drawSVG(target);
      }]);
    }
    if (typeof Viz !== 'undefined') {
      ['circo', 'dot', 'fdp', 'neato', 'osage', 'twopi'].forEach(function (engine) {
        table.push(['code.language-' + engine, function (source, target) {
          return new Viz().renderSVGElement(source, { engine: engine }).then(function (svg) {
            target.appendChild(svg);
          });
        }]);
      });
    }
    return table;
  }

  var counter = 0;
  function renderAll() {
    renderers().forEach(function (entry) {
      document.querySelectorAll(entry[0]).forEach(function (code) {
        var pre = code.parentNode;
        if (!pre || !pre.parentNode) { return; }
        var source = code.innerText;
        var wrapper = document.createElement('div');
        var target = document.createElement('div');
        target.id = 'velto3-chart-ele-' + counter++;
        wrapper.appendChild(target);
        pre.parentNode.replaceChild(wrapper, pre);
        try {
          var drawn = entry[1](source, target);
          if (drawn && drawn.catch) { drawn.catch(function () {}); }
        } catch (e) {}
      });
    });
  }

  document.addEventListener('DOMContentLoaded', function () { window.velto3_render_all_charts = renderAll; });
})();
