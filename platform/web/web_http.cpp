// The game's HTTP client in the browser: GETs and POSTs through emscripten's fetch (the browser's
// XMLHttpRequest), with the desktop client's handles, statuses, time-out and size limit; replies wait for
// poll(). The POST sent as the page goes away is the page's own fetch with keepalive, which outlives it.
// GETs asked for ahead of the game (web_http_early) give their replies to the game's first GET of the URL.
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/http.h"
#include "platform/web/web.h"

namespace eng {

namespace {

EM_JS(int, browser_online, (), { return (typeof navigator === 'undefined' || navigator.onLine) ? 1 : 0; });

// A form POST with keepalive: the browser finishes it even when the page is gone. Its outcome, if the page
// is still there to see it, waits in Module.kelvaroLeaving under the id until leaving_take asks.
EM_JS(void, leaving_send, (int id, const char* url, const char* form), {
    var done = Module.kelvaroLeaving = Module.kelvaroLeaving || {};
    var put = function(status, text) { done[id] = {status: status, text: text}; };
    try {
        fetch(UTF8ToString(url), {method: 'POST', keepalive: true, credentials: 'omit',
                                  headers: {'Content-Type': 'application/x-www-form-urlencoded'},
                                  body: UTF8ToString(form)})
            .then(function(r) { return r.text().then(function(t) { put(r.status, t); }); })
            .catch(function() { put(0, ""); });
    } catch (e) { put(0, ""); }
});

// The outcome of a keepalive POST as "STATUS BODY" in memory the caller frees, or null while it is open.
EM_JS(char*, leaving_take, (int id), {
    var done = Module.kelvaroLeaving || {};
    var r = done[id];
    if (!r) return 0;
    delete done[id];
    var text = r.status + ' ' + r.text;
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    return p;
});

bool scheme_allowed(const std::string& url) {
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return head.starts_with("http://") || head.starts_with("https://");
}

// What a client keeps of its requests, where the browser's callbacks reach it.
struct client_state {
    std::vector<http_reply> finished;  // in finishing order, handed out by poll()
    std::size_t in_flight = 0;
};

// One request under way.
struct transfer {
    client_state* owner = nullptr;  // null once the client that started it is gone
    double started_ms = 0;
    long timeout_ms = 0;
    std::size_t limit = 0;
    std::string form;  // a POST's body, which the browser reads until the fetch is closed
};

// Every fetch still open, by handle. A fetch is closed only once the browser has finished it: closing
// one in flight would leave the browser writing into freed memory when its reply comes.
std::map<long long, transfer>& open_fetches() {
    static std::map<long long, transfer> m;
    return m;
}

void on_finished(emscripten_fetch_t* f);

// A request sent ahead of the game (web_http_early), kept by its URL for the first GET of the same URL.
struct early_reply {
    double asked_ms = 0;
    bool done = false;
    unsigned status = 0;  // the browser's, once done
    std::string body;
    client_state* owner = nullptr;  // the client whose GET took it, once one has
    long long id = 0;               // that GET's handle
    transfer t;                     // that client's time-out and size limit
};

std::map<std::string, early_reply>& early_replies() {
    static std::map<std::string, early_reply> m;
    return m;
}

// How long a reply asked for ahead stays good for the game's own request.
constexpr double early_kept_ms = 60000;

}  // namespace

struct http_client::impl : client_state {
    long long next_id = 1;
    std::vector<long long> leaving;  // keepalive POSTs whose outcome the page has not seen yet

