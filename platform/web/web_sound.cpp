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
    var done = function (buffer) {
        // The browser's rate is the context's; the mixer's normally is too (SDL takes the context's),
        // otherwise each output sample takes the nearest input one. The samples are turned into integers
        // a slice at a time between the page's other work, so a long sound holds no frame up.
        var frames = Math.floor(buffer.length * rate / buffer.sampleRate);
        var sources = [];
        for (var c = 0; c < buffer.numberOfChannels; ++c) sources.push(buffer.getChannelData(c));
        var out = new Int16Array(frames * channels);
        var step = buffer.sampleRate / rate;
        // Slices of 2048 frames, as many as fit in 3 ms, then the page's other work has its turn.
        var slice = 2048;
        var convert = function (first) {
            var began = performance.now();
            var last = first;
            do {
                var end = Math.min(frames, last + slice);
                for (var k = 0; k < channels; ++k) {
                    var source = sources[Math.min(k, sources.length - 1)];
                    for (var i = last; i < end; ++i) {
                        var v = source[Math.min(buffer.length - 1, Math.floor(i * step))] * 32767;
                        out[i * channels + k] = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
                    }
                }
                last = end;
            } while (last < frames && performance.now() - began < 3);
            if (last < frames) { setTimeout(function () { convert(last); }, 0); return; }
            var at = _malloc(out.byteLength);
            if (!at) { job.state = -1; return; }
            HEAP16.set(out, at >> 1);
            job.at = at;
            job.bytes = out.byteLength;
            job.state = 1;
        };
        convert(0);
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
