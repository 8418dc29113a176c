// The browser build played as a new player would, on a phone held in landscape, against our game server
// serving the build, in one engine (chromium, firefox or webkit; see engines.mjs): the start picture, the tap
// that lets the sound play, the first boards, the tutorial's first steps by touch, the login at the server and
// the user id in the save; then a reload keeps the progress, and with the server gone the game still starts
// from the service worker's copy.
// usage: node play.mjs --server PATH --site DIR --work DIR [--engine chromium|firefox|webkit]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import * as b from './browser.mjs';
import {engine_names, open_engine} from './engines.mjs';

const {values: opt} = parseArgs({options: {server: {type: 'string'}, site: {type: 'string'},
                                            work: {type: 'string'}, engine: {type: 'string', default: 'chromium'}}});
if (!engine_names.includes(opt.engine)) {
  console.error('play.mjs: --engine is one of ' + engine_names.join(', '));
  process.exit(2);
}
if (!fs.existsSync(path.join(opt.site, 'index.html')))
  b.skip('no browser build in ' + opt.site + ' (scripts/build-web makes it)');

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const db = path.join(opt.work, 'server.db');
const shots = path.join(opt.work, 'shots');
fs.mkdirSync(shots);
const began = Date.now();
const engine = await open_engine(opt.engine, opt.work);
if (engine.missing) b.skip(opt.engine + ': ' + engine.missing);
let server = null;
let phase = 'start';
const problems = [];
for (const note of engine.notes) console.log(note);
const said = (what) => console.log(opt.engine + ': ' + what + ' at ' + ((Date.now() - began) / 1000).toFixed(1) + ' s');

