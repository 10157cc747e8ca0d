/*
 * Decides from a request's headers and token whether it may go on. AllowedHosts and NewToken
 * supply what a Guard holds; Check compares a Caller with it and gives a Verdict, which RefusalOf
 * turns into a status and a text. Host and origin are judged before the token, so a right token
 * does not help a request that names a foreign host or origin.
 */
#include "cli/serve_guard.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

#include "platform/bstr.h"

namespace ka::cli::serve {

// The kernel may hand out fewer bytes than asked or be interrupted by a signal, so the loop goes
// on until all 32 are there. Each byte gives two digits, high half first: 0x3a becomes "3a".
std::string NewToken() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the kernel gives no random bytes for the access token");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Differences are gathered with OR over the whole length instead of stopping at the first one, so
// the time does not tell how many leading characters were right.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Takes the first pair of that name, with blanks around the pair and one pair of quotes around the
// value removed: for b, the header a=1; b="ff" gives ff. Pieces without '=' are passed over.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view value = pair.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

// An IPv6 address needs brackets before its port: fe80::1 with port 8470 becomes [fe80::1]:8470.
// The loopback names are in the list whatever address is listened on.
std::vector<std::string> AllowedHosts(const std::string& listenAddress, int port) {
  const std::string p = ":" + std::to_string(port);
  std::vector<std::string> hosts = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
  if (!listenAddress.empty() && listenAddress != "127.0.0.1" && listenAddress != "localhost" &&
      listenAddress != "::1") {
    const bool v6 = listenAddress.find(':') != std::string::npos;
    hosts.push_back((v6 ? "[" + listenAddress + "]" : listenAddress) + p);
  }
  return hosts;
}

Verdict Guard::Check(const Caller& caller) const {
  if (!caller.host) return Verdict::NoHost;
  bool known = false;
  for (const std::string& h : hosts) known = known || EqualsNoCaseAscii(*caller.host, h);
  if (!known) return Verdict::ForeignHost;
  if (caller.origin) {
    bool same = false;
    for (const std::string& h : hosts) same = same || EqualsNoCaseAscii(*caller.origin, "http://" + h);
    if (!same) return Verdict::ForeignOrigin;
  }
  if (!caller.tokenHeader.empty() && SameSecret(caller.tokenHeader, token)) return Verdict::Pass;
  if (SameSecret(CookieValue(caller.cookieHeader, kTokenCookie), token)) return Verdict::Pass;
  // Tried last, so that a browser that already has the cookie gets Pass and not another trade.
  if (!caller.queryToken.empty() && SameSecret(caller.queryToken, token)) return Verdict::TradeToken;
  return Verdict::NoToken;
}

// HttpOnly hides the cookie from page scripts, SameSite=Strict keeps it off requests that other
// sites start, and without an expiry it lasts for the browser session.
std::string Guard::CookieHeader() const {
  return std::string(kTokenCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

// Pass and TradeToken fall to the default, status 200 with empty texts, as they refuse nothing.
Refusal RefusalOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::NoHost:
      return {400, "no-host", "the request has no Host header"};
    case Verdict::ForeignHost:
      return {403, "foreign-host", "the request names another host than this server"};
    case Verdict::ForeignOrigin:
      return {403, "foreign-origin", "the request comes from a page of another site"};
    case Verdict::NoToken:
      return {401, "no-token",
              "the request carries no valid access token: open the link kalmeno serve printed, or send the token "
              "in the X-Kalmeno-Token header"};
    default:
      return {200, "", ""};
  }
}

}  // namespace ka::cli::serve
