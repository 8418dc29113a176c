// A new build reaching a player on a slow, breaking link: the page is served through a proxy that holds the
// link to a phone's 1.6 Mbps and 150 ms, and that cuts the new build's wasm half-way. The build in use stays
// whole and playable, online and offline, until the new one is kept complete; the visit after that runs
// the new build, and no visit ever asks for a file of the other build.
// usage: node update.mjs --server PATH --site DIR --work DIR
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';

import * as b from './browser.mjs';

const {opt, puppeteer, chromium} = b.chromium_test();
const hashed = /\.([0-9a-f]{12})\.[a-z0-9]+$/;
const text_files = (dir) => fs.readdirSync(dir).filter((n) => /\.(html|js)$/.test(n));

// Build A is the build as it stands; build B is the same game with another wasm (a custom section added,
// which the runtime ignores), so B's page, worker and wasm carry other names, as a real new build's do.
const site_a = path.join(opt.work, 'a'), site_b = path.join(opt.work, 'b');
fs.cpSync(opt.site, site_a, {recursive: true});
fs.cpSync(opt.site, site_b, {recursive: true});

function digest12(bytes) { return crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 12); }

function write_with_copies(dir, name, bytes) {
  fs.writeFileSync(path.join(dir, name), bytes);
  fs.writeFileSync(path.join(dir, name + '.gz'), zlib.gzipSync(bytes));
  fs.writeFileSync(path.join(dir, name + '.br'), zlib.brotliCompressSync(bytes));
}

// Renames a hashed file of build B after its new content and follows the name through B's pages.
function rename(dir, old_name, bytes) {
  const name = old_name.replace(hashed, (m, h) => m.replace(h, digest12(bytes)));
  for (const f of fs.readdirSync(dir)) if (f === old_name || f.startsWith(old_name + '.')) fs.rmSync(path.join(dir, f));
  write_with_copies(dir, name, bytes);
  for (const f of text_files(dir)) {
    const p = path.join(dir, f);
    const t = fs.readFileSync(p, 'utf8');
    if (t.includes(old_name)) rewrite(dir, f, t.split(old_name).join(name));
  }
  return name;
}

// A changed text file of B: a hashed one takes a new name, the others keep theirs with fresh copies.
function rewrite(dir, f, t) {
  const bytes = Buffer.from(t, 'utf8');
  if (hashed.test(f)) rename(dir, f, bytes);
  else write_with_copies(dir, f, bytes);
}

const wasm_a = fs.readdirSync(site_a).find((n) => /^kelvaro\.[0-9a-f]{12}\.wasm$/.test(n));
assert.ok(wasm_a, 'the build has a hashed wasm');
const section_name = Buffer.from('kelvaro-build'), section_body = Buffer.from('b!');
const section = Buffer.concat([Buffer.from([0, 1 + section_name.length + section_body.length, section_name.length]),
                               section_name, section_body]);
const wasm_b = rename(site_b, wasm_a, Buffer.concat([fs.readFileSync(path.join(site_a, wasm_a)), section]));
{
  const sw = path.join(site_b, 'sw.js');
  rewrite(site_b, 'sw.js', fs.readFileSync(sw, 'utf8').replace(/const version = '([^']*)'/, "const version = '$1b'"));
}
const names_a = new Set(fs.readdirSync(site_a).filter((n) => hashed.test(n)));
const names_b = new Set(fs.readdirSync(site_b).filter((n) => hashed.test(n)));
assert.ok(!names_b.has(wasm_a) && names_b.has(wasm_b) && names_a.has(wasm_a));

// The link: every reply paced at 1.6 Mbps after 150 ms; a reply matching `cut` stops half-way and its
// connection drops. `down` refuses every connection, as a phone without network.
const link = {backend: 0, rate: 0, cut: null, down: false, cuts: 0, seen: []};
const sockets = new Set();
// Requests on their way to each backend port, so that a server is stopped only once it has answered them.
const on_way = new Map();
const proxy = http.createServer((req, res) => {
  link.seen.push(req.url);
  const port = link.backend;
  on_way.set(port, (on_way.get(port) || 0) + 1);
  let settled = false;
  const settle = () => { if (!settled) { settled = true; on_way.set(port, on_way.get(port) - 1); } };
  const up = http.request({host: '127.0.0.1', port, path: req.url, method: req.method,
                           headers: req.headers}, (ur) => {
    const chunks = [];
    ur.on('data', (c) => chunks.push(c));
    ur.on('end', async () => {
      settle();
      const body = Buffer.concat(chunks);
      res.writeHead(ur.statusCode, ur.headers);
      await new Promise((r) => setTimeout(r, link.rate ? 150 : 0));
      const cut = link.cut && link.cut.test(req.url);
      const end = cut ? Math.floor(body.length / 2) : body.length;
      const step = link.rate ? Math.max(1, Math.floor(link.rate / 20)) : body.length;
      for (let at = 0; at < end; at += step) {
        if (res.destroyed) return;
        res.write(body.subarray(at, Math.min(end, at + step)));
        if (link.rate) await new Promise((r) => setTimeout(r, 50));
      }
      if (cut) { link.cuts++; res.socket.destroy(); return; }
      res.end();
    });
  });
  up.on('error', () => { settle(); res.writeHead(502); res.end(); });
  req.pipe(up);
});
proxy.on('connection', (s) => {
  if (link.down) { s.destroy(); return; }
  sockets.add(s);
  s.on('close', () => sockets.delete(s));
});
await new Promise((r) => proxy.listen(0, '127.0.0.1', r));
const url = 'http://127.0.0.1:' + proxy.address().port + '/';

