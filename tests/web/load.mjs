// How the browser build arrives, in Debian's headless chromium on a phone held in landscape, each case on a
// fresh profile: on a slow link the start picture's bar fills and the menu comes; a file that fails once
// (its request cut) is told in Persian and fetched again by itself; the game starts on the first pack, a new
// player's login asks ahead while the start picture waits for its tap, and a menu reached before its pack
// is in waits with the login scenes' look; a run entered before the run's
// pack is in waits the same way (saying so while its fetch fails) and then plays.
// usage: node load.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import * as b from './browser.mjs';

const {opt, puppeteer, chromium} = b.chromium_test();
const shots = path.join(opt.work, 'shots');
fs.mkdirSync(shots);
const server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const vp = b.phone_landscape;
const build = JSON.parse(/window\.kelvaroBuild = (\{.*?\});<\/script>/.exec(
  fs.readFileSync(path.join(opt.site, 'index.html'), 'utf8'))[1]);
const pack = (name) => build.packs.find((p) => p.name === name);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page on a profile of its own, its console errors collected; requests pass unless `intercept` says
// what to do with one: 'abort', or a promise of that, or nothing to let it go on.
async function fresh_page(intercept) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.setViewport(vp);
  if (intercept) {
    // The service worker would fetch the build's files on its own, out of the interception's sight.
    await page.setBypassServiceWorker(true);
    await page.setRequestInterception(true);
    page.on('request', async (r) => {
      const what = await intercept(path.basename(new URL(r.url()).pathname));
      if (what === 'abort') return r.abort('connectionreset');
      r.continue();
    });
  }
  return {page, context, problems};
}

// A tap as a finger makes it: down, held for a few frames, up.
async function tap(page, lx, ly) {
  const p = b.page_point(vp, lx, ly);
  await page.touchscreen.touchStart(p.x, p.y);
  await b.frames(page, 3);
  await page.touchscreen.touchEnd();
  await b.frames(page, 3);
}

const start_text = (page) => page.$eval('#start', (e) => ({
  state: e.querySelector('.state').textContent, caption: e.querySelector('.caption').textContent,
  bar: parseFloat(e.querySelector('.progress div').style.width) || 0, shown: e.classList.contains('shown')}));

