// A page hidden for ten minutes and shown again (a phone's tab resumed without a reload): its frames stood
// still meanwhile, and once shown the game pays the mines for the time away, as a start's login would,
// and the welcome-back board says so. The time away is the browser's own clock, moved on by the test.
// usage: node away.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import path from 'node:path';

import * as b from './browser.mjs';

const {opt, puppeteer, chromium} = b.chromium_test();
const server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const vp = b.phone_landscape;

try {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.setViewport(vp);
  const get = (n) => page.evaluate((k) => kelvaroPage.get(k), n);

  // A first start makes the save; the next start takes it with one worker at a full mine, the store
  // empty and the tutorial done.
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 60000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu', 60000);
  await page.waitForFunction(() => Module.FS.analyzePath('/kelvaro/data').exists, {polling: 100, timeout: 20000});
  await b.start_with_save(page, server.url, {tutorial: 11, finance_worker: 1, mine_0: 10000, finance_store: 0,
                                             energy: 20});
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu again', 60000);
  await b.frames(page, 30);
  // The edited save and the server's copy both moved on: the start asks which to keep. This device's.
  const tap_logical = async (lx, ly) => {
    const r = await page.$eval('#canvas', (e) => { const q = e.getBoundingClientRect(); return {x: q.x, y: q.y, w: q.width, h: q.height}; });
    const x = r.x + lx * r.w / 800, y = r.y + ly * r.h / 480;
    await page.touchscreen.touchStart(x, y);
    await b.frames(page, 3);
    await page.touchscreen.touchEnd();
    await b.frames(page, 3);
  };
  for (let i = 0; i < 100 && await get('cloud_keep_here.x') === ''; ++i) await b.frames(page, 1);
  if (await get('cloud_keep_here.x') !== '') {
    await b.frames(page, 60);
    await tap_logical(Number(await get('cloud_keep_here.x')), Number(await get('cloud_keep_here.y')));
    for (let i = 0; i < 100 && await get('cloud_keep_here.x') !== ''; ++i) await b.frames(page, 1);
    await b.frames(page, 30);
  }
  const store_before = Number(await get('player.finance_store'));
  assert.equal(await get('global.message_ok'), '0', 'no board at the start');

  // Hidden, ten minutes pass on the browser's clock (the frames run on meanwhile under the test, as a
  // headless page is never really hidden, but a minute of them is far from ten); then shown.
  await page.evaluate(() => {
    let hidden = true;
    Object.defineProperty(document, 'hidden', {configurable: true, get: () => hidden});
    Object.defineProperty(document, 'visibilityState', {configurable: true,
                                                        get: () => (hidden ? 'hidden' : 'visible')});
    document.dispatchEvent(new Event('visibilitychange'));
    const real = Date.now.bind(Date);
    const moved = 600 * 1000;
    Date.now = () => real() + moved;
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.hidden;
    delete document.visibilityState;
  });
  await b.frames(page, 60);
  const store_after = Number(await get('player.finance_store'));
  // Ten one-minute steps of one worker at half a gold a second: 300 gold, and the few live seconds.
  assert.ok(store_after - store_before >= 300 && store_after - store_before < 320,
            'the mines were paid for ten minutes: ' + store_before + ' then ' + store_after);
  assert.equal(await get('global.message_ok'), '1', 'the welcome-back board is up');
  assert.equal(await get('transient.message'), 'خوش برگشتی');
  await page.screenshot({path: path.join(opt.work, 'welcome-back.png')});
  assert.deepEqual(problems, []);
  console.log('away: the store ' + store_before + ' then ' + store_after + ', the board up');
} finally {
  await browser.close();
  await server.stop();
}
