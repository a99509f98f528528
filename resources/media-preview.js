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
})();
