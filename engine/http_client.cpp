// What every backend's HTTP client shares: the forced network check, the record of requests, and the
// client the game uses. The transfers themselves are libcurl's (engine/http.cpp) or the browser's.
#include <memory>
#include <string>

#include "engine/http.h"

namespace eng {

bool http_client::network_present() const {
    if (forced_) return *forced_;
    return url_is_loopback(options_.server_url) || network_interface_up();
}

void http_client::force_network(std::optional<bool> on) { forced_ = on; }

std::vector<std::string> http_client::take_requests() {
    std::vector<std::string> out;
    out.swap(requests_);
    return out;
}

std::string http_post_record(const std::string& url, const std::string& form) {
    std::string out = "POST " + url + " ";
    std::size_t at = 0;
    bool first = true;
    while (at <= form.size() && !form.empty()) {
        std::size_t end = form.find('&', at);
        if (end == std::string::npos) end = form.size();
        const std::string field = form.substr(at, end - at);
        if (!field.empty()) {
            if (!first) out += ',';
            out += field.substr(0, field.find('='));
            first = false;
        }
        at = end + 1;
    }
    return out;
}

namespace {
std::unique_ptr<http_client>& installed() {
    static std::unique_ptr<http_client> client;
    return client;
}
}  // namespace

http_client& http() {
    auto& c = installed();
    if (!c) c = std::make_unique<http_client>();
    return *c;
}

void http_install(std::unique_ptr<http_client> client) { installed() = std::move(client); }

}  // namespace eng
