// Asynchronous GET and POST over libcurl's multi interface: transfers move on only inside poll(), which
// never waits; post_leaving alone waits, briefly, as the game goes away.
#include "engine/http.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace eng {

namespace {
// One request under way: its handle and the body received so far.
struct transfer {
    long long id = 0;
    std::string body;
    // Copied from the options when the transfer starts, so a later set_options() leaves requests
    // already under way unchanged.
    std::size_t limit = 0;
    // Set by on_body, so that status_of can tell its deliberate stop from any other write error.
    bool too_large = false;
    curl_slist* headers = nullptr;  // a POST's content type, freed with the transfer
};
}  // namespace

// The state behind one client. `multi` stays null until start() first succeeds, and entries join
// `transfers` only after that, so a non-empty map implies a live multi handle.
struct http_client::impl {
    CURLM* multi = nullptr;
    // Keyed by the easy handle because that is what a finished-transfer message carries. The write
    // callback holds a pointer to the mapped value, which relies on a std::map never moving its
    // elements.
    std::map<CURL*, transfer> transfers;
    std::vector<http_reply> failed_at_once;  // replies decided inside get(), handed out by the next poll
    // Shared by get(), post() and post_leaving(), so their ids never collide.
    long long next_id = 1;

    // libcurl (and the TLS library under it) starts with the first request that goes out: a game that
    // never goes online never pays for it.
    bool start() {
        if (!multi) {
            // The global set-up belongs to the process, while each client has its own multi
            // handle; a second client must not run it again.
            static std::once_flag once;
            std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
            multi = curl_multi_init();
        }
        return multi != nullptr;
    }

    // Drops unfinished transfers without a reply. Each easy handle leaves the multi handle before
    // it is cleaned up, and the multi handle goes last.
    ~impl() {
        for (auto& [easy, t] : transfers) {
            curl_multi_remove_handle(multi, easy);
            curl_slist_free_all(t.headers);
            curl_easy_cleanup(easy);
        }
        if (multi) curl_multi_cleanup(multi);
    }
};

namespace {

// libcurl's write callback, called for each piece of a body as it arrives. A body of exactly
// `limit` bytes passes: with a limit of 100 and 90 held, a piece of 10 is kept and one of 11 ends
// the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->too_large = true;
        return 0;  // makes curl stop the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

bool scheme_allowed(const std::string& url) {
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return head.starts_with("http://") || head.starts_with("https://");
}

// Maps libcurl's result to an http_status for transfers that failed before giving a usable HTTP
// answer. The size limit can show up in two ways: as CURLE_FILESIZE_EXCEEDED when libcurl itself
// sees it passed, or as a write error raised by on_body.
int status_of(CURLcode code, const transfer& t) {
    switch (code) {
    case CURLE_COULDNT_CONNECT: return http_refused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return http_dns_failed;
    case CURLE_OPERATION_TIMEDOUT: return http_timed_out;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return http_reset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return http_tls_failed;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return http_bad_url;
    case CURLE_FILESIZE_EXCEEDED: return http_too_large;
    case CURLE_WRITE_ERROR: return t.too_large ? http_too_large : http_failed;
    default: return http_failed;
    }
}

}  // namespace

http_client::http_client(http_options options) : impl_(std::make_unique<impl>()), options_(std::move(options)) {}

// Defined here, where impl is a complete type; unique_ptr could not destroy it from the header.
http_client::~http_client() = default;

namespace {

// The options every transfer shares: the URL, the time-outs, the size limit and the body's sink.
void set_common(CURL* easy, const std::string& url, const http_options& o, transfer& t) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 302 ends the transfer and reaches the caller as -1302.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // No signals: a time-out must never raise SIGALRM in the game's one thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, o.connect_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, o.total_timeout_ms);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_body_bytes));
    if (!o.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, o.ca_file.c_str());
    t.limit = o.max_body_bytes;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    // `t` must stay at this address until the transfer ends, since on_body writes through the
    // pointer.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
}

// A form body: libcurl keeps its own copy, and the content type says what it is.
curl_slist* set_form(CURL* easy, const std::string& form) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The size has to be set before the copy: libcurl then copies that many bytes instead of
    // stopping at the first zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, form.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // libcurl does not copy this list. The caller keeps it until the transfer is over and then
    // frees it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    return headers;
}

// The reply of a finished transfer.
http_reply reply_of(CURL* easy, CURLcode code, transfer& t) {
    http_reply reply{t.id, 0, {}};
    if (code == CURLE_OK) {
        long http_code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &http_code);
        if (http_code >= 200 && http_code < 300) {
            reply.status = http_done;
            // Only a 2xx answer hands over its body, which is moved out of the transfer; for other
            // statuses the result stays empty.
            reply.result = std::move(t.body);
        } else {
            reply.status = http_status_base - static_cast<int>(http_code);
        }
    } else {
        reply.status = status_of(code, t);
    }
    return reply;
}

}  // namespace