try {
  server = await b.start_server(opt.server, opt.site, db);
  const vp = b.phone_landscape;
  await engine.set_viewport(vp);
  const point = (lx, ly) => b.page_point(engine.viewport(), lx, ly);
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  // What the page says about itself, awaited until it holds.
  async function until_page(fn, what, timeout = 30000, ...args) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await engine.evaluate(fn, ...args).catch((e) => 'unreadable: ' + e.message);
      if (last === true) return;
      await pause(50);
    }
    throw new Error('timed out waiting for ' + what + ' (last: ' + JSON.stringify(last) + ')');
  }
  // The page's problems so far, each marked with the part of the play it came in.
  async function take_problems() {
    const all = await engine.problems();
    for (const p of all.slice(take_problems.seen)) problems.push(phase + ': ' + p);
    take_problems.seen = all.length;
  }
  take_problems.seen = 0;
  const enter = async (next) => { await take_problems(); phase = next; };

  // A tap as a finger makes it: down, held for a few frames, up.
  async function tap(lx, ly) {
    await engine.touch_down(point(lx, ly));
    await b.frames(engine, 3);
    await engine.touch_up();
    await b.frames(engine, 3);
  }
  const player = async () => (await b.probe(engine)).state.player;
  const get = (name) => engine.evaluate((n) => kelvaroPage.get(n), name);

  // What a screenshot shows (b.picture_stats), kept under shots/.
  async function drawn(name) {
    const png = await engine.screenshot();
    fs.writeFileSync(path.join(shots, name + '.png'), png);
    return {png: png.toString('base64'), ...(await b.picture_stats(engine, png.toString('base64')))};
  }
  // The page opened or reloaded up to the start picture's tap, once the runtime is ready.
  async function start_tap() {
    await until_page(() => !!(window.Module && Module.calledRun), 'the game runtime');
    await engine.tap({x: engine.viewport().width / 2, y: engine.viewport().height / 2});
  }

  await engine.goto(server.url);
  // The start picture stands over the canvas until the first tap, which lets the sound play.
  assert.ok(await engine.evaluate(() => document.getElementById('start').classList.contains('shown')),
            'the start picture is up');
  const start = await engine.evaluate(() => document.querySelector('#start img').getBoundingClientRect().width);
  assert.ok(start > 400, 'the start picture fills the page: ' + start);
  await engine.evaluate(() => {
    window.kelvaroInputs = [];
    for (const t of ['touchend', 'mouseup']) addEventListener(t, () => kelvaroInputs.push(t), true);
  });
  await start_tap();
  await until_page(() => !document.getElementById('start').classList.contains('shown'), 'the start picture to go');
  // The engine's taps reach the page as the driver says: as a finger's where it can, else as a mouse's.
  const inputs = await engine.evaluate(() => kelvaroInputs);
  assert.ok(inputs.includes(engine.touch ? 'touchend' : 'mouseup'), 'the start tap came as ' + inputs.join(', '));
  await until_page(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state === 'running',
                   'the tap to let the sound play', 10000);

  // The login reaches our server at the page's own origin and the menu comes.
  await b.wait_for(engine, (p) => p.scene === 'room_menu', 'the menu');
  said('the menu');
  const id = (await b.wait_for(engine, (p) => /^\d+$/.test(p.state.player.user_id), 'a user id')).state.player.user_id;
  const origin = server.url;
  const requests = await engine.requests();
  assert.ok(requests.some((u) => u.startsWith(origin) && !/\.(js|wasm|data|png|ttf|html)$/.test(u) &&
                                 u !== origin && !u.endsWith('.webmanifest')),
            'the game asked its server at the page origin: ' + requests.join(' '));
  const devices = b.sql(db, 'SELECT dvice FROM devices');
  assert.ok(devices.split('\n').includes(id), 'the server gave out the user id ' + id + ': ' + devices);
  await b.frames(engine, 30);
  const menu = await drawn('menu');
  assert.ok(menu.colours > 40, 'the menu is drawn: ' + JSON.stringify({...menu, png: undefined}));
  assert.deepEqual(menu.bar, [0, 0, 0], 'the 800×480 picture stands between black bars');

  // The tutorial's first two boards, each closed by one tap: a touch counts once.
  const until = async (name, value, what) => {
    const end = Date.now() + 10000;
    while (Date.now() < end) {
      if (await get(name) === value) return;
      await b.frames(engine, 1);
    }
    throw new Error(what + ': ' + name + ' is ' + JSON.stringify(await get(name)) + ', not ' + value);
  };
  const showing = async (step) => {
    await until('global.tutorial_index', String(step), 'the tutorial board ' + step);
    await until('global.tutorial', '2', 'the tutorial board ' + step + ' on show');
  };
  await showing(0);
  assert.equal((await player()).tutorial, 1);
  await b.frames(engine, 60);
  // The board stands over the picture the game took of the menu before it froze it: the strip above the
  // board shows the menu's header, dimmed, not a black screen.
  const board = await drawn('board');
  const strip = [];
  for (let lx = 20; lx < 800; lx += 40) strip.push(point(lx, 12));
  const behind = await b.picture_pixels(engine, board.png, strip);
  assert.ok(behind.filter((c) => Math.max(...c) > 24).length >= strip.length / 2,
            'the menu is seen behind the board: ' + JSON.stringify(behind));
  await tap(400, 400);
  await showing(1);
  assert.equal((await player()).tutorial, 2, 'one tap closes one board');
  await b.frames(engine, 60);
  // A desktop's mouse takes the same path as the finger.
  await engine.mouse_down(point(400, 400));
  await b.frames(engine, 3);
  await engine.mouse_up();
  // Closing it rebuilds the menu, so the board's end shows a few frames later.
  await until('global.tutorial', '0', 'the click closes the second board');
  assert.equal((await player()).tutorial, 2);
  await enter('run');
  // The arrow points at the run: the tutorial's run starts.
  await tap(610, 300);
  await b.wait_for(engine, (p) => p.scene === 'room_game', 'the run');
  said('the run');
  await b.frames(engine, 120);
  const run = await drawn('run');
  assert.ok(run.colours > 40, 'the run is drawn: ' + JSON.stringify({...run, png: undefined}));

  // The save and its backup reached IndexedDB with the user id in them.
  await until_page(() => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the save stored');
  const saved = await engine.evaluate(() => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'}));
  assert.ok(saved.includes(id), 'the save holds the user id');
  const stored = await engine.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('/kelvaro');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const t = open.result.transaction('FILE_DATA').objectStore('FILE_DATA').get('/kelvaro/data');
      t.onsuccess = () => resolve(t.result ? new TextDecoder().decode(t.result.contents) : '');
    };
  }));
  assert.ok(stored.includes(id), 'IndexedDB holds the save with the user id');
  const progress = (await player()).tutorial;
  assert.ok(progress >= 3, 'the tutorial went on: step ' + progress);

  await enter('hidden');
  // Hidden (the home button) the game saves; the reload finds the same player and progress.
  await engine.evaluate(() => {
    Object.defineProperty(document, 'hidden', {value: true, configurable: true});
    Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await until_page(() => !Module.kelvaroStorage.busy, 'the save on hiding');
  await take_problems();
  await engine.reload();
  await start_tap();
  const again = await b.wait_for(engine, (p) => p.scene === 'room_menu', 'the menu after the reload');
  assert.equal(again.state.player.user_id, id, 'the reload keeps the user id');
  assert.ok(again.state.player.tutorial >= progress, 'the reload keeps the tutorial step');

  await enter('dialog');
  // Past the tutorial, the profile's name box asks through the HTML dialog over the canvas: Persian typed
  // there (as a phone's keyboard types it) reaches the game; the browser's back gesture is the back key.
  // The save is changed while the start waits for its tap: the stored files are read in, the game has not
  // begun.
  const text = await engine.evaluate(() => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'}));
  // The page is left once the build's later parts are in: a part still on its way when the page goes is
  // cut off, which Firefox reports as an error of the worker's answer.
  await until_page(() => Object.values(kelvaroPage.parts).every((s) => s === 'here'), 'the later parts', 60000);
  await engine.goto(server.url);
  await until_page(() => !!(window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready), 'the stored files');
  await engine.evaluate(async (t) => {
    Module.FS.writeFile('/kelvaro/data', t);
    await new Promise((r) => Module.FS.syncfs(false, r));
  }, b.reseal(text, {tutorial: 11, achievement_active: 1}));
  await start_tap();
  await b.wait_for(engine, (p) => p.scene === 'room_menu' && p.state.player.tutorial === 11, 'the menu past the tutorial');
  // The save written behind the game's back still names the base it had before the reload's check moved
  // it on, so the start may find the server's copy newer and offer both: this device's changed one is kept.
  for (const end = Date.now() + 4000; Date.now() < end; await pause(100)) {
    if (await engine.evaluate(() => kelvaroPage.get('cloud_choice.chosen')) !== '0') continue;
    await pause(1000);
    await tap(400 + 130, 388);
    await until_page(() => kelvaroPage.get('cloud_choice.chosen') === '', 'the board of two copies closed', 10000);
    await b.frames(engine, 30);
    break;
  }
  await b.frames(engine, 70);
  await tap(275, 250);
  await tap(400, 240);
  await tap(645, 120);
  await b.wait_for(engine, (p) => p.scene === 'room_profile', 'the profile');
  // The dialog holds the game's frames while it is up, so this tap counts time, not frames.
  await engine.touch_down(point(600, 165));
  await pause(100);
  await engine.touch_up();
  await until_page(() => {
    const e = document.querySelector('#dialog.shown input');
    return !!e && e.getBoundingClientRect().width > 0 && document.activeElement === e;
  }, 'the name box', 10000);
  await engine.type('#dialog input', 'سارا محمدی');
  await engine.press('#dialog .ok');
  await b.wait_for(engine, (p) => p.state.player.profile_name === 'سارا محمدی', 'the typed name in the game');
  assert.equal(await engine.evaluate(() => document.getElementById('dialog').classList.contains('shown')), false,
               'the dialog is gone');
  // The page's own history entry takes the back gesture; an engine that skips entries a page pushed
  // before any tap of the player's (WebKit does) would leave the game instead.
  await engine.evaluate(() => { window.kelvaroStayed = true; });
  await engine.back();
  await b.wait_for(engine, (p) => p.scene === 'room_menu', 'the back gesture leading to the menu', 10000)
    .catch(async (e) => {
      const stayed = await engine.evaluate(() => window.kelvaroStayed === true).catch(() => false);
      if (!stayed) throw new Error('the back gesture left the game\'s page (' + (await engine.evaluate(() => location.href)) +
                                   '): its history entry was skipped; one pushed during the start tap is kept');
      throw e;
    });
  assert.equal((await b.probe(engine)).state.player.user_id, id, 'still the same player');

  // Held upright, a phone shows the turn-your-phone picture over the game; turned, the game again.
  const turn = () => engine.evaluate(() => getComputedStyle(document.getElementById('turn')).display !== 'none');
  await engine.set_viewport(b.phone_portrait);
  await until_page(() => innerWidth < innerHeight, 'the page held upright', 10000);
  assert.ok(await turn(), 'the turn-your-phone picture in portrait');
  await engine.set_viewport(vp);
  await until_page(() => innerWidth > innerHeight, 'the page turned back', 10000);
  assert.ok(!(await turn()), 'no turn-your-phone picture in landscape');
  await b.frames(engine, 5);
  const turned = await drawn('turned');
  assert.ok(turned.colours > 40, 'the game is drawn again once turned: ' + JSON.stringify({...turned, png: undefined}));
  assert.deepEqual(turned.bar, [0, 0, 0], 'turned back, the picture stands between black bars again');

  // The page names its manifest and icons, so the game installs to the home screen.
  const manifest = await engine.evaluate(async () => {
    const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    const icons = await Promise.all(m.icons.map(async (i) => (await fetch(i.src)).headers.get('content-type')));
    return {display: m.display, orientation: m.orientation, sizes: m.icons.map((i) => i.sizes), icons};
  });
  assert.deepEqual(manifest, {display: 'fullscreen', orientation: 'landscape', sizes: ['192x192', '512x512'],
                              icons: ['image/png', 'image/png']});

  await enter('offline');
  // The service worker holds the build: with the server gone the game still starts.
  await until_page(() => navigator.serviceWorker.controller !== null, 'the service worker');
  await server.stop();
  server = null;
  await engine.reload();
  await start_tap();
  const offline = await b.wait_for(engine, (p) => p.scene === 'room_menu', 'the menu offline');
  assert.equal(offline.state.player.user_id, id, 'offline, the same player');
  // The login takes its offline path: the away time is not paid, and the board says why.
  await b.wait_for(engine, (p) => p.state.transient.message.startsWith('عدم اتصال به سرور'), 'the offline board');
  said('the offline menu');
  await b.frames(engine, 30);
  const off = await drawn('offline');
  assert.ok(off.colours > 40, 'the menu is drawn offline');

  // Whatever the page said in its console as an error counts against it, but offline a request failing is
  // the offline path itself.
  await take_problems();
  const real = problems.filter((p) => !(p.startsWith('offline: ') &&
                                        /Failed to load resource|ERR_CONNECTION_REFUSED|net::|NetworkError|Could not connect/.test(p)));
  assert.deepEqual(real, [], 'no errors on the page');
  console.log('web play (' + opt.engine + '): passed in ' + ((Date.now() - began) / 1000).toFixed(1) +
              ' s; screenshots in ' + shots);
} finally {
  await engine.close();
  if (server) await server.stop();
}
