// kelvaro-server's static side: the browser build's files, served beside the game's requests.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/http_server.h"

// One file to send: its headers and where its bytes are.
struct web_file {
    std::string path;              // the file on disk (the precompressed sibling when one is chosen)
    std::string content_type;
    std::string content_encoding;  // "br", "gzip", or empty for the file as it is
    std::string cache_control;
    bool vary = false;             // a compressed sibling exists: caches must key on Accept-Encoding
    unsigned long long size = 0;   // bytes of path
    std::string etag;              // strong, from the bytes of path, quotes included
    long long modified = 0;        // path's modification time, seconds since 1970
};

class web_files {
public:
    // Serves the files under root; an empty or missing root serves nothing.
    explicit web_files(const std::string& root);
    bool enabled() const { return !root_.empty(); }
    const std::string& root() const { return root_; }

    // The file for a raw request target ("/kelvaro.js?v=1") and the request's Accept-Encoding; nothing when
    // there is none, the path is malformed, names a dotfile or a dot-folder, or would leave the root.
    std::optional<web_file> find(std::string_view target, std::string_view accept_encoding) const;

    // The reply to a GET or HEAD of a file: whole (200), unchanged (304) or a byte range of the file as
    // it is (206, or 416 past its end); to any other method 405 with Allow. False, with the reply
    // untouched, when there is no such file.
    bool answer(const http_request& request, http_reply& reply) const;

    // The MIME type of a file name, by its extension.
    static std::string mime_type(std::string_view name);
    // True for a name carrying a content hash ("kelvaro.3fa9c1d2e4.wasm"): such a file never changes.
    static bool hashed_name(std::string_view name);
    // True when the Accept-Encoding value accepts the coding ("br", "gzip").
    static bool accepts(std::string_view accept_encoding, std::string_view coding);
    // Seconds since 1970 as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), and back.
    static std::string http_date(long long unix_time);
    static std::optional<long long> parse_http_date(std::string_view date);

private:
    struct known_etag {
        unsigned long long inode, size;
        long long modified_ns;
        std::string etag;
    };
    std::string etag_of(const std::string& path, unsigned long long inode, unsigned long long size,
                        long long modified_ns) const;

    std::string root_;  // canonical, without a trailing slash
    // A file's digest is read once for as long as it stays the same file, size and time.
    mutable std::mutex etags_mutex_;
    mutable std::unordered_map<std::string, known_etag> etags_;
};
