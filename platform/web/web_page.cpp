// The page's side of the browser backend: the IndexedDB save folder, the start tap, the page's origin,
// and the dialogs, links and video stand-in as HTML over the canvas (the page's script draws them; see
// the page's `kelvaroPage`). The save folder is opened only once this tab holds the game (the page's
// one-tab lock), and a tab that gave the game to another never writes it again.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/game.h"
#include "engine/ini.h"
#include "platform/web/web.h"
#include "platform/web/web_page.h"

namespace eng {

namespace {

// The folder's copy to IndexedDB: at most one FS.syncfs at a time, and one more after it when files
// changed meanwhile. IndexedDB writes one copy in one transaction, so it lands whole or not at all, but
// it lands later: a page closed right after a save may go before it has. So every change is also written
// at once, synchronously, to localStorage, one entry a file with the stamp its copy carries (a journal);
// the next start takes an entry in only when it is newer than the file IndexedDB gave back, so an older
// copy never replaces a newer one. Stamps only grow, also from one start to the next: the first is later
// than every stamp the start found.
//
// The page calls s.save() when it goes away (pagehide, freeze: engines that close a tab in front without
// hiding it first) and s.leave(withSave) when another tab takes the game: the game saves (or not, when
// the lock was taken from it), its frames and sound stop, and from then on nothing reaches the journal or
// IndexedDB (s.stopped); s.busy tells when the last copy has landed.
EM_JS(void, storage_mount, (const char* folder, int page_event), {
    var dir = UTF8ToString(folder);
    var s = Module.kelvaroStorage = {dir: dir, stamp: 0, ready: false, busy: false, again: false, flushes: 0,
                                     failures: 0, journaled: 0, taken: [], names: {}, stopped: false};
    // Whether the game runs its frames (its main loop is set): before that it has nothing to save.
    var running = function() { return typeof Browser !== 'undefined' && Browser.mainLoop && !!Browser.mainLoop.func; };
    s.save = function() {
        if (s.stopped || !running()) return;
        dynCall('vi', page_event, [0]);
    };
    s.leave = function(withSave) {
        if (s.stopped) return;
        if (running()) dynCall('vi', page_event, [withSave ? 1 : 2]);
        s.stopped = true;
    };
    var prefix = 'kelvaro.journal:' + dir + '/';
    var journal = null;
    try { journal = window.localStorage; } catch (e) {}
    // The bytes of a file as a text of one character a byte, and back.
    var toText = function(bytes) {
        var parts = [];
        for (var i = 0; i < bytes.length; i += 8192)
            parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
        return parts.join('');
    };
    var toBytes = function(text) {
        var bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 255;
        return bytes;
    };
    var files = function() {
        var out = {};
        FS.readdir(dir).forEach(function(name) {
            if (name === '.' || name === '..') return;
            try {
                var st = FS.stat(dir + '/' + name);
                if (FS.isFile(st.mode)) out[name] = st.mtime.getTime();
            } catch (e) {}
        });
        return out;
    };
    // Every file as it stands now, and a mark for each journaled file that is gone, under one stamp.
    s.write = function() {
        if (!journal || s.stopped) return;
        var now = files();
        Object.keys(now).forEach(function(name) {
            try {
                var text = toText(FS.readFile(dir + '/' + name));
                journal.setItem(prefix + name, JSON.stringify({stamp: s.stamp, bytes: text}));
                s.names[name] = true;
            } catch (e) { console.warn('kelvaro: no journal of ' + name, e); }
        });
        Object.keys(s.names).forEach(function(name) {
            if (name in now) return;
            try { journal.setItem(prefix + name, JSON.stringify({stamp: s.stamp, gone: true})); } catch (e) {}
        });
        s.journaled++;
    };
    // After the folder came back from IndexedDB: each journal entry newer than its file replaces it.
    var takeJournal = function() {
        if (!journal) return false;
        var have = files(), taken = false;
        Object.keys(have).forEach(function(name) { s.stamp = Math.max(s.stamp, have[name]); });
        for (var i = 0; i < journal.length; ++i) {
            var key = journal.key(i);
            if (!key || key.indexOf(prefix) !== 0) continue;
            var name = key.substring(prefix.length), entry = null;
            try { entry = JSON.parse(journal.getItem(key)); } catch (e) {}
            if (!entry || typeof entry.stamp !== 'number' || name.indexOf('/') >= 0) continue;
            s.names[name] = true;
            s.stamp = Math.max(s.stamp, entry.stamp);
            var mine = name in have ? have[name] : -1;
            if (entry.stamp <= mine) continue;
            var p = dir + '/' + name;
            try {
                if (entry.gone) { if (mine >= 0) FS.unlink(p); }
                else if (typeof entry.bytes === 'string') {
                    FS.writeFile(p, toBytes(entry.bytes));
                    FS.utime(p, entry.stamp, entry.stamp);
                } else continue;
                s.taken.push(name);
                taken = true;
            } catch (e) { console.warn('kelvaro: the journal of ' + name + ' was not taken', e); }
        }
        return taken;
    };
    s.sync = function() {
        if (s.stopped) return;
        s.stamp = Math.max(Date.now(), s.stamp + 1);
        FS.readdir(dir).forEach(function(name) {
            if (name === '.' || name === '..') return;
            var p = dir + '/' + name;
            try { if (FS.isFile(FS.stat(p).mode)) FS.utime(p, s.stamp, s.stamp); } catch (e) {}
        });
        s.write();
        if (s.busy) { s.again = true; return; }
        s.busy = true;
        var go = function() {
            FS.syncfs(false, function(err) {
                if (err) { s.failures++; console.warn('kelvaro: the save did not reach IndexedDB', err); }
                if (s.again) { s.again = false; go(); return; }
                s.busy = false;
                s.flushes++;
            });
        };
        go();
    };
    try { FS.mkdirTree(dir); } catch (e) {}
    FS.mount(IDBFS, {}, dir);
    FS.syncfs(true, function(err) {
        if (err) console.warn('kelvaro: the stored save could not be read', err);
        var taken = false;
        try { taken = takeJournal(); } catch (e) { console.warn('kelvaro: the journal could not be read', e); }
        // The save as this start read it in, before the game moved it on (what a test compares).
        try { s.readIn = FS.readFile(dir + '/data', {encoding: 'utf8'}); } catch (e) { s.readIn = ''; }
        s.ready = true;
        // What the journal brought goes on to IndexedDB too.
        if (taken) s.sync();
    });
});

EM_JS(int, storage_ready, (), { return Module.kelvaroStorage && Module.kelvaroStorage.ready ? 1 : 0; });

// IDBFS copies a file only when its time differs from the stored copy's, in milliseconds: two saves in
// one millisecond would leave the second behind. Every change stamps the folder's files with a time later
// than any stamped before, so each change is copied; the journal is written first, before anything waits.
EM_JS(void, storage_sync, (), {
    var s = Module.kelvaroStorage;
    if (!s || !s.ready) return;
    s.sync();
});

EM_JS(int, page_started, (), { return Module.kelvaroStarted ? 1 : 0; });

// Where the game is (the page's one-tab lock): 2 held here (also by a page without the lock's script),
// 1 asked for here, 0 in another tab.
EM_JS(int, tab_state, (), {
    var page = Module.kelvaroPage;
    if (!page || !page.tabHeld || page.tabHeld()) return 2;
    return page.tabAsking && page.tabAsking() ? 1 : 0;
});
EM_JS(void, tab_take, (), {
    var page = Module.kelvaroPage;
    if (page && page.takeTab) page.takeTab();
});
EM_JS(int, storage_stopped, (), { return Module.kelvaroStorage && Module.kelvaroStorage.stopped ? 1 : 0; });

// Asks to be told when the browser's next animation frame begins (and so the one before was shown).
EM_JS(void, page_frame_ask, (), {
    Module.kelvaroFrameCame = false;
    requestAnimationFrame(function () { Module.kelvaroFrameCame = true; });
});
EM_JS(int, page_frame_came, (), { return Module.kelvaroFrameCame ? 1 : 0; });

EM_JS(char*, page_origin, (), {
    var o = (typeof location !== 'undefined' && location.origin && location.origin !== 'null')
        ? location.origin : 'http://127.0.0.1:8408';
    var n = lengthBytesUTF8(o) + 1;
    var p = _malloc(n);
    stringToUTF8(o, p, n);
    return p;
});

EM_JS(void, dialog_show, (int kind, const char* text, const char* initial), {
    Module.kelvaroPage.dialog(kind, UTF8ToString(text), UTF8ToString(initial));
});

// 0 while the dialog is open, 1 on OK, 2 on cancel.
EM_JS(int, dialog_state, (), { return Module.kelvaroPage.dialogState(); });

EM_JS(char*, dialog_value, (), {
    var v = Module.kelvaroPage.dialogValue();
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});

EM_JS(void, link_open, (const char* url), { Module.kelvaroPage.openLink(UTF8ToString(url)); });

EM_JS(void, video_show, (int seconds), { Module.kelvaroPage.video(seconds); });

EM_JS(int, scene_files, (const char* scene), {
    var page = Module.kelvaroPage;
    return page && page.sceneReady ? page.sceneReady(UTF8ToString(scene)) : 1;
});

// What the page tells the running game: 0 the page goes away (save as when hidden), 1 another tab takes
// the game (save, then stop under the board saying where it went), 2 the lock was taken without a word
// (the same, nothing saved).
void page_event(int what) {
    game& g = world();
    if (what != 2) g.run_quit_hook();
    if (what == 0) return;
    web_loop_gone();
}

enum class mount { none, reading, open };
mount mounted = mount::none;

std::string take_js_string(char* p) {
    std::string s = p ? p : "";
    free(p);
    return s;
}

}  // namespace

bool web_storage_open_step(const std::string& folder) {
    if (mounted == mount::open) return true;
    // Another tab may hold the game: its save is read only once it has given the game to this one.
    if (mounted == mount::none) {
        if (tab_state() != 2) return false;
        // The page calls back through the function table: page_event's place in it.
        storage_mount(folder.c_str(), static_cast<int>(reinterpret_cast<std::intptr_t>(&page_event)));
        mounted = mount::reading;
    }
    if (!storage_ready()) return false;
    mounted = mount::open;
    set_file_change_hook([] { web_storage_flush(); });
    return true;
}

void web_storage_open(const std::string& folder) {
    while (!web_storage_open_step(folder)) emscripten_sleep(5);
}

bool web_storage_is_open() { return mounted == mount::open && !storage_stopped(); }

web_tab web_tab_state() { return static_cast<web_tab>(tab_state()); }

void web_tab_take() { tab_take(); }

void web_storage_flush() { storage_sync(); }

std::string web_page_origin() { return take_js_string(page_origin()) + "/"; }

void web_wait_for_start() {
    while (!page_started()) emscripten_sleep(20);
}

// The runtime's own sleep, not a promise's: a stack woken from a promise has no one to catch the
// unwinding of the main loop's start after it.
void web_next_frame() {
    page_frame_ask();
    while (!page_frame_came()) emscripten_sleep(2);
}

std::optional<std::string> web_dialog(web_dialog_kind kind, const std::string& text, const std::string& initial) {
    dialog_show(static_cast<int>(kind), text.c_str(), initial.c_str());
    int state = 0;
    while ((state = dialog_state()) == 0) emscripten_sleep(20);
    if (state != 1) return std::nullopt;
    return take_js_string(dialog_value());
}

void web_open_link(const std::string& url) {
    // Only web links leave the page; a javascript: or data: link would run in it.
    if (!(url.starts_with("http://") || url.starts_with("https://"))) return;
    link_open(url.c_str());
}

void web_show_video(int seconds) { video_show(seconds); }

web_part_state web_scene_files(const std::string& scene) {
    return static_cast<web_part_state>(scene_files(scene.c_str()));
}

}  // namespace eng