// The common path of get() and post(). The id is taken and the request recorded before anything
// can fail, so every call yields a handle, and failures found here wait in failed_at_once for the
// next poll() like any other reply.
long long http_client::start(const std::string& url, const std::string* form) {
    const long long id = impl_->next_id++;
    requests_.push_back(form ? http_post_record(url, *form) : url);
    // Only a check forced off stops the request; unset or forced on, it goes out.
    if (forced_ && !*forced_) {
        impl_->failed_at_once.push_back({id, http_no_network, {}});
        return id;
    }
    CURL* easy = impl_->start() ? curl_easy_init() : nullptr;
    if (!easy) {
        impl_->failed_at_once.push_back({id, http_failed, {}});
        return id;
    }
    if (!scheme_allowed(url)) {
        curl_easy_cleanup(easy);
        impl_->failed_at_once.push_back({id, http_bad_url, {}});
        return id;
    }
    auto& t = impl_->transfers[easy];
    t.id = id;
    set_common(easy, url, options_, t);
    if (form) t.headers = set_form(easy, *form);
    else curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    // If the handle is not accepted, everything built for it is undone here, as poll() would never
    // see it finish. `t` dangles after the erase, hence the use of the local `id`.
    if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
        curl_slist_free_all(t.headers);
        impl_->transfers.erase(easy);
        curl_easy_cleanup(easy);
        impl_->failed_at_once.push_back({id, http_failed, {}});
    }
    return id;
}

long long http_client::get(const std::string& url) { return start(url, nullptr); }

long long http_client::post(const std::string& url, const std::string& form) { return start(url, &form); }

// Runs on an easy handle of its own, outside the multi handle, so it blocks until done and its
// reply is returned directly, never through poll().
http_reply http_client::post_leaving(const std::string& url, const std::string& form) {
    const long long id = impl_->next_id++;
    requests_.push_back(http_post_record(url, form));
    if (forced_ && !*forced_) return {id, http_no_network, {}};
    if (!scheme_allowed(url)) return {id, http_bad_url, {}};
    if (!impl_->start()) return {id, http_failed, {}};
    CURL* easy = curl_easy_init();
    if (!easy) return {id, http_failed, {}};
    // The player is leaving: a short wait at most, whatever the game's own time-outs.
    http_options quick = options_;
    // The caps only shorten: the default 5000 and 15000 ms become 1500 and 2500, while a
    // configured 1000 stays 1000.
    quick.connect_timeout_ms = std::min(quick.connect_timeout_ms, 1500L);
    quick.total_timeout_ms = std::min(quick.total_timeout_ms, 2500L);
    transfer t;
    t.id = id;
    set_common(easy, url, quick, t);
    curl_slist* headers = set_form(easy, form);
    const CURLcode code = curl_easy_perform(easy);
    http_reply reply = reply_of(easy, code, t);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    return reply;
}

std::vector<http_reply> http_client::poll() {
    std::vector<http_reply> out;
    // The swap empties the list, so each early failure is handed out once, ahead of the transfers
    // that finish in this call.
    out.swap(impl_->failed_at_once);
    // Also keeps a null multi handle away from libcurl when no request has gone out yet.
    if (impl_->transfers.empty()) return out;
    int running = 0;
    curl_multi_perform(impl_->multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // The handle and result are copied out first, because removing the handle from the multi
        // invalidates `msg`.
        CURL* easy = msg->easy_handle;
        const CURLcode code = msg->data.result;
        const auto it = impl_->transfers.find(easy);
        if (it != impl_->transfers.end()) {
            out.push_back(reply_of(easy, code, it->second));
            curl_slist_free_all(it->second.headers);
            impl_->transfers.erase(it);
        }
        curl_multi_remove_handle(impl_->multi, easy);
        curl_easy_cleanup(easy);
    }
    return out;
}

// Early failures count too, so a caller that polls until this is false also collects them.
bool http_client::in_flight() const { return !impl_->transfers.empty() || !impl_->failed_at_once.empty(); }

// Looks for one interface that is up, running and not loopback, and stops at the first. It says
// nothing about whether a given server can be reached.
bool network_interface_up() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        // An entry may carry no address, and other families, such as link-layer ones, do not show
        // that IP is usable.
        if (!a->ifa_addr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const unsigned flags = a->ifa_flags;
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

// Judges the host as written, without resolving it: a name other than "localhost" gives false even
// if it points to 127.0.0.1. A URL that libcurl cannot parse gives false too.
bool url_is_loopback(const std::string& url) {
    if (url.empty()) return false;
    CURLU* u = curl_url();
    if (!u) return false;
    bool loop = false;
    char* host = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
        std::string h = host;
        curl_free(host);
        std::transform(h.begin(), h.end(), h.begin(), [](unsigned char ch) { return std::tolower(ch); });
        // IPv6 hosts come in brackets, which inet_pton rejects: "[::1]" has 5 characters, and the
        // 3 from index 1 are "::1".
        if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
        in_addr v4{};
        in6_addr v6{};
        if (h == "localhost")
            loop = true;
        else if (inet_pton(AF_INET, h.c_str(), &v4) == 1)
            loop = (ntohl(v4.s_addr) >> 24) == 127;
        else if (inet_pton(AF_INET6, h.c_str(), &v6) == 1)
            loop = IN6_IS_ADDR_LOOPBACK(&v6);
    }
    curl_url_cleanup(u);
    return loop;
}

}  // namespace eng
