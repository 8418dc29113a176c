// One player on two browsers and the desktop game against one kelvaro-server: play on browser A, carry
// the game to browser B by a transfer code, play on B, go back to A while the server is stopped and play
// there, bring the server back: A shows both copies, the one chosen is played on and the other is in the
// server's history, and a code carries the chosen progress to the desktop game (headless), which finds it.
// Screenshots of the transfer screen and the board go into the work folder.
// usage: node cloud.mjs --server PATH --game PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

import * as b from './browser.mjs';

const {values: opt} = parseArgs({options: {server: {type: 'string'}, game: {type: 'string'}, site: {type: 'string'},
                                            work: {type: 'string'}}});
if (!fs.existsSync(path.join(opt.site, 'index.html')))
  b.skip('no browser build in ' + opt.site + ' (scripts/build-web makes it)');
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if (!puppeteer || !chromium) b.skip('no puppeteer-core or no chromium');

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const settings = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../config/server.ini');
const db = path.join(opt.work, 'server.db');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const problems = [];

// The server on a port of its own choosing the first time, and on the same one after a stop: the pages'
// storage belongs to their origin.
function start_server(port) {
  return new Promise((resolve, reject) => {
    const child = spawn(opt.server, ['--settings', settings, '--port', String(port), '--db', db, '--web', opt.site,
                                     '--rate', '0'], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '';
    const take = (chunk) => {
      out += chunk;
      const m = /listening on [^\s:]+:(\d+)/.exec(out);
      if (m) resolve({port: Number(m[1]), url: 'http://127.0.0.1:' + m[1] + '/',
                      stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); })});
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error('kelvaro-server ended with ' + code + '\n' + out)));
  });
}

// The server's history of the player's copies: [{generation, device, coins}], newest first.
function history(user) {
  const r = spawnSync(opt.server, ['--settings', settings, '--db', db, 'saves', user], {encoding: 'utf8'});
  return (r.stdout || '').trim().split('\n').slice(1).filter(Boolean).map((line) => {
    const f = line.split('\t');
    return {generation: Number(f[1]), device: f[3], coins: Number(f[6])};
  });
}

async function until(what, fn, timeout = 30000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await pause(100);
  }
  throw new Error('timed out waiting for ' + what);
}

const get = (page, name) => page.evaluate((n) => kelvaroPage.get(n), name);
const money = async (page) => Number(await get(page, 'player.money'));

// A tap as a finger makes it: down, held for a few frames, up (and a few frames after, unless it opens a
// dialog, which holds the frames until it closes).
async function tap(page, x, y, dialog = false) {
  const p = b.page_point(page.viewport(), x, y);
  await page.touchscreen.touchStart(p.x, p.y);
  if (dialog) return;
  await b.frames(page, 3);
  await page.touchscreen.touchEnd();
  await b.frames(page, 3);
}

// A browser with a profile of its own, and its tab of the game at the menu: a new player past the
// tutorial (the save is laid down before the first start, unsealed as a new one is).
async function open_device(name) {
  const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile-' + name));
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push(name + ': page error: ' + e.message));
  await page.setViewport(b.phone_landscape);
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready,
                             {timeout: 30000});
  await page.evaluate(async () => {
    Module.FS.writeFile('/kelvaro/data', '[global]\ntutorial=11\nachievement_active=1\n');
    await new Promise((r) => Module.FS.syncfs(false, r));
  });
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu' && /^\d{16}$/.test(p.state.player.user_id), name + ': the menu');
  await b.frames(page, 60);
  return {browser, page};
}

// The page opened again (as a player comes back to the tab), up to the menu.
async function reopen(page, name) {
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready,
                             {timeout: 30000});
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', name + ': the menu again', 30000);
  await b.frames(page, 60);
}

// The back gesture: from the transfer screen to the menu.
const back = (page) => page.evaluate(() => Module._kelvaro_back());

// Play: strokes of the pick on the work page, each worth its coins; back to the home page.
async function dig(page, strokes) {
  await tap(page, 575, 440);
  await b.frames(page, 60);
  for (let i = 0; i < strokes; i++) {
    await tap(page, 250, 330);
    await b.frames(page, 15);
  }
  await tap(page, 400, 440);
  await b.frames(page, 60);
}

// The page as a tab switch leaves it: hidden. The game saves and sends its copy.
const hide = (page) => page.evaluate(() => {
  Object.defineProperty(document, 'hidden', {value: true, configurable: true});
  Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
  document.dispatchEvent(new Event('visibilitychange'));
});

// From the home page to the transfer screen: the settings, then «انتقال بازی».
async function transfer_screen(page) {
  await tap(page, 740, 120);
  await b.frames(page, 90);
  await tap(page, 400, 375);
  await b.wait_for(page, (p) => p.scene === 'room_transfer', 'the transfer screen');
  await b.frames(page, 10);
}

async function make_code(page) {
  await transfer_screen(page);
  await tap(page, 600, 150);
  return until('a transfer code', async () => {
    const c = await get(page, 'transfer_box.code');
    return /^[2-9A-HJ-NP-Z]{8}$/.test(c) ? c : null;
  });
}

