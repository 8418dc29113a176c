// Figures of the browser build as a phone player meets it, at two phone networks and a slowed CPU, each the
// median of fresh visits, with the aims beside them (printed; nothing is asserted; see bench/README.md).
// usage: node bench/web/web_bench.mjs [--server build/server/kelvaro-server] [--site build-web]
//        [--native build/app/kelvaro] [--shots DIR] [--visits 3] [--cpu 4] [--network fast,slow]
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
  visits: {type: 'string', default: '3'},
  cpu: {type: 'string', default: '4'},
  network: {type: 'string', default: 'fast,slow'},
}});
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if (!puppeteer || !chromium || !fs.existsSync(path.join(opt.site, 'index.html'))) {
  console.log('web_bench: needs puppeteer-core, chromium and a browser build (scripts/build-web)');
  process.exit(1);
}
const visits = Number(opt.visits);
const cpu = Number(opt.cpu);

// The phone networks: throughput in bits a second each way and the added round-trip latency.
const networks = {
  fast: {name: '9 Mbps / 40 ms', down: 9e6, up: 1.5e6, latency: 40, playable_aim: 5},
  slow: {name: '1.6 Mbps / 150 ms', down: 1.6e6, up: 0.75e6, latency: 150, playable_aim: 15},
};
const chosen = opt.network.split(',').map((n) => {
  if (!networks[n]) throw new Error('unknown network ' + n + ' (fast, slow)');
  return networks[n];
});
// At most this many bytes on the wire before the menu; no scene change's frame longer than this.
const bytes_aim = 2e6;
const frame_aim_ms = 100;
// How long after a scene has come its frames still count to the change.
const after_change_ms = 1000;

