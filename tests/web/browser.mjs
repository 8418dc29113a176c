// What the browser build's test and benchmark share: our game server serving the build on a free loopback
// port, Debian's chromium through puppeteer-core in a phone's landscape viewport, and taps at the game's
// logical 800×480 coordinates.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';
import {parseArgs} from 'node:util';

const require = createRequire(import.meta.url);

// Exit code CTest counts as skipped.
export const skip_code = 77;

export function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(skip_code);
}

export function find_chromium() {
  if (process.env.KELVARO_CHROMIUM) return process.env.KELVARO_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  return null;
}

export function load_puppeteer() {
  try {
    return require('puppeteer-core');
  } catch (e) {
    return null;
  }
}

// The start of a chromium test: its options (--server, --site, --work), a skip when the browser build,
// puppeteer-core or chromium is missing, and a fresh work folder.
export function chromium_test() {
  const {values: opt} = parseArgs({options: {server: {type: 'string'}, site: {type: 'string'},
                                              work: {type: 'string'}}});
  if (!fs.existsSync(path.join(opt.site, 'index.html')))
    skip('no browser build in ' + opt.site + ' (scripts/build-web makes it)');
  const puppeteer = load_puppeteer();
  if (!puppeteer) skip('puppeteer-core is not installed (scripts/install-deps installs it)');
  const chromium = find_chromium();
  if (!chromium) skip('no chromium on PATH or in KELVARO_CHROMIUM');
  fs.rmSync(opt.work, {recursive: true, force: true});
  fs.mkdirSync(opt.work, {recursive: true});
  return {opt, puppeteer, chromium};
}

// Waits until FN, run in the page, gives true (at most TIMEOUT ms); the error names WHAT and FN's last
// answer (an exception's message while the page cannot answer).
export async function until(page, fn, what, timeout = 30000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await page.evaluate(fn).catch((e) => 'unreadable: ' + e.message);
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out waiting for ' + what + ' (last: ' + JSON.stringify(last) + ')');
}

// Starts kelvaro-server with the build on a free port; resolves to {port, url, stop()} once it listens.
export function start_server(server, site, db) {
  return new Promise((resolve, reject) => {
    const child = spawn(server, ['--port', '0', '--db', db, '--web', site, '--rate', '0'],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '', done = false;
    const fail = (why) => { if (!done) { done = true; child.kill(); reject(new Error(why + '\n' + out)); } };
    const timer = setTimeout(() => fail('kelvaro-server did not say where it listens'), 10000);
    const take = (chunk) => {
      out += chunk;
      const m = /listening on [^\s:]+:(\d+)/.exec(out);
      if (m && !done) {
        done = true;
        clearTimeout(timer);
        const port = Number(m[1]);
        resolve({
          port, url: 'http://127.0.0.1:' + port + '/', output: () => out,
          stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); }),
        });
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => {
      if (!done && /unknown option.*--web|--web/.test(out) && code === 2) skip('this kelvaro-server cannot serve the web build (no --web)');
      fail('kelvaro-server ended with ' + code);
    });
  });
}

// What the server's database answers to a query (sqlite3's lines).
export function sql(db, query) {
  const r = spawnSync('sqlite3', [db, query], {encoding: 'utf8'});
  return (r.stdout || '').trim();
}

// A phone held in landscape: 844×390 CSS pixels, touch.
export const phone_landscape = {width: 844, height: 390, isMobile: true, hasTouch: true, deviceScaleFactor: 1};
export const phone_portrait = {width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1};

export async function launch(puppeteer, chromium, profile) {
  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
                '--autoplay-policy=no-user-gesture-required', '--disable-gpu-sandbox'];
  // Chromium's sandbox refuses to start as root; nowhere else is it turned off.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: chromium, headless: true, args, userDataDir: profile,
                           protocolTimeout: 60000});
}

