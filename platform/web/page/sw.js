// kelvaro's service worker: keeps each build whole, its page and every file it names, so the game starts
// without a network and a visit never mixes two builds. A new build is taken into use only once all of
// its files are kept; until then the build before goes on serving, online and offline. The game server's
// replies are never kept.
'use strict';
const version = '@VERSION@';
// The build's page under its content's name, and every file the page can ask for (names carry their
// content's hash, so a kept copy is right for ever).
const page = '@PAGE@';
const files = @FILES@;
const cacheName = 'kelvaro-' + version;
// Which build serves the visits now and which served before it (a tab opened before the change still runs
// the build before and fetches its files).
const metaName = 'kelvaro-meta';

// The hex digest a hashed name carries: "kelvaro.3fa9c1d2e4b7.wasm" → "3fa9c1d2e4b7".
function name_digest(name) {
  const m = /\.([0-9a-f]{12})\.[^.]+$/.exec(name);
  return m ? m[1] : null;
}

async function digest_of(buffer) {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// One file into the build's cache, unless an earlier, interrupted install already kept it. A file whose
// bytes do not match its name (a reply cut short by a proxy, a mixed-up deployment) fails the install.
async function keep(cache, name) {
  if (await cache.match(name)) return;
  // A file the build before has too is the same file (same name, same content): no need to fetch it.
  const earlier = name_digest(name) && (await caches.match(name));
  if (earlier) { await cache.put(name, earlier); return; }
  // A hashed file may come from the browser's cache (the page fetched it a moment ago); the rest, and a
  // cached copy that does not match its name, is asked of the server again.
  const want = name_digest(name);
  let res, body;
  for (const mode of want ? ['default', 'reload'] : ['no-cache']) {
    res = await fetch(name, {cache: mode});
    if (!res.ok) throw new Error(name + ': ' + res.status);
    body = await res.arrayBuffer();
    if (!want || (await digest_of(body)).startsWith(want)) break;
    if (mode === 'reload') throw new Error(name + ': its bytes do not match its name');
  }
  const headers = new Headers(res.headers);
  headers.delete('content-encoding');
  headers.delete('content-length');
  await cache.put(name, new Response(body, {status: 200, headers}));
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // A few at a time: a phone's link is better used by two transfers than by twenty.
    const queue = [page, 'manifest.webmanifest'].concat(files.filter((f) => f !== page));
    const workers = [0, 1, 2].map(async () => {
      for (let name; (name = queue.shift()) !== undefined;) await keep(cache, name);
    });
    await Promise.all(workers);
    // Every file is kept: this build may serve. A failure above leaves the worker before in charge, and
    // what was kept here is reused by the next attempt.
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const meta = await caches.open(metaName);
    const before = await meta.match('current').then((r) => (r ? r.text() : ''));
    const keepNames = new Set([cacheName, metaName]);
    if (before && before !== cacheName) {
      keepNames.add(before);
      await meta.put('previous', new Response(before));
    }
    await meta.put('current', new Response(cacheName));
    const names = await caches.keys();
    await Promise.all(names.filter((n) => n.startsWith('kelvaro-') && !keepNames.has(n)).map((n) => caches.delete(n)));
    await read_previous();
    await self.clients.claim();
  })());
});

// The names the build before keeps, read when the worker starts and again when it takes charge.
let previous_names = new Set(), previous_known = false;
function read_previous() {
  return caches.open(metaName).then((m) => m.match('previous')).then((r) => (r ? r.text() : ''))
    .then((n) => (n && n !== cacheName ? caches.open(n).then((c) => c.keys()) : []))
    .then((keys) => { previous_names = new Set(keys.map((k) => new URL(k.url).pathname.replace(/^.*\//, ''))); })
    .catch(() => {})
    .finally(() => { previous_known = true; });
}
read_previous();

// The kept copy of a hashed file from this build or the one before; the network when neither has it.
async function kept_or_network(req, name) {
  for (const n of [cacheName, await caches.open(metaName).then((m) => m.match('previous')).then((r) => (r ? r.text() : ''))]) {
    if (!n) continue;
    const hit = await caches.open(n).then((c) => c.match(name));
    if (hit) return hit;
  }
  return fetch(req);
}

// Answers a request from the worker's copies; should reading them fail, the network answers as it would
// without a worker.
function answer(event, kept) {
  event.respondWith(kept.catch(() => fetch(event.request)));
}

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
  if (!url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length);
  if (req.mode === 'navigate' && (name === '' || name === 'index.html')) {
    // The page of the build in charge, whatever the server holds now: its files are all kept beside it.
    // A fresh response carries no URL of its own, so the document keeps the address the player opened.
    answer(event, caches.open(cacheName).then((c) => c.match(page)).then(async (hit) =>
      (hit ? new Response(await hit.blob(), {status: 200, headers: hit.headers}) : fetch(req))));
    return;
  }
  if (name === 'manifest.webmanifest') {
    answer(event, caches.open(cacheName).then((c) => c.match(name)).then((hit) => hit || fetch(req)));
    return;
  }
  // Files of the build in charge, and of the build before while a tab may still run it, come from their
  // copies; any other name goes to the network untouched, as if there were no worker.
  if (!name_digest(name) || name.includes('/')) return;
  if (name === page || files.includes(name) || !previous_known || previous_names.has(name))
    answer(event, kept_or_network(req, name));
});
