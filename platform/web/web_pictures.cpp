// The browser decodes the big sheets: createImageBitmap works away from the page's thread, and the
// decoded picture goes straight from it into the sheet's WebGL texture, so no frame spends a tenth of a
// second inflating a backdrop on a slow phone. The pixels are the file's as stored (no colour profile or
// gamma applied, alpha not premultiplied), as the renderer's own decoder gives them. Small sheets, a
// renderer other than WebGL's and a browser that cannot decode are left to the renderer's decoder.
#include <SDL2/SDL.h>
#include <emscripten/emscripten.h>

#include <cstring>
#include <string>

#include "platform/web/web.h"

namespace {

// Below this many pixels the renderer's own decoder takes no longer than a frame can spare.
constexpr int least_pixels = 64 * 1024;

// The job of the file in the page's file system: -2 never asked (or forgotten), -1 failed or declined,
// 0 decoding, 1 ready. A new job begins for a PNG of at least `least` pixels; its size and whether every
// pixel covers fully (no alpha channel and no transparent colour) are read from its chunks.
EM_JS(int, picture_state, (const char* file, int least, int* size), {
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
    if (typeof createImageBitmap !== 'function' || typeof GLctx === 'undefined' || !GLctx) return -1;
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
    job = jobs[path] = {state: 0, w: w, h: h, opaque: !transparent, bitmap: null, timer: 0};
    var failed = function () { if (jobs[path] === job) job.state = -1; };
    try {
        createImageBitmap(new Blob([bytes], {type: 'image/png'}),
                          {premultiplyAlpha: 'none', colorSpaceConversion: 'none'})
            .then(function (bitmap) {
                if (jobs[path] !== job || bitmap.width !== w || bitmap.height !== h) {
                    bitmap.close();
                    failed();
                    return;
                }
                job.bitmap = bitmap;
                job.state = 1;
                // A picture nobody came back for (its scene went before it was ready) is let go.
                job.timer = setTimeout(function () {
                    if (jobs[path] !== job) return;
                    delete jobs[path];
                    bitmap.close();
                }, 20000);
            }, failed);
    } catch (e) {
        job.state = -1;
        return -1;
    }
    return 0;
});

// The ready picture of the file into the texture bound to the context's 2D target; false when WebGL
// refused it. The job is over either way.
EM_JS(bool, picture_upload, (const char* file), {
    var jobs = Module.kelvaroPictures || {};
    var path = UTF8ToString(file);
    var job = jobs[path];
    if (!job || job.state !== 1) return false;
    delete jobs[path];
    clearTimeout(job.timer);
    var gl = GLctx;
    while (gl.getError() !== gl.NO_ERROR) {}
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    var ok = true;
    try {
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, job.bitmap);
        ok = gl.getError() === gl.NO_ERROR;
    } catch (e) {
        ok = false;
    }
    job.bitmap.close();
    // How many sheets came this way (the benchmark and the tests read it).
    if (ok) Module.kelvaroPicturesDrawn = (Module.kelvaroPicturesDrawn || 0) + 1;
    return ok;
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

class browser_pictures : public eng::outside_decoder {
public:
    answer decode(const std::string& path, SDL_Renderer* r, SDL_Texture*& texture, bool& opaque) override {
        if (!webgl(r)) return answer::declined;
        int size[3] = {0, 0, 0};
        switch (picture_state(path.c_str(), least_pixels, size)) {
            case 0: return answer::decoding;
            case 1: break;
            default: return answer::declined;
        }
        // RGBA bytes in memory order, as the browser gives them, are SDL's ABGR8888 on WebGL.
        SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, size[0], size[1]);
        if (!t) {
            picture_decline(path.c_str());
            return answer::declined;
        }
        bool ok = SDL_GL_BindTexture(t, nullptr, nullptr) == 0;
        ok = picture_upload(path.c_str()) && ok;
        SDL_GL_UnbindTexture(t);
        if (!ok) {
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
};

}  // namespace

namespace eng {

outside_decoder& web_picture_decoder() {
    static browser_pictures d;
    return d;
}

}  // namespace eng
