// Asynchronous HTTP GET and POST over libcurl's multi interface, and the network-presence check.
// A frame never waits on the network: get() and post() return at once, poll() moves transfers on without
// blocking. Only post_leaving(), for the moment the game goes away, may wait.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace eng {

// Reply statuses. 0 is a finished transfer with a 2xx HTTP status; every failure is negative.
// A non-2xx HTTP status C is reported as http_status_base - C (404 gives -1404).
enum http_status : int {
    http_done = 0,
    http_refused = -1,        // connection refused or the host unreachable
    http_dns_failed = -2,     // the host name did not resolve
    http_timed_out = -3,      // connect or total time-out
    http_reset = -4,          // connection reset, nothing received, send or receive error
    http_tls_failed = -5,     // TLS handshake or certificate check failed
    http_no_network = -6,     // the network is switched off (headless `net off`); nothing was sent
    http_bad_url = -7,        // malformed URL or a scheme other than http and https
    http_too_large = -8,      // the body passed the size limit
    http_failed = -9,         // any other transfer error
    http_in_flight = -10,     // post_leaving: sent, its reply comes through poll() if the page lives on
    http_status_base = -1000,
};

// One finished request, handed to every live entity.
struct http_reply {
    long long id = 0;     // the handle get() returned
    int status = 0;       // see http_status
    std::string result;   // the body (empty on failure)
};

struct http_options {
    long connect_timeout_ms = 5000;
    long total_timeout_ms = 15000;
    std::size_t max_body_bytes = 4 * 1024 * 1024;
    // A CA file to trust for https besides the system's (a local server's own certificate); empty for none.
    std::string ca_file;
    // The game server's base URL; a server on loopback counts as reachable for the network check.
    std::string server_url;
};

class http_client {
public:
    explicit http_client(http_options options = {});
    ~http_client();
    http_client(const http_client&) = delete;
    http_client& operator=(const http_client&) = delete;

    // Starts a GET and returns its handle at once; handles start at 1 and are never reused.
    long long get(const std::string& url);
    // Starts a POST of a form (application/x-www-form-urlencoded, already encoded) and returns its
    // handle at once. Secrets, codes and saves travel in the form, never in the URL.
    long long post(const std::string& url, const std::string& form);
    // A POST sent as the game goes away (the window closes, the page is hidden or leaves). The desktop
    // waits for it, at most a couple of seconds, and gives its reply; the browser sends it with fetch's
    // keepalive, so that it survives the page, and answers http_in_flight: its reply comes through poll()
    // under the returned id if the page lives on.
    http_reply post_leaving(const std::string& url, const std::string& form);
    // Moves every transfer on without waiting and returns the replies that finished, in finishing order.
    std::vector<http_reply> poll();
    // True while a request has been sent and its reply not yet returned by poll().
    bool in_flight() const;
    // Whether a connection is present: the forced value when set (headless `net on|off`), else a
    // non-loopback interface is up or the game server is on loopback.
    bool network_present() const;
    // Forces the network check (and, when off, fails every new request at once); nullopt for the real check.
    void force_network(std::optional<bool> on);
    // Every URL requested since the last call (the driver's `http` command); a POST as "POST URL" and
    // the names of its form's fields ("POST http://h/save.php type,userid,device,secret,base,save").
    std::vector<std::string> take_requests();

    const http_options& options() const { return options_; }
    void set_options(const http_options& options) { options_ = options; }

private:
    long long start(const std::string& url, const std::string* form);  // a GET, or a POST of the form

    struct impl;  // the backend's transfers: libcurl's multi handle, or the browser's fetches
    std::unique_ptr<impl> impl_;
    http_options options_;
    std::vector<std::string> requests_;  // since the last take_requests()
    std::optional<bool> forced_;         // the forced network check, when set
};

// The client the game uses; made with default options on first use.
http_client& http();
// Replaces the game's client (the app makes one with the configured server URL and time-outs).
void http_install(std::unique_ptr<http_client> client);

// How a POST stands in the record of requests: "POST URL" and its form's field names, joined by ",".
std::string http_post_record(const std::string& url, const std::string& form);

// True when some interface other than loopback is up (getifaddrs).
bool network_interface_up();
// True when the URL's host is 127.0.0.0/8, ::1 or "localhost".
bool url_is_loopback(const std::string& url);

}  // namespace eng
