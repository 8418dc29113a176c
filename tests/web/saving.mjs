// What the game saved is there at the next start, also when the tab is closed right after the save and its
// copy into IndexedDB never finishes: the save's journal in localStorage brings it back, and a journal
// older than the stored copy never replaces it. The first tap asks the browser to keep the storage. The
// game runs in one tab at a time: a second tab takes it over, and the first never writes the save again.
// With --engine, a tab closed while in front at moments 0 to 6 s after a run ends keeps that run, in that
// engine; each trial prints what brought it back (localStorage, IndexedDB or the server's copy).
// usage: node saving.mjs [--engine chromium|firefox|webkit] --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import * as b from './browser.mjs';
import {open_engine} from './engines.mjs';

const {values: opt} = parseArgs({options: {server: {type: 'string'}, site: {type: 'string'},
                                            work: {type: 'string'}, engine: {type: 'string'}}});
if (!fs.existsSync(path.join(opt.site, 'index.html')))
  b.skip('no browser build in ' + opt.site + ' (scripts/build-web makes it)');
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if ((!opt.engine || opt.engine === 'chromium') && (!puppeteer || !chromium)) b.skip('no puppeteer-core or no chromium');

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
let server = null, browser = null;
const problems = [];

// The page's own save file, and IndexedDB's copy of it.
const file_text = () => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'});
// The player state a save holds: its text without the time of leaving and the seal over it (a tab that
// closes saves once more, a moment later).
// The play a save holds: without its exit time and seal, which every save moves on, and the server's
// bookkeeping (the copy's base, what the server saw of this device), which the answers to the requests
// sent on hiding may move after the test read the file.
const held = (text) => text.replace(/^(date_exit|hash|cloud_[a-z_]+|presence_[a-z_]+)=.*\n/gm, '');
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


// A new tab of the game, up to its stored files read in (before the start tap).
// `before` runs in the page ahead of its own scripts.
async function open_tab(before) {
  const page = await browser.newPage();
  if (before) await page.evaluateOnNewDocument(before);
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.setViewport(b.phone_landscape);
  await page.goto(server.url, {waitUntil: 'load'});
  await b.until(page, () => !!(window.Module && Module.calledRun && Module.kelvaroStorage &&
                              Module.kelvaroStorage.ready), 'the stored save read in');
  return page;
}

// The start tap, then the game up to its menu.
async function play(page) {
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu');
}

// A tab opened while another may hold the game, up to its runtime started (before the start tap).
// `before` runs in the page ahead of its own scripts.
async function other_tab(before) {
  const p = await browser.newPage();
  p.on('pageerror', (e) => problems.push('page error: ' + e.message));
  if (before) await p.evaluateOnNewDocument(before);
  await p.setViewport(b.phone_landscape);
  await p.goto(server.url, {waitUntil: 'load'});
  await b.until(p, () => !!(window.kelvaroPage && window.Module && Module.calledRun), 'the tab started');
  return p;
}

// The start tap in a tab that does not hold the game: the game's board, grown in, with its button.
async function board_up(p) {
  await p.bringToFront();
  const vp = p.viewport();
  await p.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(p, (g) => g.scene === 'room_other_tab', 'the other tab\'s board');
  await b.until(p, () => kelvaroPage.get('tab_here.grow_timer') === '60', 'the board\'s button grown in');
  assert.equal(await p.evaluate(() => kelvaroPage.get('tab_board.state')), '0', 'the board waits for its button');
}

// A finger on the board's button, held a few frames, then up.
async function press_here(p) {
  await p.bringToFront();
  const at = b.page_point(p.viewport(), 400, 310);
  await p.touchscreen.touchStart(at.x, at.y);
  await b.frames(p, 3);
  await p.touchscreen.touchEnd();
  await b.until(p, () => kelvaroPage.get('tab_board.state') !== '0' || kelvaroPage.scene().scene !== 'room_other_tab',
              'the button taken');
}

// The run's experience and best as a save's text holds them, and as the running game holds them.
const file_run = (text) => {
  const v = (k) => Number((new RegExp('^' + k + '=(.*)$', 'm').exec(text) || [])[1] || 0);
  return {level: v('xp_level'), xp: v('xp'), best: v('best_score')};
};
const kept_all = (have, want) => have.best >= want.best &&
    (have.level > want.level || (have.level === want.level && have.xp >= want.xp));
const run_text = (r) => 'level ' + r.level + ' xp ' + r.xp + ' best ' + r.best;

// A player past the tutorial with the stamina for a run, written before the first start tap.
const seed_save = '[global]\ntutorial=11\nachievement_active=1\nmission_index=8\nenergy=100\nbest_score=0\n';

