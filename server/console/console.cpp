// The console's requests: the login and its limits, the session behind every other page, the form token
// behind every change, and the pages themselves.
#include "server/console/console.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>

#include "online/protocol.h"
#include "server/console/auth.h"
#include "server/console/font.h"
#include "server/console/page.h"
#include "server/http_server.h"
#include "server/save_copies.h"

namespace {

// login sets this cookie, session_of reads it and logout clears it, all under this one name.
const char cookie_name[] = "kelvaro_console";
const char* const html_type = "text/html; charset=utf-8";

// Failed logins: counted per address and per name over a quarter of an hour; from a name's fourth on
// each answer is slowed, and at either limit the login is refused without a look at the password.
constexpr long long failure_window = 15 * 60;
// Both limits look at failures stored before the present try: with nine counted the tenth password
// is still checked, and with ten the try is turned away.
constexpr long long name_limit = 10;
constexpr long long address_limit = 30;
constexpr long long slow_from = 3;

// The longest field each form takes; anything longer is refused whole.
constexpr std::size_t max_name = 64;
// The same bounds as in the operator add command, 64 bytes for a name and 1024 for a password, so
// an operator made there can log in here.
constexpr std::size_t max_password = 1024;
// These sizes are bytes of the decoded value, not letters. A Persian letter takes two bytes in
// UTF-8, so 250 of them fill a reason.
constexpr std::size_t max_reason = 500;
constexpr std::size_t max_search = 64;
// Covers each field of a signed-in request but the reason. The form token is the longest the pages
// make themselves: 32 characters of nonce, a dot and 64 of HMAC, 97 in all. A longer nonce would
// need a larger bound here.
constexpr std::size_t max_field = 100;

// One kind of prize in the forms it is needed in: word for the form's option values and the audit
// log, fa for the pages, kind for the number passed to the store and the storage.
struct prize_kind {
    const char* word;
    const char* fa;
    int kind;
    long long unit;  // the game credits only multiples of this
};
// The command line has a table with the same words, kinds and units in commands.cpp. If they drift
// apart, the pages and the grant command would take different amounts or hand out different prizes
// under one word.
const prize_kind prize_kinds[] = {{"coins", "سکه", 1, 1000}, {"gems", "الماس", 2, 100}, {"vouchers", "کوپن", 3, 1000}};

// The way back from a stored number to its label. A kind that is not in the table shows as a
// question mark, so an old or foreign row still prints.
const char* kind_fa(int kind) {
    for (const auto& k : prize_kinds)
        if (k.kind == kind) return k.fa;
    return "?";
}

// Exactly 16 ASCII digits. grant and player decide by this shape whether a text without a
// leaderboard row can still be a player, and restore takes nothing else; 15 digits are treated as
// a name.
bool is_user_id(const std::string& s) {
    return s.size() == 16 && s.find_first_not_of("0123456789") == std::string::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so a decoded byte is not looked at again: "%2541" becomes "%41", not "A". A
// percent sign without two hexadecimal digits after it is kept as it stands, as in "50%".
std::string form_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// KEY=VALUE pairs of a query or a form body; a key given twice keeps its first value.
std::map<std::string, std::string> read_pairs(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t from = 0;
    // The end of the text counts as a last separator: from equal to the size still gives one empty
    // piece, which has no key and is dropped, and the next step passes the size and ends the loop.
    // Empty text therefore gives an empty map.
    while (from <= text.size()) {
        auto amp = text.find('&', from);
        if (amp == std::string::npos) amp = text.size();
        // The text is split at & and = before anything is decoded, so an encoded %26 or %3D stays
        // inside its value. Decoding first would let a value start new fields.
        const std::string piece = text.substr(from, amp - from);
        const auto eq = piece.find('=');
        const std::string key = form_decode(piece.substr(0, eq));
        // emplace leaves an existing key alone, which is what keeps the first value. A key without
        // an equals sign gets an empty value.
        if (!key.empty()) out.emplace(key, eq == std::string::npos ? "" : form_decode(piece.substr(eq + 1)));
        from = amp + 1;
    }
    return out;
}

// Gives the first cookie of exactly this name, undecoded, or an empty string. Callers cannot tell
// an absent cookie from an empty one; session_of treats both as no session.
std::string cookie_value(const std::string& header, const std::string& name) {
    std::size_t from = 0;
    while (from < header.size()) {
        auto semi = header.find(';', from);
        if (semi == std::string::npos) semi = header.size();
        std::string piece = header.substr(from, semi - from);
        // Browsers put a space after each semicolon, so the pieces after the first start with one;
        // without the trim their names would not match.
        const auto a = piece.find_first_not_of(' ');
        piece = a == std::string::npos ? "" : piece.substr(a);
        const auto eq = piece.find('=');
        if (eq != std::string::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
        from = semi + 1;
    }
    return "";
}

// Takes lower case only and an exact length, so it serves as a shape test before a token or nonce
// is hashed or looked up.
bool is_hex(const std::string& s, std::size_t n) {
    return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Well-formed UTF-8 without control characters but line ends and tabs.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give how many bytes follow: 0xD8 >> 5 is 6, so one
        // follows. A continuation byte such as 0x80 fits no case and gives -1, which is refused.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // The whole sequence must lie inside the text. A two-byte lead at index 4 of 5 bytes gives
        // 4 + 1 >= 5 and is refused; a single byte there gives 4 >= 6 and passes. This bound is
        // also what keeps the loop below from reading past the end.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) return false;
        if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }
std::string query_of(const std::string& target) {
    const auto q = target.find('?');
    return q == std::string::npos ? "" : target.substr(q + 1);
}

// A refusal or an answer as a page of its own.
struct page_error {
    int status;
    std::string message;
};

}  // namespace

// http is declared last on purpose of order: it is built after the members its handler uses and
// destroyed before them. settings is a copy, but storage, store and traffic belong to the caller
// and must outlive the server. traffic may be null, and today checks for that.
struct console_server::impl {
    server_settings settings;
    server_storage& storage;
    console_store& store;
    traffic_writer* traffic;
    std::function<long long()> now;
    bool tls;
    http_server http;

    // Who is asking, once the session cookie proved a live session.
    struct ctx {
        // Read once at the start of the request; the name and form secret in it serve the whole
        // answer.
        session_row session;
        // The SHA-256 of the cookie's token, by which the store knows the session. Logout and the
        // record of used forms need it, and the token itself need not be passed around.
        std::string token_hash;
    };

    // Static because it runs in the constructor's initialiser list, while the object is still
    // being built.
    static http_options transport(const server_settings& s) {
        http_options o = transport_options(s);
        o.workers = 4;
        o.payload_max = 8192;
        o.private_paths.clear();
        // Raises a lower setting to 64 and leaves a higher one alone.
        o.connections_per_address = std::max(o.connections_per_address, 64);
        return o;
    }

    impl(const server_settings& s, server_storage& st, console_store& cs, traffic_writer* t,
         std::function<long long()> clock)
        : settings(s),
          storage(st),
          store(cs),
          traffic(t),
          now(std::move(clock)),
          tls(!s.tls_cert.empty() && !s.tls_key.empty()),
          http(transport(s), [this](const http_request& q, http_reply& r) { handle(q, r); }) {
        // Set before any request can be handled, since session_of and the pages call now without
        // testing it. A caller may pass its own clock to control expiry and limits.
        if (!now) now = [] { return static_cast<long long>(std::time(nullptr)); };
        console_crypto_ready();
    }

    // What the proxy says about HTTPS counts only for a request that came through the proxy; on a
    // direct one the flag is ignored. The answer decides both the Secure mark of the cookie and
    // the scheme cross_site expects.
    bool secure(const http_request& req) const { return tls || (req.via_proxy && req.proxy_https); }

    // A browser's request that another site made. A browser says where a request comes from in
    // Sec-Fetch-Site, which no page can set; one that does not, by its Origin (which the replies'
    // no-referrer policy turns into "null" on a form post, refused then). A client that sends neither is
    // no browser, and carries no browser's cookie.
    bool cross_site(const http_request& req) const {
        // When Sec-Fetch-Site is there it decides alone, and Origin is not looked at. The value
        // none means that the user opened the address directly, with no page behind it.
        if (!req.fetch_site.empty()) return req.fetch_site != "same-origin" && req.fetch_site != "none";
        if (req.origin.empty()) return false;
        // Host carries no scheme, so it is added from secure. Behind a proxy that ends TLS this
        // gives https, matching the Origin the browser sends, although the connection to this
        // server is plain.
        return req.origin != (secure(req) ? "https://" : "http://") + req.host;
    }

    void html(http_reply& res, int status, const std::string& body) {
        res.status = status;
        res.content_type = html_type;
        res.body = body;
    }

    // The page says that nothing was changed, so call this only while that is true, before the
    // action has taken effect. Pass c when a session is known: the page then keeps the operator's
    // name and the logout button, and without it shows neither.
    void refuse(http_reply& res, int status, const std::string& message, const ctx* c = nullptr) {
        const std::string body = "<h1>درخواست پذیرفته نشد</h1><p class=\"error\">" + esc(message) +
                                 "</p><p>هیچ چیزی تغییر نکرد.</p><p><a href=\"/console/\">بازگشت به کنسول</a></p>";
        html(res, status, console_page("پذیرفته نشد", c ? c->session.operator_name : "", c ? logout_form(*c) : "", body));
    }

    void redirect(http_reply& res, const std::string& to) {
        // 303 makes the browser fetch the new page with GET even after a POST, so reloading the
        // page it lands on does not send the form again.
        res.status = 303;
        res.headers.emplace_back("Location", to);
        res.body.clear();
    }

    // The token of one form: a random nonce and its HMAC under the session's form secret. Each is accepted
    // once.
    std::string form_token(const ctx& c) {
        // Nothing is stored when a form is shown. form_accepted computes the HMAC again from the
        // nonce and the session's secret, and only a form that is sent costs a row in the store.
        // Each form on a page calls this for itself, so sending one does not use up the others.
        const std::string nonce = random_hex(16);
        return "<input type=\"hidden\" name=\"form\" value=\"" + nonce + "." + hmac_hex(c.session.form_secret, nonce) +
               "\">";
    }

    // Logout is a form, not a link, because handle takes it only as a POST with a form token. Each
    // page showing this button thus carries a token of its own for it.
    std::string logout_form(const ctx& c) {
        return "<form method=\"post\" action=\"/console/logout\">" + form_token(c) +
               "<button class=\"quiet\" type=\"submit\">خروج</button></form>";
    }

    // The live session the request's cookie names, or nothing.
    std::optional<ctx> session_of(const http_request& req) {
        const std::string token = cookie_value(req.cookie, cookie_name);
        // 64 characters are what random_hex(32) makes at login. Anything else is turned away
        // before it costs a hash and a query.
        if (!is_hex(token, 64)) return std::nullopt;
        const std::string h = sha256_hex(token);
        const auto s = store.session(h);
        // A store that fails is treated like an unknown session: the request goes on as signed
        // out, never as signed in.
        if (!s || !*s) return std::nullopt;
        const long long t = now();
        // Expiry is judged here, at each request, so an idle session is refused even when no login
        // has yet swept it from the store.
        if ((*s)->seen_at < t - settings.console_idle) {
            store.end_session(h);
            return std::nullopt;
        }
        // Written only when the stored time is more than 30 seconds old, so a run of clicks does
        // not cost a write each. The price is that a session may end up to 30 seconds short of the
        // full idle time, so console_idle has to be well above that.
        if ((*s)->seen_at < t - 30) store.touch_session(h, t);
        return ctx{**s, h};
    }

    // The order is the rule here: first what needs no session, then the session, then the size and
    // encoding of the fields, then for a POST the form token, and last the page or action. A new
    // action belongs after form_accepted and a new page after session_of, or it would skip those
    // checks.
    void handle(const http_request& req, http_reply& res) {
        const std::string path = path_of(req.target);
        const bool get = req.method == "GET" || req.method == "HEAD";
        const bool post = req.method == "POST";
        // The cookie's path is /console/ with the slash, so a browser would not send it for this
        // address; the redirect brings it to one where it does.
        if (path == "/console") return redirect(res, "/console/");
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (path.rfind("/console/", 0) != 0) {
            res.status = 404;
            res.body = "not found\n";
            return;
        }
        if (!get && !post) {
            res.status = 405;
            res.headers.emplace_back("Allow", "GET, HEAD, POST");
            return;
        }
        // What the login page itself needs.
        if (get && path == "/console/style.css") {
            res.content_type = "text/css; charset=utf-8";
            res.body = console_css();
            res.headers.emplace_back("Cache-Control", "max-age=3600");
            return;
        }
        if (get && (path == "/console/font/regular.woff2" || path == "/console/font/bold.woff2")) {
            const auto f = console_font(path == "/console/font/bold.woff2");
            res.content_type = "font/woff2";
            res.body.assign(f.data(), f.size());
            res.headers.emplace_back("Cache-Control", "max-age=86400");
            return;
        }
        // Answered before session_of, as someone signed out must reach it. login therefore reads
        // and bounds its own fields, which do not pass the check further down.
        if (path == "/console/login") return post ? login(req, res) : login_page(res, 200, "");

        auto c = session_of(req);
        if (!c) {
            // A page can simply be asked for again after login. A form cannot: a redirect would
            // drop what was typed without a word, so a POST gets a message instead.
            if (get) return redirect(res, "/console/login");
            return refuse(res, 403, "نشست شما به پایان رسیده یا وجود ندارد؛ دوباره وارد شوید.");
        }
        const auto params = read_pairs(get ? query_of(req.target) : req.body);
        // Checks the values of all fields, known or not, before a handler sees one. The handlers
        // may then rely on length and encoding, and add only what their own field needs.
        for (const auto& [k, v] : params) {
            if (v.size() > (k == "reason" ? max_reason : max_field) || !valid_utf8(v))
                return refuse(res, 400, "یکی از خانه‌های فرم بیش از اندازه بلند یا نادرست است.", &*c);
        }
        if (post) {
            // The one gate for all actions. It uses up the token before the action looks at its
            // fields, so a form refused for a bad amount or an empty reason cannot be sent again
            // as it is; the page has to be loaded anew.
            if (!form_accepted(req, *c, params, res)) return;
            if (path == "/console/logout") return logout(*c, req, res);
            if (path == "/console/grant") return grant(*c, params, res);
            if (path == "/console/moderate") return moderate(*c, params, res);
            if (path == "/console/restore") return restore(*c, params, res);
            return refuse(res, 404, "چنین کاری در کنسول نیست.", &*c);
        }
        if (path == "/console/") return today(*c, res);
        if (path == "/console/players") return players(*c, params, res);
        if (path == "/console/player") return player(*c, params, res);
        if (path == "/console/board") return board(*c, res);
        if (path == "/console/audit") return audit(*c, params, res);
        html(res, 404, console_page("یافت نشد", c->session.operator_name, logout_form(*c),
                                    "<h1>این صفحه در کنسول نیست</h1>"));
    }

    // A changing form: from this console's own page, with this session's token, never sent before.
    bool form_accepted(const http_request& req, const ctx& c, const std::map<std::string, std::string>& params,
                       http_reply& res) {
        // The checks go from cheap to costly, and the store comes last: only a token that carries
        // this session's own HMAC gets as far as being recorded.
        if (cross_site(req)) {
            refuse(res, 403, "این فرم از جای دیگری فرستاده شده است.", &c);
            return false;
        }
        const auto it = params.find("form");
        const std::string token = it == params.end() ? "" : it->second;
        const auto dot = token.find('.');
        // The part before the dot must be the 32 characters of random_hex(16), and the part after
        // it must be their HMAC under this session's secret. A token from another session fails
        // because its secret differs, even for the same operator.
        if (dot == std::string::npos || !is_hex(token.substr(0, dot), 32) ||
            !same_secret(token.substr(dot + 1), hmac_hex(c.session.form_secret, token.substr(0, dot)))) {
            refuse(res, 403, "نشانهٔ فرم نیست یا از این نشست نیست.", &c);
            return false;
        }
        // Recording the nonce and learning whether it is new are one call, so the decision rests
        // with the store. An empty optional means that it could not tell, and the form is then
        // refused as well.
        const auto fresh = store.use_form(token.substr(0, dot), c.token_hash, now());
        if (!fresh) {
            refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
            return false;
        }
        if (!*fresh) {
            refuse(res, 403, "این فرم پیش‌تر یک بار فرستاده شده است.", &c);
            return false;
        }
        return true;
    }

    // ---- login

    void login_page(http_reply& res, int status, const std::string& message) {
        // This form has no token, since before login there is no session whose secret could sign
        // one; login relies on cross_site instead. The name typed before is not filled in again.
        std::string body = "<div class=\"login box\"><h1>ورود به کنسول</h1>";
        if (!message.empty()) body += "<p class=\"error\">" + esc(message) + "</p>";
        body += "<form method=\"post\" action=\"/console/login\">"
                "<label for=\"name\">نام</label><input id=\"name\" name=\"name\" maxlength=\"64\" "
                "autocomplete=\"username\" required dir=\"ltr\">"
                "<label for=\"password\">گذرواژه</label><input id=\"password\" name=\"password\" type=\"password\" "
                "maxlength=\"1024\" autocomplete=\"current-password\" required dir=\"ltr\">"
                "<p><button type=\"submit\">ورود</button></p></form></div>";
        html(res, status, console_page("ورود", "", "", body));
    }

    void login(const http_request& req, http_reply& res) {
        if (cross_site(req)) return login_page(res, 403, "این فرم از جای دیگری فرستاده شده است.");
        const auto params = read_pairs(req.body);
        const auto name_it = params.find("name");
        const auto pass_it = params.find("password");
        const std::string name = name_it == params.end() ? "" : name_it->second;
        const std::string password = pass_it == params.end() ? "" : pass_it->second;
        // Refused before the counters are read, so an empty or overlong field is not counted as a
        // failed login.
        if (name.empty() || password.empty() || name.size() > max_name || password.size() > max_password)
            return login_page(res, 400, "نام و گذرواژه را بنویسید.");
        const long long t = now();
        // The prefixes keep the two kinds of counter apart in one store, even if a name reads like
        // an address.
        const std::string by_address = "address " + req.remote, by_name = "name " + name;
        const auto a = store.failures(by_address, t, failure_window);
        const auto n = store.failures(by_name, t, failure_window);
        // Without the counts the limits cannot be kept, so a failing store stops the login rather
        // than letting it through uncounted.
        if (!a || !n) return login_page(res, 500, "پایگاه داده پاسخ نداد.");
        if (*a >= address_limit || *n >= name_limit) {
            // Still counted against the address, so that one hammering at a locked name locks itself out.
            store.fail(by_address, t, failure_window);
            return login_page(res, 429, "ورودهای نادرست پیاپی بسیار بود؛ یک ربع دیگر دوباره بکوشید.");
        }
        // The wait grows by 100 ms with each failure of the name: 3 failures give 100 * (3 - 3 +
        // 1) = 100 ms, 9 give 700 ms. Since 10 are refused above, the cap of 1000 would matter
        // only if name_limit were raised. A right password waits too, so the delay tells nothing
        // about it.
        if (*n >= slow_from)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(1000, 100 * (*n - slow_from + 1))));
        const auto hash = store.operator_hash(name);
        if (!hash) return login_page(res, 500, "پایگاه داده پاسخ نداد.");
        // An unknown name and a wrong password share this branch, with the same message, status
        // and counting, and password_matches does a full check for both. A separate answer for
        // either would show which names exist.
        if (!password_matches(*hash, password)) {
            store.fail(by_address, t, failure_window);
            store.fail(by_name, t, failure_window);
            return login_page(res, 401, "نام یا گذرواژه درست نیست.");
        }
        // Only the name's counter is cleared. The address keeps its failures, so a successful
        // login under one name does not give the address fresh tries at others.
        store.clear_failures(by_name);
        // Sessions whose browser never came back are not ended by session_of, so each successful
        // login sweeps them out.
        store.end_idle_sessions(t - settings.console_idle);
        // The token goes to the browser and only its SHA-256 to the store, so what is stored
        // cannot be used as a cookie. The second random value is the form secret, which stays on
        // the server and signs this session's forms.
        const std::string token = random_hex(32);
        if (!store.create_session(sha256_hex(token), name, random_hex(32), t))
            return login_page(res, 500, "پایگاه داده پاسخ نداد.");
        // HttpOnly keeps the token from scripts, and SameSite=Strict from requests that other
        // sites start. Secure is added only over HTTPS, because on plain HTTP a browser may refuse
        // such a cookie and the login would not hold.
        res.headers.emplace_back("Set-Cookie", std::string(cookie_name) + "=" + token +
                                                   "; Path=/console/; HttpOnly; SameSite=Strict" +
                                                   (secure(req) ? "; Secure" : ""));
        redirect(res, "/console/");
    }

