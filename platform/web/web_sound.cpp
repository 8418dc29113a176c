// The browser decodes the effects: its decodeAudioData works beside the page, so a sound's first play
// finds its samples ready instead of decoding the file inside a frame (a whole frame's worth and more on
// a slow phone). The samples come back at the mixer's rate and channels as 16-bit integers.
#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>

#include "platform/web/web.h"

namespace {

// Starts decoding the file of the page's file system; 0 when the browser has no decoder for it now (no
// sound context yet, no such file). The audio context is SDL's own.
EM_JS(int, decode_begin, (const char* file, int rate, int channels), {
    var sdl = Module.SDL2;
    var context = sdl && sdl.audioContext;
    if (!context || !context.decodeAudioData) return 0;
    var path = UTF8ToString(file);
    var bytes;
    try { bytes = FS.readFile(path); } catch (e) { return 0; }
    var jobs = Module.kelvaroSounds = Module.kelvaroSounds || {};
    var job = jobs[path] = {state: 0, at: 0, bytes: 0};
    // Big copies go a piece at a time, each in a task of its own, so that a long voice's samples do not
    // hold a frame while they are copied.
    var piece = 131072;
    var keep = function (out) {
        var at = _malloc(out.byteLength);
        if (!at) { job.state = -1; return; }
        var copy = function (first) {
            var last = Math.min(out.length, first + piece);
            HEAP16.set(out.subarray(first, last), (at >> 1) + first);
            if (last < out.length) { setTimeout(function () { copy(last); }, 0); return; }
            job.at = at;
            job.bytes = out.byteLength;
            job.state = 1;
        };
        copy(0);
    };
    // The browser's rate is the context's; the mixer's normally is too (SDL takes the context's),
    // otherwise each output sample takes the nearest input one. A worker of the page's own turns the
    // samples into integers, so none of it holds the page's frames; without one the page does, a slice
    // at a time between its other work.
    var convert = function (sources, length, from, rate, channels, out, first, last) {
        var step = from / rate;
        for (var k = 0; k < channels; ++k) {
            var source = sources[Math.min(k, sources.length - 1)];
            for (var i = first; i < last; ++i) {
                var v = source[Math.min(length - 1, Math.floor(i * step))] * 32767;
                out[i * channels + k] = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
            }
        }
    };
    var worker = Module.kelvaroSoundWorker;
    if (worker === undefined) {
        worker = null;
        try {
            worker = new Worker(URL.createObjectURL(new Blob(['var convert = ' + convert.toString() +
                ';onmessage = function (e) {' +
                ' var d = e.data;' +
                ' try {' +
                '  var frames = Math.floor(d.length * d.rate / d.from), out = new Int16Array(frames * d.channels);' +
                '  convert(d.sources, d.length, d.from, d.rate, d.channels, out, 0, frames);' +
                '  postMessage({path: d.path, out: out}, [out.buffer]);' +
                ' } catch (x) { postMessage({path: d.path, failed: true}); }' +
                '};'], {type: 'text/javascript'})));
            worker.onmessage = function (e) {
                var j = (Module.kelvaroSounds || {})[e.data.path];
                if (!j || j.state !== 0 || !j.keep) return;
                if (e.data.failed) j.fallback();
                else j.keep(e.data.out);
            };
        } catch (e) {
            worker = null;
        }
        Module.kelvaroSoundWorker = worker;
    }
    var slices = function (buffer) {
        var frames = Math.floor(buffer.length * rate / buffer.sampleRate);
        var sources = [];
        for (var c = 0; c < buffer.numberOfChannels; ++c) sources.push(buffer.getChannelData(c));
        var out = new Int16Array(frames * channels);
        // Slices of 2048 frames, as many as fit in 3 ms, then the page's other work has its turn.
        var slice = 2048;
        var more = function (first) {
            var began = performance.now();
            var last = first;
            do {
                var end = Math.min(frames, last + slice);
                convert(sources, buffer.length, buffer.sampleRate, rate, channels, out, last, end);
                last = end;
            } while (last < frames && performance.now() - began < 3);
            if (last < frames) { setTimeout(function () { more(last); }, 0); return; }
            keep(out);
        };
        more(0);
    };
    var done = function (buffer) {
        if (!worker) { slices(buffer); return; }
        job.keep = keep;
        job.fallback = function () { slices(buffer); };
        // The worker gets copies of the channels of its own, taken a piece at a time.
        var sources = [], c = 0;
        var take = function (first) {
            if (!sources[c]) sources[c] = new Float32Array(buffer.length);
            var last = Math.min(buffer.length, first + piece);
            var part = sources[c].subarray(first, last);
            if (buffer.copyFromChannel) buffer.copyFromChannel(part, c, first);
            else part.set(buffer.getChannelData(c).subarray(first, last));
            if (last >= buffer.length) { ++c; last = 0; }
            if (c < buffer.numberOfChannels) { setTimeout(function () { take(last); }, 0); return; }
            worker.postMessage({path: path, sources: sources, length: buffer.length, from: buffer.sampleRate,
                                rate: rate, channels: channels}, sources.map(function (f) { return f.buffer; }));
        };
        take(0);
    };
    var failed = function () { job.state = -1; };
    try {
        // The decoder takes the bytes it is given for its own: a copy of the file's.
        var promise = context.decodeAudioData(bytes.slice().buffer, done, failed);
        if (promise && promise.catch) promise.catch(failed);
    } catch (e) {
        delete jobs[path];
        return 0;
    }
    return 1;
});

// 0 decoding, 1 ready, -1 failed, -2 never asked.
EM_JS(int, decode_state, (const char* file), {
    var job = (Module.kelvaroSounds || {})[UTF8ToString(file)];
    return job ? job.state : -2;
});

// The samples' address (and their size in *bytes), handed over once.
EM_JS(void*, decode_take, (const char* file, int* bytes), {
    var jobs = Module.kelvaroSounds || {};
    var path = UTF8ToString(file);
    var job = jobs[path];
    if (!job || job.state !== 1) return 0;
    delete jobs[path];
    HEAP32[bytes >> 2] = job.bytes;
    return job.at;
});

class web_sound_decoder : public eng::sound_decoder {
public:
    bool begin(const std::string& path, int rate, int channels) override {
        return rate > 0 && channels > 0 && decode_begin(path.c_str(), rate, channels) != 0;
    }
    state state_of(const std::string& path) override {
        switch (decode_state(path.c_str())) {
            case 1: return state::ready;
            case 0: return state::decoding;
            default: return state::failed;
        }
    }
    std::pair<unsigned char*, std::size_t> take(const std::string& path) override {
        int bytes = 0;
        auto* at = static_cast<unsigned char*>(decode_take(path.c_str(), &bytes));
        return {at, at ? static_cast<std::size_t>(bytes) : 0};
    }
};

}  // namespace

namespace eng {

std::unique_ptr<sound_decoder> make_web_sound_decoder() { return std::make_unique<web_sound_decoder>(); }

}  // namespace eng