// In each trial the tab plays a run to its end: ten blows break the first obstacle (experience and a new
// best), then nobody taps and the chaser ends the run in the menu. The tab in front is closed the given
// delay (seconds) after the menu is back, and the game opened again: the save it finds, or failing that
// the copy the close sent to the server (taken at the first menu), holds that run's experience and best.
// Each trial prints which one brought the run back.
async function close_trials(name, delays) {
  const engine = await open_engine(name, path.join(opt.work, name));
  if (engine.missing) return {missing: engine.missing};
  const kept = [];
  const pause_frames = (n) => b.frames(engine, n);
  const get = (k) => engine.evaluate((n) => kelvaroPage.get(n), k);
  const ready = async () => {
    const end = Date.now() + 60000;
    while (!(await engine.evaluate(() => !!(window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready &&
                                            window.kelvaroPage && kelvaroPage.tabHeld())).catch(() => false))) {
      if (Date.now() > end) throw new Error(name + ': the stored save was not read in');
      await pause(100);
    }
  };
  const start = async () => {
    const vp = engine.viewport();
    await engine.tap({x: vp.width / 2, y: vp.height / 2});
    await b.wait_for(engine, (p) => p.scene === 'room_menu', name + ': the menu', 60000);
  };
  // A finger on an entity of the game, held a few frames.
  const tap = async (entity) => {
    const at = b.page_point(engine.viewport(), Number(await get(entity + '.x')), Number(await get(entity + '.y')));
    await engine.touch_down(at);
    await pause_frames(3);
    await engine.touch_up();
    await pause_frames(3);
  };
  const now_run = async () => ({level: Number(await get('player.xp_level')), xp: Number(await get('player.xp')),
                                best: Number(await get('player.best_score'))});
  try {
    await engine.set_viewport(b.phone_landscape);
    await engine.goto(server.url);
    await ready();
    await engine.evaluate((t) => { Module.FS.writeFile('/kelvaro/data', t); Module.kelvaroStorage.sync(); return true; },
                          seed_save);
    await start();
    await b.wait_for(engine, (p) => /^\d+$/.test(p.state.player.user_id), name + ': a user id', 30000);
    for (const delay of delays) {
      const run_before = await now_run();
      // (The run's pictures travel after the menu's.)
      const end_files = Date.now() + 60000;
      while (!(await engine.evaluate(() => kelvaroPage.parts.run === 'here'))) {
        if (Date.now() > end_files) throw new Error(name + ': the run\'s files never came');
        await pause(200);
      }
      await tap('menu_game');
      await b.wait_for(engine, (p) => p.scene === 'room_game', name + ': the run', 30000);
      const end_run = Date.now() + 30000;
      while (await get('game_player.state') !== '1') {
        if (Date.now() > end_run) throw new Error(name + ': the fighter never stood ready');
        await pause_frames(5);
      }
      for (let i = 0; i < 10 && await get('transient.destroyed_snags') === '0'; i++) await tap('game_hit_button');
      // Experience from every blow; the first run's obstacle is a new best, later runs keep it.
      const run_now = await now_run();
      assert.ok(await get('transient.destroyed_snags') === '1' && !kept_all(run_before, run_now) &&
                run_now.best >= Math.max(1, run_before.best), name + ': the run broke an obstacle: ' + run_text(run_now));
      await b.wait_for(engine, (p) => p.scene === 'room_menu', name + ': the run\'s end in the menu', 60000);
      await pause(delay * 1000);
      const before = {...(await now_run()), stamp: await engine.evaluate(() => Module.kelvaroStorage.stamp)};
      await engine.close_in_front();
      await engine.goto(server.url);
      await ready();
      const local = await engine.evaluate(() => {
        const entry = JSON.parse(localStorage.getItem('kelvaro.journal:/kelvaro/data') || 'null');
        return {text: Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'}), journal: entry ? entry.stamp : 0,
                taken: Module.kelvaroStorage.taken.includes('data')};
      });
      const here = file_run(local.text);
      // What the server's newest copy holds: the close sent one (a fetch kept alive past the page).
      const server_copy = file_run(b.sql(path.join(opt.work, 'server.db'),
                                         'SELECT save FROM save_copies ORDER BY generation DESC LIMIT 1'));
      await start();
      // The first menu asks the server for its copy; a newer one is taken without a word.
      const end_check = Date.now() + 15000;
      let after = await now_run();
      while (!kept_all(after, before) && Date.now() < end_check) {
        await pause(200);
        after = await now_run();
      }
      const from = kept_all(here, before)
          ? (local.taken ? 'the journal in localStorage' : 'IndexedDB')
          : kept_all(after, before) ? 'the server\'s copy sent at the close' : 'nothing';
      const trial = {delay, at_close: before, kept: after, from, server_has_close: kept_all(server_copy, before),
                     journal_has_close: local.journal > before.stamp,
                     indexeddb_has_close: local.journal > before.stamp && !local.taken};
      console.log(name + ': closed ' + delay.toFixed(1) + ' s after the run: ' + run_text(before) + ' at the close, ' +
                  run_text(here) + ' in the local save, ' + run_text(after) + ' after the first menu; brought back by ' +
                  from + '; the save at the close ' +
                  (trial.journal_has_close ? 'reached localStorage' : 'did not reach localStorage') + ', ' +
                  (trial.indexeddb_has_close ? 'and IndexedDB' : 'not IndexedDB') + '; the server\'s copy ' +
                  (trial.server_has_close ? 'holds the run' : 'does not hold the run (' + run_text(server_copy) + ')'));
      kept.push(trial);
    }
    problems.push(...(await engine.problems()));
  } finally {
    await engine.close();
  }
  return {kept};
}

