// A small client of classic W3C WebDriver (HTTP and JSON) and the play test's driver over it: WebKitGTK's
// MiniBrowser through WebKitWebDriver, under an Xvfb.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {execFileSync} from 'node:child_process';

import * as d from './display.mjs';

// The key under which WebDriver names an element.
const element_key = 'element-6066-11e4-a52e-4f735466cecf';

// A port nobody listens on now (the driver takes it a moment later).
export function free_port() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const {port} = s.address(); s.close(() => resolve(port)); });
  });
}

// One WebDriver session: each call is one command, its answer's `value` or an Error with the driver's message.
export class webdriver_session {
  constructor(base, id) { this.base = base; this.id = id; }

  static async create(base, capabilities) {
    const v = await command(base, 'POST', '/session', {capabilities: {alwaysMatch: capabilities}});
    return new webdriver_session(base, v.sessionId);
  }

  call(method, route, body) { return command(this.base, method, '/session/' + this.id + route, body); }
  navigate(url) { return this.call('POST', '/url', {url}); }
  refresh() { return this.call('POST', '/refresh', {}); }
  back() { return this.call('POST', '/back', {}); }
  timeouts(t) { return this.call('POST', '/timeouts', t); }
  window_rect(rect) { return rect ? this.call('POST', '/window/rect', rect) : this.call('GET', '/window/rect'); }
  actions(actions) { return this.call('POST', '/actions', {actions}); }
  release() { return this.call('DELETE', '/actions'); }
  // A PNG of the page's viewport.
  async screenshot() { return Buffer.from(await this.call('GET', '/screenshot'), 'base64'); }
  execute(script, args = []) { return this.call('POST', '/execute/sync', {script, args}); }
  execute_async(script, args = []) { return this.call('POST', '/execute/async', {script, args}); }
  async find(css) { return (await this.call('POST', '/element', {using: 'css selector', value: css}))[element_key]; }
  click(element) { return this.call('POST', '/element/' + element + '/click', {}); }
  send_keys(element, text) { return this.call('POST', '/element/' + element + '/value', {text}); }
  end() { return command(this.base, 'DELETE', '/session/' + this.id); }
}

async function command(base, method, route, body) {
  const r = await fetch(base + route, {method, headers: {'content-type': 'application/json; charset=utf-8'},
                                       body: body === undefined ? undefined : JSON.stringify(body)});
  const text = await r.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch (e) {
    throw new Error('webdriver ' + method + ' ' + route + ': ' + r.status + ' ' + text.slice(0, 300));
  }
  const v = answer.value;
  if (!r.ok || (v && typeof v === 'object' && v.error))
    throw new Error('webdriver ' + method + ' ' + route + ': ' + (v && v.error) + ': ' + (v && v.message));
  return v;
}

// Where WebKitGTK's MiniBrowser lies on this machine (it sits in the multiarch library folder).
export function find_minibrowser() {
  if (process.env.KELVARO_MINIBROWSER) return process.env.KELVARO_MINIBROWSER;
  let triplet = '';
  for (const probe of [['dpkg-architecture', ['-qDEB_HOST_MULTIARCH']], ['gcc', ['-print-multiarch']]]) {
    try {
      triplet = execFileSync(probe[0], probe[1], {encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore']}).trim();
    } catch (e) { continue; }
    if (triplet) break;
  }
  const dirs = [];
  if (triplet) dirs.push(path.join('/usr/lib', triplet));
  dirs.push('/usr/lib', '/usr/libexec');
  for (const dir of dirs) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const p = path.join(dir, api, 'MiniBrowser');
      if (fs.existsSync(p)) return p;
    }
  }
  return null;
}

// Catches what the page says in its console as an error and what it throws without catching, from the moment
// it runs as each page has loaded (classic WebDriver has no log of its own and cannot run a script before
// the page's). What it caught waits in window.kelvaroCaught until the test takes it.
const catcher = `
  if (!window.kelvaroCaught) {
    window.kelvaroCaught = {problems: [], taken: 0};
    const said = console.error.bind(console);
    console.error = (...a) => { kelvaroCaught.problems.push('console: ' + a.map(String).join(' ')); said(...a); };
    const why = (m, e) => 'page error: ' + m + (e && e.stack ? ' ' + String(e.stack).slice(0, 600) : '');
    addEventListener('error', (e) => kelvaroCaught.problems.push(why(e.message, e.error)));
    addEventListener('unhandledrejection', (e) => kelvaroCaught.problems.push(why(String(e.reason), e.reason)));
  }`;

// Runs `fn(...args)` in the page and resolves to its (awaited) result, as puppeteer's page.evaluate does.
// The function's text goes into the script WebDriver runs, rather than through eval in the page, which
// the page's Content-Security-Policy forbids.
const evaluator = (fn) => `
  const done = arguments[arguments.length - 1];
  const args = Array.from(arguments).slice(0, -1);
  try {
    Promise.resolve((${fn})(...args)).then(
      (v) => done({ok: v === undefined ? null : v}), (e) => done({fail: String(e && e.stack || e)}));
  } catch (e) { done({fail: String(e && e.stack || e)}); }`;

