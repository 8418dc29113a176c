// The page of an installed kelvaro-server played on a phone held in landscape (844×390, touch) in Debian's
// headless chromium: the start tap, the drawn menu, the login's user id and the tutorial board a tap
// closes; the hashed files come with a year's cache lifetime and the page with no-cache; the page plays
// under the server's Content-Security-Policy with nothing of it refused.
// usage: node web_installed.mjs --url URL --work DIR (prints "user id: N"), or --check: 0 when it can run
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import * as b from '../web/browser.mjs';

const {values: opt} = parseArgs({options: {url: {type: 'string'}, work: {type: 'string'},
                                            check: {type: 'boolean'}}});
const puppeteer = b.load_puppeteer();
if (!puppeteer) b.skip('puppeteer-core is not installed (scripts/install-deps installs it)');
const chromium = b.find_chromium();
if (!chromium) b.skip('no chromium on PATH or in KELVARO_CHROMIUM');
if (opt.check) process.exit(0);

fs.rmSync(opt.work, {recursive: true, force: true});
fs.mkdirSync(opt.work, {recursive: true});
const browser = await b.launch(puppeteer, chromium, path.join(opt.work, 'profile'));
const problems = [];
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  const foreign = [];
  // The page's own blobs (its picture decoder's worker) are made by the page itself, on the server's origin.
  const own_blob = 'blob:' + new URL(opt.url).origin + '/';
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith(opt.url) && !u.startsWith('data:') && !u.startsWith(own_blob)) foreign.push(u);
  });
  await page.evaluateOnNewDocument(() => {
    window.refusedByPolicy = [];
    document.addEventListener('securitypolicyviolation',
                              (e) => window.refusedByPolicy.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  const vp = b.phone_landscape;
  await page.setViewport(vp);
  const get = (name) => page.evaluate((n) => kelvaroPage.get(n), name);
  async function until(name, value, what) {
    const end = Date.now() + 15000;
    while (Date.now() < end) {
      if (await get(name) === value) return;
      await b.frames(page, 1);
    }
    throw new Error(what + ': ' + name + ' is ' + JSON.stringify(await get(name)) + ', not ' + value);
  }

  const reply = await page.goto(opt.url, {waitUntil: 'load'});
  assert.equal(reply.status(), 200, 'the installed server answers its page');
  assert.match(reply.headers()['content-security-policy'] || '', /frame-ancestors 'none'/, 'the page has its policy');
  await page.waitForFunction(() => window.Module && Module.calledRun, {timeout: 60000});
  await page.touchscreen.tap(vp.width / 2, vp.height / 2);
  await page.waitForFunction(() => !document.getElementById('start').classList.contains('shown'));
  await b.wait_for(page, (p) => p.scene === 'room_menu', 'the menu', 30000);
  const id = (await b.wait_for(page, (p) => /^\d+$/.test(p.state.player.user_id), 'a user id')).state.player.user_id;
  await b.frames(page, 30);
  const shot = path.join(opt.work, 'menu.png');
  await page.screenshot({path: shot});
  const menu = await b.picture_stats(page, fs.readFileSync(shot).toString('base64'));
  assert.ok(menu.colours > 40, 'the menu is drawn: ' + JSON.stringify(menu));

  // The tutorial's first board, closed by a finger's tap, moves the player on a step.
  await until('global.tutorial_index', '0', 'the first tutorial board');
  await until('global.tutorial', '2', 'the first tutorial board on show');
  await b.frames(page, 60);
  const ok = b.page_point(vp, 400, 400);
  await page.touchscreen.touchStart(ok.x, ok.y);
  await b.frames(page, 3);
  await page.touchscreen.touchEnd();
  await until('global.tutorial_index', '1', 'the tap closing the first board');
  assert.equal((await b.probe(page)).state.player.tutorial, 2, 'the tap moved the tutorial on');

  // What nginx in front is told to keep the same: hashed names for a year, the page itself revalidated.
  const caching = await page.evaluate(async () => {
    const hashed = performance.getEntriesByType('resource').map((e) => e.name)
      .filter((u) => /\.[0-9a-f]{8,}\.[a-z]+$/.test(new URL(u).pathname));
    const ask = async (u) => (await fetch(u, {cache: 'no-store'})).headers.get('cache-control');
    return {page: await ask(location.href), hashed: hashed.length,
            lifetimes: [...new Set(await Promise.all(hashed.map(ask)))]};
  });
  assert.match(caching.page, /no-cache/, 'the page is revalidated: ' + JSON.stringify(caching));
  assert.ok(caching.hashed >= 3 && caching.lifetimes.every((c) => /max-age=31536000/.test(c)),
            'hashed files are kept a year: ' + JSON.stringify(caching));

  assert.deepEqual(foreign, [], 'everything comes from the installed server');
  assert.deepEqual(await page.evaluate(() => window.refusedByPolicy), [], 'the policy refuses nothing the page does');
  assert.deepEqual(problems, [], 'no errors on the page');
  console.log('user id: ' + id);
} finally {
  await browser.close();
}