// Moments 0 to 6 s, drawn from a seeded generator, so the trials fall at other points of the 3 s between
// timed saves.
function delays(seed, n) {
  let x = seed >>> 0;
  const out = [];
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out.push((x % 6000) / 1000);
  }
  return out;
}

try { checks: {
  server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
  if (opt.engine) {
    const seed = Number(process.env.KELVARO_SAVING_SEED || Math.floor(Date.now() / 86400000));
    console.log(opt.engine + ': close trials, seed ' + seed);
    const got = await close_trials(opt.engine, delays(seed, 3));
    if (got.missing) {
      await server.stop();
      b.skip(opt.engine + ': ' + got.missing);
    }
    for (const t of got.kept)
      assert.ok(kept_all(t.kept, t.at_close), opt.engine + ': the close ' + t.delay + ' s after the run lost it: ' +
                run_text(t.at_close) + ' at the close, ' + run_text(t.kept) + ' kept');
    assert.deepEqual(problems, [], 'the pages ran without errors');
    console.log('ok');
    break checks;
  }
  browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));

  // A first start: the tap asks for persistent storage, and the game plays on whatever the answer.
  let page = await open_tab();
  assert.equal(await page.evaluate(() => window.kelvaroPersisted), undefined, 'nothing asked before the tap');
  await play(page);
  await b.until(page, () => typeof window.kelvaroPersisted === 'boolean', 'the answer to persist()');
  await b.wait_for(page, (p) => /^\d+$/.test(p.state.player.user_id), 'a user id');
  await b.until(page, () => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the save stored');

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
  await b.until(page, () => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the taken save stored');
  await page.evaluate(hide);
  await b.until(page, () => !Module.kelvaroStorage.busy, 'the save on hiding');
  const newest = await page.evaluate(file_text);
  assert.equal(held(await page.evaluate(stored_text)), held(newest), 'IndexedDB has the last save');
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
  await b.until(page, () => Module.kelvaroStorage.flushes > 0 && !Module.kelvaroStorage.busy, 'the save stored');

  // A second tab while the first plays: the game starts there without its save, on the game's board
  // saying the game is open in another tab.
  const first = page;
  const second = await other_tab();
  assert.equal(await second.evaluate(() => kelvaroPage.tabHeld()), false, 'the second tab holds nothing');
  await board_up(second);
  assert.equal(await second.evaluate(() => !!Module.kelvaroStorage), false, 'the second tab read no save');
  fs.writeFileSync(path.join(opt.work, 'tab_elsewhere.png'), await second.screenshot());
  // (A tab behind another runs no frames: each is brought to the front to be played.)
  await first.bringToFront();
  const frames_before = (await b.probe(first)).frames;
  await b.frames(first, 30);
  assert.ok((await b.probe(first)).frames > frames_before, 'the first tab plays on meanwhile');

  // The board's button: the first saves and stops under the game's board saying where the game went,
  // and the second takes its save and starts as a first tab does.
  await press_here(second);
  await b.until(first, () => kelvaroPage.tabLeft(), 'the first tab let go');
  await b.until(second, () => kelvaroPage.tabHeld() && !!Module.kelvaroStorage && Module.kelvaroStorage.ready,
              'the second tab holds the game');
  const left_with = await first.evaluate(file_text);
  assert.equal(held(await second.evaluate(() => Module.kelvaroStorage.readIn)), held(left_with),
               'the second tab has the first one\'s last save');
  await b.wait_for(second, (p) => p.scene === 'room_menu', 'the menu in the second tab');
  await first.bringToFront();
  await b.until(first, () => kelvaroPage.get('tab_gone.line') !== '', 'the first tab\'s board');
  await pause(700);
  fs.writeFileSync(path.join(opt.work, 'tab_gone.png'), await first.screenshot());
  const stopped_at = (await b.probe(first)).frames;
  await pause(500);
  assert.equal((await b.probe(first)).frames, stopped_at, 'the first tab runs no frames');
  assert.notEqual(await first.evaluate(() => Module.SDL2.audioContext.state), 'running', 'the first tab plays no sound');
  await second.bringToFront();

  // The second plays on and saves; the first, hidden and closed, writes nothing: IndexedDB and the
  // journal hold the second's save.
  await b.frames(second, 4 * 60);
  await b.until(second, () => !Module.kelvaroStorage.busy, 'the second tab\'s save stored');
  const first_journaled = await first.evaluate(() => Module.kelvaroStorage.journaled);
  await first.evaluate(hide);
  await first.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  await pause(300);
  assert.equal(await first.evaluate(() => Module.kelvaroStorage.journaled), first_journaled, 'the first tab journals nothing');
  const newest_second = await second.evaluate(file_text);
  assert.notEqual(held(newest_second), held(left_with), 'the second tab moved the game on');
  const journal_text = () => JSON.parse(localStorage.getItem('kelvaro.journal:/kelvaro/data')).bytes;
  assert.equal(held(await first.evaluate(journal_text)), held(newest_second), 'the journal holds the second tab\'s save');
  assert.equal(held(await first.evaluate(stored_text)), held(newest_second), 'IndexedDB holds the second tab\'s save');
  await first.close();

  // A tab that does not answer (its messages never arrive): the lock is taken from it after a while; it
  // stops without a save and writes nothing more.
  const third = await other_tab(() => {
    BroadcastChannel.prototype.postMessage = function () {};
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) { if (k !== 'kelvaro.tab.take') set.call(this, k, v); };
  });
  await board_up(third);
  await press_here(third);
  await b.until(second, () => kelvaroPage.tabLeft(), 'the lock taken from the second tab', 15000);
  await b.until(third, () => kelvaroPage.tabHeld() && !!Module.kelvaroStorage && Module.kelvaroStorage.ready,
              'the third tab holds the game');
  const second_journaled = await second.evaluate(() => Module.kelvaroStorage.journaled);
  await second.evaluate(hide);
  await pause(300);
  assert.equal(await second.evaluate(() => Module.kelvaroStorage.journaled), second_journaled,
               'the tab the lock was taken from journals nothing');
  // A tap on its board brings the game back there: the page starts again and asks for it at once.
  await second.bringToFront();
  const gone_at = b.page_point(second.viewport(), 400, 310);
  await Promise.all([second.waitForNavigation({waitUntil: 'load'}), second.touchscreen.tap(gone_at.x, gone_at.y)]);
  await b.until(second, () => !!(window.kelvaroPage && window.Module && Module.calledRun), 'the tab started again');
  await second.touchscreen.tap(second.viewport().width / 2, second.viewport().height / 2);
  await b.until(third, () => kelvaroPage.tabLeft(), 'the third tab let go');
  await b.wait_for(second, (p) => p.scene === 'room_menu', 'the game back in the tab that tapped its board');
  assert.ok(await second.evaluate(() => kelvaroPage.tabHeld()), 'the tab that tapped its board holds the game');
  await second.close();
  await third.close();

  // Without Web Locks (an old engine, a page not served over https) the heartbeat in localStorage stands
  // in: the second tab waits on its board, a tap hands the game over with the last save.
  const no_locks = () => other_tab(() => Object.defineProperty(Navigator.prototype, 'locks', {get: () => undefined}));
  const old_first = await no_locks();
  await b.until(old_first, () => kelvaroPage.tabHeld() && !!Module.kelvaroStorage && Module.kelvaroStorage.ready,
              'the first tab without Web Locks holds the game');
  await play(old_first);
  const old_second = await no_locks();
  await pause(500);
  assert.equal(await old_second.evaluate(() => kelvaroPage.tabHeld()), false, 'the heartbeat keeps the second tab out');
  await board_up(old_second);
  await press_here(old_second);
  await b.until(old_first, () => kelvaroPage.tabLeft(), 'the first tab without Web Locks let go');
  await b.until(old_second, () => kelvaroPage.tabHeld() && !!Module.kelvaroStorage && Module.kelvaroStorage.ready,
              'the second tab without Web Locks holds the game');
  assert.equal(held(await old_second.evaluate(() => Module.kelvaroStorage.readIn)),
               held(await old_first.evaluate(file_text)), 'the heartbeat hands over the last save');
  await b.wait_for(old_second, (p) => p.scene === 'room_menu', 'the menu after the heartbeat\'s hand-over');
  await old_first.close();
  await old_second.close();
  assert.deepEqual(problems, [], 'the pages ran without errors');
  console.log('ok');
} } catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
}
