// Sheets decoded into textures of the renderer's own pixel layout: a PNG straight into a software
// texture's pixels through libpng where it can, else through SDL2_image and converted where it lies, so
// a big sheet is never held twice; and whether every pixel of it covers fully.
#pragma once
#include <SDL2/SDL.h>

#include <string>

namespace eng {

// A decoder beside the renderer's own, asked first for each sheet: the browser's, which decodes pictures
// away from the page's thread. It makes the texture, or is still decoding the file (ask again at a later
// frame), or leaves the file to the renderer's decoder.
struct outside_decoder {
    enum class answer { declined, decoding, done };
    virtual ~outside_decoder() = default;
    virtual answer decode(const std::string& path, SDL_Renderer* r, SDL_Texture*& texture, bool& opaque) = 0;
};

struct sheet_decoder {
    SDL_Renderer* r = nullptr;
    SDL_Texture* screen = nullptr;                   // the target texture the frame is drawn into, if any
    Uint32 output_format = SDL_PIXELFORMAT_UNKNOWN;  // the surface drawn into without a target texture
    bool native_sheets = true;    // converted to the renderer's own format, else kept in the file's
    bool direct_decoding = true;  // straight into the texture where the renderer allows it
    outside_decoder* outside = nullptr;  // asked first, where there is one

    struct result {
        SDL_Texture* texture = nullptr;  // null when the file did not read or upload (IMG_GetError says why)
        bool opaque = false;             // every pixel fully covers
        bool read = false;               // the file was decoded (its upload may still have failed)
        bool later = false;              // the outside decoder is still at it: nothing is read yet
    };
    // The picture in the file at `path`.
    result decode(const std::string& path) const;

    // The format the renderer draws fastest from.
    Uint32 native_format() const;
    // A decoded picture as a texture in the native format.
    SDL_Texture* upload(SDL_Surface* s, bool& opaque) const;
    // A PNG decoded straight into a software texture; null where that cannot be done.
    SDL_Texture* decode_in_place(const std::string& path, bool& opaque) const;
};

}  // namespace eng
