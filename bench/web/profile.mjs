// Where the long browser frames of a start go: one fresh visit of the browser build at a phone network and a
// slowed CPU, chromium's CPU profile (CDP) taken from the navigation until a while after the menu, and for
// each interval between two animation frames longer than --over, the scene then and the functions that
// held the page's thread most (by their own time and with what they called). Build the game with
// --profiling-funcs for the wasm's own names (see bench/README.md). Prints; asserts nothing.
// usage: node bench/web/profile.mjs [--site build-web] [--server build/server/kelvaro-server]
//        [--network fast|slow] [--cpu 4] [--over 60] [--after 1500] [--interval 500]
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
  network: {type: 'string', default: 'fast'},
  cpu: {type: 'string', default: '4'},
  over: {type: 'string', default: '60'},
  after: {type: 'string', default: '1500'},
  interval: {type: 'string', default: '500'},
}});
const networks = {fast: {latency: 40, down: 9e6, up: 1.5e6}, slow: {latency: 150, down: 1.6e6, up: 0.75e6}};
const net = networks[opt.network];
if (!net) throw new Error('unknown network ' + opt.network + ' (fast, slow)');
const puppeteer = b.load_puppeteer();
const chromium = b.find_chromium();
if (!puppeteer || !chromium) {
  console.log('profile: needs puppeteer-core and chromium');
  process.exit(1);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const interval_us = Number(opt.interval);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-web-profile-'));
const server = await b.start_server(opt.server, opt.site, path.join(work, 'server.db'));
const browser = await b.launch(puppeteer, chromium, path.join(work, 'profile'));
try {
  const page = await browser.newPage();
  await page.setViewport(b.phone_landscape);
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {offline: false, latency: net.latency,
                                                       downloadThroughput: net.down / 8, uploadThroughput: net.up / 8});
  await cdp.send('Emulation.setCPUThrottlingRate', {rate: Number(opt.cpu)});
  // When each animation frame's callback ran, and each scene as the game reports it.
  await page.evaluateOnNewDocument(() => {
    const raf = window.requestAnimationFrame.bind(window);
    const rec = window.kelvaroProfile = {frames: [], scenes: [], started: null};
    const step = () => {
      const now = performance.now();
      rec.frames.push(now);
      if (rec.started === null && window.Module && Module.calledRun) rec.started = now;
      const p = window.kelvaroPage && kelvaroPage.scene && kelvaroPage.scene();
      const scene = p && (p.scene || 'the start');
      const last = rec.scenes[rec.scenes.length - 1];
      if (scene && (!last || last.scene !== scene)) rec.scenes.push({scene, at: now});
      raf(step);
    };
    raf(step);
  });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', {interval: interval_us});
  await cdp.send('Performance.enable');
  await cdp.send('Profiler.start');
  await page.goto(server.url, {waitUntil: 'domcontentloaded', timeout: 120000});
  // The start picture tapped as soon as it is up; then until the menu and a while after.
  for (const end = Date.now() + 30000; Date.now() < end; await sleep(20)) {
    const at = await page.evaluate(() => {
      const i = [...document.images].find((x) => x.checkVisibility());
      const r = i && i.getBoundingClientRect();
      return r && r.width ? {x: r.left + r.width / 2, y: r.top + r.height / 2} : null;
    });
    if (at) { await page.touchscreen.tap(at.x, at.y); break; }
  }
  await page.waitForFunction(() => kelvaroProfile.scenes.some((s) => s.scene === 'room_menu'), {timeout: 240000,
                                                                                                 polling: 100});
  await sleep(Number(opt.after));
  const {profile} = await cdp.send('Profiler.stop');
  const rec = await page.evaluate(() => kelvaroProfile);
  const nav = (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'NavigationStart').value * 1e6;

  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const name = (n) => (n.callFrame.functionName || '(' + (n.callFrame.url.split('/').pop() || 'program') + ')').slice(0, 80);
  let t = profile.startTime;
  const samples = profile.samples.map((id, i) => ({id, ms: ((t += profile.timeDeltas[i]) - nav) / 1000}));
  const menu = rec.scenes.find((s) => s.scene === 'room_menu').at;
  console.log('runtime started %s ms after navigation; scenes: %s', rec.started && rec.started.toFixed(0),
              rec.scenes.map((s) => `${s.scene} ${s.at.toFixed(0)}`).join(', '));
  // The runtime's own wrappers hold every frame: they say nothing of where it went.
  const wrappers = new Set(['(root)', '(program)', '(idle)', 'js-to-wasm', 'wasm-to-js', 'ret.<computed>', 'dynCall_v',
                            'dynCall_vi', 'dynCall', 'dynCallLegacy', 'browserIterationFunc', 'callUserCallback',
                            'runIter', 'Browser_mainLoop_runner']);
  const top = (m) => [...m.entries()].filter(([f]) => !wrappers.has(f)).sort((x, y) => y[1] - x[1]).slice(0, 10)
    .map(([f, n]) => `${(n * interval_us / 1000).toFixed(1)} ${f}`).join(' | ');
  for (let i = 1; i < rec.frames.length; ++i) {
    const from = rec.frames[i - 1], to = rec.frames[i];
    if (to - from <= Number(opt.over)) continue;
    const own = new Map(), all = new Map();
    for (const s of samples) {
      if (s.ms < from || s.ms > to) continue;
      const n = nodes.get(s.id);
      own.set(name(n), (own.get(name(n)) || 0) + 1);
      const seen = new Set();
      for (let id = s.id; id !== undefined; id = parent.get(id)) {
        const f = name(nodes.get(id));
        if (!seen.has(f)) all.set(f, (all.get(f) || 0) + 1);
        seen.add(f);
      }
    }
    const scene = rec.scenes.filter((s) => s.at <= from).pop();
    console.log(`\n${(to - from).toFixed(0)} ms from ${from.toFixed(0)} (menu ${from >= menu ? '+' : ''}` +
                `${(from - menu).toFixed(0)} ms; ${scene ? scene.scene : 'before the game'})`);
    console.log('  own:  ' + top(own));
    console.log('  with: ' + top(all));
  }
} finally {
  await browser.close();
  await server.stop();
  fs.rmSync(work, {recursive: true, force: true});
}