    ~impl() {
        for (auto& [id, t] : open_fetches())
            if (t.owner == this) t.owner = nullptr;
        for (auto& [url, e] : early_replies())
            if (e.owner == this) e.owner = nullptr;
    }
};

namespace {

// The reply of a finished fetch to the client that asked for it under `id`.
void hand_over(const transfer& t, long long id, unsigned status, const char* data, std::size_t bytes) {
    http_reply reply{id, http_done, {}};
    const double took = emscripten_get_now() - t.started_ms;
    if (status >= 200 && status < 300) {
        if (bytes > t.limit) reply.status = http_too_large;
        else reply.result.assign(data, bytes);
    } else if (status == 0) {
        // The browser tells no more than "no reply": a refused, unreachable or unresolved host all
        // look alike, and only the clock tells a time-out.
        reply.status = took + 50 >= t.timeout_ms ? http_timed_out : http_refused;
    } else {
        reply.status = http_status_base - static_cast<int>(status);
    }
    --t.owner->in_flight;
    t.owner->finished.push_back(std::move(reply));
}

void on_finished(emscripten_fetch_t* f) {
    const long long id = static_cast<long long>(reinterpret_cast<std::intptr_t>(f->userData));
    auto it = open_fetches().find(id);
    if (it != open_fetches().end()) {
        const transfer t = it->second;
        open_fetches().erase(it);
        if (t.owner) hand_over(t, id, f->status, f->data, static_cast<std::size_t>(f->numBytes));
    }
    emscripten_fetch_close(f);
}

// A request sent ahead has its reply: to the GET that took it meanwhile, or kept for the one to come.
void on_early_finished(emscripten_fetch_t* f) {
    auto* url = static_cast<std::string*>(f->userData);
    auto it = early_replies().find(*url);
    if (it != early_replies().end()) {
        early_reply& e = it->second;
        if (e.owner) {
            hand_over(e.t, e.id, f->status, f->data, static_cast<std::size_t>(f->numBytes));
            early_replies().erase(it);
        } else if (e.id != 0) {
            early_replies().erase(it);  // the client whose GET took it is gone
        } else {
            e.done = true;
            e.status = f->status;
            e.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
        }
    }
    delete url;
    emscripten_fetch_close(f);
}

// The reply asked for ahead for `url`, if one still good is there, goes to the client's GET `id`.
bool take_early(const std::string& url, client_state* owner, long long id, const transfer& t) {
    auto it = early_replies().find(url);
    if (it == early_replies().end()) return false;
    early_reply& e = it->second;
    const bool fresh = emscripten_get_now() - e.asked_ms <= early_kept_ms && e.id == 0;
    if (!fresh) {
        if (e.done) early_replies().erase(it);
        return false;
    }
    ++owner->in_flight;
    e.t = t;
    e.t.started_ms = e.asked_ms;
    e.id = id;
    if (e.done) {
        hand_over(e.t, id, e.status, e.body.data(), e.body.size());
        early_replies().erase(it);
    } else {
        e.owner = owner;
    }
    return true;
}

}  // namespace

http_client::http_client(http_options options) : impl_(std::make_unique<impl>()), options_(std::move(options)) {}

http_client::~http_client() = default;

long long http_client::start(const std::string& url, const std::string* form) {
    const long long id = impl_->next_id++;
    requests_.push_back(form ? http_post_record(url, *form) : url);
    if (forced_ && !*forced_) {
        impl_->finished.push_back({id, http_no_network, {}});
        return id;
    }
    if (!scheme_allowed(url)) {
        impl_->finished.push_back({id, http_bad_url, {}});
        return id;
    }
    if (!form && take_early(url, impl_.get(), id,
                            {impl_.get(), emscripten_get_now(), options_.total_timeout_ms, options_.max_body_bytes, {}}))
        return id;
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    // The form and its header stay alive until the fetch is closed.
    static const char* const form_headers[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
    std::strcpy(attr.requestMethod, form ? "POST" : "GET");
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    // The browser has no connect time-out of its own; the total one bounds the whole request.
    attr.timeoutMSecs = static_cast<unsigned long>(std::max(1L, options_.total_timeout_ms));
    attr.userData = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
    attr.onsuccess = on_finished;
    attr.onerror = on_finished;
    auto& t = open_fetches()[id];
    t = {impl_.get(), emscripten_get_now(), options_.total_timeout_ms, options_.max_body_bytes, {}};
    if (form) {
        t.form = *form;
        attr.requestHeaders = form_headers;
        attr.requestData = t.form.data();
        attr.requestDataSize = t.form.size();
    }
    ++impl_->in_flight;
    if (!emscripten_fetch(&attr, url.c_str())) {
        open_fetches().erase(id);
        --impl_->in_flight;
        impl_->finished.push_back({id, http_failed, {}});
    }
    return id;
}

long long http_client::get(const std::string& url) { return start(url, nullptr); }

long long http_client::post(const std::string& url, const std::string& form) { return start(url, &form); }

http_reply http_client::post_leaving(const std::string& url, const std::string& form) {
    const long long id = impl_->next_id++;
    requests_.push_back(http_post_record(url, form));
    if (forced_ && !*forced_) return {id, http_no_network, {}};
    if (!scheme_allowed(url)) return {id, http_bad_url, {}};
    leaving_send(static_cast<int>(id), url.c_str(), form.c_str());
    impl_->leaving.push_back(id);
    return {id, http_in_flight, {}};
}

std::vector<http_reply> http_client::poll() {
    std::vector<http_reply> out;
    out.swap(impl_->finished);
    auto& open = impl_->leaving;
    for (auto it = open.begin(); it != open.end();) {
        char* text = leaving_take(static_cast<int>(*it));
        if (!text) {
            ++it;
            continue;
        }
        const std::string got = text;
        std::free(text);
        const auto space = got.find(' ');
        const int status = std::atoi(got.substr(0, space).c_str());
        http_reply reply{*it, http_done, {}};
        if (status >= 200 && status < 300) reply.result = got.substr(space + 1);
        else reply.status = status == 0 ? http_refused : http_status_base - status;
        out.push_back(std::move(reply));
        it = open.erase(it);
    }
    return out;
}

bool http_client::in_flight() const { return impl_->in_flight > 0 || !impl_->finished.empty(); }

void web_http_early(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (!scheme_allowed(url) || early_replies().count(url)) continue;
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strcpy(attr.requestMethod, "GET");
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
        attr.timeoutMSecs = 10000;
        attr.userData = new std::string(url);
        attr.onsuccess = on_early_finished;
        attr.onerror = on_early_finished;
        early_replies()[url].asked_ms = emscripten_get_now();
        if (!emscripten_fetch(&attr, url.c_str())) {
            delete static_cast<std::string*>(attr.userData);
            early_replies().erase(url);
        }
    }
}

bool network_interface_up() { return browser_online() != 0; }

bool url_is_loopback(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    std::string host;
    if (!rest.empty() && rest[0] == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8: four numbers, the first 127.
    int parts[4], n = 0;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%n", &parts[0], &parts[1], &parts[2], &parts[3], &n) == 4 &&
        static_cast<std::size_t>(n) == host.size())
        return parts[0] == 127;
    return false;
}

}  // namespace eng
