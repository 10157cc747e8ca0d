#include "cli/serve_command.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/module_host.h"
#include "cli/serve_connection.h"
#include "cli/serve_data.h"
#include "cli/serve_fence.h"
#include "cli/serve_guard.h"
#include "cli/serve_jobs.h"
#include "cli/serve_json.h"
#include "cli/serve_routes.h"
#include "cli/terminal_text.h"
#include "platform/registry.h"

extern char** environ;

namespace ka::cli {

namespace {

using namespace serve;

// Long work running at once, and finished work kept for its pages.
constexpr std::size_t kMostJobs = 2;
constexpr std::size_t kKeptJobs = 32;

bool IsLoopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool IsAddress(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 || inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

void SecurityHeaders(httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
                 "connect-src 'self' blob:; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
                 "form-action 'self'");
}

void RefuseRequest(const httplib::Request& req, httplib::Response& res, const Refusal& r) {
  res.status = r.status;
  if (req.path.rfind("/api/", 0) == 0) {
    res.set_content(JsonAnswer(nlohmann::json{{"error", {{"code", r.code}, {"message", r.message}}}}),
                    "application/json");
  } else {
    res.set_content(std::string("<!doctype html><meta charset=utf-8><title>kalmeno</title><p>") + r.message + ".</p>\n",
                    "text/html; charset=utf-8");
  }
}

const char* StatusCode(int status) {
  switch (status) {
    case 400:
      return "bad-request";
    case 404:
      return "not-found";
    case 405:
      return "method-not-allowed";
    case 413:
      return "too-large";
    case 414:
      return "too-large";
    case 415:
      return "unsupported-media-type";
    default:
      return status >= 500 ? "internal" : "refused";
  }
}

// Opens the link in the desktop's browser, without a shell.
void OpenInBrowser(const std::string& url) {
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    std::cerr << "kalmeno serve: cannot start xdg-open; open the link by hand\n";
    return;
  }
  // Reaped on a thread of its own, so that no zombie is left.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

}  // namespace

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& o, std::string& moduleOption) {
  CLI::App* cmd = app.add_subcommand("serve", "Edit parameter values in a web browser, on this machine's library");
  AddModuleOption(*cmd, moduleOption);
  cmd->footer(
      "Serves on 127.0.0.1 only, unless --listen names another address. The link printed holds a random\n"
      "access token; nothing is served without it. Paths are confined to the data folder. Ctrl-C stops.\n"
      "Routes and answers: docs/serve.md.");
  cmd->add_option("--port", o.port, "Port to listen on (0: any free port)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--data", o.data, "Folder of the data the pages may use (default: the working folder)")
      ->type_name("DIR");
  cmd->add_flag("--open", o.open, "Open the link in the desktop's browser");
  cmd->add_option("--listen", o.listen, "Address to listen on instead of 127.0.0.1 (an IP address)")->type_name("ADDR");
  cmd->add_option("--threads", o.threads, "Requests served at once")->type_name("N")->check(CLI::Range(1, 64));
  cmd->add_flag("--no-fence", o.noFence,
                "Do not confine the process's own file access to the system's folders and the data folder");
  return cmd;
}