const mb = (n) => (n / 1e6).toFixed(2) + ' MB';
const line = (k, v) => console.log(k.padEnd(56) + v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What a reply is, by its MIME type.
const kinds = ['wasm', 'js', 'packs/data', 'fonts', 'pictures', 'sounds', 'html', 'other'];
function kind_of(mime) {
  if (/wasm/.test(mime)) return 'wasm';
  if (/javascript|ecmascript/.test(mime)) return 'js';
  if (/octet-stream/.test(mime)) return 'packs/data';
  if (/^font\/|font-|opentype|truetype/.test(mime)) return 'fonts';
  if (/^image\//.test(mime)) return 'pictures';
  if (/^audio\//.test(mime)) return 'sounds';
  if (/html/.test(mime)) return 'html';
  return 'other';
}

// The build as it lies in the site folder, by kind (from the names' endings, not the names).
{
  const served = fs.readdirSync(opt.site).filter((n) => !/\.(gz|br)$/.test(n) &&
                                                    fs.statSync(path.join(opt.site, n)).isFile());
  const size = (n) => fs.statSync(path.join(opt.site, n)).size;
  const packed = (n, ext) => fs.existsSync(path.join(opt.site, n + ext)) ? size(n + ext) : size(n);
  const ending = {wasm: 'wasm', js: 'js', html: 'html', ttf: 'fonts', otf: 'fonts', woff2: 'fonts', woff: 'fonts',
                  png: 'pictures', webp: 'pictures', jpg: 'pictures', svg: 'pictures', ogg: 'sounds',
                  wav: 'sounds', mp3: 'sounds', data: 'packs/data'};
  const sums = {};
  const total = {raw: 0, gz: 0, br: 0, n: 0};
  for (const n of served) {
    const k = ending[path.extname(n).slice(1)] || 'other';
    const s = sums[k] ??= {raw: 0, gz: 0, br: 0, n: 0};
    for (const t of [s, total]) { t.raw += size(n); t.gz += packed(n, '.gz'); t.br += packed(n, '.br'); t.n += 1; }
  }
  for (const k of kinds.filter((k) => sums[k])) {
    const s = sums[k];
    line(`size ${k} raw / gzip / brotli (${s.n} file${s.n > 1 ? 's' : ''})`, `${mb(s.raw)} / ${mb(s.gz)} / ${mb(s.br)}`);
  }
  line(`size total raw / gzip / brotli (${total.n} files)`, `${mb(total.raw)} / ${mb(total.gz)} / ${mb(total.br)}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-web-bench-'));

// Injected before the page's own scripts: when each of its requestAnimationFrame callbacks ran (ms since
// navigation; not the callback's stamp, which is the frame's planned start and may lie before a long
// callback of the frame before had ended); the first frame after the runtime started (the interval ending there holds its
// start-up and main's); until the menu has come the game's first frame and each scene as it appears; and
// the game's frame work from its start to a while after the menu's coming. The probe is asked once a frame
// only until the menu; later the benchmark asks from outside.
function recorder(after_menu_ms) {
  const raf = window.requestAnimationFrame.bind(window);
  const rec = window.kelvaroBench = {frames: [], started: null, first: null, menu: null, scenes: [], start_work: null,
                                   start_work_at: null};
  const step = () => {
    const stamp = performance.now();
    rec.frames.push(stamp);
    if (rec.started === null && window.Module && window.Module.calledRun) rec.started = stamp;
    if (rec.menu === null && window.kelvaroPage) {
      // The light probe: the whole state's text each frame would be the benchmark's own long frames.
      const p = window.kelvaroPage.scene ? window.kelvaroPage.scene() : window.kelvaroPage.probe();
      if (p) {
        const now = performance.now();
        if (rec.first === null && p.frames >= 1) rec.first = now;
        const last = rec.scenes[rec.scenes.length - 1];
        if (!last || last.scene !== p.scene) rec.scenes.push({scene: p.scene, at: now});
        if (p.scene === 'room_menu') rec.menu = now;
      }
    } else if (rec.menu !== null && rec.start_work === null && stamp >= rec.menu + after_menu_ms) {
      rec.start_work = JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats()));
      rec.start_work_at = stamp;
    }
    raf(step);
  };
  raf(step);
}

// The bytes on the wire of the page and of its service workers, each request's kind and when it ended,
// under the network's conditions. Each target is throttled apart: the service worker's downloads do not
// share the page's link here as they would on a phone.
async function watch_network(browser, page, net) {
  const conditions = {offline: false, latency: net.latency, downloadThroughput: net.down / 8,
                      uploadThroughput: net.up / 8};
  const requests = new Map();
  const seen = {offset: null, received: 0};
  const follow = (session, who) => {
    const key = (id) => session.id() + '/' + id;
    session.on('Network.requestWillBeSent', (e) => {
      // CDP stamps are monotonic seconds; the wall clock links them to the page's own clock.
      if (seen.offset === null) seen.offset = e.wallTime * 1000 - e.timestamp * 1000;
    });
    session.on('Network.responseReceived', (e) => {
      requests.set(key(e.requestId), {who, url: e.response.url, kind: kind_of(e.response.mimeType || ''), bytes: 0,
                                      end: null});
    });
    session.on('Network.dataReceived', (e) => { seen.received += e.encodedDataLength; });
    session.on('Network.loadingFinished', (e) => {
      const r = requests.get(key(e.requestId)) ||
                {who, url: '?', kind: 'other', bytes: 0};
      r.bytes = e.encodedDataLength;
      r.end = e.timestamp * 1000;
      requests.set(key(e.requestId), r);
    });
  };
  const cdp = await page.createCDPSession();
  follow(cdp, 'page');
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', conditions);
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: cpu});
  // A service worker waits at its start until its own network is throttled and followed.
  const top = await browser.target().createCDPSession();
  top.on('Target.attachedToTarget', async (e) => {
    const s = top.connection().session(e.sessionId);
    if (!s) return;
    follow(s, 'service worker');
    await s.send('Network.enable').catch(() => {});
    await s.send('Network.emulateNetworkConditions', conditions).catch(() => {});
    await s.send('Runtime.runIfWaitingForDebugger').catch(() => {});
  });
  await top.send('Target.setAutoAttach', {autoAttach: true, waitForDebuggerOnStart: true, flatten: true,
                                          filter: [{type: 'service_worker', exclude: false}, {exclude: true}]});
  return {
    seen,
    // What had ended by a wall-clock moment (ms since the epoch), summed by kind and by who asked.
    before(wall) {
      const out = {total: 0, worker: 0, requests: 0, kind: Object.fromEntries(kinds.map((k) => [k, 0]))};
      for (const r of requests.values()) {
        if (r.end === null || r.end + seen.offset > wall) continue;
        out.total += r.bytes;
        out.requests += 1;
        out.kind[r.kind] += r.bytes;
        if (r.who !== 'page') out.worker += r.bytes;
      }
      return out;
    },
  };
}

const vp = b.phone_landscape;
const now = (page) => page.evaluate(() => performance.now());

// A finger's tap at a logical point, held for a tenth of a second (time, not frames: a slowed page draws
// fewer); resolves to the page's time when the finger came down.
async function tap(page, lx, ly) {
  const p = b.page_point(vp, lx, ly);
  const at = await now(page);
  await page.touchscreen.touchStart(p.x, p.y);
  await sleep(100);
  await page.touchscreen.touchEnd();
  return at;
}

// Waits until the game's probe passes the test; resolves to {probe, at} with the page's time then.
async function until(page, test, what, timeout = 30000) {
  const end = Date.now() + timeout;
  let last = null;
  while (Date.now() < end) {
    last = await page.evaluate(() => [window.kelvaroPage && kelvaroPage.probe(), performance.now()]);
    if (last[0] && test(last[0])) return {probe: last[0], at: last[1]};
    await sleep(40);
  }
  throw new Error('timed out waiting for ' + what + ' (the game: ' +
                  JSON.stringify(last && last[0] && {scene: last[0].scene, frames: last[0].frames}) + ')');
}

async function wait_page_time(page, t) {
  while (await now(page) < t) await sleep(50);
}

// The game's frame work since it was last asked ({mean, median, p95, max, count, heap}).
const stats = (page) => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats())));

// The longest interval between two browser frames from the first that ends after `from` through the
// first that ends at or after `to` (a frame under way at `to` has had its work counted by then).
function longest(frames, from, to) {
  return longest_at(frames, from, to).ms;
}
// The same, with the page's time when that frame began.
function longest_at(frames, from, to) {
  let worst = {ms: 0, at: from};
  for (let i = 1; i < frames.length && frames[i - 1] < to; ++i)
    if (frames[i] > from && frames[i] - frames[i - 1] > worst.ms) worst = {ms: frames[i] - frames[i - 1], at: frames[i - 1]};
  return worst;
}
// Where a moment of the start lies: the scene then and how long it had stood ("room_login +120 ms").
function scene_at(scenes, at) {
  const s = scenes.filter((x) => x.at <= at).pop();
  return s ? `${s.scene || 'the start'} +${(at - s.at).toFixed(0)} ms` : 'before the first scene';
}

// A scene change caused by act(): the longest browser frame and the game's frame work, both from just
// before the deciding tap until a second after the new scene was first seen.
async function change(page, act, test, what) {
  const take = () => page.evaluate(() => [JSON.parse(Module.UTF8ToString(Module._kelvaro_frame_stats())),
                                          performance.now()]);
  const [, from] = await take();
  const tapped = await act();
  const {at} = await until(page, test, what, 60000);
  await wait_page_time(page, at + after_change_ms);
  const [work, to] = await take();
  const frames = await page.evaluate(() => kelvaroBench.frames);
  return {frame: longest(frames, from, to), work_max: work.max, work_mean: work.mean, took: at - tapped};
}

// The picture the page shows before the game: its biggest image (or the layer holding it, while the image
// has no size yet). Resolves to its middle in page pixels, or null while none is on show.
function start_picture(page) {
  return page.evaluate(() => {
    const imgs = [...document.images].filter((i) => i.checkVisibility());
    if (!imgs.length) return null;
    const area = (e) => { const r = e.getBoundingClientRect(); return r.width * r.height; };
    imgs.sort((a, c) => area(c) - area(a));
    let e = imgs[0];
    while (e && area(e) === 0) e = e.parentElement;
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return {x: r.left + r.width / 2, y: r.top + r.height / 2};
  });
}

// One fresh visit: a new profile, the start picture tapped as soon as it is there, the menu, the first tap
// the menu answers (the tutorial's first board), then a player past the tutorial for the scene changes:
// menu → run, run → menu by the pause board, menu → profile.
async function visit(net, server, shots) {
  const dir = fs.mkdtempSync(path.join(work, 'visit-'));
  const browser = await b.launch(puppeteer, chromium, path.join(dir, 'profile'));
  const out = {changes: {}};
  try {
    const page = await browser.newPage();
    await page.setViewport(vp);
    const wire = await watch_network(browser, page, net);
    await page.evaluateOnNewDocument(recorder, after_change_ms);
    const shot = async (name) => { if (shots) await page.screenshot({path: path.join(shots.dir, name + '.png')}); };

    await page.goto(server.url, {waitUntil: 'domcontentloaded', timeout: 180000});
    let at = null;
    for (const end = Date.now() + 30000; !at && Date.now() < end; await sleep(20)) at = await start_picture(page);
    if (!at) throw new Error('no start picture on the page');
    await page.touchscreen.tap(at.x, at.y);
    // Up to the menu; the start picture is tapped again should the game be ready with the picture still up.
    let rec = null, tapped = Date.now(), halfway = !shots;
    for (const end = Date.now() + 240000; Date.now() < end; await sleep(100)) {
      rec = await page.evaluate(() => ({first: kelvaroBench.first, menu: kelvaroBench.menu,
                                        ready: !!(window.Module && Module.calledRun)}));
      if (rec.menu !== null) break;
      if (!halfway && wire.seen.received >= shots.halfway) {
        halfway = true;
        await shot('loading-844x390');
      }
      if (rec.ready && rec.first === null && Date.now() - tapped > 1500) {
        const again = await start_picture(page);
        if (again) await page.touchscreen.tap(again.x, again.y);
        tapped = Date.now();
      }
    }
    if (rec.menu === null) throw new Error('no menu within 240 s');
    out.first = rec.first;
    out.menu = rec.menu;
    out.wire = wire.before(await page.evaluate(() => performance.timeOrigin + kelvaroBench.menu));
    out.seen_by_menu = wire.seen.received;

    // Playable: a new player's menu opens under the tutorial's first board, which comes up by itself
    // (the step count rises as it does); a tap answered is one that takes down the board that was up
    // when the finger came down. Tapped again until one is.
    const board = () => page.evaluate(() => [kelvaroPage.get('global.tutorial'), kelvaroPage.probe().state.player.tutorial,
                                             performance.now()]);
    for (const end = Date.now() + 60000; Date.now() < end && !out.playable;) {
      const [up, step, at] = await board();
      if (up === '2' && out.board === undefined) out.board = at;
      await tap(page, 400, 400);
      for (let i = 0; i < 6 && !out.playable; ++i) {
        const [still, next, seen] = await board();
        if (up === '2' && (still !== '2' || next > step)) out.playable = seen;
        else await sleep(40);
      }
    }
    if (!out.playable) throw new Error('the menu answered no tap within 60 s');
    // From the frame before the runtime started to a while after the menu came.
    await page.waitForFunction(() => kelvaroBench.start_work !== null, {timeout: 60000});
    const {frames, started, start_work: work, start_work_at, scenes} = await page.evaluate(() => kelvaroBench);
    const runtime = frames.findIndex((f) => f >= started);
    const worst = longest_at(frames, started - 1, start_work_at);
    out.changes['start → menu'] = {frame: worst.ms, where: scene_at(scenes, worst.at),
                                   runtime: runtime > 0 ? frames[runtime] - frames[runtime - 1] : 0,
                                   game_frames: longest(frames, started, start_work_at),
                                   work_max: work.max, work_mean: work.mean, took: out.menu - started};

    // The same profile past the tutorial: the save is changed and the page opened again.
    await page.waitForFunction(() => Module.FS.analyzePath('/kelvaro/data').exists, {timeout: 60000});
    await b.start_with_save(page, server.url, {tutorial: 11, achievement_active: 1});
    await until(page, (p) => p.scene === 'room_menu' && p.state.player.tutorial === 11, 'the menu', 120000);
    // The server holds the copy of the save the first visit sent up, which the start offers beside the
    // changed one: this device's is kept.
    for (const end = Date.now() + 4000; Date.now() < end; await sleep(100)) {
      if (await page.evaluate(() => kelvaroPage.get('cloud_choice.chosen')) !== '0') continue;
      await sleep(1000);
      await tap(page, 400 + 130, 388);
      await page.waitForFunction(() => kelvaroPage.get('cloud_choice.chosen') === '', {timeout: 10000});
      break;
    }
    await sleep(3000);
    await stats(page);
    await sleep(2000);
    out.menu_work = await stats(page);
    await shot('menu-844x390');

    out.changes['menu → run'] = await change(page, () => tap(page, 610, 300), (p) => p.scene === 'room_game', 'the run');
    await sleep(2000);
    await stats(page);
    for (let i = 0; i < 8; ++i) { await tap(page, 200, 420); await sleep(150); }
    out.run_work = await stats(page);
    await shot('run-844x390');

    // The pause button, then the pause board's menu button once the board has grown.
    await tap(page, 750, 50);
    for (const end = Date.now() + 20000; Date.now() < end; await sleep(50))
      if (await page.evaluate(() => kelvaroPage.get('game_pause.pause')) === '2') break;
    await sleep(1500);
    out.changes['run → menu'] = await change(page, () => tap(page, 350, 275), (p) => p.scene === 'room_menu', 'the menu');
    await sleep(2000);

    // The profile, as the browser test reaches it.
    await tap(page, 275, 250);
    await sleep(600);
    await tap(page, 400, 240);
    await sleep(600);
    out.changes['menu → profile'] = await change(page, () => tap(page, 645, 120), (p) => p.scene === 'room_profile',
                                                 'the profile');
    out.heap = (await stats(page)).heap;

    if (shots) {
      // The profile's name box asks through the HTML dialog; the phone's keyboard types Persian into it.
      await tap(page, 600, 165);
      await page.waitForSelector('#dialog.shown input', {visible: true, timeout: 20000});
      await page.keyboard.type('سارا محمدی');
      await shot('dialog-844x390');
      await page.click('#dialog .ok');
      await page.setViewport(b.phone_portrait);
      await sleep(500);
      await shot('turn-390x844');
    }
  } finally {
    await browser.close();
  }
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const spread = (xs, f) => xs.length > 1 ? ` (${f(Math.min(...xs)).split(' ')[0]}–${f(Math.max(...xs))})` : '';
const sec = (ms) => (ms / 1000).toFixed(1) + ' s';
const msf = (ms) => ms.toFixed(0) + ' ms';
const verdict = (ok) => ok ? 'met' : 'NOT met';

const server = await b.start_server(opt.server, opt.site, path.join(work, 'server.db'));
const results = [];
try {
  if (opt.shots) fs.mkdirSync(opt.shots, {recursive: true});
  for (const net of chosen) {
    const done = [], failed = [];
    for (let i = 0; i < visits; ++i) {
      try {
        done.push(await visit(net, server, null));
      } catch (e) {
        failed.push(e.message.split('\n')[0]);
      }
    }
    results.push({net, done, failed});
    console.log(`\n${net.name} (${net.down / 1e6} Mbps down, ${net.up / 1e6} Mbps up, ${net.latency} ms added ` +
                `latency), CPU ${cpu}× slower: medians of ${done.length} fresh profiles (lowest–highest)`);
    for (const f of failed) line('  a visit failed', f);
    if (!done.length) continue;
    const fig = (label, get, f) => { const xs = done.map(get); line('  ' + label, f(median(xs)) + spread(xs, f)); };
    fig('on the wire before the menu', (v) => v.wire.total, mb);
    fig('  of it the service worker\'s own copies', (v) => v.wire.worker, mb);
    fig('  bodies received by then, unfinished too', (v) => v.seen_by_menu, mb);
    for (const k of kinds)
      if (done.some((v) => v.wire.kind[k])) fig('  ' + k, (v) => v.wire.kind[k], mb);
    fig('first game frame after navigation', (v) => v.first, sec);
    fig('menu drawn after navigation', (v) => v.menu, sec);
    fig('tutorial board up after navigation (to ~0.4 s)', (v) => v.board ?? NaN, sec);
    fig('playable (the menu answers a tap) after navigation', (v) => v.playable, sec);
    for (const c of Object.keys(done[0].changes)) {
      const m = (get) => median(done.map((v) => get(v.changes[c])));
      const frames = done.map((v) => v.changes[c].frame);
      line(`  longest frame, ${c}`, msf(median(frames)) + spread(frames, msf));
      if (c.startsWith('start'))
        line('    where each visit\'s longest began', done.map((v) => v.changes[c].where).join('; '));
      line('    the game\'s frame work there, worst / mean', `${msf(m((x) => x.work_max))} / ` +
           `${m((x) => x.work_mean).toFixed(2)} ms; the scene came ${msf(m((x) => x.took))} after ` +
           (c.startsWith('start') ? 'the runtime started' : 'the tap'));
      if (c.startsWith('start'))
        line('    the runtime\'s start frame / longest after it',
             `${msf(m((x) => x.runtime))} / ${msf(m((x) => x.game_frames))}`);
    }
    fig('game\'s frame work, menu standing (mean)', (v) => v.menu_work.mean, (x) => x.toFixed(2) + ' ms');
    fig('game\'s frame work, menu standing (p95)', (v) => v.menu_work.p95, (x) => x.toFixed(2) + ' ms');
    fig('game\'s frame work, run with blows (mean)', (v) => v.run_work.mean, (x) => x.toFixed(2) + ' ms');
    fig('game\'s frame work, run with blows (p95)', (v) => v.run_work.p95, (x) => x.toFixed(2) + ' ms');
    fig('wasm heap after the menu, a run and the profile', (v) => v.heap, mb);
  }

  // The aims, judged on the medians; a network whose visits failed has not met them.
  console.log('\naims');
  for (const {net, done, failed} of results) {
    const ok = done.length && !failed.length;
    const bytes = done.length ? median(done.map((v) => v.wire.total)) : Infinity;
    line(`  at most ${mb(bytes_aim)} before the menu, ${net.name}`, `${done.length ? mb(bytes) : 'never'}: ` +
         verdict(ok && bytes <= bytes_aim));
    const play = done.length ? median(done.map((v) => v.playable)) : Infinity;
    line(`  playable within ${net.playable_aim} s, ${net.name}`, `${done.length ? sec(play) : 'never'}: ` +
         verdict(ok && play <= net.playable_aim * 1000));
  }
  let worst = {frame: 0, what: 'no scene change measured'};
  for (const {net, done} of results)
    for (const c of done.length ? Object.keys(done[0].changes) : []) {
      const f = median(done.map((v) => v.changes[c].frame));
      if (f >= worst.frame) worst = {frame: f, what: c + ', ' + net.name};
    }
  line(`  no scene-change frame over ${frame_aim_ms} ms at ${cpu}×`, `worst ${msf(worst.frame)} (${worst.what}): ` +
       verdict(results.every((r) => r.done.length && !r.failed.length) && worst.frame <= frame_aim_ms));

  if (opt.shots) {
    // A visit of its own, so the pictures cost no counted visit any time: the start picture when half of
    // what the fast network's visits had on the wire by the menu has arrived.
    const fast = results.find((r) => r.net === networks.fast);
    const halfway = fast && fast.done.length ? median(fast.done.map((v) => v.seen_by_menu)) / 2 : 1e6;
    await visit(networks.slow, server, {halfway, dir: opt.shots}).catch((e) => console.log('shots: ' + e.message));
    console.log('\nscreenshots in ' + opt.shots);
  }
} finally {
  await server.stop();
}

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
  console.log('');
  line('native headless frame (no throttling), menu / run', `${menu.toFixed(2)} / ${run.toFixed(2)} ms`);
}
fs.rmSync(work, {recursive: true, force: true});
