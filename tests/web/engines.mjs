// The browsers the play test drives, each behind the same small driver: chromium (headless) and Firefox ESR
// (a window under Xvfb, sound through a PulseAudio null sink) through puppeteer-core, WebKitGTK through
// WebDriver (webdriver.mjs). Points are CSS pixels of the page; b.page_point turns the game's into them.
import fs from 'node:fs';
import path from 'node:path';

import * as b from './browser.mjs';
import * as d from './display.mjs';
import {open_webkit} from './webdriver.mjs';

// The engines by the names the test takes.
export const engine_names = ['chromium', 'firefox', 'webkit'];

// Firefox ESR's program: KELVARO_FIREFOX, else the first firefox-esr or firefox on PATH; null when none.
export function find_firefox() {
  if (process.env.KELVARO_FIREFOX) return process.env.KELVARO_FIREFOX;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['firefox-esr', 'firefox']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  return null;
}

// Opens one engine in a fresh profile under work/. Resolves to the driver, or to {missing: why} when this
// machine lacks what the engine needs. The driver:
//   name, touch (whether taps reach the page as touch), notes (what this engine cannot check, said once)
//   set_viewport({width, height}), viewport(), goto(url), reload(), back()  (each waits for the load)
//   evaluate(fn, ...args)                  as puppeteer's page.evaluate, so browser.mjs's helpers take it
//   touch_down(p), touch_up(), tap(p), mouse_down(p), mouse_up()
//   type(css, text), press(css)            into / on an element of the page
//   screenshot()  a PNG Buffer of the page; problems(), requests()  what the page said and asked so far
//   close_in_front()  closes the tab in front and drives a new blank one
//   close()       ends the browser and whatever was started for it
export async function open_engine(name, work) {
  if (name === 'webkit') return open_webkit(work);
  const puppeteer = b.load_puppeteer();
  if (!puppeteer) return {missing: 'puppeteer-core is not installed (scripts/install-deps installs it)'};
  const profile = path.join(work, 'profile');
  let browser, x = null, pulse = null;
  const stop_rest = async () => {
    if (pulse) await pulse.stop();
    if (x) await x.stop();
  };
  if (name === 'chromium') {
    const chromium = b.find_chromium();
    if (!chromium) return {missing: 'no chromium on PATH or in KELVARO_CHROMIUM'};
    browser = await b.launch(puppeteer, chromium, profile);
  } else if (name === 'firefox') {
    const firefox = find_firefox();
    if (!firefox) return {missing: 'no firefox-esr on PATH or in KELVARO_FIREFOX'};
    if (!d.have('Xvfb')) return {missing: 'no Xvfb (xvfb)'};
    if (!d.have('pulseaudio')) return {missing: 'no pulseaudio'};
    // Headless Firefox gets no WebGL context here, so it draws in a real window on a screen of its own.
    x = await d.start_xvfb();
    try {
      pulse = await d.start_pulse(path.join(work, 'pulse'));
      browser = await puppeteer.launch({browser: 'firefox', executablePath: firefox, headless: false,
                                        userDataDir: profile, protocolTimeout: 60000,
                                        env: {...process.env, DISPLAY: x.display, PULSE_SERVER: pulse.server}});
    } catch (e) {
      await stop_rest();
      throw e;
    }
  } else {
    throw new Error('no engine called ' + name + '; there are ' + engine_names.join(', '));
  }

  let page;
  const problems = [], requests = [];
  try {
    page = await browser.newPage();
  } catch (e) {
    await browser.close();
    await stop_rest();
    throw e;
  }
  const watch = (p) => {
    p.on('pageerror', (e) => problems.push(name + ': page error: ' + e.message + ' ' + (e.stack || '').slice(0, 600)));
    p.on('console', (m) => { if (m.type() === 'error') problems.push(name + ': console: ' + m.text()); });
    p.on('request', (r) => requests.push(r.url()));
  };
  watch(page);
  return {
    name,
    touch: true,
    notes: name === 'firefox' ? ['firefox: the page is a phone\'s size but not a phone (no touch points, a fine ' +
                                 'pointer, no meta viewport); taps still arrive as touch events'] : [],
    set_viewport: (vp) => page.setViewport(vp),
    viewport: () => page.viewport(),
    goto: (url) => page.goto(url, {waitUntil: 'load'}),
    reload: () => page.reload({waitUntil: 'load'}),
    back: () => page.goBack(),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    touch_down: (p) => page.touchscreen.touchStart(p.x, p.y),
    touch_up: () => page.touchscreen.touchEnd(),
    tap: (p) => page.touchscreen.tap(p.x, p.y),
    async mouse_down(p) { await page.mouse.move(p.x, p.y); await page.mouse.down(); },
    mouse_up: () => page.mouse.up(),
    type: (css, text) => page.type(css, text),
    press: (css) => page.tap(css),
    screenshot: async () => Buffer.from(await page.screenshot()),
    problems: async () => problems,
    requests: async () => requests,
    // Closes the tab driven while it is in front, as a player closes it; a blank tab opened behind it a
    // moment before is driven from then on (goto opens the game there), at the same viewport.
    async close_in_front() {
      const vp = page.viewport();
      const next = await browser.newPage();
      await page.bringToFront();
      await page.close();
      page = next;
      watch(page);
      await page.bringToFront();
      if (vp) await page.setViewport(vp);
    },
    async close() {
      await browser.close().catch(() => {});
      await stop_rest();
    },
  };
}
