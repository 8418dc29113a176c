// Figures of the browser build (printed; nothing is asserted): the bundle's sizes raw, gzip and brotli,
// the bytes that travel, the time from navigation to the first drawn menu frame (first visit and from the
// service worker's copy), the browser's frame work in the menu and in the run beside the native headless
// build's, and the wasm heap. With --shots DIR it also takes the pictures of the page worth looking at:
// 844×390 menu, run and text dialog with typed Persian, and 390×844 turn-your-phone.
// usage: node bench/web/web_bench.mjs [--server build/server/kelvaro-server] [--site build-web]
//        [--native build/app/kelvaro] [--shots DIR]
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

import * as b from '../../tests/web/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const {values: opt} = parseArgs({options: {
  server: {type: 'string', default: path.join(root, 'build/server/kelvaro-server')},
  site: {type: 'string', default: path.join(root, 'build-web')},
  native: {type: 'string', default: path.join(root, 'build/app/kelvaro')},
  shots: {type: 'string'},
}});
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if (!puppeteer || !chromium || !fs.existsSync(path.join(opt.site, 'index.html'))) {
  console.log('web_bench: needs puppeteer-core, chromium and a browser build (scripts/build-web)');
  process.exit(1);
}
const mb = (n) => (n / 1e6).toFixed(2) + ' MB';
const line = (k, v) => console.log(k.padEnd(48) + v);

