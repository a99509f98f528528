// Shows the loading image while the page's media loads and the error image when one fails.
(function () {
  function show(id, visible) {
    var element = document.getElementById(id);
    if (element) { element.style.display = visible ? '' : 'none'; }
  }
  document.addEventListener('DOMContentLoaded', function () {
    var media = document.querySelectorAll('img, video, audio');
    var pending = 0;
    media.forEach(function (element) {
      if (element.closest('#loading') || element.closest('#error')) { return; }
      var done = element.tagName === 'IMG' ? element.complete : element.readyState >= 1;
      if (done) { return; }
      pending += 1;
      var finish = function (failed) {
        pending -= 1;
        if (failed) { show('error', true); }
        if (pending === 0) { show('loading', false); }
      };
      element.addEventListener(element.tagName === 'IMG' ? 'load' : 'loadedmetadata', function () { finish(false); });
      element.addEventListener('error', function () { finish(true); });
    });
    if (pending === 0) { show('loading', false); }
  });
  // In the editor's overlay, the shown picture's size goes to the panel, which fits itself to it.
  document.addEventListener('DOMContentLoaded', function () {
    if (!window.isLinkOverlay) { return; }
    var img = document.getElementById('img');
    if (!img) { return; }
    var report = function () {
      var shown = img.style.display === 'none' ? document.getElementById('error') : img;
      var box = shown ? shown.getBoundingClientRect() : { width: 140, height: 40 };
      if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.calSize) {
        window.webkit.messageHandlers.calSize.postMessage({ 'w': box.width, 'h': box.height, 't': 'img' });
      }
    };
    if (img.complete && img.naturalWidth > 0) { report(); return; }
    img.addEventListener('load', report);
    img.addEventListener('error', function () { img.style.display = 'none'; report(); });
  });
})();