let server = null, user = '';
const browsers = [];
try {
  server = await start_server(0);

  // Browser A plays; its copy goes up when the tab is left.
  const a = await open_device('A');
  browsers.push(a.browser);
  user = await get(a.page, 'player.user_id');
  await dig(a.page, 10);
  const a_first = await money(a.page);
  await hide(a.page);
  await until('A\'s copy on the server', () => history(user).some((c) => c.coins === a_first));

  // A makes a transfer code; browser B enters it and plays on A's progress.
  await reopen(a.page, 'A');
  const code = await make_code(a.page);
  fs.writeFileSync(path.join(opt.work, 'transfer.png'), await a.page.screenshot({encoding: 'binary'}));
  const a_sent = await money(a.page);
  const bdev = await open_device('B');
  browsers.push(bdev.browser);
  await transfer_screen(bdev.page);
  await tap(bdev.page, 200, 150, true);
  await bdev.page.waitForSelector('#dialog.shown input', {timeout: 10000});
  await bdev.page.type('#dialog input', code.toLowerCase().slice(0, 4) + '-' + code.slice(4));
  await bdev.page.click('#dialog .ok');
  await bdev.page.touchscreen.touchEnd();
  await until('the progress on B', async () => (await get(bdev.page, 'player.user_id')) === user);
  assert.ok((await money(bdev.page)) >= a_sent, 'B has A\'s coins');
  await b.frames(bdev.page, 60);
  fs.writeFileSync(path.join(opt.work, 'taken.png'), await bdev.page.screenshot({encoding: 'binary'}));
  await tap(bdev.page, 400, 395);  // the board's OK
  await b.frames(bdev.page, 30);
  await back(bdev.page);
  await b.wait_for(bdev.page, (p) => p.scene === 'room_menu', 'B: the menu');
  await b.frames(bdev.page, 60);
  await dig(bdev.page, 20);
  const b_money = await money(bdev.page);
  await hide(bdev.page);
  await until('B\'s copy on the server', () => history(user)[0]?.coins === b_money);

  // Back on A, with the server stopped: A plays on its older progress.
  await back(a.page);
  await b.wait_for(a.page, (p) => p.scene === 'room_menu', 'A: the menu');
  await server.stop();
  await b.frames(a.page, 60);
  await dig(a.page, 5);
  const a_offline = await money(a.page);
  await hide(a.page);
  await pause(500);

  // The server comes back: A's next start shows both copies; A keeps B's.
  server = await start_server(server.port);
  await reopen(a.page, 'A');
  await until('the board of two copies', async () => (await get(a.page, 'cloud_choice.state')) === '2');
  await b.frames(a.page, 60);
  fs.writeFileSync(path.join(opt.work, 'choice.png'), await a.page.screenshot({encoding: 'binary'}));
  await tap(a.page, 270, 388);
  await until('B\'s progress on A', async () => (await money(a.page)) >= b_money);
  const copies = await until('both copies in the history', () => {
    const h = history(user);
    return h.some((c) => c.coins === a_offline) && h[0].coins >= b_money ? h : null;
  });
  console.log('history: ' + copies.map((c) => c.generation + ':' + c.coins).join(' '));
  const chosen = await money(a.page);

  // The desktop game takes a code from A and finds the same progress.
  await b.frames(a.page, 30);
  const desk = await make_code(a.page);
  const data = path.join(opt.work, 'desktop');
  fs.mkdirSync(data, {recursive: true});
  fs.writeFileSync(path.join(data, 'data'), '[global]\ntutorial=11\nachievement_active=1\n');
  const script = path.join(opt.work, 'desktop.ks');
  fs.writeFileSync(script, ['frames 400', 'goto room_transfer', 'frames 2', 'answer ' + desk, 'tap transfer_box#2',
                            'frames 90', 'expect player.user_id == ' + user, 'expect player.money >= ' + chosen,
                            'get player.money', 'close', ''].join('\n'));
  const run = spawnSync(opt.game, ['--headless', '--no-render', '--data', data, '--script', script,
                                   '--set', 'server_directory=' + server.url],
                        {encoding: 'utf8', env: {...process.env, SDL_AUDIODRIVER: 'dummy',
                                                 XDG_CONFIG_HOME: path.join(opt.work, 'config')}});
  assert.equal(run.status, 0, 'the desktop game took the code: ' + run.stdout + run.stderr);
  console.log('desktop: ' + run.stdout.trim().split('\n').pop() + ' coins (A chose ' + chosen + ')');
  assert.deepEqual(problems, [], 'the pages ran without errors');
  console.log('ok');
} catch (e) {
  // What each page showed and held when it went wrong, and what the server holds.
  for (const [i, br] of browsers.entries())
    for (const pg of await br.pages().catch(() => [])) {
      await pg.screenshot({path: path.join(opt.work, 'failed-' + i + '.png')}).catch(() => {});
      const text = await pg.evaluate(() => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'})).catch(() => '');
      console.log('page ' + i + ': ' + text.split('\n').filter((l) => /^(cloud_|money|user_id)/.test(l)).join(' '));
    }
  if (user) spawnSync(opt.server, ['--settings', settings, '--db', db, 'saves', user], {stdio: 'inherit'});
  throw e;
} finally {
  for (const br of browsers) await br.close().catch(() => {});
  if (server) await server.stop().catch(() => {});
}