// The play test's driver in WebKitGTK: starts Xvfb, PulseAudio, WebKitWebDriver and MiniBrowser; taps are
// sent as mouse presses, which is what WebKitGTK makes of WebDriver's touch anyway.
export async function open_webkit(work) {
  const minibrowser = find_minibrowser();
  if (!minibrowser) return {missing: 'no MiniBrowser (libwebkit2gtk-4.1-0) in the multiarch library folder'};
  if (!d.have('WebKitWebDriver')) return {missing: 'no WebKitWebDriver (webkit2gtk-driver)'};
  if (!d.have('Xvfb')) return {missing: 'no Xvfb (xvfb)'};
  const x = await d.start_xvfb();
  const pulse = d.have('pulseaudio') ? await d.start_pulse(path.join(work, 'pulse')) : null;
  const port = await free_port();
  const env = {...process.env, DISPLAY: x.display};
  if (pulse) env.PULSE_SERVER = pulse.server;
  const driver = d.start_child('WebKitWebDriver', ['--port=' + port, '--replace-on-new-session'], env);
  const base = 'http://127.0.0.1:' + port;
  let s = null;
  const stop = async () => {
    if (s) await s.end().catch(() => {});
    await driver.stop();
    if (pulse) await pulse.stop();
    await x.stop();
  };
  try {
    for (let until = Date.now() + 15000; ; ) {
      try {
        await command(base, 'GET', '/status');
        break;
      } catch (e) {
        if (Date.now() > until) throw new Error('WebKitWebDriver did not answer\n' + driver.output());
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    // The eager load strategy now and then hangs the first script after a navigation: wait for the load.
    s = await webdriver_session.create(base, {
      pageLoadStrategy: 'normal',
      'webkitgtk:browserOptions': {binary: minibrowser, args: ['--automation']},
    });
    await s.timeouts({script: 60000, pageLoad: 60000});
  } catch (e) {
    await stop();
    throw e;
  }

  const problems = [], requests = [];
  let seen_requests = 0;
  const run = async (fn, args) => {
    const r = await s.execute_async(evaluator(String(fn)), args);
    if (r && 'fail' in r) throw new Error('in the page: ' + r.fail);
    return r.ok;
  };
  // Takes what the catcher caught and the page's requests so far, before a navigation forgets them.
  const collect = async () => {
    const got = await run((taken) => {
      const c = window.kelvaroCaught;
      const p = c ? c.problems.slice(c.taken) : [];
      if (c) c.taken = c.problems.length;
      return {p, r: performance.getEntriesByType('resource').map((e) => e.name).slice(taken)};
    }, [seen_requests]).catch(() => ({p: [], r: []}));
    problems.push(...got.p.map((p) => 'webkit: ' + p));
    requests.push(...got.r);
    seen_requests += got.r.length;
  };
  const arrived = async () => {
    seen_requests = 0;
    await s.execute(catcher);
  };
  const at = (p) => ({x: Math.round(p.x), y: Math.round(p.y)});
  const pointer = (steps) => s.actions([{type: 'pointer', id: 'finger', parameters: {pointerType: 'mouse'}, actions: steps}]);
  let size = null;

  const engine = {
    name: 'webkit',
    touch: false,
    async set_viewport(vp) {
      // The window holds MiniBrowser's own bars beside the page: grow it by what they take. Its toolbar
      // keeps it from getting as narrow as a phone held upright; the page is then wider, held the same way.
      let now;
      for (let i = 0; i < 4; i++) {
        now = await s.execute('return [innerWidth, innerHeight]');
        if (now[0] === vp.width && now[1] === vp.height) break;
        const rect = await s.window_rect();
        await s.window_rect({width: rect.width + vp.width - now[0], height: rect.height + vp.height - now[1]});
      }
      now = await s.execute('return [innerWidth, innerHeight]');
      if (now[1] !== vp.height || (now[0] > now[1]) !== (vp.width > vp.height))
        throw new Error('the MiniBrowser window will not make the page ' + vp.width + '×' + vp.height + ': it is ' +
                        now.join('×'));
      if (now[0] !== vp.width)
        console.log('webkit: the window makes the page ' + now.join('×') + ', not ' + vp.width + '×' + vp.height);
      size = {width: now[0], height: now[1]};
    },
    viewport: () => size,
    async goto(url) { await collect(); await s.navigate(url); await arrived(); },
    async reload() { await collect(); await s.refresh(); await arrived(); },
    async back() { await collect(); await s.back(); },
    evaluate: (fn, ...args) => run(fn, args),
    touch_down: (p) => pointer([{type: 'pointerMove', origin: 'viewport', ...at(p), duration: 0}, {type: 'pointerDown', button: 0}]),
    touch_up: () => pointer([{type: 'pointerUp', button: 0}]),
    mouse_down: (p) => engine.touch_down(p),
    mouse_up: () => engine.touch_up(),
    async tap(p) { await engine.touch_down(p); await engine.touch_up(); },
    async type(css, text) { await s.send_keys(await s.find(css), text); },
    async press(css) { await s.click(await s.find(css)); },
    screenshot: () => s.screenshot(),
    // Closes the window driven while it is in front; a blank one opened a moment before is driven from
    // then on, at the same page size.
    async close_in_front() {
      await collect();
      const before = await s.call('GET', '/window');
      const made = await s.call('POST', '/window/new', {type: 'window'});
      await s.call('POST', '/window', {handle: before});
      await s.call('DELETE', '/window');
      await s.call('POST', '/window', {handle: made.handle});
      if (size) await engine.set_viewport(size);
    },
    async problems() { await collect(); return problems; },
    async requests() { await collect(); return requests; },
    notes: ['webkit: touch taps are sent as mouse here (WebKitGTK turns WebDriver touch into mouse events ' +
            'and reports no touch points); the touch path is checked in chromium and firefox',
            'webkit: console errors and uncaught errors are caught by a script run as each page has loaded; ' +
            'what goes wrong before that shows as a page that never starts'],
    close: stop,
  };
  return engine;
}
