// The browser decodes the big sheets away from the page's thread (in a worker, else beside the page with
// createImageBitmap), and the decoded picture goes from it into the sheet's WebGL texture, a band of rows
// a frame where it can, so no frame spends a tenth of a second inflating a backdrop on a slow phone. The pixels are the file's as stored (no colour profile or
// gamma applied, alpha not premultiplied), as the renderer's own decoder gives them. Small sheets, a
// renderer other than WebGL's and a browser that cannot decode are left to the renderer's decoder.
#include <SDL2/SDL.h>
#include <emscripten/emscripten.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gfx.h"
#include "engine/screen.h"
#include "platform/web/web.h"

namespace {

// Below this many pixels the renderer's own decoder takes no longer than a frame can spare.
constexpr int least_pixels = 64 * 1024;

// The job of the file in the page's file system: -2 never asked (or forgotten), -1 failed or declined,
// 0 decoding, 1 ready. A new job begins for a PNG of at least `least` pixels; its size and whether every
// pixel covers fully (no alpha channel and no transparent colour) are read from its chunks. A worker of
// the page's own decodes it into plain RGBA bytes, which go to the texture a band of rows a frame; where
// that cannot be, createImageBitmap decodes it beside the page and the bitmap goes to the texture whole.
EM_JS(int, picture_state, (const char* file, int least, int* size, int early), {
    var jobs = Module.kelvaroPictures = Module.kelvaroPictures || {};
    var path = UTF8ToString(file);
    var job = jobs[path];
    if (job) {
        if (job.state === 1) {
            HEAP32[size >> 2] = job.w;
            HEAP32[(size >> 2) + 1] = job.h;
            HEAP32[(size >> 2) + 2] = job.opaque ? 1 : 0;
        }
        return job.state;
    }
    // Asked early, before SDL has the canvas's context, the decode begins without it: the renderer's
    // decoder takes the sheet over should the renderer not be WebGL's.
    if (typeof createImageBitmap !== 'function' || (!early && (typeof GLctx === 'undefined' || !GLctx))) return -1;
    var bytes;
    try { bytes = FS.readFile(path); } catch (e) { return -1; }
    var u32 = function (at) {
        return ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
    };
    var sig = [137, 80, 78, 71, 13, 10, 26, 10];
    for (var i = 0; i < 8; ++i) if (bytes[i] !== sig[i]) { jobs[path] = {state: -1}; return -1; }
    if (bytes.length < 33 || String.fromCharCode(bytes[12], bytes[13], bytes[14], bytes[15]) !== 'IHDR') {
        jobs[path] = {state: -1};
        return -1;
    }
    var w = u32(16), h = u32(20), depth = bytes[24], colour = bytes[25];
    // 16-bit channels would be rounded by the browser otherwise than by the renderer's decoder.
    if (depth > 8 || w * h < least) { jobs[path] = {state: -1}; return -1; }
    var transparent = colour === 4 || colour === 6;
    for (var at = 8; at + 8 <= bytes.length && !transparent;) {
        var n = u32(at), type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
        if (type === 'tRNS') transparent = true;
        if (type === 'IDAT' || type === 'IEND') break;
        at += 12 + n;
    }
    job = jobs[path] = {state: 0, w: w, h: h, opaque: !transparent, bitmap: null, pixels: null, row: 0, timer: 0};
    var failed = function () { if (jobs[path] === job) job.state = -1; };
    // A picture nobody came back for (its scene went before it was ready) is let go.
    var ready = function () {
        job.state = 1;
        job.timer = setTimeout(function () {
            if (jobs[path] !== job || job.row > 0) return;
            delete jobs[path];
            if (job.bitmap) job.bitmap.close();
        }, 20000);
    };
    var bitmap = function () {
        try {
            createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                              {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
                .then(function (b) {
                    if (jobs[path] !== job || b.width !== w || b.height !== h) {
                        b.close();
                        failed();
                        return;
                    }
                    job.bitmap = b;
                    ready();
                }, failed);
        } catch (e) {
            failed();
        }
    };
    var pictures = Module.kelvaroPictureWorker;
    if (pictures === undefined) {
        pictures = null;
        try {
            // The worker draws the bitmap into a WebGL texture of its own and reads it back: the same
            // bytes as the renderer's decoder (a 2D canvas would premultiply them, losing the colour of
            // faint pixels), and none of the work on the page's thread.
            var source = 'var gl = null;' +
                'onmessage = function (e) {' +
                ' var d = e.data, fail = function () { postMessage({path: d.path, failed: true}); };' +
                ' try {' +
                '  createImageBitmap(new Blob([d.bytes], {type: "image/png"}),' +
                '                    {premultiplyAlpha: "none", colorSpaceConversion: "none"}).then(function (b) {' +
                '   var w = b.width, h = b.height;' +
                '   if (!gl) gl = new OffscreenCanvas(1, 1).getContext("webgl");' +
                '   if (!gl) { b.close(); return fail(); }' +
                '   var t = gl.createTexture(), f = gl.createFramebuffer();' +
                '   gl.bindTexture(gl.TEXTURE_2D, t);' +
                '   gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);' +
                '   gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);' +
                '   gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);' +
                '   gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, b);' +
                '   b.close();' +
                '   gl.bindFramebuffer(gl.FRAMEBUFFER, f);' +
                '   gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, t, 0);' +
                '   var px = new Uint8Array(w * h * 4);' +
                '   gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, px);' +
                '   var ok = gl.getError() === gl.NO_ERROR;' +
                '   gl.bindFramebuffer(gl.FRAMEBUFFER, null);' +
                '   gl.deleteFramebuffer(f);' +
                '   gl.deleteTexture(t);' +
                '   if (!ok) return fail();' +
                '   postMessage({path: d.path, w: w, h: h, buf: px.buffer}, [px.buffer]);' +
                '  }, fail);' +
                ' } catch (x) { fail(); }' +
                '};';
            pictures = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
            pictures.onmessage = function (e) {
                var d = e.data, j = jobs[d.path];
                if (!j || j.state !== 0) return;
                if (d.failed || d.w !== j.w || d.h !== j.h) { j.retry(); return; }
                j.pixels = new Uint8Array(d.buf);
                j.ready();
            };
        } catch (e) {
            pictures = null;
        }
        Module.kelvaroPictureWorker = pictures;
        // The browser frames, counted, so that the bands going in are shared out frame by frame.
        var tick = function () {
            Module.kelvaroUploadFrame = (Module.kelvaroUploadFrame || 0) + 1;
            requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
    }
    job.ready = ready;
    job.retry = bitmap;
    if (pictures) {
        var sent = bytes.slice();
        pictures.postMessage({path: path, bytes: sent}, [sent.buffer]);
    }
    else bitmap();
    return 0;
});

// The ready picture of the file into the texture bound to the context's 2D target: a bitmap whole, plain
// bytes a band of rows at a time while this browser frame has room (at least one band). 1 when all of it
// is in (the job is over), 0 while rows are left, -1 when WebGL refused it (the job is over).
EM_JS(int, picture_upload, (const char* file), {
    var jobs = Module.kelvaroPictures || {};
    var path = UTF8ToString(file);
    var job = jobs[path];
    if (!job || job.state !== 1) return -1;
    var gl = GLctx;
    while (gl.getError() !== gl.NO_ERROR) {}
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    var ok = true, done = true;
    try {
        if (job.bitmap) {
            gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, job.bitmap);
        } else {
            // About a quarter of a megabyte a band, and half a megabyte a browser frame over all the
            // sheets: a phone drawing WebGL on its CPU copies each band in the page's frame.
            var frame = Module.kelvaroUploads = Module.kelvaroUploads || {stamp: -1, bytes: 0};
            var now = Module.kelvaroUploadFrame || 0;
            if (frame.stamp !== now) { frame.stamp = now; frame.bytes = 0; }
            var rows = Math.max(1, Math.floor(262144 / (job.w * 4)));
            var first = true;
            while (job.row < job.h && (first || frame.bytes < 524288)) {
                var n = Math.min(rows, job.h - job.row);
                gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, job.row, job.w, n, gl.RGBA, gl.UNSIGNED_BYTE,
                                 job.pixels.subarray(job.row * job.w * 4, (job.row + n) * job.w * 4));
                job.row += n;
                frame.bytes += n * job.w * 4;
                first = false;
            }
            done = job.row >= job.h;
        }
        ok = gl.getError() === gl.NO_ERROR;
    } catch (e) {
        ok = false;
    }
    if (ok && !done) return 0;
    delete jobs[path];
    clearTimeout(job.timer);
    if (job.bitmap) job.bitmap.close();
    // How many sheets came this way (the benchmark and the tests read it).
    if (ok) Module.kelvaroPicturesDrawn = (Module.kelvaroPicturesDrawn || 0) + 1;
    return ok ? 1 : -1;
});

// The file is left to the renderer's decoder from now on (its texture could not be made).
EM_JS(void, picture_decline, (const char* file), {
    var jobs = Module.kelvaroPictures = Module.kelvaroPictures || {};
    var path = UTF8ToString(file);
    var job = jobs[path];
    if (job && job.bitmap) job.bitmap.close();
    if (job) clearTimeout(job.timer);
    jobs[path] = {state: -1};
});

// The canvas's drawing buffer into the texture bound to the 2D target; 1 when WebGL took it. WebGL copies
// only into a texture whose channels the buffer has, so the canvas must have its alpha channel.
EM_JS(int, canvas_copy_bound, (int w, int h), {
    var gl = typeof GLctx !== 'undefined' ? GLctx : null;
    if (!gl) return 0;
    while (gl.getError() !== gl.NO_ERROR) {}
    gl.copyTexSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    return gl.getError() === gl.NO_ERROR ? 1 : 0;
});

class browser_pictures : public eng::outside_decoder {
public:
    answer decode(const std::string& path, SDL_Renderer* r, SDL_Texture*& texture, bool& opaque) override {
        if (!webgl(r)) return answer::declined;
        int size[3] = {0, 0, 0};
        const int state = picture_state(path.c_str(), least_pixels, size, 0);
        if (state == 0) return answer::decoding;
        auto part = partial_.find(path);
        if (state != 1) {
            if (part != partial_.end()) {
                SDL_DestroyTexture(part->second);
                partial_.erase(part);
            }
            return answer::declined;
        }
        // RGBA bytes in memory order, as the browser gives them, are SDL's ABGR8888 on WebGL.
        if (part == partial_.end()) {
            SDL_Texture* made =
                SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, size[0], size[1]);
            if (!made) {
                picture_decline(path.c_str());
                return answer::declined;
            }
            part = partial_.emplace(path, made).first;
        }
        SDL_Texture* t = part->second;
        const int got = SDL_GL_BindTexture(t, nullptr, nullptr) == 0 ? picture_upload(path.c_str()) : -1;
        SDL_GL_UnbindTexture(t);
        if (got == 0) return answer::decoding;
        partial_.erase(part);
        if (got < 0) {
            SDL_DestroyTexture(t);
            picture_decline(path.c_str());
            return answer::declined;
        }
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        texture = t;
        opaque = size[2] != 0;
        return answer::done;
    }

private:
    // Only WebGL's renderer keeps its textures where a bitmap can go.
    bool webgl(SDL_Renderer* r) {
        if (r != checked_) {
            SDL_RendererInfo info{};
            webgl_ = SDL_GetRendererInfo(r, &info) == 0 && info.name && std::strcmp(info.name, "opengles2") == 0;
            checked_ = r;
        }
        return webgl_;
    }
    SDL_Renderer* checked_ = nullptr;
    bool webgl_ = false;
    std::unordered_map<std::string, SDL_Texture*> partial_;  // textures whose rows are still going in
};

}  // namespace

namespace eng {

void web_pictures_ahead(const std::vector<std::string>& sheets) {
    int size[3] = {0, 0, 0};
    for (const std::string& name : sheets)
        if (const sprite_info* s = sprite_get(name))
            picture_state((asset_dir() + "/" + s->file).c_str(), least_pixels, size, 1);
}

SDL_Texture* web_copy_screen(SDL_Renderer* r) {
    // RGBA in memory order is SDL's ABGR8888 on WebGL, as the buffer's channels are.
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, screen_w, screen_h);
    if (!t) return nullptr;
    const bool copied = SDL_GL_BindTexture(t, nullptr, nullptr) == 0 && canvas_copy_bound(screen_w, screen_h) == 1;
    SDL_GL_UnbindTexture(t);
    if (copied) return t;
    SDL_DestroyTexture(t);
    return nullptr;
}

outside_decoder& web_picture_decoder() {
    static browser_pictures d;
    return d;
}

}  // namespace eng
