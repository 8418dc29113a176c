// The browser game where the browser gives it no WebGL: SDL's software renderer draws the menu in the
// colours WebGL draws it and answers a tap. Where no canvas makes a picture at all, the start picture says
// so in Persian and stays, whether the page finds it out before the game travels or the game at its start.
// usage: node no_webgl.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import * as b from './browser.mjs';

const {opt, puppeteer, chromium} = b.chromium_test();
const server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
const with_gl = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile-gl'));
// The flags that really take WebGL away (--disable-gpu alone leaves it on).
const args = ['--headless=new', '--disable-webgl', '--disable-3d-apis',
              '--autoplay-policy=no-user-gesture-required', '--disable-gpu-sandbox'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const without_gl = await puppeteer.launch({executablePath: chromium, headless: true, args,
                                           userDataDir: path.join(opt.work, 'profile-nogl'), protocolTimeout: 60000});
const vp = b.phone_landscape;

async function open(browser, before) {
  const page = await browser.newPage();
  const problems = [], requests = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('request', (r) => requests.push(r.url()));
  await page.setViewport(vp);
  if (before) await page.evaluateOnNewDocument(before);
  return {page, problems, requests};
}

// The mean colour of each cell of a 10×6 grid over the 800×480 picture in a screenshot.
async function cell_means(page, png) {
  const canvas = await page.$eval('#canvas', (e) => {
    const r = e.getBoundingClientRect();
    return {x: r.x, y: r.y, w: r.width, h: r.height};
  });
  return page.evaluate(async (data, box) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const g = document.createElement('canvas');
    g.width = img.width;
    g.height = img.height;
    const x = g.getContext('2d');
    x.drawImage(img, 0, 0);
    const px = x.getImageData(0, 0, g.width, g.height).data;
    const cells = [];
    for (let cy = 0; cy < 6; ++cy)
      for (let cx = 0; cx < 10; ++cx) {
        const sum = [0, 0, 0];
        let n = 0;
        for (let y = Math.floor(box.y + cy * box.h / 6); y < box.y + (cy + 1) * box.h / 6; y += 2)
          for (let xx = Math.floor(box.x + cx * box.w / 10); xx < box.x + (cx + 1) * box.w / 10; xx += 2) {
            const i = (y * g.width + xx) * 4;
            sum[0] += px[i]; sum[1] += px[i + 1]; sum[2] += px[i + 2];
            ++n;
          }
        cells.push(sum.map((v) => v / n));
      }
    return cells;
  }, png, canvas);
}

// A new player's first menu with the tutorial's first board up; then one tap on its button.
async function play(browser, name) {
  const {page, problems} = await open(browser);
  const get = (n) => page.evaluate((k) => kelvaroPage.get(k), n);
  const until = async (n, value, what) => {
    const end = Date.now() + 20000;
    while (Date.now() < end) {
      if (await get(n) === value) return;
      await b.frames(page, 1);
    }
    throw new Error(name + ': ' + what + ': ' + n + ' is ' + JSON.stringify(await get(n)));
  };
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 60000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', name + ': the menu', 60000);
  await until('global.tutorial_index', '0', 'the first tutorial board');
  await until('global.tutorial', '2', 'the first tutorial board on show');
  await b.frames(page, 90);
  const file = path.join(opt.work, name + '.png');
  await page.screenshot({path: file});
  const png = fs.readFileSync(file).toString('base64');
  const picture = await b.picture_stats(page, png);
  const cells = await cell_means(page, png);
  const stats = await page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats())));
  const ok = b.page_point(vp, 400, 400);
  await page.touchscreen.touchStart(ok.x, ok.y);
  await b.frames(page, 3);
  await page.touchscreen.touchEnd();
  await until('global.tutorial_index', '1', 'the tap on the board');
  await page.close();
  return {picture, cells, renderer: stats.renderer, problems};
}

try {
  {
    const {page} = await open(without_gl);
    await page.goto(server.url + 'manifest.webmanifest');
    const contexts = await page.evaluate(() => ['webgl', 'webgl2', '2d'].map(
        (k) => document.createElement('canvas').getContext(k) !== null));
    assert.deepEqual(contexts, [false, false, true], 'this browser has a 2D canvas and no WebGL');
    await page.close();
  }
  const gl = await play(with_gl, 'menu-webgl');
  const soft = await play(without_gl, 'menu-software');
  assert.equal(gl.renderer, 'opengles2');
  assert.equal(soft.renderer, 'software');
  assert.ok(soft.picture.colours > 40, 'the menu is drawn without WebGL: ' + JSON.stringify(soft.picture));
  assert.deepEqual(soft.picture.bar, [0, 0, 0], 'between black bars');
  // The software renderer's surface is laid out BGR: drawn as if it were ARGB, red and blue would swap.
  const off = gl.cells.filter((c, i) => c.some((v, k) => Math.abs(v - soft.cells[i][k]) > 24));
  assert.ok(off.length <= 6, off.length + ' of 60 cells differ from the WebGL picture: ' +
            JSON.stringify({webgl: gl.cells, software: soft.cells}));
  assert.deepEqual(soft.problems, [], 'no errors without WebGL');

  // No canvas at all, found by the page before the game travels; or only the game's own canvas, found by
  // the game as it starts.
  const cases = [
    {name: 'no-canvas-at-all', game_runs: false,
     patch: () => { HTMLCanvasElement.prototype.getContext = function () { return null; }; }},
    {name: 'no-game-canvas', game_runs: true,
     patch: () => {
       const real = HTMLCanvasElement.prototype.getContext;
       HTMLCanvasElement.prototype.getContext = function (...a) { return this.id === 'canvas' ? null : real.apply(this, a); };
     }},
  ];
  for (const c of cases) {
    const {page, problems, requests} = await open(with_gl, c.patch);
    await page.goto(server.url, {waitUntil: 'load'});
    // The game itself starts with the tap; a tap once the message is up changes nothing.
    if (c.game_runs) await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 60000});
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await page.waitForSelector('#start.cannot', {timeout: 60000});
    await page.touchscreen.tap(vp.width / 2, vp.height / 2);
    await new Promise((r) => setTimeout(r, 1000));
    const start = await page.$eval('#start', (e) => ({shown: e.classList.contains('shown'), text: e.innerText,
                                                      visible: getComputedStyle(e).display !== 'none'}));
    await page.screenshot({path: path.join(opt.work, c.name + '.png')});
    assert.ok(start.shown && start.visible, c.name + ': the tap leaves the start picture up');
    assert.match(start.text, /این مرورگر نمی‌تواند بازی را نشان دهد/, c.name + ': it says why');
    assert.doesNotMatch(start.text, /ضربه بزنید/, c.name + ': it no longer asks for a tap');
    const ran = await page.evaluate(() => !!(window.Module && Module.calledRun));
    assert.equal(ran, c.game_runs, c.name + ': the game ' + (c.game_runs ? 'ran' : 'did not run'));
    if (!c.game_runs) assert.ok(!requests.some((u) => /\.wasm$/.test(u)), c.name + ': the wasm did not travel');
    assert.deepEqual(problems, [], c.name + ': no errors');
    await page.close();
  }
  console.log('web no WebGL: passed; screenshots in ' + opt.work);
} finally {
  await with_gl.close();
  await without_gl.close();
  await server.stop();
}