try {
  {
    // A first visit on a slow link: the bar moves as the wasm and the first pack arrive; a tap before
    // they are in says the game is starting, and the menu follows without another.
    const {page, context, problems} = await fresh_page(null);
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', {cacheDisabled: true});
    // 2 Mbit/s down, 1 up, 40 ms: slow enough to watch on a loaded machine (the first files take some four
    // seconds), quick enough for any server time-out.
    await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: 40,
                                                         downloadThroughput: 250000, uploadThroughput: 125000});
    let bytes = 0;
    cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
    const asked = [];
    page.on('request', (r) => asked.push(r.url()));
    // Every width the bar takes is written down by the page itself as it changes, so that a quick machine
    // whose load outruns this loop's polls still shows how the bar moved.
    await page.evaluateOnNewDocument(() => {
      window.kelvaroBars = [];
      new MutationObserver(() => {
        const d = document.querySelector('#start .progress div');
        const w = d ? parseFloat(d.style.width) || 0 : 0;
        if (w !== window.kelvaroBars[window.kelvaroBars.length - 1]) window.kelvaroBars.push(w);
      }).observe(document, {subtree: true, childList: true, attributes: true, attributeFilter: ['style']});
    });
    await page.goto(server.url, {waitUntil: 'domcontentloaded'});
    const polled = [];
    let shot = null;
    for (const until = Date.now() + 60000; Date.now() < until;) {
      const s = await start_text(page);
      polled.push(s.bar);
      if (!shot && s.bar > 25 && s.bar < 75) {
        shot = path.join(shots, 'loading-bar.png');
        await page.screenshot({path: shot});
        assert.equal(s.state, 'در حال بارگذاری…', 'the bar stands under the loading text');
        assert.equal(s.caption, 'برای شروع ضربه بزنید');
        await page.touchscreen.tap(vp.width / 2, vp.height / 2);
        await page.waitForFunction(() => document.querySelector('#start .caption').textContent === 'بازی در حال شروع است…',
                                   {timeout: 2000});
      }
      if (s.bar >= 100 || await page.evaluate(() => !!(window.Module && Module.calledRun))) break;
      // Often enough to see the bar part-way on a loaded machine too.
      await sleep(25);
    }
    assert.ok(shot, 'the bar was seen part-way: ' + polled.join(' '));
    const bars = await page.evaluate(() => window.kelvaroBars);
    const moving = new Set(bars.filter((w) => w > 0 && w < 100));
    assert.ok(moving.size >= 3, 'the bar moved through several widths: ' + bars.join(' '));
    assert.deepEqual(bars.slice().sort((x, y) => x - y), bars, 'the bar never goes back');
    await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu after the slow start', 60000);
    // The page's own face is the game's, taken out of the first pack: no font file travels of its own.
    await page.waitForFunction(() => [...document.fonts].some((f) => f.family === 'Vazirmatn' && f.status === 'loaded'),
                               {timeout: 10000});
    assert.deepEqual(asked.filter((u) => /\.(ttf|otf|woff2?)$/.test(u)), [], 'no font file of its own');
    assert.equal((await start_text(page)).shown, false, 'the start picture is gone after the one tap');
    console.log('load: %d bytes before the menu at 4 Mbit/s', bytes);
    // The other packs follow the menu and all arrive.
    await page.waitForFunction(() => Object.values(kelvaroPage.parts).every((s) => s === 'here'), {timeout: 60000});
    assert.deepEqual(problems, [], 'no errors on the slow start');
    await context.close();
  }

  assert.equal(build.packs[0].name, 'start', 'the start pack comes first');
  assert.equal(build.packs[1].name, 'menu', 'the menu\'s pack follows it');
  for (const file of [build.wasm, pack('start').data]) {
    // A file of the start cut once: the start picture says so, then fetches it again by itself.
    let cut = 0;
    const {page, context} = await fresh_page((name) => (name === file && cut++ === 0 ? 'abort' : null));
    await page.goto(server.url, {waitUntil: 'domcontentloaded'});
    await page.waitForFunction(() => /قطع شد/.test(document.getElementById('start-state').textContent),
                               {timeout: 15000});
    const failed = await start_text(page);
    assert.match(failed.state, /اتصال اینترنت را بررسی کنید/, file + ': the failure says what to do');
    await page.screenshot({path: path.join(shots, 'failed-' + file.split('.')[0] + '.png')});
    await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
    assert.equal(cut, 2, file + ': fetched once more after the cut');
    // The cut try's compile is dropped and the runtime starts on the module compiled as the wasm arrived.
    assert.ok(await page.evaluate(() => typeof Module.instantiateWasm === 'function'),
              file + ': the wasm compiled as it arrived');
    assert.equal((await start_text(page)).state, '', file + ': no failure text once started');
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await b.wait_for(page, (p) => p.scene === 'room_menu', file + ': the menu after the cut');
    await context.close();
  }

  {
    // The menu's pack held back: the game starts without it, the login scenes run their course, the menu
    // waits in the waiting scene, and comes once the pack is let through; no later pack goes before it.
    const menu_data = pack('menu').data;
    let release;
    const held = new Promise((r) => { release = r; });
    const asked = [];
    const {page, context, problems} = await fresh_page((name) => {
      asked.push(name);
      return name === menu_data ? held : null;
    });
    await page.goto(server.url, {waitUntil: 'domcontentloaded'});
    await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
    assert.ok(asked.includes(menu_data), 'the menu\'s pack is asked for once the game starts');
    // A new player's first two requests go out while the start picture waits for its tap.
    await page.waitForFunction(() => ['newlogin.php', 'time.php'].every((n) => performance.getEntriesByType('resource')
      .some((e) => new URL(e.name).pathname.endsWith('/' + n))), {timeout: 15000});
    assert.equal((await start_text(page)).shown, true, 'the login asked ahead, before the tap');
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await b.wait_for(page, (p) => p.scene === 'room_wait_files', 'the waiting scene after the login', 20000);
    assert.deepEqual(await page.evaluate(() => [kelvaroPage.parts.start, kelvaroPage.parts.menu]), ['here', 'waiting']);
    const later = build.packs.slice(2).map((p) => p.data);
    assert.deepEqual(asked.filter((n) => later.includes(n)), [], 'no later pack before the menu\'s');
    assert.equal((await start_text(page)).shown, false, 'the game, not the start picture, stands while it waits');
    await b.frames(page, 30);
    await page.screenshot({path: path.join(shots, 'wait-menu.png')});
    release(null);
    const menu = await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu once its pack is in', 20000);
    await page.waitForFunction(() => kelvaroPage.get('global.tutorial') === '2', {timeout: 15000});
    // The login took the answers asked for ahead: each went out once, and the player's id was made of them.
    assert.deepEqual(['newlogin.php', 'time.php'].map((n) => asked.filter((a) => a === n).length), [1, 1],
                     'the login\'s first requests, once each: ' + asked.filter((a) => /\.php$/.test(a)).join(' '));
    assert.match(menu.state.player.user_id, /^[0-9]{10,}$/, 'the new player\'s id');
    const real = problems.filter((p) => !/Failed to load resource|net::/.test(p));
    assert.deepEqual(real, [], 'no errors while the menu waited');
    await context.close();
  }

  {
    // The run's pack held back, then cut: the tutorial's run waits with the login scenes' look, says it
    // waits on the network once the fetch has failed, and plays when the next fetch brings the pack.
    const run_data = pack('run').data;
    let tries = 0, cut;
    const held = new Promise((r) => { cut = r; });
    const {page, context, problems} = await fresh_page((name) => {
      if (name !== run_data) return null;
      return ++tries === 1 ? held : null;
    });
    await page.goto(server.url, {waitUntil: 'load'});
    await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 30000});
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu');
    const get = (name) => page.evaluate((n) => kelvaroPage.get(n), name);
    for (const step of [0, 1]) {
      await page.waitForFunction((s) => kelvaroPage.get('global.tutorial_index') === String(s) &&
                                 kelvaroPage.get('global.tutorial') === '2', {timeout: 15000}, step);
      await b.frames(page, 60);
      await tap(page, 400, 400);
    }
    await page.waitForFunction(() => kelvaroPage.get('global.tutorial') === '0', {timeout: 10000});
    assert.equal(tries, 1, 'the run pack was asked for after the menu');
    await tap(page, 610, 300);
    await b.wait_for(page, (p) => p.scene === 'room_wait_files', 'the waiting scene');
    await b.frames(page, 30);
    await page.screenshot({path: path.join(shots, 'wait.png')});
    assert.equal(await get('wait_files.failing'), '0', 'waiting, not failing, while the pack is on its way');
    assert.equal(await get('please_wait.visible'), '1', 'the please-wait text is up');
    cut('abort');
    await page.waitForFunction(() => kelvaroPage.get('wait_files.failing') === '1', {timeout: 10000});
    await b.frames(page, 10);
    await page.screenshot({path: path.join(shots, 'wait-network.png')});
    assert.equal((await b.probe(page)).scene, 'room_wait_files', 'still waiting while the fetch fails');
    await b.wait_for(page, (p) => p.scene === 'room_game', 'the run once its pack is in', 30000);
    assert.equal(tries, 2, 'the run pack was fetched again by itself');
    await b.frames(page, 120);
    await page.screenshot({path: path.join(shots, 'run.png')});
    const run = await b.picture_stats(page, fs.readFileSync(path.join(shots, 'run.png')).toString('base64'));
    assert.ok(run.colours > 40, 'the run is drawn: ' + JSON.stringify(run));
    const real = problems.filter((p) => !/Failed to load resource|net::/.test(p));
    assert.deepEqual(real, [], 'no errors on the page');
    await context.close();
  }
  console.log('web load: passed; screenshots in ' + shots);
} finally {
  await browser.close();
  await server.stop();
}
