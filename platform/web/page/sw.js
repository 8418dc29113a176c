// kelvaro's service worker: keeps this build's files (their names carry their content's hash) so the game
// starts without a network; the game server's replies are never kept.
'use strict';
const version = '@VERSION@';
const files = @FILES@;
const cacheName = 'kelvaro-' + version;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((c) => c.addAll(['./', 'manifest.webmanifest'].concat(files)))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('kelvaro-') && n !== cacheName)
      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const req = event.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  const path = url.pathname.replace(/^.*\//, '');
  const page = url.pathname.endsWith('/') || path === 'index.html';
  if (page || path === 'manifest.webmanifest') {
    // The page first from the network, so a new build is seen at once; the kept one when offline.
    const key = page ? './' : path;
    event.respondWith(fetch(req).then((res) => {
      if (res.ok) {
        const copy = res.clone();
        caches.open(cacheName).then((c) => c.put(key, copy));
      }
      return res;
    }).catch(() => caches.match(key, {cacheName})));
    return;
  }
  if (files.includes(path)) {
    // A hashed name never changes its content: the kept copy is always right.
    event.respondWith(caches.match(path, {cacheName}).then((hit) => hit || fetch(req)));
  }
});