int RunServe(const ServeOptions& o, const std::string& moduleOption) {
  // SIGINT and SIGTERM are taken by one thread of our own, made before
  // any other, so that Ctrl-C stops the server in an orderly way.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  const std::string address = o.listen.empty() ? "127.0.0.1" : o.listen;
  if (!IsAddress(address)) throw CliError("--listen takes an IP address (127.0.0.1, ::1, 192.0.2.7), not " + address);
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path modulePath = fs::absolute(LocateModule(moduleOption), ec);
  std::optional<DataFolder> data;
  try {
    data.emplace(o.data.empty() ? fs::current_path() : fs::path(o.data));
  } catch (const std::runtime_error& e) {
    throw CliError(e.what());
  }
  // Relative paths of the pages are taken from the data folder, and the
  // host's data services open nothing outside it.
  if (::chdir(data->Root().c_str()) != 0) throw CliError("cannot enter the data folder " + data->Root().string());
  ::setenv("KALMENO_DATA_ROOT", data->Root().c_str(), 1);
  // What the pages name must not reach a network or a server either,
  // whatever the shell allowed the command.
  if (const char* allowed = std::getenv("KALMENO_DATA_ALLOW"); allowed && *allowed) {
    std::cerr << "kalmeno serve: KALMENO_DATA_ALLOW is not taken by the server\n";
    ::unsetenv("KALMENO_DATA_ALLOW");
  }

  LoadedModule module(modulePath.string());
  if (!o.noFence) {
    FenceFolders fence;
    fence.read = SystemFolders();
    // The data folder is written by model runs only, into the folder the
    // page names inside it.
    fence.readWrite.push_back(data->Root().string());
    fence.read.push_back(modulePath.parent_path().string());
    fence.read.push_back(ka::registry::Location().empty() ? std::string()
                                                          : fs::path(ka::registry::Location()).parent_path().string());
    if (const char* m = std::getenv("KALMENO_DATA_MODULE"); m && *m)
      fence.read.push_back(fs::absolute(m, ec).parent_path().string());
    if (const std::string self = fs::read_symlink("/proc/self/exe", ec).parent_path().string(); !self.empty())
      fence.read.push_back(self);
    std::erase(fence.read, std::string());
    if (std::string why = RaiseFence(fence); !why.empty())
      std::cerr << "kalmeno serve: " << ForTerminal(why)
                << "; the path checks alone keep the pages in the data folder\n";
  }
  Jobs jobs(kMostJobs, kKeptJobs);
  Routes routes(module, *data, jobs);

  // How long a client may take to send a request or read an answer, and to
  // keep an idle connection open: a slow, silent or hostile client gives
  // its thread back after that (cli/serve_connection.h).
  // A body is read only as far as its route's cap (a body sent in chunks,
  // whose length nobody said, too); past it the request is refused.
  BoundedServer server(static_cast<std::size_t>(o.threads), ConnectionLimits{},
                       [](const httplib::Request& req) { return BodyCapOf(req.path).bytes; });
  server.set_payload_max_length(kMaxUploadBody);
  // An answer's header and body leave at once, not held back for an
  // acknowledgement.
  server.set_tcp_nodelay(true);

  int port = o.port;
  if (port == 0) {
    port = server.bind_to_any_port(address);
    if (port <= 0) throw CliError("cannot listen on " + address);
  } else if (!server.bind_to_port(address, port)) {
    throw CliError("cannot listen on " + address + " port " + std::to_string(port) + " (is it in use?)");
  }

  Guard guard{NewToken(), AllowedHosts(address, port)};
  // Every request passes here once its header is read, before any of its
  // body: asked for "100 Continue", the refusal is the answer instead.
  const auto gate = [&guard](const httplib::Request& req, httplib::Response& res) {
    SecurityHeaders(res);
    Caller caller;
    if (req.has_header("Host")) caller.host = req.get_header_value("Host");
    if (req.has_header("Origin")) caller.origin = req.get_header_value("Origin");
    const std::size_t cookies = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < cookies; ++i)
      caller.cookieHeader += (i ? "; " : "") + req.get_header_value("Cookie", i);
    caller.tokenHeader = req.get_header_value(std::string(kTokenHeader).c_str());
    const std::string authorization = req.get_header_value("Authorization");
    if (caller.tokenHeader.empty() && authorization.rfind("Bearer ", 0) == 0)
      caller.tokenHeader = authorization.substr(7);
    caller.queryToken = req.get_param_value("token");
    Verdict verdict = guard.Check(caller);
    // The token travels in a link once: a page's address trades it for
    // the cookie and is asked for again without it.
    if (verdict == Verdict::TradeToken && req.method == "GET" && req.path.rfind("/api/", 0) != 0) {
      res.set_header("Set-Cookie", guard.CookieHeader());
      res.set_redirect(req.path, 303);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict == Verdict::TradeToken) verdict = Verdict::NoToken;
    if (verdict != Verdict::Pass) {
      RefuseRequest(req, res, RefusalOf(verdict));
      return httplib::Server::HandlerResponse::Handled;
    }
    // A body larger than its route takes is refused by the length it
    // says, unread.
    const DeclaredBody body = DeclaredBodyOf(req);
    if (body.malformed) {
      RefuseRequest(req, res, {400, "bad-request", "the Content-Length is not one whole number of bytes"});
      return httplib::Server::HandlerResponse::Handled;
    }
    if (const BodyCap cap = BodyCapOf(req.path); body.length && *body.length > cap.bytes) {
      RefuseRequest(req, res, {413, "too-large", cap.refusal});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  };
  server.set_pre_routing_handler(gate);
  server.set_expect_100_continue_handler([gate](const httplib::Request& req, httplib::Response& res) {
    return gate(req, res) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // A body cut as it was read past its cap: the library says 400.
    if (BoundedServer::BodyCut()) {
      res.status = 413;
      res.body.clear();
    }
    // The rest of a body left unread closes the connection after this.
    if (BoundedServer::BodyLeftUnread()) res.set_header("Connection", "close");
    if (!res.body.empty()) return;
    const std::string message = res.status == 413   ? BodyCapOf(req.path).refusal
                                : res.status == 404 ? "no such route: " + req.path
                                                    : "the request is refused";
    res.set_content(JsonAnswer(nlohmann::json{{"error", {{"code", StatusCode(res.status)}, {"message", message}}}}),
                    "application/json");
  });
  routes.Register(server);

  const std::string shownHost = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  const std::string url = "http://" + shownHost + ":" + std::to_string(port) + "/?token=" + guard.token;
  if (!IsLoopback(address))
    std::cerr << "kalmeno serve: warning: listening on " << address
              << ", which other machines may reach; anyone who has the link can use the library and read the "
                 "data folder\n";
  std::cerr << "kalmeno serve: data folder " << ForTerminal(data->Root().string()) << "; Ctrl-C stops the server\n";
  std::cout << url << std::endl;
  if (o.open) OpenInBrowser(url);

  std::atomic<bool> done{false};
  std::thread stopper([&] {
    bool stopping = false;
    while (!done.load()) {
      timespec wait{0, 200 * 1000 * 1000};
      const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
      if (sig == SIGINT || sig == SIGTERM) stopping = true;
      // Asked again until the server has stopped: a signal may come before
      // it listens.
      if (stopping) {
        jobs.CancelAll();
        server.stop();
      }
    }
  });
  const bool listened = server.listen_after_bind();
  done.store(true);
  stopper.join();
  jobs.CancelAll();
  std::cerr << "kalmeno serve: stopped\n";
  return listened ? kExitAccepted : kExitUsage;
}

}  // namespace ka::cli
