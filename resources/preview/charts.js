// Draws the Mermaid and ECharts code blocks of a preview page when their libraries are loaded
// (ECharts through chart-drawers.js, which runs first).
// velto_render_all_charts() is set on DOMContentLoaded, runs once then, and may run again when
// new content arrives.
(function () {
  function nextTargetId() {
    var id = 'velto-chart-ele-' + window.velto_render_charts_ele_gl_number;
    window.velto_render_charts_ele_gl_number += 1;
    return id;
  }

  function drawMermaid(source, target) {
    Array.prototype.slice.call(document.body.children).forEach(function (child) {
      if (child.id && child.id.indexOf('velto-chart-ele') !== -1) { document.body.removeChild(child); }
    });
    var scratch = document.createElement('div');
    scratch.id = target.id + '-0';
    scratch.className = 'velto_tmp_ele_class';
    scratch.style.display = 'none';
    document.body.appendChild(scratch);
    setTimeout(function () {
      try {
        mermaid.render(target.id + '-svg', source, scratch).then(function (result) {
          var holder = document.createElement('div');
          holder.innerHTML = result.svg;
          target.appendChild(holder);
        }).catch(function () {});
      } catch (e) {}
    }, 0);
  }

  function drawECharts(source, target) {
    try { window.veltoChartDrawers.drawECharts(source, target); } catch (e) {}
  }

  function renderAll() {
    var table = [];
    if (typeof mermaid !== 'undefined') { table.push(['code.language-mermaid', drawMermaid]); }
    if (typeof echarts !== 'undefined') { table.push(['code.language-echarts', drawECharts]); }
    table.forEach(function (entry) {
      document.querySelectorAll(entry[0]).forEach(function (code) {
        var pre = code.parentNode;
        if (!pre || !pre.parentNode) { return; }
        var source = code.innerText;
        var wrapper = document.createElement('div');
        if (pre.hasAttribute && pre.hasAttribute('data-sourcepos')) {
          wrapper.setAttribute('data-sourcepos', pre.getAttribute('data-sourcepos'));
        }
        var target = document.createElement('div');
        target.className = 'velto-charts';
        target.id = nextTargetId();
        wrapper.appendChild(target);
        pre.parentNode.replaceChild(wrapper, pre);
        entry[1](source, target);
      });
    });
  }

  document.addEventListener('DOMContentLoaded', function () {
    window.velto_render_all_charts = renderAll;
    window.velto_render_charts_ele_gl_number = 0;
    if (typeof mermaid !== 'undefined') { mermaid.initialize({ startOnLoad: true }); }
    renderAll();
  });
})();
