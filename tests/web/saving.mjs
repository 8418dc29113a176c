// What the game saved is there at the next start, also when the tab is closed right after the save and its
// copy into IndexedDB never finishes: the save's journal in localStorage brings it back, and a journal
// older than the stored copy never replaces it. The first tap asks the browser to keep the storage.
// usage: node saving.mjs --server PATH --site DIR --work DIR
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
const chromium = b.find_chromium();
if (!puppeteer || !chromium) b.skip('no puppeteer-core or no chromium');

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
let server = null, browser = null;
const problems = [];

// The page's own save file, and IndexedDB's copy of it.
const file_text = () => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'});
// The player state a save holds: its text without the time of leaving and the seal over it (a tab that
// closes saves once more, a moment later).
const held = (text) => text.replace(/^(date_exit|hash)=.*\n/gm, '');
const stored_text = () => new Promise((resolve, reject) => {
  const open = indexedDB.open('/kelvaro');
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const t = open.result.transaction('FILE_DATA').objectStore('FILE_DATA').get('/kelvaro/data');
    t.onsuccess = () => resolve(t.result ? new TextDecoder().decode(t.result.contents) : '');
  };
});
// The page as the home button or a tab switch leaves it: hidden.
const hide = () => {
  Object.defineProperty(document, 'hidden', {value: true, configurable: true});
  Object.defineProperty(document, 'visibilityState', {value: 'hidden', configurable: true});
  document.dispatchEvent(new Event('visibilitychange'));
};

async function until(page, fn, what, timeout = 30000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await page.evaluate(fn).catch((e) => 'unreadable: ' + e.message);
    if (last === true) return;
    await pause(50);
  }
  throw new Error('timed out waiting for ' + what + ' (last: ' + JSON.stringify(last) + ')');
}

// A new tab of the game, up to its stored files read in (before the start tap).
// `before` runs in the page ahead of its own scripts.
async function open_tab(before) {
  const page = await browser.newPage();
  if (before) await page.evaluateOnNewDocument(before);
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.setViewport(b.phone_landscape);
  await page.goto(server.url, {waitUntil: 'load'});
  await until(page, () => !!(window.Module && Module.calledRun && Module.kelvaroStorage &&
                              Module.kelvaroStorage.ready), 'the stored save read in');
  return page;
}

// The start tap, then the game up to its menu.
async function play(page) {
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu');
}

try {
  server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
  browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));

  // A first start: the tap asks for persistent storage, and the game plays on whatever the answer.
  let page = await open_tab();
  assert.equal(await page.evaluate(() => window.kelvaroPersisted), undefined, 'nothing asked before the tap');
  await play(page);
  await until(page, () => typeof window.kelvaroPersisted === 'boolean', 'the answer to persist()');
  await b.wait_for(page, (p) => /^\d+$/.test(p.state.player.user_id), 'a user id');
  await until(page, () => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the save stored');

  // Saves come by themselves while the game plays: its play time is on disk a few seconds later.
  const before = await page.evaluate(file_text);
  await b.frames(page, 5 * 60);
  const later = await page.evaluate(file_text);
  assert.notEqual(later, before, 'five seconds of play were saved without a screen saving them');

  // The tab closed at once after it was hidden, in front: what the hiding saved is there when it opens
  // again, whether or not its copy into IndexedDB finished.
  await page.evaluate(hide);
  const closed_with = await page.evaluate(file_text);
  await page.close();
  page = await open_tab();
  assert.equal(held(await page.evaluate(file_text)), held(closed_with), 'a tab closed after hiding keeps its save');
  await play(page);
  await b.frames(page, 60);

  // The copy into IndexedDB never finishes (the page goes first): only the journal holds the last save.
  await page.evaluate(() => { Module.FS.syncfs = function () {}; });
  await b.frames(page, 5 * 60);
  await page.evaluate(hide);
  const journaled = await page.evaluate(file_text);
  const idb = await page.evaluate(stored_text);
  assert.notEqual(held(idb), held(journaled), 'IndexedDB has an older copy than the last save');
  await page.close();
  page = await open_tab();
  assert.equal(held(await page.evaluate(file_text)), held(journaled), 'the journal brings back the last save');
  assert.ok((await page.evaluate(() => Module.kelvaroStorage.taken)).includes('data'), 'data came from the journal');
  await play(page);
  // ...and goes on to IndexedDB, so the next start has it either way.
  await until(page, () => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the taken save stored');
  await page.evaluate(hide);
  await until(page, () => !Module.kelvaroStorage.busy, 'the save on hiding');
  const newest = await page.evaluate(file_text);
  assert.equal(await page.evaluate(stored_text), newest, 'IndexedDB has the last save');
  await page.close();

  // A journal older than IndexedDB's copy (another tab's, a copy from before) is never taken.
  page = await open_tab(() => {
    if (!location.protocol.startsWith('http')) return;
    const key = 'kelvaro.journal:/kelvaro/data';
    const entry = JSON.parse(localStorage.getItem(key));
    entry.stamp -= 1000;
    entry.bytes = entry.bytes.replace(/money=[^\n]*/, 'money=1');
    localStorage.setItem(key, JSON.stringify(entry));
    window.kelvaroPlanted = true;
  });
  assert.ok(await page.evaluate(() => window.kelvaroPlanted), 'the older journal was in place at the start');
  // (The page's closing may have saved once more, moving only the exit time and the seal.)
  assert.equal(held(await page.evaluate(file_text)), held(newest), 'an older journal leaves the newer copy alone');
  assert.deepEqual(await page.evaluate(() => Module.kelvaroStorage.taken), [], 'nothing taken from the journal');
  await play(page);
  assert.deepEqual(problems, [], 'the pages ran without errors');
  console.log('ok');
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
}