// Where a logical point of the 800×480 screen lies on the page, letterboxed as the game draws it.
export function page_point(viewport, lx, ly) {
  const scale = Math.min(viewport.width / 800, viewport.height / 480);
  const ox = (viewport.width - 800 * scale) / 2, oy = (viewport.height - 480 * scale) / 2;
  return {x: ox + lx * scale, y: oy + ly * scale};
}

// The running game as its page reports it: {scene, frames, state: {player, transient}}.
export function probe(page) {
  return page.evaluate(() => window.kelvaroPage && kelvaroPage.probe());
}

export async function wait_for(page, test, what, timeout = 20000) {
  const until = Date.now() + timeout;
  let last = null;
  while (Date.now() < until) {
    last = await probe(page);
    if (last && test(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out waiting for ' + what + '; the game: ' + JSON.stringify(last && {
    scene: last.scene, frames: last.frames}));
}

// Waits for a number of the game's frames to pass.
export async function frames(page, n) {
  const start = (await probe(page)).frames;
  await wait_for(page, (p) => p.frames >= start + n, n + ' frames');
}

// What a screenshot shows: how many colours its middle holds, and the colour at its left edge's middle
// (a letterbox bar on a wide page). The page itself decodes the PNG.
export function picture_stats(page, png_base64) {
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const g = document.createElement('canvas');
    g.width = img.width;
    g.height = img.height;
    const x = g.getContext('2d');
    x.drawImage(img, 0, 0);
    const mid = x.getImageData(Math.floor(g.width / 2 - 200), 40, 400, g.height - 80).data;
    const colours = new Set();
    for (let i = 0; i < mid.length; i += 4 * 7) colours.add((mid[i] << 16) | (mid[i + 1] << 8) | mid[i + 2]);
    const bar = x.getImageData(2, Math.floor(g.height / 2), 1, 1).data;
    return {colours: colours.size, bar: [bar[0], bar[1], bar[2]]};
  }, png_base64);
}

// The colours of a screenshot at the given page points, each as [r, g, b].
export function picture_pixels(page, png_base64, points) {
  return page.evaluate(async (data, pts) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const g = document.createElement('canvas');
    g.width = img.width;
    g.height = img.height;
    const x = g.getContext('2d');
    x.drawImage(img, 0, 0);
    return pts.map((p) => Array.from(x.getImageData(Math.floor(p.x), Math.floor(p.y), 1, 1).data.slice(0, 3)));
  }, png_base64, points);
}

const source_root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The save as the game wrote it with some player keys changed, sealed again with the settings' save key
// (the seal is the HMAC-SHA1 of the text before its [hash] section).
export function reseal(text, changes) {
  const ini = fs.readFileSync(path.join(source_root, 'config/settings.ini'), 'utf8');
  const key = /^save_key=(.*)$/m.exec(ini)[1];
  let body = text.slice(0, text.indexOf('[hash]'));
  for (const [k, v] of Object.entries(changes)) body = body.replace(new RegExp('^' + k + '=.*$', 'm'), k + '=' + v);
  return body + '[hash]\nhash="' + crypto.createHmac('sha1', key).update(body).digest('hex') + '"\n';
}

// Opens the page with the player's save changed: written while the start waits for its tap (the stored
// files are read in, the game has not begun), then the start picture is tapped.
export async function start_with_save(page, url, changes) {
  const text = await page.evaluate(() => Module.FS.readFile('/kelvaro/data', {encoding: 'utf8'}));
  await page.goto(url, {waitUntil: 'domcontentloaded'});
  await page.waitForFunction(() => window.Module && Module.kelvaroStorage && Module.kelvaroStorage.ready,
                             {timeout: 30000});
  await page.evaluate(async (t) => {
    Module.FS.writeFile('/kelvaro/data', t);
    await new Promise((r) => Module.FS.syncfs(false, r));
  }, reseal(text, changes));
  const vp = page.viewport();
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
}
