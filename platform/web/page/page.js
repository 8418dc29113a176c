// kelvaro's page script: the runtime's settings, the start tap that lets sound play, the back gesture,
// the HTML dialogs and the video board the game asks for, and the service worker for offline starts.
'use strict';
(function () {
  var canvas = document.getElementById('canvas');
  // The game draws straight into the canvas and a popup takes its picture of the last frame between
  // frames, so the canvas keeps its drawing after the browser has shown it.
  var getContext = canvas.getContext;
  canvas.getContext = function (kind, attributes) {
    if (/webgl/.test(kind)) attributes = Object.assign({}, attributes, {preserveDrawingBuffer: true});
    return getContext.call(this, kind, attributes);
  };
  var start = document.getElementById('start');
  var startState = document.getElementById('start-state');
  var dialog = document.getElementById('dialog');
  var dialogText = dialog.querySelector('.text');
  var dialogInput = dialog.querySelector('input');
  var dialogOk = dialog.querySelector('.ok');
  var dialogCancel = dialog.querySelector('.cancel');
  var video = document.getElementById('video');
  var files = window.kelvaroFiles || {};
  var ready = false, tapped = false, ended = false;
  // 0 while a dialog is open, 1 OK, 2 cancelled; -1 when none was asked.
  var dialogResult = -1, dialogKind = 0;

  function hideStart() {
    if (!ready || !tapped || ended) return;
    start.classList.remove('shown');
    canvas.focus();
  }

  function resumeSound() {
    var sdl = window.Module && Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  }

  function startTap(ev) {
    ev.preventDefault();
    if (ended) { location.reload(); return; }
    if (!tapped) history.pushState({kelvaro: 'game'}, '');
    tapped = true;
    Module.kelvaroStarted = true;
    resumeSound();
    startState.textContent = ready ? '' : 'در حال بارگذاری…';
    hideStart();
  }
  start.addEventListener('pointerup', startTap);
  start.addEventListener('touchend', startTap);
  // Phones' browsers count a touch's end, not its start, as the gesture that lets sound play.
  ['touchend', 'pointerup', 'click', 'keydown'].forEach(function (t) {
    document.addEventListener(t, resumeSound, true);
  });

  function closeDialog(result) {
    if (dialogResult !== 0) return;
    dialogResult = result;
    dialog.classList.remove('shown');
    dialogInput.blur();
    canvas.focus();
  }
  dialogOk.addEventListener('click', function () { closeDialog(1); });
  dialogCancel.addEventListener('click', function () { closeDialog(2); });
  dialogInput.addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter') { ev.preventDefault(); closeDialog(1); }
  });

  // The back key: the browser's back gesture or button, and Escape outside the canvas (the canvas's own
  // keys go to the game directly). An open dialog takes it as cancel, as the desktop's does.
  function back() {
    if (dialogResult === 0) { closeDialog(dialogKind === 0 ? 1 : 2); return; }
    if (ready && !ended && Module._kelvaro_back) Module._kelvaro_back();
  }
  // The game's own history entry is pushed by the start tap: WebKit skips, on going back, an entry a page
  // pushed without the player's gesture, and the back gesture would then leave the game.
  history.replaceState({kelvaro: 'base'}, '');
  window.addEventListener('popstate', function () {
    history.pushState({kelvaro: 'game'}, '');
    back();
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && ev.target !== canvas) { ev.preventDefault(); back(); }
  });

  window.kelvaroPage = {
    dialog: function (kind, text, initial) {
      dialogKind = kind;
      dialogResult = 0;
      dialogText.textContent = text;
      dialogInput.style.display = kind === 2 ? '' : 'none';
      dialogCancel.style.display = kind === 0 ? 'none' : '';
      dialogInput.value = initial;
      dialog.classList.add('shown');
      if (kind === 2) dialogInput.focus(); else dialogOk.focus();
    },
    dialogState: function () { return dialogResult; },
    dialogValue: function () { return dialogKind === 2 ? dialogInput.value : ''; },
    openLink: function (url) { window.open(url, '_blank', 'noopener,noreferrer'); },
    video: function (seconds) {
      var bar = video.querySelector('.bar div');
      bar.style.transition = 'none';
      bar.style.width = '0';
      video.classList.add('shown');
      requestAnimationFrame(function () {
        bar.style.transition = 'width ' + seconds + 's linear';
        bar.style.width = '100%';
      });
      setTimeout(function () { video.classList.remove('shown'); }, seconds * 1000);
    },
    ended: function () {
      ended = true;
      startState.textContent = '';
      start.querySelector('.caption').textContent = 'برای شروع دوباره ضربه بزنید';
      start.classList.add('shown');
    },
    // The running game as the page's tests see it: {scene, frames, state}.
    probe: function () {
      if (!ready) return null;
      return JSON.parse(Module.UTF8ToString(Module._kelvaro_probe()));
    },
    // One value by the headless driver's names ("global.tutorial", "player.coins"); '' for none.
    get: function (name) {
      return ready ? Module.ccall('kelvaro_get', 'string', ['string'], [name]) : '';
    }
  };

  window.Module = {
    canvas: canvas,
    kelvaroPage: window.kelvaroPage,
    kelvaroStarted: false,
    locateFile: function (name) { return files[name] || name; },
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    onRuntimeInitialized: function () {
      ready = true;
      startState.textContent = '';
      hideStart();
    }
  };

  // The service worker keeps the whole build for offline starts and takes a new build into use only once
  // all of it is kept. On a first visit it starts after the game has what it loads, so that it fetches
  // from the browser's cache instead of competing with the game for a slow link; a returning visit (the
  // page already comes from the worker) lets it look for a new build at once.
  var workerAsked = false;
  function registerWorker() {
    if (workerAsked || !('serviceWorker' in navigator) || !window.isSecureContext) return;
    workerAsked = true;
    navigator.serviceWorker.register('sw.js', {updateViaCache: 'none'}).catch(function (e) {
      console.warn('kelvaro: no offline start', e);
    });
  }
  window.kelvaroPage.keepBuild = registerWorker;
  if ('serviceWorker' in navigator && navigator.serviceWorker.controller) registerWorker();
  window.addEventListener('load', function () {
    var wait = setInterval(function () {
      if (ready) { clearInterval(wait); registerWorker(); }
    }, 500);
  });
})();