const db = path.join(opt.work, 'server.db');
let server = await b.start_server(opt.server, site_a, db);
link.backend = server.port;
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const problems = [];

// The new build's server is up before the old one goes, and the old one goes once it has answered what
// was on its way to it (a page's upload as it was left, say), so the game's own requests meet no gap.
async function serve(site) {
  const before = server;
  server = await b.start_server(opt.server, site, db);
  link.backend = server.port;
  for (const until = Date.now() + 30000; (on_way.get(before.port) || 0) > 0 && Date.now() < until;)
    await new Promise((r) => setTimeout(r, 50));
  await before.stop();
}

function set_down(down) {
  link.down = down;
  if (down) for (const s of sockets) s.destroy();
}

// One visit as a player makes it: the page opened, the start tap, the menu drawn. Returns which build the
// page is and every hashed file the visit asked for.
async function visit(page, what) {
  const asked = [];
  const on_request = (r) => { const n = r.url().replace(/^.*\//, '').replace(/\?.*$/, ''); if (hashed.test(n)) asked.push(n); };
  page.on('request', on_request);
  await page.goto(url, {waitUntil: 'load', timeout: 50000});
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 50000});
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await b.wait_for(page, (p) => p.scene === 'room_menu', what + ': the menu', 120000);
  await b.frames(page, 20);
  const shot = await page.screenshot({encoding: 'base64'});
  const seen = await b.picture_stats(page, shot);
  assert.ok(seen.colours > 40, what + ': the menu is drawn ' + JSON.stringify(seen));
  const wasm = await page.evaluate(() => window.kelvaroFiles['kelvaro.wasm']);
  page.off('request', on_request);
  const build = wasm === wasm_a ? 'a' : wasm === wasm_b ? 'b' : '?';
  const own = build === 'a' ? names_a : names_b;
  const foreign = asked.filter((n) => !own.has(n));
  assert.deepEqual(foreign, [], what + ': the visit of build ' + build + ' asked only for its own files');
  return build;
}

// The worker's state as the page sees it: the build it keeps in charge and whether another is on its way.
function worker_state(page) {
  return page.evaluate(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    const meta = await caches.open('kelvaro-meta');
    const current = await meta.match('current').then((r) => (r ? r.text() : ''));
    return {current, installing: !!(reg && reg.installing), waiting: !!(reg && reg.waiting),
            controlled: !!navigator.serviceWorker.controller};
  });
}

try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.setViewport(b.phone_landscape);

  // First visit, build A on a fast link: the worker keeps all of A.
  assert.equal(await visit(page, 'first visit'), 'a');
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, {timeout: 60000});
  const kept_a = (await worker_state(page)).current;
  assert.ok(kept_a.startsWith('kelvaro-'), 'build A is kept: ' + kept_a);

  // Build B is deployed; the phone's link is slow and drops in the middle of B's wasm.
  await serve(site_b);
  Object.assign(link, {rate: 200000, cut: new RegExp(wasm_b.replace(/\./g, '\\.'))});
  assert.equal(await visit(page, 'the visit during a broken update'), 'a');
  for (const until = Date.now() + 120000; link.cuts < 1 && Date.now() < until;) await new Promise((r) => setTimeout(r, 200));
  assert.ok(link.cuts >= 1, 'the link cut the new wasm');
  await page.waitForFunction(async () => {
    const reg = await navigator.serviceWorker.getRegistration();
    return reg && !reg.installing && !reg.waiting;
  }, {timeout: 120000, polling: 500});
  assert.equal((await worker_state(page)).current, kept_a, 'the cut update left build A in charge');
  // Another start on the same slow link, the update still failing: A again, whole.
  assert.equal(await visit(page, 'a second visit, the link still cutting'), 'a');

  // Offline: build A starts from the worker's copy.
  set_down(true);
  assert.equal(await visit(page, 'offline after the broken update'), 'a');
  set_down(false);

  // The link holds now (still slow): this visit is still A, and B is kept whole behind it.
  link.cut = null;
  assert.equal(await visit(page, 'the visit that completes the update'), 'a');
  await page.waitForFunction((a) => caches.open('kelvaro-meta').then((m) => m.match('current'))
    .then((r) => r && r.text()).then((t) => t && t !== a), {timeout: 180000, polling: 500}, kept_a);

  // The next visit runs B, online and offline.
  link.rate = 0;
  assert.equal(await visit(page, 'the visit after the update'), 'b');
  set_down(true);
  assert.equal(await visit(page, 'offline after the update'), 'b');
  set_down(false);

  // A request to the game server failing while the link is down is the offline path itself.
  assert.deepEqual(problems.filter((p) => !/Failed to load resource: net::/.test(p)), [], 'no errors on the page');
  console.log('web update: passed (' + link.cuts + ' cut transfers, ' + link.seen.length + ' requests)');
} finally {
  await browser.close();
  if (server) await server.stop();
  proxy.close();
}
