// Packs the frames of an animation sheet tightly: each frame keeps only the rectangle its visible pixels
// cover (and a clear pixel round it, so a filtered copy never reaches a neighbour), identical frames are
// stored once, and the rectangles are laid out in shelves on a sheet as small as the search finds.
//
//   kelvaro-pack-cells GRID.png OUT.png CELL_W CELL_H FRAMES COLUMNS
//
// GRID.png holds the frames as CELL_W×CELL_H cells, COLUMNS a row. OUT.png receives the packed sheet when
// it holds at most nine tenths of the grid's pixels, otherwise a byte-for-byte copy of GRID.png. Standard
// output gets one JSON object: {"packed":false} for the copy, or {"packed":true,"cells":[[x,y,w,h,dx,dy],…]}
// with one entry a frame: the rectangle (x, y, w, h) of the packed sheet and where its top-left corner sits
// in the frame (dx, dy). A frame with nothing visible is [0,0,0,0,0,0].
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;  // w * h * 4
};

bool read_png(const char* path, picture& p) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) return false;
    img.format = PNG_FORMAT_RGBA;
    p.w = static_cast<int>(img.width);
    p.h = static_cast<int>(img.height);
    p.rgba.assign(PNG_IMAGE_SIZE(img), 0);
    const bool ok = png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

// Written with the plain writer, so the file carries no gamma or colour chunk: its pixels are drawn as stored.
bool write_png(const char* path, const picture& p) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.w), static_cast<png_uint_32>(p.h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.h; ++y)
        png_write_row(png, const_cast<png_bytep>(p.rgba.data() + static_cast<std::size_t>(y) * p.w * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool copy_file(const char* from, const char* to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && out.good();
}

struct rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct frame_cell {
    rect in_frame;     // what is kept, in frame pixels
    int same_as = -1;  // an earlier frame with the very same pixels
    rect packed;       // where it lies on the packed sheet
};

// Lays the rectangles (tallest first) in shelves of the given width; the sheet's height, or -1 when one
// does not fit.
int shelves(const std::vector<int>& order, std::vector<frame_cell>& cells, int width) {
    int x = 0, y = 0, shelf = 0;
    for (int k : order) {
        rect& r = cells[k].packed;
        r.w = cells[k].in_frame.w;
        r.h = cells[k].in_frame.h;
        if (r.w > width) return -1;
        if (x + r.w > width) {
            y += shelf;
            x = shelf = 0;
        }
        r.x = x;
        r.y = y;
        x += r.w;
        shelf = std::max(shelf, r.h);
    }
    return y + shelf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s GRID.png OUT.png CELL_W CELL_H FRAMES COLUMNS\n", argv[0]);
        return 2;
    }
    const int cw = std::atoi(argv[3]), ch = std::atoi(argv[4]), frames = std::atoi(argv[5]),
              columns = std::atoi(argv[6]);
    picture grid;
    if (!read_png(argv[1], grid)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const int rows = columns > 0 ? (frames + columns - 1) / columns : 0;
    const bool fits = cw > 0 && ch > 0 && frames > 0 && columns > 0 && columns * cw <= grid.w && rows * ch <= grid.h;
    auto px = [&](int k, int x, int y) {
        const int gx = (k % columns) * cw + x, gy = (k / columns) * ch + y;
        return grid.rgba.data() + (static_cast<std::size_t>(gy) * grid.w + gx) * 4;
    };

    std::vector<frame_cell> cells(fits ? frames : 0);
    std::map<std::string, int> seen;  // a frame's pixels → the first frame that has them
    for (int k = 0; k < static_cast<int>(cells.size()); ++k) {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(cw) * ch * 4);
        int x0 = cw, y0 = ch, x1 = -1, y1 = -1;
        for (int y = 0; y < ch; ++y) {
            const unsigned char* row = px(k, 0, y);
            bytes.append(reinterpret_cast<const char*>(row), static_cast<std::size_t>(cw) * 4);
            for (int x = 0; x < cw; ++x)
                if (row[x * 4 + 3] != 0) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
        auto [it, fresh] = seen.emplace(std::move(bytes), k);
        if (!fresh) {
            cells[k].same_as = it->second;
            continue;
        }
        if (x1 < 0) continue;  // nothing to see
        x0 = std::max(0, x0 - 1), y0 = std::max(0, y0 - 1);
        x1 = std::min(cw - 1, x1 + 1), y1 = std::min(ch - 1, y1 + 1);
        cells[k].in_frame = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    std::vector<int> order;
    long kept = 0;
    int widest = 0;
    for (int k = 0; k < static_cast<int>(cells.size()); ++k)
        if (cells[k].same_as < 0 && cells[k].in_frame.w > 0) {
            order.push_back(k);
            kept += long(cells[k].in_frame.w) * cells[k].in_frame.h;
            widest = std::max(widest, cells[k].in_frame.w);
        }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return cells[a].in_frame.h > cells[b].in_frame.h;
    });

    // The width whose shelves give the smallest sheet, and of sheets within 3 % of it the squarest; no side
    // over 2048 where that can be (what the oldest phones' graphics take), else over 4096.
    int best_w = 0, best_h = 0;
    for (int limit : {2048, 4096}) {
        long least = 0;
        std::vector<std::pair<int, int>> sizes;
        for (int w = std::max(widest, 1); w <= limit && kept > 0; w += 4) {
            const int h = shelves(order, cells, w);
            if (h < 0 || h > limit) continue;
            sizes.emplace_back(w, h);
            if (least == 0 || long(w) * h < least) least = long(w) * h;
        }
        for (auto [w, h] : sizes)
            if (long(w) * h * 100 <= least * 103 && (best_w == 0 || std::max(w, h) < std::max(best_w, best_h)))
                best_w = w, best_h = h;
        if (best_w > 0) break;
    }
    const long grid_px = long(grid.w) * grid.h;
    const bool pack = fits && frames > 1 && kept > 0 && best_w > 0 && long(best_w) * best_h * 10 <= grid_px * 9;
    if (!pack) {
        if (!copy_file(argv[1], argv[2])) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
        std::printf("{\"packed\":false}\n");
        return 0;
    }
    shelves(order, cells, best_w);
    picture out;
    out.w = best_w;
    out.h = best_h;
    out.rgba.assign(static_cast<std::size_t>(best_w) * best_h * 4, 0);
    for (int k : order) {
        const frame_cell& c = cells[k];
        for (int y = 0; y < c.in_frame.h; ++y)
            std::memcpy(out.rgba.data() + (static_cast<std::size_t>(c.packed.y + y) * best_w + c.packed.x) * 4,
                        px(k, c.in_frame.x, c.in_frame.y + y), static_cast<std::size_t>(c.in_frame.w) * 4);
    }
    if (!write_png(argv[2], out)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    std::string json = "{\"packed\":true,\"cells\":[";
    for (int k = 0; k < frames; ++k) {
        const frame_cell& c = cells[cells[k].same_as >= 0 ? cells[k].same_as : k];
        char item[96];
        if (c.in_frame.w > 0)
            std::snprintf(item, sizeof item, "%s[%d,%d,%d,%d,%d,%d]", k ? "," : "", c.packed.x, c.packed.y,
                          c.packed.w, c.packed.h, c.in_frame.x, c.in_frame.y);
        else
            std::snprintf(item, sizeof item, "%s[0,0,0,0,0,0]", k ? "," : "");
        json += item;
    }
    json += "]}\n";
    std::fputs(json.c_str(), stdout);
    return 0;
}
