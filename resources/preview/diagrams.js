// Draws the diagram code blocks of a preview page: PlantUML (as an image of the PlantUML server),
// and, when their libraries are loaded, js-sequence-diagrams, flowchart.js and the Graphviz
// engines of Viz.js. velto3_render_all_charts() is set on DOMContentLoaded and may run again when
// new content arrives.
(function () {
  var plantUMLServer = '%PLANTUML_SERVER%';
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

  function drawPlantUML(source, target) {
    return plantUMLPath(source).then(function (path) {
      var url = plantUMLServer + '/plantuml/svg/' + path;
      var link = document.createElement('a');
      link.target = '_blank';
      link.href = url;
      var image = document.createElement('img');
      image.src = url;
      link.appendChild(image);
      target.appendChild(link);
    });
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
