// The path of a PlantUML diagram on a PlantUML server, shared by the preview's diagram script
// and the built site's chart script: veltoPlantUMLPath(source) resolves to the text that follows
// the server's "/plantuml/svg/".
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
  window.veltoPlantUMLPath = function (source) {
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
  };
})();
