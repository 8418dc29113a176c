// Sheets decoded into textures of the renderer's own pixel layout.
#include "platform/sdl/sheet_decoder.h"

#include <SDL2/SDL_image.h>

#ifdef KELVARO_LIBPNG
#include <png.h>
#endif

#include <cstdio>

namespace eng {
namespace {

#ifdef KELVARO_LIBPNG
// Whether libpng's plain reader gives the file's pixels as they are stored: 8 bits a channel and no
// gamma or colour profile to correct for (SDL2_image ignores those, and the screen must not change).
bool stored_as_drawn(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[8];
    bool plain = std::fread(head, 1, 8, f) == 8 && png_sig_cmp(head, 0, 8) == 0;
    for (bool first = true; plain;) {
        unsigned char c[8];
        if (std::fread(c, 1, 8, f) != 8) {
            plain = false;
            break;
        }
        const long n = (long(c[0]) << 24) | (long(c[1]) << 16) | (long(c[2]) << 8) | long(c[3]);
        const std::string type(reinterpret_cast<const char*>(c + 4), 4);
        if (first) {
            unsigned char ihdr[13];
            plain = type == "IHDR" && n == 13 && std::fread(ihdr, 1, 13, f) == 13 && ihdr[8] <= 8;
            first = false;
            if (!plain || std::fseek(f, 4, SEEK_CUR) != 0) plain = false;
            continue;
        }
        if (type == "IDAT") break;
        if (type == "gAMA" || type == "iCCP" || type == "cHRM" || type == "sRGB") plain = false;
        else if (n < 0 || std::fseek(f, n + 4, SEEK_CUR) != 0) plain = false;
    }
    std::fclose(f);
    return plain;
}
#endif

}  // namespace

// The format the renderer draws fastest from: the target's own layout with an alpha channel, so no
// copy converts a pixel. SDL2 blends straight (not premultiplied) alpha, so none is premultiplied.
Uint32 sheet_decoder::native_format() const {
    Uint32 out = SDL_PIXELFORMAT_UNKNOWN;
    if (screen) SDL_QueryTexture(screen, &out, nullptr, nullptr, nullptr);
    else out = output_format;
    switch (out) {
        case SDL_PIXELFORMAT_RGB888:
        case SDL_PIXELFORMAT_ARGB8888: return SDL_PIXELFORMAT_ARGB8888;
        case SDL_PIXELFORMAT_BGR888:
        case SDL_PIXELFORMAT_ABGR8888: return SDL_PIXELFORMAT_ABGR8888;
        case SDL_PIXELFORMAT_RGBX8888:
        case SDL_PIXELFORMAT_RGBA8888: return SDL_PIXELFORMAT_RGBA8888;
        case SDL_PIXELFORMAT_BGRX8888:
        case SDL_PIXELFORMAT_BGRA8888: return SDL_PIXELFORMAT_BGRA8888;
        default: break;
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (SDL_ISPIXELFORMAT_ALPHA(info.texture_formats[i]) && !SDL_ISPIXELFORMAT_FOURCC(info.texture_formats[i]))
                return info.texture_formats[i];
    return SDL_PIXELFORMAT_ARGB8888;
}

// A decoded picture as a texture in the native format; `opaque` tells whether every pixel covers fully.
SDL_Texture* sheet_decoder::upload(SDL_Surface* s, bool& opaque) const {
    opaque = false;
    if (!native_sheets) {
        SDL_Texture* t = SDL_CreateTextureFromSurface(r, s);
        if (t) SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    }
    const Uint32 fmt = native_format();
    // A picture with no alpha channel and no colour key covers fully: no pixel need be looked at.
    const bool surely_opaque = s->format->Amask == 0 && SDL_HasColorKey(s) == SDL_FALSE;
    // A 32-bit picture is converted where it lies, so a big sheet is never held three times over.
    SDL_Surface* c = s;
    if (s->format->format != fmt) {
        if (s->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(s) &&
            SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, fmt, s->pixels, s->pitch) == 0) {
            c = s;
        } else if (!(c = SDL_ConvertSurfaceFormat(s, fmt, 0))) {
            return nullptr;
        }
    }
    int bpp = 0;
    Uint32 rm = 0, gm = 0, bm = 0, amask = 0;
    SDL_PixelFormatEnumToMasks(fmt, &bpp, &rm, &gm, &bm, &amask);
    SDL_Texture* t = SDL_CreateTexture(r, fmt, SDL_TEXTUREACCESS_STATIC, c->w, c->h);
    if (t && SDL_UpdateTexture(t, nullptr, c->pixels, c->pitch) != 0) {
        SDL_DestroyTexture(t);
        t = nullptr;
    }
    if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        opaque = amask != 0;
        for (int y = 0; y < c->h && opaque && !surely_opaque; ++y) {
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(c->pixels) + y * c->pitch);
            for (int x = 0; x < c->w; ++x)
                if ((row[x] & amask) != amask) {
                    opaque = false;
                    break;
                }
        }
    }
    if (c != s) SDL_FreeSurface(c);
    return t;
}


