// kelvaro-server's static side: the browser build's files, served beside the game's requests.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// One file to send: its headers and where its bytes are.
struct web_file {
    std::string path;              // the file on disk (the precompressed sibling when one is chosen)
    std::string content_type;
    std::string content_encoding;  // "br", "gzip", or empty for the file as it is
    std::string cache_control;
    bool vary = false;             // a compressed sibling exists: caches must key on Accept-Encoding
    unsigned long long size = 0;   // bytes of path
};

class web_files {
public:
    // Serves the files under root; an empty or missing root serves nothing.
    explicit web_files(const std::string& root);
    bool enabled() const { return !root_.empty(); }
    const std::string& root() const { return root_; }

    // The file for a raw request target ("/kelvaro.js?v=1") and the request's Accept-Encoding; nothing when
    // there is none, the path is malformed or it would leave the root.
    std::optional<web_file> find(std::string_view target, std::string_view accept_encoding) const;

    // The MIME type of a file name, by its extension.
    static std::string mime_type(std::string_view name);
    // True for a name carrying a content hash ("kelvaro.3fa9c1d2e4.wasm"): such a file never changes.
    static bool hashed_name(std::string_view name);
    // True when the Accept-Encoding value accepts the coding ("br", "gzip").
    static bool accepts(std::string_view accept_encoding, std::string_view coding);

private:
    std::string root_;  // canonical, without a trailing slash
};
