// Who may talk to `kalmeno serve`: the checks every request passes before
// any route sees it. The server listens on loopback behind a random token;
// a browser trades the token in its first link for a cookie, API clients
// send it in a header. A request naming another host (DNS rebinding) or
// coming from another site's page (its Origin) is refused whatever it
// carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ka::cli::serve {

// The cookie and the header that carry the token.
inline constexpr std::string_view kTokenCookie = "kalmeno_token";
inline constexpr std::string_view kTokenHeader = "X-Kalmeno-Token";

// 32 random bytes from the kernel as 64 hexadecimal digits; throws
// std::runtime_error when the kernel gives none.
std::string NewToken();

// Equal texts, compared in a time that depends on their lengths only.
bool SameSecret(std::string_view a, std::string_view b);

// The value of one cookie in a Cookie header; empty when it is not there.
std::string CookieValue(std::string_view header, std::string_view name);

// The Host header values that name this server: "127.0.0.1:8470",
// "localhost:8470", "[::1]:8470" for a loopback server, and the address
// listened on.
std::vector<std::string> AllowedHosts(const std::string& listenAddress, int port);

// What a request carries, as far as the guard looks.
struct Caller {
  std::optional<std::string> host;    // the Host header
  std::optional<std::string> origin;  // the Origin header
  std::string cookieHeader;           // every Cookie header, joined
  std::string tokenHeader;            // X-Kalmeno-Token, or the Bearer of Authorization
  std::string queryToken;             // ?token= of the request line
};

enum class Verdict {
  Pass,           // the token came in a cookie or a header
  TradeToken,     // the token came in the link: set the cookie, drop it from the link
  NoHost,         // no Host header
  ForeignHost,    // a Host header naming another server
  ForeignOrigin,  // an Origin of another site
  NoToken,        // no token, or a wrong one
};

struct Guard {
  std::string token;
  std::vector<std::string> hosts;  // AllowedHosts

  Verdict Check(const Caller& caller) const;
  // The Set-Cookie header value that hands the token to a browser.
  std::string CookieHeader() const;
};

// A short code and a sentence for a refusal, as the JSON errors name them.
struct Refusal {
  int status = 0;
  const char* code = "";
  const char* message = "";
};
Refusal RefusalOf(Verdict verdict);

}  // namespace ka::cli::serve
