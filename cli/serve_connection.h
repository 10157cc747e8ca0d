// How long a client of `kalmeno serve` may hold one of the server's
// threads. The HTTP library bounds each wait for bytes; a client that sends
// a byte now and then, each within that wait, or that takes its answer a
// little at a time, would keep its thread for as long as it likes, and a
// few such clients would hold them all. The server here bounds the whole:
// a request must have arrived within its deadline and an answer must have
// been taken within its own, and a connection that waits for its next
// request gives its thread up as soon as another connection waits for one.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace ka::cli::serve {

struct ConnectionLimits {
  // Each wait for bytes of a request, and each wait to write an answer.
  std::chrono::milliseconds readWait{5000};
  std::chrono::milliseconds writeWait{10000};
  // A request, its header and its body, whole: counted from the moment the
  // connection was accepted for its first request (a connection that waits
  // for a thread spends its own time), from its first byte for a later one.
  std::chrono::milliseconds requestDeadline{10000};
  // An answer, counted from its first byte.
  std::chrono::milliseconds answerDeadline{30000};
  // How long a connection waits for its next request while no other
  // connection waits for a thread, and how long it waits at least.
  std::chrono::milliseconds keepAlive{5000};
  std::chrono::milliseconds keepAliveWhenBusy{250};
  // Requests served on one connection.
  std::size_t requestsPerConnection = 100;
};

// The body a request says it sends: its Content-Length, or in chunks.
// Malformed: a Content-Length that is not one decimal number (or several
// that differ), which leaves no way to tell where the body ends.
struct DeclaredBody {
  bool chunked = false;
  bool malformed = false;
  std::optional<std::uint64_t> length;
};
DeclaredBody DeclaredBodyOf(const httplib::Request& req);

// The most bytes of a request's body read from the connection, by the
// request's route; a body sent in chunks counts its chunk framing too.
using BodyLimit = std::function<std::size_t(const httplib::Request&)>;

// An HTTP server on `threads` threads that keeps to `limits`. Reading a
// body past `bodyLimit` fails, however the body is sent; a connection
// whose request body was not read to its end (refused before it was read,
// or cut) is closed once the answer is written, and what the client still
// sends is read and dropped a short while first, so that the client gets
// the answer rather than a reset.
class BoundedServer : public httplib::Server {
 public:
  BoundedServer(std::size_t threads, const ConnectionLimits& limits, BodyLimit bodyLimit = {});

  // On the thread that serves a request, for its handlers (false on any
  // other thread): whether its body ran past its limit while it was read,
  // and whether any of its body is left unread.
  static bool BodyCut();
  static bool BodyLeftUnread();

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Waits until a request's first byte has come, the server stops, or
  // `until`; with `yield`, also gives up once another connection has been
  // waiting for a thread since the wait began plus keepAliveWhenBusy.
  bool AwaitRequest(socket_t sock, std::chrono::steady_clock::time_point until, bool yield) const;

  ConnectionLimits limits_;
  BodyLimit bodyLimit_;
  // Connections accepted that no thread has taken yet.
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace ka::cli::serve
