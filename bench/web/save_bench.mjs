// The browser's frame time while the game saves by itself: the menu played for a while in headless
// chromium (its play time moves every second, so a timed save comes every three), each browser frame's
// game work taken as it ends and counted with a save or without one, and the page's own part of each save
// (the journal's write to localStorage and the start of the IndexedDB copy). Printed, nothing asserted.
// usage: node bench/web/save_bench.mjs [--server build/server/kelvaro-server] [--site build-web] [--seconds 15]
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
  seconds: {type: 'string', default: '15'},
}});
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if (!puppeteer || !chromium || !fs.existsSync(path.join(opt.site, 'index.html'))) {
  console.log('save_bench: needs puppeteer-core, chromium and a browser build (scripts/build-web)');
  process.exit(1);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-save-bench-'));
const median = (v) => (v.length ? [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)] : 0);
const worst = (v) => (v.length ? Math.max(...v) : 0);
const ms = (x) => x.toFixed(2).padStart(7) + ' ms';

let server = null, browser = null;
try {
  server = await b.start_server(opt.server, opt.site, path.join(work, 'server.db'));
  browser = await b.launch(puppeteer, chromium, path.join(work, 'profile'));
  const page = await browser.newPage();
  await page.setViewport(b.phone_landscape);
  await page.goto(server.url, {waitUntil: 'load'});
  await page.waitForFunction(() => window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready,
                             {timeout: 60000});
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu', 60000);
  await b.frames(page, 120);

  // Each browser frame's game work, read in an animation-frame callback queued after the game's own,
  // and whether the page's save ran since the frame before.
  await page.evaluate(() => {
    const s = Module.kelvaroStorage;
    const rec = window.kelvaroSaveBench = {frames: [], saves: [], bytes: 0, saved: false};
    const sync = s.sync;
    s.sync = function () {
      const t0 = performance.now();
      sync.apply(this, arguments);
      rec.saves.push(performance.now() - t0);
      rec.saved = true;
      try { rec.bytes = Module.FS.stat(s.dir + '/data').size; } catch (e) {}
    };
    Module._kelvaro_frame_stats();
    const tick = () => {
      const st = JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats()));
      if (st.count > 0) rec.frames.push({work: st.max, saved: rec.saved});
      rec.saved = false;
      requestAnimationFrame(() => setTimeout(tick, 0));
    };
    requestAnimationFrame(() => setTimeout(tick, 0));
  });
  await new Promise((r) => setTimeout(r, Number(opt.seconds) * 1000));
  const rec = await page.evaluate(() => window.kelvaroSaveBench);
  const with_save = rec.frames.filter((f) => f.saved).map((f) => f.work);
  const without = rec.frames.filter((f) => !f.saved).map((f) => f.work);
  console.log('save_bench: the menu in headless chromium for ' + opt.seconds + ' s, the game\'s own saves');
  console.log('frames with a save    ' + String(with_save.length).padStart(5) + '  median' + ms(median(with_save)) +
              '  worst' + ms(worst(with_save)));
  console.log('frames without        ' + String(without.length).padStart(5) + '  median' + ms(median(without)) +
              '  worst' + ms(worst(without)));
  console.log('saves: ' + rec.saves.length + ' of ' + rec.bytes + ' bytes; the page\'s part (journal, IndexedDB ' +
              'copy begun) median' + ms(median(rec.saves)) + ', worst' + ms(worst(rec.saves)));
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) await server.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
