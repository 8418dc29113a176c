// kelvaro-server's HTTP transport: event-driven connections over Boost.Beast, the handler run on a pool of
// workers away from the event loop, time-outs and a cap on connections per address.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/rate_limit.h"

// One request, as the handler sees it.
struct http_request {
    // What the console reads of a request besides: its cookies, where a browser says the request comes
    // from (Origin, Sec-Fetch-Site), the Host it asked for, and whether it came through a trusted proxy
    // that says the browser spoke HTTPS to it.
    std::string cookie, origin, fetch_site, host;
    bool via_proxy = false;
    bool proxy_https = false;
    std::string method;           // "GET", "HEAD", ...
    std::string target;           // as sent: path and query
    std::string remote;           // the client's address: behind a trusted proxy, the one it forwards for
    std::string peer;             // the connection's own address (the proxy's, when one stands between)
    std::string accept_encoding;  // the Accept-Encoding header, or empty
    std::string range;            // the Range header, or empty
    std::string if_range;         // If-Range
    std::string if_none_match;    // If-None-Match
    std::string if_modified_since;  // If-Modified-Since
    std::string content_type;     // Content-Type, or empty
    std::string body;             // the request's body, at most its path's limit
};

// The handler's answer: a text body, or a file (or a part of one) sent as it lies on disk.
struct http_reply {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string file;                  // when set, the body is file_size bytes of this file from file_offset
    unsigned long long file_offset = 0;
    unsigned long long file_size = 0;
};

// The request line and header fields together may take this many bytes; a longer header gets 431, a
// request line over max_target_bytes 414.
constexpr std::size_t http_header_limit = 16 * 1024;
constexpr std::size_t http_target_limit = 8192;

// Limits and time-outs of the transport.
struct http_options {
    int io_threads = 2;                // threads running the event loop
    int workers = 8;                   // threads running the handler (the database work)
    int read_timeout = 5;              // seconds for a request's header and body to arrive
    // A reply is cut when, over its last write_timeout seconds, it moved fewer than write_min_rate bytes a
    // second on average, or nothing at all: so a client that stops reading is cut write_timeout seconds
    // after its last byte, and a slow one is never cut for the size of the reply.
    int write_timeout = 30;            // seconds
    int write_min_rate = 1024;         // bytes a second; 0 cuts only a reply that moves nothing at all
    int keep_alive_timeout = 2;        // seconds an idle connection waits for its next request
    int keep_alive_max = 100;          // requests on one connection
    int payload_max = 1024;            // bytes of request body accepted
    // Paths (decoded, without the query) that accept a body of their own size instead (413 beyond it).
    std::vector<std::pair<std::string, int>> path_payload_max;
    // Open connections one client may hold (an IPv6 client counted by its /64). A trusted proxy is not
    // held to it; a client behind one is, counted by the requests it has under way through the proxy.
    int connections_per_address = 256;
    std::string tls_cert, tls_key;     // PEM files: HTTPS when both are set
    // Connections from these addresses carry the client's address in X-Forwarded-For: the rightmost
    // address there that is not itself a trusted proxy.
    address_set trusted_proxies;
    // Paths (decoded, without the query) answered only to clients in private_from; others get 403.
    std::vector<std::string> private_paths;
    address_set private_from;
};

// What happened to one request, for the log and the figures.
struct http_event {
    const http_request* request;
    int status;
    double seconds;                    // from the whole request read to the last byte the socket took
    unsigned long long bytes;          // of the reply that the socket took, its header included
    bool cut;                          // the reply did not leave whole: too slow, or the client went away
};

class http_server {
public:
    using handler = std::function<void(const http_request&, http_reply&)>;
    http_server(const http_options& options, handler h);
    ~http_server();

    // Requests the predicate picks are answered on the event loop itself: for those that never wait.
    void answer_inline(std::function<bool(const http_request&)> predicate);
    // Sorts the requests a worker answers into lanes (a route each; -1 for none): the requests of one lane
    // hold at most three quarters of the workers at once (all but one when there are fewer than eight),
    // and the rest of the lane waits, holding none, so that one slow route never starves the others.
    void lanes(std::function<int(const http_request&)> lane_of);
    // Called after every request, on a worker or the event loop; must not block.
    void on_request(std::function<void(const http_event&)> observer);
    // Called on the event loop when the process receives SIGHUP (for reopening a log file).
    void on_hangup(std::function<void()> reopen);
    // False when HTTPS was asked for and the certificate or its key did not load.
    bool ready() const;
    // Binds the listening socket (port 0 picks a free one); the port, or -1 when it cannot bind.
    int bind(const std::string& address, int port);
    // Serves until stop(); false when nothing is bound.
    bool run();
    // Stops accepting, lets the requests under way finish for a moment, and ends run().
    void stop();
    bool running() const;
    // Connections open now.
    long long open_connections() const;

    struct impl;  // shared with the connections

private:
    std::shared_ptr<impl> impl_;
};
