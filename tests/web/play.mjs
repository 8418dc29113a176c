// The browser build played as a new player would, in Debian's headless chromium on a phone held in
// landscape, against our game server serving the build: the start picture, the first boards, the tutorial's
// first steps by touch, the login at the server and the user id in the save; then a reload keeps the
// progress, and with the server gone the game still starts from the service worker's copy.
// usage: node play.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import * as b from './browser.mjs';

const {values: opt} = parseArgs({options: {server: {type: 'string'}, site: {type: 'string'},
                                            work: {type: 'string'}}});
if (!fs.existsSync(path.join(opt.site, 'index.html')))
  b.skip('no browser build in ' + opt.site + ' (scripts/build-web makes it)');
const puppeteer = b.load_puppeteer();
if (!puppeteer) b.skip('puppeteer-core is not installed (scripts/install-deps installs it)');
const chromium = b.find_chromium();
if (!chromium) b.skip('no chromium on PATH or in KELVARO_CHROMIUM');

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const db = path.join(opt.work, 'server.db');
const shots = path.join(opt.work, 'shots');
fs.mkdirSync(shots);
let server = await b.start_server(opt.server, opt.site, db);
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const problems = [];
let phase = 'start';

try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push(phase + ': page error: ' + e.message + ' ' + (e.stack || '').slice(0, 600)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(phase + ': console: ' + m.text()); });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.setViewport(b.phone_landscape);
  const vp = b.phone_landscape;

  // A tap as a finger makes it: down, held for a few frames, up.
  async function tap(lx, ly) {
    const p = b.page_point(vp, lx, ly);
    await page.touchscreen.touchStart(p.x, p.y);
    await b.frames(page, 3);
    await page.touchscreen.touchEnd();
    await b.frames(page, 3);
  }
  const player = async () => (await b.probe(page)).state.player;

  // Whether the canvas shows the game: many colours in the 800×480 picture, black bars at its sides.
  async function drawn(name) {
    const file = path.join(shots, name + '.png');
    await page.screenshot({path: file});
    return b.picture_stats(page, fs.readFileSync(file).toString('base64'));
  }

  await page.goto(server.url, {waitUntil: 'load'});
  // The start picture stands over the canvas until the first tap, which lets the sound play.
  assert.ok(await page.$eval('#start', (e) => e.classList.contains('shown')), 'the start picture is up');
  const start = await page.$eval('#start img', (e) => e.getBoundingClientRect().width);
  assert.ok(start > 400, 'the start picture fills the page');
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await page.waitForFunction(() => !document.getElementById('start').classList.contains('shown'));

  // The login reaches our server at the page's own origin and the menu comes.
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu');
  const id = (await b.wait_for(page, (p) => /^\d+$/.test(p.state.player.user_id), 'a user id')).state.player.user_id;
  const origin = server.url;
  assert.ok(requests.some((u) => u.startsWith(origin) && !/\.(js|wasm|data|png|ttf|html)$/.test(u) &&
                                 u !== origin && !u.endsWith('.webmanifest')),
            'the game asked its server at the page origin: ' + requests.join(' '));
  const devices = b.sql(db, 'SELECT dvice FROM devices');
  assert.ok(devices.split('\n').includes(id), 'the server gave out the user id ' + id + ': ' + devices);
  await b.frames(page, 30);
  const menu = await drawn('menu');
  assert.ok(menu.colours > 40, 'the menu is drawn: ' + JSON.stringify(menu));
  assert.deepEqual(menu.bar, [0, 0, 0], 'the 800×480 picture stands between black bars');

  // The tutorial's first two boards, each closed by one tap: a touch counts once.
  const get = (name) => page.evaluate((n) => kelvaroPage.get(n), name);
  const until = async (name, value, what) => {
    const end = Date.now() + 10000;
    while (Date.now() < end) {
      if (await get(name) === value) return;
      await b.frames(page, 1);
    }
    throw new Error(what + ': ' + name + ' is ' + JSON.stringify(await get(name)) + ', not ' + value);
  };
  const showing = async (step) => {
    await until('global.tutorial_index', String(step), 'the tutorial board ' + step);
    await until('global.tutorial', '2', 'the tutorial board ' + step + ' on show');
  };
  await showing(0);
  assert.equal((await player()).tutorial, 1);
  await b.frames(page, 60);
  // The board stands over the picture the game took of the menu before it froze it: the strip above the
  // board shows the menu's header, dimmed, not a black screen.
  await drawn('board');
  const strip = [];
  for (let lx = 20; lx < 800; lx += 40) strip.push(b.page_point(vp, lx, 12));
  const behind = await b.picture_pixels(page, fs.readFileSync(path.join(shots, 'board.png')).toString('base64'),
                                        strip);
  assert.ok(behind.filter((c) => Math.max(...c) > 24).length >= strip.length / 2,
            'the menu is seen behind the board: ' + JSON.stringify(behind));
  await tap(400, 400);
  await showing(1);
  assert.equal((await player()).tutorial, 2, 'one tap closes one board');
  await b.frames(page, 60);
  // A desktop's mouse takes the same path as the finger.
  const ok = b.page_point(vp, 400, 400);
  await page.mouse.move(ok.x, ok.y);
  await page.mouse.down();
  await b.frames(page, 3);
  await page.mouse.up();
  // Closing it rebuilds the menu, so the board's end shows a few frames later.
  await until('global.tutorial', '0', 'the click closes the second board');
  assert.equal((await player()).tutorial, 2);
  phase = 'run';
  // The arrow points at the run: the tutorial's run starts.
  await tap(610, 300);
  await b.wait_for(page, (p) => p.scene === 'room_game', 'the run');
  await b.frames(page, 120);
  await drawn('run');

  // The save and its backup reached IndexedDB with the user id in them.
  await page.waitForFunction(() => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy);
  const saved = await page.evaluate(() => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'}));
  assert.ok(saved.includes(id), 'the save holds the user id');
  const stored = await page.evaluate(() => new Promise((resolve, reject) => {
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

  phase = 'hidden';
  // Hidden (the home button) the game saves; the reload finds the same player and progress.
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', {value: true, configurable: true});
    Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => !Module.kelvaroStorage.busy);
  await page.reload({waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  const again = await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu after the reload');
  assert.equal(again.state.player.user_id, id, 'the reload keeps the user id');
  assert.ok(again.state.player.tutorial >= progress, 'the reload keeps the tutorial step');

  phase = 'dialog';
  // Past the tutorial, the profile's name box asks through the HTML dialog over the canvas: Persian typed
  // there (as a phone's keyboard types it) reaches the game; the browser's back gesture is the back key.
  await b.start_with_save(page, server.url, {tutorial: 11, achievement_active: 1});
  await b.wait_for(page, (p) => p.scene === 'room_menu' && p.state.player.tutorial === 11, 'the menu past the tutorial');
  await b.frames(page, 70);
  await tap(275, 250);
  await tap(400, 240);
  await tap(645, 120);
  await b.wait_for(page, (p) => p.scene === 'room_profile', 'the profile');
  // The dialog holds the game's frames while it is up, so this tap counts time, not frames.
  const name_box = b.page_point(vp, 600, 165);
  await page.touchscreen.touchStart(name_box.x, name_box.y);
  await new Promise((r) => setTimeout(r, 100));
  await page.touchscreen.touchEnd();
  await page.waitForSelector('#dialog.shown input', {visible: true, timeout: 10000});
  await page.keyboard.type('سارا محمدی');
  await page.tap('#dialog .ok');
  await b.wait_for(page, (p) => p.state.player.profile_name === 'سارا محمدی', 'the typed name in the game');
  assert.equal(await page.$eval('#dialog', (e) => e.classList.contains('shown')), false, 'the dialog is gone');
  await page.goBack();
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the back gesture leading to the menu');
  assert.equal((await b.probe(page)).state.player.user_id, id, 'still the same player');

  // Held upright, a phone shows the turn-your-phone picture over the game; turned, the game again.
  const turn = () => page.$eval('#turn', (e) => getComputedStyle(e).display !== 'none');
  await page.setViewport(b.phone_portrait);
  assert.ok(await turn(), 'the turn-your-phone picture in portrait');
  await page.setViewport(vp);
  assert.ok(!(await turn()), 'no turn-your-phone picture in landscape');
  await b.frames(page, 5);
  const turned = await drawn('turned');
  assert.ok(turned.colours > 40, 'the game is drawn again once turned: ' + JSON.stringify(turned));
  assert.deepEqual(turned.bar, [0, 0, 0], 'turned back, the picture stands between black bars again');

  // The page names its manifest and icons, so the game installs to the home screen.
  const manifest = await page.evaluate(async () => {
    const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    const icons = await Promise.all(m.icons.map(async (i) => (await fetch(i.src)).headers.get('content-type')));
    return {display: m.display, orientation: m.orientation, sizes: m.icons.map((i) => i.sizes), icons};
  });
  assert.deepEqual(manifest, {display: 'fullscreen', orientation: 'landscape', sizes: ['192x192', '512x512'],
                              icons: ['image/png', 'image/png']});

  phase = 'offline';
  // The service worker holds the build: with the server gone the game still starts.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, {timeout: 30000});
  await server.stop();
  server = null;
  await page.reload({waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  const offline = await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu offline');
  assert.equal(offline.state.player.user_id, id, 'offline, the same player');
  // The login takes its offline path: the away time is not paid, and the board says why.
  await b.wait_for(page, (p) => p.state.transient.message.startsWith('عدم اتصال به سرور'), 'the offline board');
  await b.frames(page, 30);
  const off = await drawn('offline');
  assert.ok(off.colours > 40, 'the menu is drawn offline');

  // Whatever the page said in its console as an error counts against it, but an offline request failing
  // is the offline path itself.
  const real = problems.filter((p) => !/Failed to load resource|ERR_CONNECTION_REFUSED|net::/.test(p));
  assert.deepEqual(real, [], 'no errors on the page');
  console.log('web play: passed; screenshots in ' + shots);
} finally {
  await browser.close();
  if (server) await server.stop();
}