    void logout(const ctx& c, const http_request& req, http_reply& res) {
        // Ending the session in the store is what signs out; a copy of the cookie kept elsewhere
        // stops working too.
        store.end_session(c.token_hash);
        // A browser replaces a cookie only under the same name and path, so both must match what
        // login set. Max-Age=0 then makes it drop the cookie.
        res.headers.emplace_back("Set-Cookie", std::string(cookie_name) +
                                                   "=; Path=/console/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                                   (secure(req) ? "; Secure" : ""));
        redirect(res, "/console/login");
    }

    // The common shell of the signed-in pages. title is also passed as plain text, while body is
    // finished markup in which the caller has already escaped what came from players or operators.
    std::string frame(const ctx& c, const std::string& title, const std::string& body) {
        return console_page(title, c.session.operator_name, logout_form(c), body);
    }

    // ---- today

    void today(const ctx& c, http_reply& res) {
        const long long t = now();
        const auto counts = store.today(t);
        if (!counts) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        std::string body = "<h1>امروز</h1><div class=\"cards\">";
        // value is put in as markup, unescaped, so pass only text built here, such as formatted
        // numbers.
        auto card = [&](const char* label, const std::string& value, const char* id) {
            body += std::string("<div class=\"card\" id=\"") + id + "\">" + label + "<b>" + value + "</b></div>";
        };
        card("بازیکنان، همه", fa_number(counts->players), "players");
        card("فعال در ۲۴ ساعت گذشته", fa_number(counts->active), "active");
        card("تازه در ۲۴ ساعت گذشته", fa_number(counts->fresh), "new");
        card("نام‌های جدول امتیازها", fa_number(counts->names), "names");
        // The last six hours of every server on the database, this one's written first, read in
        // ten-minute spans ending with this minute (the bars, and six of them an hour of the table).
        const int hours = 6, bars = 36, per = 10;
        if (traffic) traffic->flush();
        // Minutes are counted from the epoch. For the present minute m the rows start at m - 36 *
        // 10 + 1 = m - 359, which with m itself makes 360 minutes, or six hours.
        const auto rows = store.traffic(t / 60 - bars * per + 1, per);
        // From m - 4 up to the present minute makes five minutes, hence the division by 300
        // seconds below: 450 requests show as 1.50. The present minute is still running, so the
        // figure lags slightly behind a steady load.
        const auto recent = store.traffic_recent(t / 60 - 4);
        if (!rows || !recent) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        const traffic_history history(traffic ? traffic->routes() : std::vector<std::string>{}, *rows);
        char rps[32];
        std::snprintf(rps, sizeof rps, "%.2f", static_cast<double>(recent->first) / 300.0);
        card("درخواست در ثانیه (۵ دقیقهٔ گذشته)", "<bdi>" + std::string(rps) + "</bdi>", "rps");
        card("سرورهای پاسخ‌گو (۵ دقیقهٔ گذشته)", fa_number(recent->second), "servers");
        card("اندازهٔ پایگاه داده", fa_bytes(counts->db_bytes), "dbsize");
        body += "</div>";
        std::vector<long long> req;
        std::vector<double> p99;
        // One pass fills both lists, so bar i and line point i belong to the same ten minutes. The
        // factor 1000 turns seconds into the milliseconds the page shows.
        for (const auto& s : history.spans(-1, per, bars, t)) {
            req.push_back(s.requests);
            p99.push_back(s.p99() * 1000);
        }
        body += "<h2>درخواست‌ها (ستون‌ها) و p99 (خط) در شش ساعت گذشته</h2>" + traffic_svg(req, p99, per);
        body += "<h2>p99 و خطاها به تفکیک مسیر، ساعت به ساعت</h2><table id=\"routes\"><tr><th>مسیر</th>";
        // The headings run from six hours ago down to one, so the spans in each row below must
        // come oldest first to stand in the right column.
        for (int h = hours; h >= 1; --h) body += "<th class=\"n\">" + fa_number(h) + " ساعت پیش</th>";
        body += "</tr>";
        const auto& names = history.routes();
        for (int r = 0; r < static_cast<int>(names.size()); ++r) {
            const auto spans = history.spans(r, 60, hours, t);
            // A route without a request in the six hours gets no row, which keeps the table to
            // routes in use.
            bool any = false;
            for (const auto& s : spans) any = any || s.requests > 0;
            if (!any) continue;
            body += "<tr><td class=\"ltr\">" + esc(names[static_cast<std::size_t>(r)]) + "</td>";
            for (const auto& s : spans) {
                // An hour without requests has no p99, so its cell shows a dash instead of a zero
                // that would read as a very fast hour.
                char cell[64];
                if (s.requests == 0)
                    std::snprintf(cell, sizeof cell, "—");
                else
                    std::snprintf(cell, sizeof cell, "%.1f ms", s.p99() * 1000);
                body += "<td class=\"n\"><bdi>" + std::string(cell) + "</bdi>";
                if (s.errors > 0) body += " <span class=\"banned\">" + fa_number(s.errors) + " خطا</span>";
                body += "<br><small>" + fa_number(s.requests) + " درخواست</small></td>";
            }
            body += "</tr>";
        }
        body += "</table>";
        html(res, 200, frame(c, "امروز", body));
    }

    // ---- players

    std::string player_link(const std::string& key, const std::string& label) {
        // Two encodings in this order: the key is first encoded as a query value, then escaped for
        // the attribute around it. The label is shown as text and needs only the escape. key may
        // be a name or a user id, as player takes both.
        return "<a href=\"/console/player?id=" + esc(protocol_form_value(key)) + "\">" + esc(label) + "</a>";
    }

    void players(const ctx& c, const std::map<std::string, std::string>& params, http_reply& res) {
        const auto it = params.find("q");
        const std::string q = it == params.end() ? "" : it->second;
        // Tighter than the 100 bytes handle allows for a field.
        if (q.size() > max_search) return refuse(res, 400, "متن جست‌وجو بیش از اندازه بلند است.", &c);
        std::string body = "<h1>بازیکنان</h1><form method=\"get\" action=\"/console/players\" class=\"box\">"
                           "<label>نام یا شناسهٔ کاربر: <input name=\"q\" maxlength=\"64\" dir=\"ltr\" value=\"" +
                           esc(q) + "\"></label> <button type=\"submit\">جست‌وجو</button></form>";
        // Without a search text the page shows the form alone and asks the store nothing.
        if (!q.empty()) {
            const auto found = store.search(q, 50);
            if (!found) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
            if (found->empty()) {
                body += "<p id=\"none\">بازیکنی با این نام یا شناسه نیست.</p>";
                // A user id without a leaderboard name is not found here, yet player can still
                // show its devices, prizes and save copies, so the link is offered.
                if (is_user_id(q)) body += "<p>" + player_link(q, "صفحهٔ شناسهٔ " + q) + "</p>";
            } else {
                body += "<table id=\"found\"><tr><th>نام</th><th>شناسهٔ کاربر</th><th class=\"n\">امتیاز</th>"
                        "<th class=\"n\">مرحله</th><th>ثبت</th></tr>";
                for (const auto& p : *found)
                    body += "<tr><td class=\"ltr\">" + player_link(p.name, p.name) + (p.banned ? " <span class=\"banned\">محروم</span>" : "") +
                            "</td><td class=\"ltr\">" + esc(p.userid) + "</td><td class=\"n\">" + fa_number(p.score) +
                            "</td><td class=\"n\">" + fa_number(p.level) + "</td><td>" + fa_time(p.registered_at) +
                            "</td></tr>";
                body += "</table>";
            }
        }
        html(res, 200, frame(c, "بازیکنان", body));
    }

    std::string grant_form(const ctx& c, const std::string& target) {
        // target is a name or a user id; grant tells them apart again by shape. The options come
        // from prize_kinds, so a kind added there appears here and is accepted by grant without
        // another change.
        std::string f = "<form method=\"post\" action=\"/console/grant\" class=\"box\" id=\"grant\"><h2>جایزه</h2>" +
                        form_token(c) + "<input type=\"hidden\" name=\"target\" value=\"" + esc(target) +
                        "\"><label>نوع: <select name=\"kind\">";
        for (const auto& k : prize_kinds) f += std::string("<option value=\"") + k.word + "\">" + k.fa + "</option>";
        f += "</select></label> <label>مقدار: <input name=\"amount\" inputmode=\"numeric\" dir=\"ltr\" required "
             "maxlength=\"15\"></label> <label>دلیل: <input name=\"reason\" required maxlength=\"500\" size=\"40\"></label> "
             "<button type=\"submit\">بده</button><p><small>سکه و کوپن به هزار، الماس به صد. بازیکنی که نام ندارد "
             "جایزه را در ورود بعدی بازی می‌گیرد.</small></p></form>";
        return f;
    }

    std::string moderation_form(const ctx& c, const std::string& name, bool banned, bool compact) {
        // Offers only the opposite of the present state, ban or unban, beside removal. The state
        // is that of the moment the page was made; moderate carries out the action it is sent
        // without comparing. compact changes the class alone, for the rows of the board.
        std::string f = std::string("<form method=\"post\" action=\"/console/moderate\" class=\"") +
                        (compact ? "inline" : "box") + "\">" + form_token(c) +
                        "<input type=\"hidden\" name=\"name\" value=\"" + esc(name) +
                        "\"><select name=\"action\">" +
                        (banned ? "<option value=\"unban\">رفع محرومیت</option>" : "<option value=\"ban\">محروم کن</option>") +
                        "<option value=\"remove\">حذف از جدول</option></select> <input name=\"reason\" required "
                        "maxlength=\"500\" placeholder=\"دلیل\"> <button type=\"submit\">انجام بده</button></form>";
        return f;
    }

    void player(const ctx& c, const std::map<std::string, std::string>& params, http_reply& res) {
        const auto it = params.find("id");
        const std::string key = it == params.end() ? "" : it->second;
        if (key.empty()) return redirect(res, "/console/players");
        const auto row = store.player(key);
        if (!row) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        // A text that is neither a known player nor shaped like a user id ends here. A user id
        // passes even without a row, so that a player who is not on the leaderboard can be looked
        // after.
        if (!*row && !is_user_id(key))
            return html(res, 404, frame(c, "بازیکن", "<h1>بازیکنی به نام <bdi>" + esc(key) + "</bdi> نیست</h1>"));
        // May be empty for a row that has a name but no user id. The devices and save copies are
        // then left out, while the prizes are still looked up by name.
        const std::string userid = *row ? (*row)->userid : key;
        std::string body;
        if (*row) {
            const auto& p = **row;
            body += "<h1>بازیکن <bdi class=\"ltr\">" + esc(p.name) + "</bdi>" +
                    (p.banned ? " <span class=\"banned\">محروم</span>" : "") + "</h1>";
            body += "<table id=\"profile\"><tr><th>شناسهٔ کاربر</th><td class=\"ltr\">" + esc(p.userid) +
                    "</td></tr><tr><th>امتیاز</th><td>" + fa_number(p.score) + " (" + fa_time(p.score_at) +
                    ")</td></tr><tr><th>دقیقه‌های بازی</th><td>" + fa_number(p.minutes) + "</td></tr><tr><th>مرحله</th><td>" +
                    fa_number(p.level) + "</td></tr><tr><th>نام کامل</th><td>" + esc(p.fullname) +
                    "</td></tr><tr><th>رایانامه</th><td class=\"ltr\">" + esc(p.email) + "</td></tr><tr><th>تلفن</th><td class=\"ltr\">" +
                    esc(p.tell) + "</td></tr><tr><th>شهر</th><td>" + esc(p.city) + "</td></tr><tr><th>معرف</th><td>" +
                    esc(p.presenter) + "</td></tr><tr><th>زادروز</th><td><bdi>" + fa_number(p.birthyear) + "/" +
                    fa_number(p.birthmonth) + "/" + fa_number(p.birthday) + "</bdi></td></tr><tr><th>خرید درون‌برنامه‌ای</th><td>" +
                    fa_number(p.iap) + "</td></tr><tr><th>ویدئوهای دیده‌شده</th><td>" + fa_number(p.video) +
                    "</td></tr><tr><th>ثبت نام</th><td>" + fa_time(p.registered_at) + "</td></tr><tr><th>آخرین به‌روزرسانی</th><td>" +
                    fa_time(p.updated_at) + "</td></tr></table>";
        } else {
            body += "<h1>شناسهٔ کاربر <bdi class=\"ltr\">" + esc(key) + "</bdi></h1><p>این بازیکن نامی در جدول امتیازها ندارد.</p>";
        }
        if (!userid.empty()) {
            const auto seen = store.seen(userid);
            const auto devs = store.devices(userid);
            if (!seen || !devs) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
            body += "<h2>دستگاه‌ها</h2><p>نخستین دیدار: " + fa_time(seen->first_seen) + " · آخرین دیدار: " +
                    fa_time(seen->last_seen) + "</p>";
            if (devs->empty()) {
                body += "<p>هیچ دستگاهی به این شناسه بسته نیست.</p>";
            } else {
                body += "<table id=\"devices\"><tr><th>دستگاه</th><th>بسته شده</th></tr>";
                for (const auto& d : *devs)
                    body += "<tr><td class=\"ltr\">" + esc(d.device) + "</td><td>" + fa_time(d.bound_at) + "</td></tr>";
                body += "</table>";
            }
        }
        // Prizes are kept either for a leaderboard name or for a user id, so both are passed, and
        // the last column shows which way each one went.
        const auto prizes = store.prizes(*row ? (*row)->name : "", userid);
        if (!prizes) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        body += "<h2>جایزه‌ها</h2>";
        if (prizes->empty()) {
            body += "<p>جایزه‌ای داده نشده است.</p>";
        } else {
            body += "<table id=\"prizes\"><tr><th>نوع</th><th class=\"n\">مقدار</th><th>داده شد</th><th>فرستاده شد</th>"
                    "<th>پرداخت شد</th><th>برای</th></tr>";
            for (const auto& p : *prizes)
                body += std::string("<tr><td>") + kind_fa(p.kind) + "</td><td class=\"n\">" + fa_number(p.amount) +
                        "</td><td>" + fa_time(p.granted_at) + "</td><td>" + fa_time(p.handed_at.value_or(0)) +
                        "</td><td>" + (p.paid_at ? fa_time(*p.paid_at) : std::string("در انتظار")) + "</td><td>" +
                        (p.by_user_id ? "ورود بعدی" : "جدول امتیازها") + "</td></tr>";
            body += "</table>";
        }
        body += save_copies_section(c, userid);
        // Prefers the name when there is one, as grant would turn a user id into that name anyway.
        body += grant_form(c, *row ? (*row)->name : userid);
        if (*row) body += "<h2>جدول امتیازها</h2>" + moderation_form(c, (*row)->name, (*row)->banned, false);
        html(res, 200, frame(c, "بازیکن", body));
    }

    // The copies of the player's save the server keeps, the newest first, each with a restore form: the
    // copy is stored again as the newest generation, marked restored, and the game takes it at its next
    // start.
    std::string save_copies_section(const ctx& c, const std::string& userid) {
        // The copies are kept by user id, so without one there is nothing to show, not even a
        // heading.
        if (userid.empty()) return "";
        const auto list = storage.save_copies(userid, save_copies_kept);
        // A failure is told inside the section instead of refusing the page, so the rest of the
        // player stays usable.
        if (!list) return "<h2>نسخه‌های ذخیره</h2><p class=\"error\">پایگاه داده پاسخ نداد.</p>";
        std::string out = "<h2>نسخه‌های ذخیره روی کارساز</h2>";
        if (list->empty()) return out + "<p>نسخه‌ای از ذخیرهٔ این بازیکن روی کارساز نیست.</p>";
        out += "<table id=\"saves\"><tr><th class=\"n\">نسل</th><th>زمان</th><th>دستگاه</th><th class=\"n\">مرحله</th>"
               "<th class=\"n\">سکه</th><th class=\"n\">الماس</th><th class=\"n\">اندازه</th><th>بازگردانی</th></tr>";
        for (const auto& copy : *list) {
            // Level, coins and gems are read out of the save's text for each row, which lets an
            // operator recognise the right copy before restoring it.
            const save_summary sum = summarize_save(copy.text);
            out += "<tr><td class=\"n\">" + fa_number(copy.generation) + (copy.restored ? " (بازگردانده)" : "") +
                   "</td><td>" + fa_time(copy.at) + "</td><td class=\"ltr\">" + esc(copy.device) + "</td><td class=\"n\">" +
                   fa_number(sum.level) + "</td><td class=\"n\">" + fa_number(sum.coins) + "</td><td class=\"n\">" +
                   fa_number(sum.gems) + "</td><td class=\"n\">" + fa_bytes(copy.size) + "</td><td>";
            // The newest copy is what the game already has, so it gets no form unless it was
            // itself restored. The test compares addresses, which works only because the loop
            // takes each copy by reference; by value no row would equal the front.
            if (&copy != &list->front() || copy.restored) {
                out += "<form method=\"post\" action=\"/console/restore\" class=\"inline\">" + form_token(c) +
                       "<input type=\"hidden\" name=\"userid\" value=\"" + esc(userid) +
                       "\"><input type=\"hidden\" name=\"generation\" value=\"" + std::to_string(copy.generation) +
                       "\"><input name=\"reason\" required maxlength=\"500\" placeholder=\"دلیل\"> "
                       "<button type=\"submit\">بازگردان</button></form>";
            } else {
                out += "تازه‌ترین";
            }
            out += "</td></tr>";
        }
        return out + "</table>";
    }

    // Reads a whole number without a sign, or gives nothing for an absent, empty or malformed
    // field. With at most 15 digits the largest value is 999999999999999, so std::stoll can
    // neither overflow nor throw.
    std::optional<long long> whole(const std::map<std::string, std::string>& p, const char* key) {
        const auto it = p.find(key);
        if (it == p.end() || it->second.empty() || it->second.size() > 15 ||
            it->second.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(it->second);
    }

    // An absent field and an empty one look alike, so one empty test in the caller covers both.
    static std::string field(const std::map<std::string, std::string>& p, const char* key) {
        const auto it = p.find(key);
        return it == p.end() ? "" : it->second;
    }

    // message is plain text and gets escaped here; back is finished markup and goes in as it is,
    // so its caller must have escaped it, as player_link does.
    void done(const ctx& c, http_reply& res, const std::string& message, const std::string& back) {
        html(res, 200, frame(c, "انجام شد", "<p class=\"done\" id=\"done\">" + esc(message) + "</p><p>" + back + "</p>"));
    }

    void grant(const ctx& c, const std::map<std::string, std::string>& p, http_reply& res) {
        const std::string target = field(p, "target"), reason = field(p, "reason"), kind = field(p, "kind");
        // Stays null when the word matches no kind. That is tested before the amount, whose check
        // and message both read k.
        const prize_kind* k = nullptr;
        for (const auto& x : prize_kinds)
            if (kind == x.word) k = &x;
        const auto amount = whole(p, "amount");
        if (target.empty() || target.size() > max_name) return refuse(res, 400, "بازیکن را بگویید.", &c);
        if (!k) return refuse(res, 400, "نوع جایزه سکه، الماس یا کوپن است.", &c);
        // The amount must be positive, a multiple of the unit and at most 10^12. For gems 250 is
        // refused, as 250 % 100 = 50, and 300 passes. The null test on amount has to come first.
        if (!amount || *amount <= 0 || *amount % k->unit != 0 || *amount > 1000000000000LL)
            return refuse(res, 400, std::string("مقدار ") + k->fa + " باید مضربی مثبت از " + fa_number(k->unit) + " باشد.", &c);
        if (reason.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(res, 400, "دلیل را بنویسید.", &c);
        const long long t = now();
        // By user id: to its leaderboard name when it has one, else held for the user id itself.
        std::string name = target;
        std::string shown = target;
        if (is_user_id(target)) {
            const auto row = store.player(target);
            if (!row) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
            name = *row ? (*row)->name : "";
        }
        bool ok;
        if (name.empty()) {
            // The user id must have been seen by the server, or a mistyped digit would leave a
            // prize waiting for a player who does not exist.
            const auto known = store.known_user(target);
            if (!known) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
            if (!*known) return refuse(res, 404, "چنین شناسهٔ کاربری دیده نشده است.", &c);
            ok = store.grant_user(target, k->kind, *amount, t);
        } else {
            // An empty answer is a database failure, while a false one means that no player has
            // this name.
            const auto r = storage.grant(name, k->kind, *amount, t);
            if (r && !*r) return refuse(res, 404, "بازیکنی به این نام نیست.", &c);
            ok = r.has_value();
            shown = name;
        }
        if (!ok) return refuse(res, 500, "پایگاه داده جایزه را نپذیرفت.", &c);
        // Logged only after the prize is stored, under the operator's own name. The detail has the
        // same form as the one the grant command writes, so both read alike in the log.
        store.audit({0, t, c.session.operator_name, "grant", shown,
                     std::to_string(*amount) + " " + k->word + (name.empty() ? " (at the next login)" : ""), reason});
        done(c, res, fa_number(*amount) + " " + k->fa + " به " + shown + " داده شد.", player_link(shown, "بازگشت به بازیکن"));
    }

    void moderate(const ctx& c, const std::map<std::string, std::string>& p, http_reply& res) {
        const std::string name = field(p, "name"), action = field(p, "action"), reason = field(p, "reason");
        if (name.empty() || name.size() > max_name) return refuse(res, 400, "نام را بگویید.", &c);
        // The select offers only these, but a request can carry any text. The choice below treats
        // whatever is not remove or ban as unban, so unknown words have to stop here.
        if (action != "ban" && action != "unban" && action != "remove") return refuse(res, 400, "کار ناشناخته است.", &c);
        if (reason.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(res, 400, "دلیل را بنویسید.", &c);
        // Both calls answer alike: empty for a failure, false when no player has the name.
        // set_banned gets true for ban and false for unban.
        const auto r = action == "remove" ? storage.remove_player(name) : storage.set_banned(name, action == "ban");
        if (!r) return refuse(res, 500, "پایگاه داده تغییر را نپذیرفت.", &c);
        if (!*r) return refuse(res, 404, "بازیکنی به این نام نیست.", &c);
        store.audit({0, now(), c.session.operator_name, action, name, "", reason});
        const char* fa = action == "ban" ? "محروم شد" : action == "unban" ? "از محرومیت درآمد" : "از جدول حذف شد";
        done(c, res, name + " " + fa + ".", "<a href=\"/console/board\">بازگشت به جدول امتیازها</a>");
    }

    void restore(const ctx& c, const std::map<std::string, std::string>& p, http_reply& res) {
        const std::string userid = field(p, "userid"), reason = field(p, "reason");
        const auto generation = whole(p, "generation");
        // Generations count from 1 here. 0 must not pass, since restore_save answers 0 for a copy
        // that does not exist.
        if (!is_user_id(userid) || !generation || *generation < 1) return refuse(res, 400, "نسخه را بگویید.", &c);
        if (reason.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(res, 400, "دلیل را بنویسید.", &c);
        // The answer is the number of the new generation. The restored copy is added on top and
        // not moved back in place, so the message and the log give both numbers, for instance
        // "generation 4 as 9".
        const auto made = storage.restore_save(userid, *generation, now());
        if (!made) return refuse(res, 500, "پایگاه داده تغییر را نپذیرفت.", &c);
        if (*made == 0) return refuse(res, 404, "چنین نسخه‌ای از ذخیرهٔ این بازیکن نیست.", &c);
        store.audit({0, now(), c.session.operator_name, "restore", userid,
                     "generation " + std::to_string(*generation) + " as " + std::to_string(*made), reason});
        done(c, res, "نسل " + fa_number(*generation) + " به‌عنوان نسل " + fa_number(*made) +
                         " بازگردانده شد؛ بازی در آغاز بعدی آن را می‌گیرد.",
             player_link(userid, "بازگشت به بازیکن"));
    }

    // ---- leaderboard

    void board(const ctx& c, http_reply& res) {
        const auto rows = storage.scores(100);
        const auto refused = storage.refused_scores(50);
        if (!rows || !refused) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        std::string body = "<h1>جدول امتیازها</h1><table id=\"board\"><tr><th class=\"n\">رتبه</th><th>نام</th>"
                           "<th>شناسهٔ کاربر</th><th class=\"n\">امتیاز</th><th class=\"n\">دقیقه‌ها</th><th>زمان امتیاز</th>"
                           "<th>مدیریت</th></tr>";
        // Only players who are not banned take a place. With a banned player second of three, the
        // rows show 1, a dash and 2, so the others rank as if that row were not there.
        long long place = 0;
        for (const auto& r : *rows) {
            body += "<tr><td class=\"n\">" + (r.banned ? std::string("—") : fa_number(++place)) + "</td><td class=\"ltr\">" +
                    player_link(r.name, r.name) + (r.banned ? " <span class=\"banned\">محروم</span>" : "") +
                    "</td><td class=\"ltr\">" + esc(r.userid) + "</td><td class=\"n\">" + fa_number(r.score) +
                    "</td><td class=\"n\">" + fa_number(r.minutes) + "</td><td>" + fa_time(r.score_at) + "</td><td>" +
                    moderation_form(c, r.name, r.banned, true) + "</td></tr>";
        }
        body += "</table><h2>امتیازهای پذیرفته‌نشده</h2>";
        if (refused->empty()) {
            body += "<p>امتیازی رد نشده است.</p>";
        } else {
            body += "<table id=\"refused\"><tr><th>زمان</th><th>نام</th><th>شناسهٔ کاربر</th><th class=\"n\">امتیاز</th>"
                    "<th>چرا</th></tr>";
            for (const auto& r : *refused)
                body += "<tr><td>" + fa_time(r.at) + "</td><td class=\"ltr\">" + esc(r.name) + "</td><td class=\"ltr\">" +
                        esc(r.userid) + "</td><td class=\"n\">" + fa_number(r.score) + "</td><td class=\"ltr\">" +
                        esc(r.reason) + "</td></tr>";
            body += "</table>";
        }
        html(res, 200, frame(c, "جدول امتیازها", body));
    }

    // ---- audit log

    void audit(const ctx& c, const std::map<std::string, std::string>& p, http_reply& res) {
        // A malformed value counts as none, and the newest rows are shown. 2^62 then serves as no
        // bound, as it lies above any id that whole could return from its 15 digits.
        const auto before = whole(p, "before");
        const auto rows = store.audit_log(100, before ? *before : (1LL << 62));
        if (!rows) return refuse(res, 500, "پایگاه داده پاسخ نداد.", &c);
        std::string body = "<h1>دفتر رویدادها</h1><p>هر تغییری که از کنسول یا فرمان‌ها شده است. این دفتر را کسی ویرایش "
                           "نمی‌کند.</p><table id=\"audit\"><tr><th>زمان</th><th>کننده</th><th>کار</th><th>روی</th>"
                           "<th>جزئیات</th><th>دلیل</th></tr>";
        for (const auto& r : *rows)
            body += "<tr><td>" + fa_time(r.at) + "</td><td class=\"ltr\">" + esc(r.who) + "</td><td class=\"ltr\">" +
                    esc(r.action) + "</td><td class=\"ltr\">" + esc(r.target) + "</td><td class=\"ltr\">" + esc(r.detail) +
                    "</td><td>" + esc(r.reason) + "</td></tr>";
        body += "</table>";
        // A page that is not full has reached the oldest entry and gets no link. The 100 must stay
        // equal to the limit asked for above; the last row's id, the oldest shown, is where the
        // next page goes on.
        if (rows->size() == 100)
            body += "<p><a href=\"/console/audit?before=" + std::to_string(rows->back().id) + "\">پیش‌تر</a></p>";
        html(res, 200, frame(c, "دفتر رویدادها", body));
    }
};

// Builds everything but opens no port: the caller goes on with bind and then run. storage, store
// and traffic are only referred to and must live until this object is gone.
console_server::console_server(const server_settings& settings, server_storage& storage, console_store& store,
                               traffic_writer* traffic, std::function<long long()> now)
    : impl_(std::make_unique<impl>(settings, storage, store, traffic, std::move(now))) {}

// Stops the server before impl_ goes, because its handler uses the settings, store and clock that
// impl_ holds.
console_server::~console_server() { stop(); }

bool console_server::ready() const { return impl_->http.ready(); }

// Uses the address and port from the copy of the settings made at construction, so later changes
// to the caller's settings have no effect.
int console_server::bind() { return impl_->http.bind(impl_->settings.console_address, impl_->settings.console_port); }

bool console_server::run() { return impl_->http.run(); }

void console_server::stop() { impl_->http.stop(); }

bool console_server::running() const { return impl_->http.running(); }