// The bundle as it lies in build-web/.
{
  const served = fs.readdirSync(opt.site).filter((n) => !/\.(gz|br)$/.test(n));
  const size = (n) => fs.statSync(path.join(opt.site, n)).size;
  const packed = (n, ext) => fs.existsSync(path.join(opt.site, n + ext)) ? size(n + ext) : size(n);
  let raw = 0, gz = 0, br = 0;
  for (const n of served) { raw += size(n); gz += packed(n, '.gz'); br += packed(n, '.br'); }
  const pick = (re) => served.find((n) => re.test(n));
  for (const [what, re] of [['wasm', /^kelvaro\..*\.wasm$/], ['assets (bundle)', /^kelvaro\..*\.data$/],
                            ['script', /^kelvaro\..*\.js$/]]) {
    const n = pick(re);
    line('size ' + what + ' raw / gzip / brotli', `${mb(size(n))} / ${mb(packed(n, '.gz'))} / ${mb(packed(n, '.br'))}`);
  }
  line('size total raw / gzip / brotli (' + served.length + ' files)', `${mb(raw)} / ${mb(gz)} / ${mb(br)}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-web-bench-'));
const db = path.join(work, 'server.db');
let server = await b.start_server(opt.server, opt.site, db);
const url = server.url;
const browser = await b.launch(puppeteer, chromium, path.join(work, 'profile'));
try {
  const page = await browser.newPage();
  const vp = b.phone_landscape;
  await page.setViewport(vp);
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  let travelled = 0;
  cdp.on('Network.loadingFinished', (e) => { travelled += e.encodedDataLength; });
  const tap = async (lx, ly) => {
    const p = b.page_point(vp, lx, ly);
    await page.touchscreen.touchStart(p.x, p.y);
    await b.frames(page, 3);
    await page.touchscreen.touchEnd();
    await b.frames(page, 3);
  };
  const stats = () => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats())));
  const shot = async (name) => { if (opt.shots) await page.screenshot({path: path.join(opt.shots, name + '.png')}); };
  if (opt.shots) fs.mkdirSync(opt.shots, {recursive: true});

  // From navigation to the first menu frame: the start picture is tapped as soon as it is there.
  async function start(what) {
    travelled = 0;
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    const ms = await page.waitForFunction(() => {
      const p = window.kelvaroPage && kelvaroPage.probe();
      if (p && p.frames >= 1 && !window.first_frame) window.first_frame = performance.now();
      return p && p.scene === 'room_menu' ? [window.first_frame, performance.now()] : false;
    }, {polling: 'raf', timeout: 60000});
    const [first, menu] = await ms.jsonValue();
    line('first game frame, ' + what, first.toFixed(0) + ' ms after navigation');
    line('first menu frame, ' + what, menu.toFixed(0) + ' ms after navigation');
    line('travelled, ' + what, mb(travelled));
  }
  await start('first visit');
  await page.waitForFunction(() => navigator.serviceWorker.controller || navigator.serviceWorker.ready, {timeout: 30000});
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready).active !== null);
  await start('second visit (cached)');

  // A player past the tutorial, so the menu and the run stand free of its boards.
  await page.waitForFunction(() => Module.FS.analyzePath('/kelvaro/data').exists, {timeout: 20000});
  await b.start_with_save(page, url, {tutorial: 11, achievement_active: 1});
  await b.wait_for(page, (p) => p.scene === 'room_menu' && p.state.player.tutorial === 11, 'the menu');
  await b.frames(page, 90);
  await stats();
  await new Promise((r) => setTimeout(r, 4000));
  const menu = await stats();
  line('browser frame work, menu (mean / p95)', `${menu.mean.toFixed(2)} / ${menu.p95.toFixed(2)} ms over ${menu.count} frames`);
  await shot('menu-844x390');

  await tap(610, 300);
  await b.wait_for(page, (p) => p.scene === 'room_game', 'the run');
  await b.frames(page, 120);
  await stats();
  for (let i = 0; i < 12; ++i) await tap(200, 420);
  const run = await stats();
  line('browser frame work, run (mean / p95)', `${run.mean.toFixed(2)} / ${run.p95.toFixed(2)} ms over ${run.count} frames`);
  line('wasm heap', mb(run.heap));
  await shot('run-844x390');

  if (opt.shots) {
    // The profile's name box asks through the HTML dialog; the phone's keyboard types Persian into it.
    await page.keyboard.press('Escape');
    await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu again', 30000).catch(() => {});
    await page.goto(url, {waitUntil: 'domcontentloaded'});
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu');
    await b.frames(page, 70);
    await tap(275, 250);
    await tap(400, 240);
    await tap(645, 120);
    await b.wait_for(page, (p) => p.scene === 'room_profile', 'the profile');
    const p = b.page_point(vp, 600, 165);
    await page.touchscreen.tap(p.x, p.y);
    await page.waitForSelector('#dialog.shown input', {visible: true});
    await page.keyboard.type('سارا محمدی');
    await shot('dialog-844x390');
    await page.click('#dialog .ok');
    await page.setViewport(b.phone_portrait);
    await new Promise((r) => setTimeout(r, 300));
    await shot('turn-390x844');
    await page.setViewport(vp);
  }

  // Without the server (the login's offline path goes straight to the menu), from the cached copy.
  await server.stop();
  server = null;
  await start('offline (cached, no server)');
} finally {
  await browser.close();
  if (server) await server.stop();
}

// The game's own login screen stands two seconds before the menu when the server knows the player; the
// first game frame is when the page has done its part.

// The native build headless on its software surface, for the same scenes: the frames of a script over
// the frames of an empty one.
if (fs.existsSync(opt.native)) {
  const time = (script) => {
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    const file = path.join(dir, 'bench.ks');
    fs.writeFileSync(file, script);
    const t = process.hrtime.bigint();
    spawnSync(opt.native, ['--headless', '--data', dir, '--script', file],
              {env: {...process.env, SDL_AUDIODRIVER: 'dummy', SDL_VIDEODRIVER: 'dummy'}});
    return Number(process.hrtime.bigint() - t) / 1e6;
  };
  const head = 'net off\nframes 1\nset player.tutorial 11\nset player.achievement_active 1\nframes 70\n';
  const base = time(head);
  const menu = (time(head + 'frames 600\n') - base) / 600;
  const run = (time(head + 'tap 610 300\nframes 120\n' + 'tap 200 420\nframes 10\n'.repeat(48)) - base) / 600;
  line('native headless frame, menu / run', `${menu.toFixed(2)} / ${run.toFixed(2)} ms`);
}
fs.rmSync(work, {recursive: true, force: true});
