// Chart drawing shared by the preview's page scripts and the built site's chart script, as
// window.veltoChartDrawers:
// - diagramDrawers(server): block language → function (source, target) drawing into target, for
//   PlantUML (an SVG image of the server, in a link that opens it in a new window) and, when
//   their libraries are on the page, sequence and flow diagrams and the Graphviz engines;
// - drawECharts(source, target): evaluates the block (which defines "option") and draws it
//   without animation;
// - replaceBlock(pre, source, id, draw): puts a division holding the element `id` where the
//   block's <pre> was and draws into it, swallowing the drawer's errors (one bad block must not
//   stop the others).
(function () {
  var alphabet = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';

  // PlantUML's text encoding: every three bytes become four characters of six bits each; a last
  // group of one or two bytes is filled with zero bytes.
  function encode64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 3) {
      var b1 = bytes[i], b2 = i + 1 < bytes.length ? bytes[i + 1] : 0, b3 = i + 2 < bytes.length ? bytes[i + 2] : 0;
      text += alphabet[b1 >> 2] + alphabet[((b1 & 0x3) << 4) | (b2 >> 4)] +
              alphabet[((b2 & 0xF) << 2) | (b3 >> 6)] + alphabet[b3 & 0x3F];
    }
    return text;
  }

  // Raw DEFLATE of the diagram's UTF-8 bytes: the browser's zlib stream without its two-byte
  // header and four-byte checksum. Where the browser has no compressor, the server's
  // uncompressed hexadecimal form ("~h") serves.
  function plantUMLPath(source) {
    var bytes = new TextEncoder().encode(source);
    if (typeof CompressionStream === 'undefined') {
      var hex = '';
      bytes.forEach(function (b) { hex += (b < 16 ? '0' : '') + b.toString(16); });
      return Promise.resolve('~h' + hex);
    }
    var stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Response(stream).arrayBuffer().then(function (buffer) {
      var zlib = new Uint8Array(buffer);
      return encode64(zlib.subarray(2, zlib.length - 4));
    });
  }

  function drawPlantUML(server, source, target) {
    return plantUMLPath(source).then(function (path) {
      var url = server + '/plantuml/svg/' + path;
      var link = document.createElement('a');
      link.target = '_blank';
      link.href = url;
      var image = document.createElement('img');
      image.src = url;
      link.appendChild(image);
      target.appendChild(link);
    });
  }

  function drawECharts(source, target) {
    window.option = undefined;
    (0, eval)(source);
    var option = window.option;
    if (!option) { return; }
    option.animation = false;
    target.style.width = option.width ? (option.width + 10) + 'px' : '100%';
    target.style.height = option.height ? (option.height + 10) + 'px' : '350px';
    echarts.init(target).setOption(option);
  }

  function diagramDrawers(server) {
    var table = { plantuml: function (source, target) { return drawPlantUML(server, source, target); } };
    if (typeof Diagram !== 'undefined') {
      table.sequence = function (source, target) { Diagram.parse(source).drawSVG(target, { theme: 'simple' }); };
    }
    if (typeof flowchart !== 'undefined') {
      table.flow = function (source, target) { flowchart.parse(source).drawSVG(target); };
    }
    if (typeof Viz !== 'undefined') {
      ['circo', 'dot', 'fdp', 'neato', 'osage', 'twopi'].forEach(function (engine) {
        table[engine] = function (source, target) {
          return new Viz().renderSVGElement(source, { engine: engine }).then(function (svg) { target.appendChild(svg); });
        };
      });
    }
    return table;
  }

  function replaceBlock(pre, source, id, draw) {
    var wrapper = document.createElement('div');
    var target = document.createElement('div');
    target.id = id;
    wrapper.appendChild(target);
    pre.parentNode.replaceChild(wrapper, pre);
    try {
      var drawn = draw(source, target);
      if (drawn && drawn.catch) { drawn.catch(function () {}); }
    } catch (e) {}
  }

  window.veltoChartDrawers = {
    plantUMLPath: plantUMLPath, diagramDrawers: diagramDrawers, drawECharts: drawECharts, replaceBlock: replaceBlock
  };
})();