// A PNG decoded straight into the pixels of a software texture, so a big sheet is never held twice
// (the decoded picture beside its texture). Null where the renderer keeps textures elsewhere, the
// native layout is not one libpng writes, or the file does not read: the caller decodes it the
// ordinary way.
SDL_Texture* sheet_decoder::decode_in_place(const std::string& path, bool& opaque) const {
    opaque = false;
#ifdef KELVARO_LIBPNG
    if (!native_sheets || !direct_decoding) return nullptr;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_SOFTWARE)) return nullptr;
    const Uint32 fmt = native_format();
    png_uint_32 layout = 0;
    if (fmt == SDL_PIXELFORMAT_BGRA32) layout = PNG_FORMAT_BGRA;
    else if (fmt == SDL_PIXELFORMAT_RGBA32) layout = PNG_FORMAT_RGBA;
    else return nullptr;
    if (!stored_as_drawn(path)) return nullptr;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return nullptr;
    img.format = layout;
    SDL_Texture* t = SDL_CreateTexture(r, fmt, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(img.width),
                                       static_cast<int>(img.height));
    void* pixels = nullptr;
    int pitch = 0;
    if (!t || SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0 || pitch % 4 != 0) {
        if (t) SDL_DestroyTexture(t);
        png_image_free(&img);
        return nullptr;
    }
    const bool ok = png_image_finish_read(&img, nullptr, pixels, pitch, nullptr) != 0;
    if (ok) {
        opaque = true;
        for (png_uint_32 y = 0; y < img.height && opaque; ++y) {
            const auto* row = static_cast<const Uint8*>(pixels) + y * pitch;
            for (png_uint_32 x = 0; x < img.width; ++x)
                if (row[x * 4 + 3] != 0xff) {
                    opaque = false;
                    break;
                }
        }
    }
    SDL_UnlockTexture(t);
    png_image_free(&img);
    if (!ok) {
        SDL_DestroyTexture(t);
        opaque = false;
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
#else
    (void)path;
    return nullptr;
#endif
}

sheet_decoder::result sheet_decoder::decode(const std::string& path) const {
    result out;
    if (outside) {
        switch (outside->decode(path, r, out.texture, out.opaque)) {
            case outside_decoder::answer::done: out.read = true; return out;
            case outside_decoder::answer::decoding: out.later = true; return out;
            case outside_decoder::answer::declined: break;
        }
    }
    if ((out.texture = decode_in_place(path, out.opaque))) {
        out.read = true;
        return out;
    }
    if (SDL_Surface* s = IMG_Load(path.c_str())) {
        out.read = true;
        out.texture = upload(s, out.opaque);
        SDL_FreeSurface(s);
    }
    return out;
}

}  // namespace eng
