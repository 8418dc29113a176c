// The phone's own edges in the browser game: the sound stops whole while the page is hidden (another tab
// in front) and plays again when it is shown; the canvas keeps inside the safe area the page is given
// (clear of a notch and a home bar) and taps still land where the player sees the game.
// usage: node phone_edges.mjs --server PATH --site DIR --work DIR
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
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.setViewport(vp);
  const canvas_rect = () => page.$eval('#canvas', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width, h: r.height};
  });
  const close = (got, want, what) => {
    for (const k of Object.keys(want))
      assert.ok(Math.abs(got[k] - want[k]) < 1, what + ': ' + JSON.stringify(got) + ' is not ' + JSON.stringify(want));
  };

  await page.goto(server.url, {waitUntil: 'load'});
  // The letterbox is made from the browser's safe-area insets, which are zero on this screen.
  const declared = await page.evaluate(() => {
    for (const sheet of document.styleSheets)
      for (const rule of sheet.cssRules)
        if (rule.style && rule.style.getPropertyValue('--safe-top'))
          return ['top', 'right', 'bottom', 'left'].map((k) => rule.style.getPropertyValue('--safe-' + k).trim());
    return null;
  });
  assert.deepEqual(declared, ['top', 'right', 'bottom', 'left'].map((k) => 'env(safe-area-inset-' + k + ', 0px)'));
  close(await canvas_rect(), {x: 97, y: 0, w: 650, h: 390}, 'without insets the canvas fills the height');

  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 60000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu', 60000);
  const sound = () => page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
  await page.waitForFunction(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state === 'running',
                             {polling: 100, timeout: 20000});

  // Another tab in front hides the page for real (visibilitychange fires); brought back, it shows again.
  const other = await browser.newPage();
  await other.goto(server.url + 'manifest.webmanifest');
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'hidden', {polling: 100, timeout: 10000});
  await page.waitForFunction(() => Module.SDL2.audioContext.state === 'suspended', {polling: 100, timeout: 10000});
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await sound(), 'suspended', 'the sound stays stopped while the page is hidden');
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'visible', {polling: 100, timeout: 10000});
  await page.waitForFunction(() => Module.SDL2.audioContext.state === 'running', {polling: 100, timeout: 10000});
  await b.frames(page, 10);
  await other.close();

  // Hidden and shown again and again before the save of the first hide has reached IndexedDB (a thumb
  // flicking through the app switcher), the page read between: every hide saves, each save is copied,
  // and the game plays on.
  const stored = () => page.evaluate(() => ({flushes: Module.kelvaroStorage.flushes,
                                             failures: Module.kelvaroStorage.failures,
                                             busy: Module.kelvaroStorage.busy}));
  const before = await stored();
  await page.evaluate(() => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', {configurable: true, get: () => hidden});
    Object.defineProperty(document, 'visibilityState', {configurable: true,
                                                        get: () => (hidden ? 'hidden' : 'visible')});
    for (let i = 0; i < 6; ++i) {
      hidden = !hidden;
      document.dispatchEvent(new Event('visibilitychange'));
      kelvaroPage.probe();
    }
    delete document.hidden;
    delete document.visibilityState;
  });
  await b.frames(page, 10);
  await page.waitForFunction((n) => Module.kelvaroStorage.flushes > n && !Module.kelvaroStorage.busy,
                             {polling: 100, timeout: 10000}, before.flushes);
  assert.equal((await stored()).failures, before.failures, 'every copy reached IndexedDB');
  assert.equal(await sound(), 'running', 'the sound plays again after the last show');

  // A phone with a notch on the left, its home bar's strip at the bottom (and the right inset the same, as
  // landscape phones give it): the canvas fits the safe rectangle, centred in it.
  await page.evaluate(() => {
    const s = document.documentElement.style;
    s.setProperty('--safe-left', '44px');
    s.setProperty('--safe-right', '44px');
    s.setProperty('--safe-bottom', '21px');
  });
  const safe = await canvas_rect();
  close(safe, {x: 114.5, y: 0, w: 615, h: 369}, 'inside the safe area');
  await page.screenshot({path: path.join(opt.work, 'safe-area.png')});

  // The first tutorial board's button, tapped where it shows in the moved canvas, closes the board.
  const get = (n) => page.evaluate((k) => kelvaroPage.get(k), n);
  const until = async (n, value, what) => {
    const end = Date.now() + 20000;
    while (Date.now() < end) {
      if (await get(n) === value) return;
      await b.frames(page, 1);
    }
    throw new Error(what + ': ' + n + ' is ' + JSON.stringify(await get(n)));
  };
  await until('global.tutorial_index', '0', 'the first tutorial board');
  await until('global.tutorial', '2', 'the first tutorial board on show');
  await b.frames(page, 60);
  const at = (lx, ly) => ({x: safe.x + lx * safe.w / 800, y: safe.y + ly * safe.h / 480});
  const ok = at(400, 400);
  await page.touchscreen.touchStart(ok.x, ok.y);
  await b.frames(page, 3);
  await page.touchscreen.touchEnd();
  await until('global.tutorial_index', '1', 'the tap in the safe area');

  assert.deepEqual(problems, [], 'no errors on the page');
  console.log('web phone edges: passed; screenshot in ' + opt.work);
} finally {
  await browser.close();
  await server.stop();
}
