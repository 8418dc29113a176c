// kelvaro's page script: the runtime's settings, the build's files fetched with a progress bar and fetched
// again when the link fails, the start tap that lets sound play, the back gesture, the HTML dialogs and
// the video board the game asks for, the service worker for offline starts, the save when the page goes
// away, and the game in one tab at a time.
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
  // The canvas's WebGL context, with the attributes SDL asks for, is made while the game's files travel:
  // making one takes a tenth of a second and more on a slow phone, a long frame of the game's start
  // otherwise. SDL's own request is then given this context. Without WebGL nothing is made, and SDL
  // falls back to the 2D context as before. The alpha channel lets WebGL copy the canvas into a texture
  // (the game's captures); the game keeps it opaque.
  var earlyAttributes = {alpha: true, depth: true, stencil: false, antialias: false};
  function makeContextEarly() {
    try { canvas.getContext('webgl', earlyAttributes); } catch (e) {}
  }
  var start = document.getElementById('start');
  var startState = document.getElementById('start-state');
  var startCaption = start.querySelector('.caption');
  var startProgress = document.getElementById('start-progress');
  var dialog = document.getElementById('dialog');
  var dialogText = dialog.querySelector('.text');
  var dialogInput = dialog.querySelector('input');
  var dialogOk = dialog.querySelector('.ok');
  var dialogCancel = dialog.querySelector('.cancel');
  var video = document.getElementById('video');
  var files = window.kelvaroFiles || {};
  var ready = false, tapped = false, ended = false, cannot = false;
  // 0 while a dialog is open, 1 OK, 2 cancelled; -1 when none was asked.
  var dialogResult = -1, dialogKind = 0;

  // The start picture goes once the game has drawn its first frame: until then the canvas is blank.
  function hideStart() {
    if (!ready || !tapped || ended || cannot) return;
    var game = window.kelvaroPage.scene();
    if (!game || !(game.frames > 0)) {
      requestAnimationFrame(hideStart);
      return;
    }
    start.classList.remove('shown');
    canvas.focus();
  }

  function resumeSound() {
    if (ended) return;
    var sdl = window.Module && Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  }

  // The sound context is made while the game's files travel (SDL's mixer takes the one it finds), so that
  // its making, which takes a long while on a slow phone, holds neither the tap's frame nor one of the
  // game's start. Made before the player's gesture it stands suspended in every engine until the start
  // tap resumes it; should it not be made yet, the tap makes it.
  function makeSound() {
    var sdl = Module.SDL2 = Module.SDL2 || {};
    var Context = window.AudioContext || window.webkitAudioContext;
    if (sdl.audioContext || !Context) return;
    try { sdl.audioContext = new Context(); } catch (e) { console.warn('kelvaro: no sound', e); }
    // An engine that lets a page sound before any gesture holds it until the tap all the same.
    if (!tapped && sdl.audioContext && sdl.audioContext.state === 'running') sdl.audioContext.suspend();
  }

  // After the first tap the browser is asked to keep the game's storage when it needs room (and Safari
  // to keep it past a week unused); whatever it answers, the game plays on the same.
  var persistAsked = false;
  function askToPersist() {
    if (persistAsked) return;
    persistAsked = true;
    var storage = navigator.storage;
    if (!storage || !storage.persist) return;
    try {
      storage.persist().then(function (kept) { window.kelvaroPersisted = kept; },
                             function () { window.kelvaroPersisted = false; });
    } catch (e) {}
  }

  function startTap(ev) {
    ev.preventDefault();
    if (cannot) return;
    if (ended) { location.reload(); return; }
    if (!tapped) history.pushState({kelvaro: 'game'}, '');
    tapped = true;
    Module.kelvaroStarted = true;
    makeSound();
    resumeSound();
    askToPersist();
    startCaption.textContent = 'بازی در حال شروع است…';
    retryNow();
    hideStart();
  }
  start.addEventListener('pointerup', startTap);
  start.addEventListener('touchend', startTap);
  // Phones' browsers count a touch's end, not its start, as the gesture that lets sound play.
  ['touchend', 'pointerup', 'click', 'keydown'].forEach(function (t) {
    document.addEventListener(t, resumeSound, true);
  });
  // A hidden page's sound stops whole (the game only pauses its channels, and the browser would go on
  // mixing silence); shown again, it plays on if the player had let it play.
  document.addEventListener('visibilitychange', function () {
    var sdl = window.Module && Module.SDL2;
    var context = sdl && sdl.audioContext;
    if (!context) return;
    if (document.hidden) { if (context.state === 'running') context.suspend(); }
    else if (tapped && !ended && context.state === 'suspended') context.resume();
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
    // Neither WebGL nor a 2D canvas: the start picture stays and says so; a tap changes nothing.
    cannotDraw: function () {
      cannot = true;
      start.classList.add('cannot', 'shown');
      startState.textContent = 'کلوارو را در مرورگر دیگری باز کنید (کروم، فایرفاکس یا سافاری).';
      start.querySelector('.caption').textContent = 'ای وای! این مرورگر نمی‌تواند بازی را نشان دهد.';
    },
    // The running game as the page's tests see it: {scene, frames, state}.
    probe: function () {
      if (!ready) return null;
      return JSON.parse(Module.UTF8ToString(Module._kelvaro_probe()));
    },
    // The scene and the frames run, without the state: {scene, frames}.
    scene: function () {
      if (!ready) return null;
      return JSON.parse(Module.UTF8ToString(Module._kelvaro_scene()));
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
      startProgress.classList.add('done');
      hideStart();
    }
  };

  // The build's files. The wasm and the first asset pack (what the game needs up to its menu) are fetched
  // here, their bytes counted into the start picture's bar, and handed to the runtime; the second pack
  // (the menu's) follows at once, while the login scenes stand, and the others once the menu is drawn, one
  // at a time in the build's order. A fetch that fails (the link drops, a reply is cut short) is made
  // again by itself after a growing delay, or at once on a tap.
  var build = window.kelvaroBuild || {packs: []};
  var packs = build.packs;
  var fetched = {};
  // Each pack's state as the game asks for it: 'waiting', 'failing' (a fetch failed, another follows)
  // or 'here' (its files are in the file system).
  var parts = {};
  packs.forEach(function (p) { parts[p.name] = 'waiting'; });
  Module.getPreloadedPackage = function (name) {
    var bytes = fetched[name];
    delete fetched[name];
    return bytes || null;
  };

  var retryWaits = [];
  function retryNow() {
    var w = retryWaits;
    retryWaits = [];
    w.forEach(function (f) { f(); });
  }

  function persianDigits(n) {
    return String(n).replace(/[0-9]/g, function (d) { return '۰۱۲۳۴۵۶۷۸۹'[d]; });
  }

  // The whole file as bytes; progress(bytes so far) as they arrive. A reply shorter than the build made
  // the file was cut on the way and counts as failed.
  // sink, when given, is handed each piece as it arrives (chunk(bytes)) and told of the end (end(ok)).
  function fetchBytes(name, bytes, progress, sink) {
    return fetch(name).then(function (res) {
      if (!res.ok) throw new Error(name + ': ' + res.status);
      if (!res.body || !res.body.getReader) {
        if (sink) sink.end(false);
        return res.arrayBuffer();
      }
      var reader = res.body.getReader(), chunks = [], got = 0;
      function more() {
        return reader.read().then(function (r) {
          if (r.done) return;
          chunks.push(r.value);
          if (sink) sink.chunk(r.value);
          got += r.value.length;
          if (progress) progress(got);
          return more();
        });
      }
      return more().then(function () {
        if (sink) sink.end(!bytes || got >= bytes);
        var all = new Uint8Array(got), at = 0;
        chunks.forEach(function (c) { all.set(c, at); at += c.length; });
        return all.buffer;
      });
    }).then(function (buffer) {
      if (bytes && buffer.byteLength < bytes) throw new Error(name + ': ' + buffer.byteLength + ' of ' + bytes + ' bytes');
      return buffer;
    });
  }

  // Runs job until it succeeds, waiting 1, 2, 4, … up to 30 seconds between tries (or until a tap);
  // failed(seconds) tells of each failure.
  function untilDone(job, failed) {
    var tries = 0;
    return new Promise(function (resolve) {
      function attempt() {
        job().then(resolve, function (e) {
          console.warn('kelvaro: a file of the build did not arrive', e);
          var seconds = Math.min(30, Math.pow(2, tries++));
          failed(seconds);
          var timer = null;
          var go = function () {
            clearTimeout(timer);
            retryWaits = retryWaits.filter(function (f) { return f !== go; });
            attempt();
          };
          timer = setTimeout(go, seconds * 1000);
          retryWaits.push(go);
        });
      }
      attempt();
    });
  }

  function runScript(text) {
    var el = document.createElement('script');
    el.textContent = text;
    document.body.appendChild(el);
  }

  function fetchText(name) {
    return fetch(name).then(function (res) {
      if (!res.ok) throw new Error(name + ': ' + res.status);
      return res.text();
    });
  }

  var first = packs[0];
  var loaded = {}, total = (build.wasm_bytes || 0) + (first ? first.bytes : 0);
  var failures = 0, failedUntil = 0, failTimer = null;
  function showProgress() {
    var sum = 0;
    for (var k in loaded) sum += loaded[k];
    startProgress.firstElementChild.style.width = (total ? Math.min(100, 100 * sum / total) : 0) + '%';
  }
  function startFailed(seconds) {
    failures++;
    failedUntil = Date.now() + seconds * 1000;
    startState.classList.add('failed');
    clearInterval(failTimer);
    var tell = function () {
      var left = Math.max(0, Math.ceil((failedUntil - Date.now()) / 1000));
      startState.textContent = 'بارگذاری بازی قطع شد. اتصال اینترنت را بررسی کنید؛ تلاش دوباره تا ' +
          persianDigits(left) + ' ثانیهٔ دیگر (یا ضربه بزنید)';
      if (left === 0) {
        clearInterval(failTimer);
        startState.classList.remove('failed');
        startState.textContent = 'در حال بارگذاری…';
      }
    };
    tell();
    failTimer = setInterval(tell, 250);
  }
  // makeSink, when given, makes a sink for each try (see fetchBytes).
  function oneFile(name, bytes, makeSink) {
    return untilDone(function () {
      loaded[name] = 0;
      showProgress();
      var sink = makeSink ? makeSink() : null;
      return fetchBytes(name, bytes, function (got) { loaded[name] = got; showProgress(); }, sink)
        .catch(function (e) { if (sink) sink.end(false); throw e; });
    }, startFailed);
  }

  // The wasm is compiled as it arrives, so the runtime starts as soon as the last of it is in instead of
  // compiling then. Each try of its fetch feeds a compile of its own; the last one is the runtime's, and
  // where the browser cannot compile a stream (or the compile fails) the runtime compiles the bytes.
  var compiled = null;
  function compilingSink() {
    if (!window.WebAssembly || !WebAssembly.compileStreaming || !window.ReadableStream || !window.Response)
      return null;
    var control = null;
    var stream = new ReadableStream({start: function (c) { control = c; }});
    var done = false;
    try {
      compiled = WebAssembly.compileStreaming(new Response(stream, {headers: {'Content-Type': 'application/wasm'}}))
        .catch(function () { return null; });
    } catch (e) {
      compiled = null;
      return null;
    }
    return {
      chunk: function (bytes) { if (!done) control.enqueue(bytes); },
      end: function (ok) {
        if (done) return;
        done = true;
        if (ok) control.close();
        else control.error(new Error('cut'));
      }
    };
  }
  function useCompiled(bytes) {
    var ready = compiled;
    if (!ready) return;
    Module.instantiateWasm = function (imports, receive) {
      ready.then(function (module) {
        if (module) return WebAssembly.instantiate(module, imports).then(function (i) { receive(i, module); });
        return WebAssembly.instantiate(bytes, imports).then(function (r) { receive(r.instance, r.module); });
      }).catch(function (e) { console.warn('kelvaro: the game does not start', e); });
      return {};
    };
  }

  // The page's own face is the game's, out of the first pack: it travels once.
  function takeFace(buffer) {
    if (!first || !first.face || !window.FontFace || !document.fonts) return;
    var face = new FontFace('Vazirmatn', buffer.slice(first.face[0], first.face[1]));
    face.load().then(function (f) { document.fonts.add(f); }, function (e) { console.warn('kelvaro: no page face', e); });
  }

  function startGame() {
    if (!first) return;
    var wasm = oneFile(build.wasm, build.wasm_bytes, compilingSink);
    var data = oneFile(first.data, first.bytes);
    var loader = untilDone(function () { return fetchText(first.loader); }, startFailed);
    var game = untilDone(function () { return fetchText(build.game); }, startFailed);
    Promise.all([wasm, data, loader, game]).then(function (got) {
      clearInterval(failTimer);
      startState.classList.remove('failed');
      startState.textContent = 'در حال بارگذاری…';
      Module.wasmBinary = new Uint8Array(got[0]);
      useCompiled(Module.wasmBinary);
      takeFace(got[1]);
      fetched[first.data] = got[1];
      runScript(got[2]);
      parts[first.name] = 'here';
      runScript(got[3]);
      fetchLater();
    });
  }

  // Runs f while the page is quiet: when the browser has time to spare after a frame (or, where it cannot
  // say, just after a frame), so that a long task keeps clear of the game's frames.
  function whenQuiet(f) {
    if (window.requestIdleCallback) requestIdleCallback(function () { f(); }, {timeout: 500});
    else requestAnimationFrame(function () { setTimeout(f, 0); });
  }

  // A pack after the first, fetched until it arrives; its loader writes its files into the running game
  // while the page is quiet.
  function fetchPack(p) {
    return untilDone(function () {
      return Promise.all([fetchBytes(p.data, p.bytes), fetchText(p.loader)]);
    }, function () { parts[p.name] = 'failing'; }).then(function (got) {
      return new Promise(function (resolve) {
        whenQuiet(function () {
          fetched[p.data] = got[0];
          runScript(got[1]);
          parts[p.name] = 'here';
          resolve();
        });
      });
    });
  }

  // The menu's pack once the first is in; the packs after it once the game runs past its login, or when
  // the start picture has waited three seconds for its tap: until then the menu's pack has the link.
  var pastLogin = new Promise(function (resolve) {
    var readySince = 0;
    var laterWait = setInterval(function () {
      if (!ready) return;
      readySince = readySince || Date.now();
      var scene = (window.kelvaroPage.scene() || {}).scene || '';
      if ((!tapped && Date.now() - readySince > 3000) ||
          !/^(|room_load|room_login|room_update_time|room_wait_files|room_other_tab)$/.test(scene)) {
        clearInterval(laterWait);
        resolve();
      }
    }, 250);
  });
  function fetchLater() {
    var menu = packs.length > 1 ? fetchPack(packs[1]) : Promise.resolve();
    packs.slice(2).reduce(function (before, p) {
      return before.then(function () { return fetchPack(p); });
    }, Promise.all([menu, pastLogin]));
  }

  // What a scene waits for: 1 when every pack it needs is here, 0 while one is on its way, -1 while the
  // fetch of one fails and is tried again.
  window.kelvaroPage.sceneReady = function (scene) {
    var state = 1;
    packs.forEach(function (p) {
      if (p.scenes.indexOf(scene) < 0 || parts[p.name] === 'here') return;
      if (parts[p.name] === 'failing') state = -1;
      else if (state === 1) state = 0;
    });
    return state;
  };
  window.kelvaroPage.parts = parts;
  // A canvas that makes no picture at all is known before anything of the game travels.
  function drawable() {
    return !!(document.createElement('canvas').getContext('2d') ||
              document.createElement('canvas').getContext('webgl'));
  }
  if (drawable()) {
    startGame();
    // Once the start picture is up, while the game's files travel.
    requestAnimationFrame(function () {
      setTimeout(function () {
        makeContextEarly();
        setTimeout(function () { if (!tapped) makeSound(); }, 0);
      }, 0);
    });
  } else {
    window.kelvaroPage.cannotDraw();
  }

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
  // The packs after the first count too: the worker fetching them beside the page would fetch them twice.
  window.addEventListener('load', function () {
    var wait = setInterval(function () {
      var all = Object.keys(parts).every(function (n) { return parts[n] === 'here'; });
      if (ready && all) { clearInterval(wait); registerWorker(); }
    }, 500);
  });

  // The page going away: a tab closed while in front is never hidden first in some engines (Firefox,
  // WebKit), so the game saves on pagehide and freeze as well as on hiding. The save's journal reaches
  // localStorage before the handler returns.
  function pageGoes() {
    var s = window.Module && Module.kelvaroStorage;
    if (s && s.save) s.save();
  }
  window.addEventListener('pagehide', pageGoes);
  document.addEventListener('freeze', pageGoes);

  // One tab at a time. The tab that runs the game holds an exclusive Web Lock; a second tab starts the
  // game without its save, on the game's own board saying the game is open in another tab. Its button
  // (kelvaroPage.takeTab) asks the first to save, stop and let go (a message on a BroadcastChannel), then
  // takes the lock; a first tab that does not answer in five seconds has the lock taken from it. A tab
  // that lost the lock never writes the save again, and its frames stop under the game's board saying
  // where the game went; a tap there takes it back. The game reads its save only once the lock is held
  // (kelvaroPage.tabHeld). Where Web Locks are missing (an old engine, a page not served over https) a
  // heartbeat in localStorage stands in for the lock.
  var tabLock = (function () {
    var name = 'kelvaro-game';
    var me = Date.now().toString(36) + Math.random().toString(36).slice(2);
    var held = false, left = false, asking = false, release = null;
    var channel = null;
    try { channel = window.BroadcastChannel ? new BroadcastChannel('kelvaro-tab') : null; } catch (e) {}
    var store = null;
    try { store = window.localStorage; } catch (e) {}
    var locks = navigator.locks && navigator.locks.request ? navigator.locks : null;
    var takeKey = 'kelvaro.tab.take', beatKey = 'kelvaro.tab';

    function granted() {
      if (held || left) return;
      held = true;
      asking = false;
    }
    // The game goes to another tab: saved first when asked (not when the lock was taken without a word),
    // then its frames, sound and writes stop under the game's board; the lock goes once IndexedDB has the
    // last copy.
    function leave(withSave) {
      if (left) return;
      left = true;
      held = false;
      var s = window.Module && Module.kelvaroStorage;
      if (s && s.leave) s.leave(withSave);
      var sdl = window.Module && Module.SDL2;
      if (sdl && sdl.audioContext && sdl.audioContext.state === 'running') sdl.audioContext.suspend();
      ended = true;
      var wait = setInterval(function () {
        if (s && s.busy) return;
        clearInterval(wait);
        if (release) release();
        if (!locks && store) {
          try {
            var beat = JSON.parse(store.getItem(beatKey) || 'null');
            if (beat && beat.id === me) store.removeItem(beatKey);
          } catch (e) {}
        }
      }, 20);
    }
    function asked(from) {
      if (held && from !== me) leave(true);
    }
    if (channel) channel.onmessage = function (ev) { if (ev.data && ev.data.take) asked(ev.data.take); };
    window.addEventListener('storage', function (ev) {
      if (ev.key !== takeKey || !ev.newValue) return;
      try { asked(JSON.parse(ev.newValue).from); } catch (e) {}
    });
    function ask() {
      if (channel) channel.postMessage({take: me});
      if (store) try { store.setItem(takeKey, JSON.stringify({from: me, at: Date.now()})); } catch (e) {}
    }

    // Web Locks: the request's promise settles when the lock goes, rejected when it was taken.
    // none() runs when the lock was asked for only if free, and is not.
    function hold(options, none) {
      return locks.request(name, options, function (lock) {
        if (!lock) {
          if (none) none();
          return null;
        }
        granted();
        return new Promise(function (resolve) { release = resolve; });
      }).then(function (v) { return v; }, function (e) {
        if (held) leave(false);
        else if (!(e && e.name === 'AbortError')) console.warn('kelvaro: the tab lock', e);
      });
    }
    // The heartbeat: the holder writes its id and the time each second; one older than four seconds is
    // nobody's, and a holder that finds another's id there has lost the game.
    var beating = null;
    function beat() {
      var now = Date.now(), b = null;
      try { b = JSON.parse(store.getItem(beatKey) || 'null'); } catch (e) {}
      if (held && b && b.id !== me && now - b.at < 4000) { clearInterval(beating); leave(false); return; }
      if (!held && b && b.id !== me && now - b.at < 4000) return false;
      try { store.setItem(beatKey, JSON.stringify({id: me, at: now})); } catch (e) {}
      return true;
    }
    function heartbeat(force) {
      if (force) try { store.removeItem(beatKey); } catch (e) {}
      if (!beat()) return false;
      granted();
      beating = setInterval(beat, 1000);
      return true;
    }

    function takeOver() {
      if (asking || held || left) return;
      asking = true;
      ask();
      if (locks) {
        var waiting = window.AbortController ? new AbortController() : null;
        hold(waiting ? {signal: waiting.signal} : {});
        setTimeout(function () {
          if (held || left) return;
          if (waiting) waiting.abort();
          hold({steal: true});
        }, 5000);
      } else if (store) {
        var tries = 0;
        var again = setInterval(function () {
          if (heartbeat(++tries > 25)) clearInterval(again);
        }, 200);
      } else {
        granted();
      }
    }

    // A tap on the board of a tab that gave the game away starts the page again, which takes it back
    // (and waits for the start tap, so that sound may play).
    function tapGone(ev) {
      if (!left) return;
      ev.preventDefault();
      try { sessionStorage.setItem('kelvaro.tab.back', '1'); } catch (e) {}
      location.reload();
    }
    canvas.addEventListener('pointerup', tapGone);
    canvas.addEventListener('touchend', tapGone);

    var back = false;
    try { back = sessionStorage.getItem('kelvaro.tab.back') === '1'; sessionStorage.removeItem('kelvaro.tab.back'); } catch (e) {}
    // A page started again (a reload, an update) may find the lock of the page it replaces not yet let
    // go: it asks a few more times before it counts the game as another tab's. The game's board goes
    // on by itself when the lock comes.
    var freeTries = 0;
    function holdIfFree() {
      hold({ifAvailable: true}, function () {
        if (held || asking || left || ++freeTries > 5) return;
        setTimeout(function () { if (!held && !asking && !left) holdIfFree(); }, 200);
      });
    }
    if (back) takeOver();
    else if (locks) holdIfFree();
    else if (!store || !heartbeat(false)) { if (!store) granted(); }
    return {held: function () { return held; }, left: function () { return left; },
            asking: function () { return asking; }, take: takeOver};
  })();
  window.kelvaroPage.tabHeld = tabLock.held;
  window.kelvaroPage.tabLeft = tabLock.left;
  window.kelvaroPage.tabAsking = tabLock.asking;
  window.kelvaroPage.takeTab = tabLock.take;
})();
