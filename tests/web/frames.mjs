// Every picture the game shows in chromium, from the start tap to the menu, read off the canvas as it is
// shown: none is a magenta box where a picture was missing, nor a black screen between two scenes. Taken
// on a new player's start and on the path from the board of a second tab to the login and the menu.
// usage: node frames.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import * as b from './browser.mjs';

const {opt, puppeteer, chromium} = b.chromium_test();

// Runs in the page ahead of its scripts. Whatever WebGL drew since the browser last showed the canvas is
// read at the start of the next animation frame, before any of that frame's callbacks draw: that is the
// picture the player saw. (The page keeps its drawing buffer, so it is still there to read.) A picture
// counts while recording is on and the start picture no longer covers the canvas; a sparse grid of the
// game's 800×480 area says how much of it is pure magenta and how much black, and the worst pictures
// are kept small to look at.
function recorder() {
  const proto = WebGLRenderingContext.prototype;
  let drew = false;
  for (const name of ['drawArrays', 'drawElements', 'clear']) {
    const real = proto[name];
    proto[name] = function (...args) {
      drew = true;
      return real.apply(this, args);
    };
  }
  let gl = null;
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    const c = getContext.call(this, kind, ...rest);
    if (c && /webgl/.test(kind) && this.id === 'canvas') gl = c;
    return c;
  };
  const rec = window.kelvaroFrames = {on: false, pictures: [], bad: []};
  let buffer = null;
  // The picture on show: read anew when WebGL drew since, else the last one stays another frame.
  function look(fresh) {
    const start = document.getElementById('start');
    if (!rec.on || !gl || (start && start.classList.contains('shown'))) return;
    const last = rec.pictures[rec.pictures.length - 1];
    if (last && !fresh) {
      ++last.shown;
      return;
    }
    const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
    if (!buffer || buffer.length !== w * h * 4) buffer = new Uint8Array(w * h * 4);
    gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, buffer);
    const scale = Math.min(w / 800, h / 480), ox = (w - 800 * scale) / 2, oy = (h - 480 * scale) / 2;
    let magenta = 0, black = 0, all = 0;
    for (let ly = 2; ly < 480; ly += 6) {
      for (let lx = 2; lx < 800; lx += 6) {
        const i = (Math.floor(oy + ly * scale) * w + Math.floor(ox + lx * scale)) * 4;
        const r = buffer[i], g = buffer[i + 1], bl = buffer[i + 2];
        ++all;
        if (r >= 250 && g <= 5 && bl >= 250) ++magenta;
        if (r <= 8 && g <= 8 && bl <= 8) ++black;
      }
    }
    const p = window.kelvaroPage && kelvaroPage.scene && kelvaroPage.scene();
    const picture = {n: rec.pictures.length, scene: p ? p.scene : '', frames: p ? p.frames : -1,
                     magenta: magenta / all, black: black / all, shown: 1, at: performance.now()};
    rec.pictures.push(picture);
    if ((picture.magenta > 0.002 || picture.black > 0.9) && rec.bad.length < 12) {
      // A 200×120 copy, the rows turned the right way up.
      const c = document.createElement('canvas');
      c.width = 200;
      c.height = 120;
      const x = c.getContext('2d');
      const img = x.createImageData(200, 120);
      for (let y = 0; y < 120; ++y)
        for (let xx = 0; xx < 200; ++xx) {
          const s = (Math.floor(h - 1 - (oy + (y * 4 + 2) * scale)) * w + Math.floor(ox + (xx * 4 + 2) * scale)) * 4;
          const d = (y * 200 + xx) * 4;
          img.data[d] = buffer[s];
          img.data[d + 1] = buffer[s + 1];
          img.data[d + 2] = buffer[s + 2];
          img.data[d + 3] = 255;
        }
      x.putImageData(img, 0, 0);
      picture.png = c.toDataURL('image/png');
      rec.bad.push(picture);
    }
  }
  let last = -1;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = function (cb) {
    return raf((t) => {
      if (t !== last) {
        last = t;
        look(drew);
        drew = false;
      }
      cb(t);
    });
  };
}

const server = await b.start_server(opt.server, opt.site, path.join(opt.work, 'server.db'));
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const problems = [];
const log = [];

async function open_tab() {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => log.push(m.text()));
  await page.evaluateOnNewDocument(recorder);
  await page.setViewport(b.phone_landscape);
  await page.goto(server.url, {waitUntil: 'load'});
  await b.until(page, () => !!(window.kelvaroPage && window.Module && Module.calledRun), 'the runtime');
  return page;
}


async function tap_start(page) {
  await page.bringToFront();
  await page.evaluate(() => { kelvaroFrames.on = true; });
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
}

// The pictures recorded so far, the bad ones kept under the work folder as NAME-N.png; what was wrong.
async function verdict(page, name) {
  const rec = await page.evaluate(() => kelvaroFrames);
  await page.evaluate(() => { kelvaroFrames.on = false; });
  const faults = [];
  for (const kept of rec.bad) {
    const p = rec.pictures[kept.n];
    fs.writeFileSync(path.join(opt.work, name + '-' + p.n + '.png'), Buffer.from(kept.png.split(',')[1], 'base64'));
    const what = p.magenta > 0.002 ? (100 * p.magenta).toFixed(1) + '% magenta' : 'black';
    faults.push('picture ' + p.n + ' (' + p.scene + ', frame ' + p.frames + ', shown ' + p.shown + ' times): ' + what);
  }
  const scenes = [...new Set(rec.pictures.map((p) => p.scene))];
  console.log(name + ': ' + rec.pictures.length + ' pictures through ' + scenes.join(' → ') +
              (faults.length ? '; ' + faults.join('; ') : '; none magenta or black'));
  return faults;
}

const faults = [];
try {
  // A new player's start: the tap, the login scenes, the menu and a second of it.
  const first = await open_tab();
  await tap_start(first);
  await b.wait_for(first, (p) => p.scene === 'room_menu', 'the menu', 30000);
  await b.frames(first, 60);
  faults.push(...(await verdict(first, 'start')).map((f) => 'start: ' + f));

  // A second tab while the first plays: its board, the button that takes the game over, and the start
  // that follows, up to the menu.
  const second = await open_tab();
  await tap_start(second);
  await b.wait_for(second, (p) => p.scene === 'room_other_tab', 'the second tab\'s board');
  await b.until(second, () => kelvaroPage.get('tab_here.grow_timer') === '60', 'the board\'s button grown in');
  const at = b.page_point(second.viewport(), 400, 310);
  await second.touchscreen.touchStart(at.x, at.y);
  await b.frames(second, 3);
  await second.touchscreen.touchEnd();
  await b.wait_for(second, (p) => p.scene === 'room_menu', 'the menu in the second tab', 30000);
  await b.frames(second, 60);
  faults.push(...(await verdict(second, 'second-tab')).map((f) => 'second tab: ' + f));
} finally {
  await browser.close();
  await server.stop();
}
// A picture the game could not draw is said on the console (and drawn as nothing).
const missing = log.filter((l) => /missing (picture|sprite)|cannot load/.test(l));
assert.deepEqual(problems, [], 'the pages raised errors');
assert.deepEqual(faults, [], 'pictures a player saw');
assert.deepEqual(missing, [], 'pictures the game could not draw');
console.log('frames: passed');
