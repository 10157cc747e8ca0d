#include "cli/serve_connection.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace ka::cli::serve {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// When the connection a thread now serves was accepted; set by the queue
// below before the thread takes it.
thread_local Clock::time_point tAccepted{};

// The library's thread pool, with the time each connection was accepted
// handed to the thread that takes it, and a count of those not taken yet.
class StampedPool final : public httplib::TaskQueue {
 public:
  StampedPool(std::size_t threads, std::atomic<std::size_t>& waiting) : pool_(threads), waiting_(waiting) {}

  void enqueue(std::function<void()> fn) override {
    waiting_.fetch_add(1);
    pool_.enqueue([this, fn = std::move(fn), accepted = Clock::now()] {
      waiting_.fetch_sub(1);
      tAccepted = accepted;
      fn();
      tAccepted = {};
    });
  }

  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::size_t>& waiting_;
};

int Milliseconds(Clock::duration d) {
  const auto ms = std::chrono::ceil<milliseconds>(d).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60 * 60 * 1000));
}

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    if (inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size())) ip = text.data();
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    if (inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size())) ip = text.data();
    port = ntohs(v6.sin6_port);
  }
}

// A connection's socket as the library reads and writes it, with every wait
// bounded by the wait of one read or write and by the deadline of the
// request or answer under way. What has arrived is always read, deadline
// or not: only waiting for more is refused once the deadline has passed.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {}

  // A new request begins; it must have arrived by `deadline`.
  void BeginRequest(Clock::time_point deadline) {
    readDeadline_ = deadline;
    answering_ = false;
    inBody_ = bodyCut_ = false;
    declared_ = {};
    bodyRead_ = 0;
  }

  // The request's header has been read: what follows is its body, of
  // which at most `limit` bytes are read.
  void BeginBody(const DeclaredBody& declared, std::size_t limit) {
    inBody_ = true;
    declared_ = declared;
    bodyLimit_ = limit;
    bodyRead_ = 0;
  }

  bool BodyCut() const { return bodyCut_; }
  // Whether bytes of the request's body may still wait on the connection.
  bool BodyLeftUnread() const {
    if (!inBody_) return false;
    if (bodyCut_ || declared_.malformed) return true;
    // A body in chunks that was read at all was read to its end (or the
    // library refused it as malformed).
    if (declared_.chunked) return bodyRead_ == 0;
    // A request with neither length nor chunks has no body (the library
    // reads such a body of a POST until the client's end, which is then
    // reached).
    return declared_.length && bodyRead_ < *declared_.length;
  }

  // A read or a write failed: timed out, ran past its deadline, or the
  // peer went away. Nothing more is read or written on the connection.
  bool Failed() const { return failed_; }
  bool WriteFailed() const { return writeFailed_; }

  bool is_readable() const override { return begin_ < end_ || Await(POLLIN, limits_.readWait, readDeadline_); }

  bool is_writable() const override {
    return AwaitWritable(answering_ ? writeDeadline_ : Clock::now() + limits_.answerDeadline);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (failed_) return -1;
    if (inBody_) {
      if (bodyRead_ >= bodyLimit_) {
        // Past the limit nothing more is read: the library fails the
        // request, and the connection is closed after its answer.
        bodyCut_ = true;
        return -1;
      }
      size = std::min<std::size_t>(size, bodyLimit_ - bodyRead_);
    }
    const ssize_t n = ReadSome(ptr, size);
    if (n > 0 && inBody_) bodyRead_ += static_cast<std::size_t>(n);
    return n;
  }

  // Writes the whole of it, or fails: the library takes a short count as
  // written.
  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (!answering_) {
      answering_ = true;
      writeDeadline_ = Clock::now() + limits_.answerDeadline;
    }
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !AwaitWritable(writeDeadline_)) {
        failed_ = writeFailed_ = true;
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) Address(a, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) Address(a, ip, port);
  }

  socket_t socket() const override { return fd_; }

 private:
  // What has arrived, or waits for more within the bounds.
  ssize_t ReadSome(char* ptr, size_t size) {
    if (begin_ < end_) {
      const std::size_t n = std::min(size, end_ - begin_);
      std::memcpy(ptr, buffer_.data() + begin_, n);
      begin_ += n;
      return static_cast<ssize_t>(n);
    }
    // The header is read a byte at a time: small reads are served from a
    // buffer, large ones go straight to the caller.
    const bool direct = size >= buffer_.size();
    for (;;) {
      const ssize_t n = ::recv(fd_, direct ? ptr : buffer_.data(), direct ? size : buffer_.size(), MSG_DONTWAIT);
      if (n >= 0) {
        if (direct || n == 0) return n;
        const std::size_t taken = std::min(size, static_cast<std::size_t>(n));
        std::memcpy(ptr, buffer_.data(), taken);
        begin_ = taken;
        end_ = static_cast<std::size_t>(n);
        return static_cast<ssize_t>(taken);
      }
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Await(POLLIN, limits_.readWait, readDeadline_)) {
        failed_ = true;
        return -1;
      }
    }
  }

  // Waits until the socket is ready for `events`, at most `wait` and not
  // past `deadline`.
  bool Await(short events, milliseconds wait, Clock::time_point deadline) const {
    const Clock::time_point until = std::min(Clock::now() + wait, deadline);
    for (;;) {
      pollfd p{fd_, events, 0};
      const int ready = ::poll(&p, 1, Milliseconds(until - Clock::now()));
      if (ready > 0) return true;
      if (ready < 0 && errno == EINTR) continue;
      return false;
    }
  }

  // Waits until the socket takes more of an answer, not past `deadline`,
  // while the client takes what was sent: the wait of one write counts
  // from the last byte the client took. (The kernel says a socket takes
  // more only once a good part of its buffer is free, which a client that
  // reads steadily but slowly may take longer than one wait to free.)
  bool AwaitWritable(Clock::time_point deadline) const {
    constexpr milliseconds kStep{250};
    Clock::time_point progress = Clock::now();
    int unsent = Unsent();
    for (;;) {
      const Clock::time_point now = Clock::now();
      const Clock::time_point until = std::min(progress + limits_.writeWait, deadline);
      if (now >= until) return false;
      pollfd p{fd_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, Milliseconds(std::min<Clock::duration>(until - now, kStep)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
      if (const int left = Unsent(); left >= 0 && left < unsent) {
        unsent = left;
        progress = Clock::now();
      }
    }
  }

  // Bytes sent that the client has not acknowledged yet; -1 when unknown.
  int Unsent() const {
    int bytes = 0;
    return ::ioctl(fd_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
  }

  int fd_;
  const ConnectionLimits& limits_;
  Clock::time_point readDeadline_{};
  Clock::time_point writeDeadline_{};
  bool answering_ = false;
  bool failed_ = false;
  bool writeFailed_ = false;
  // The request's body: what it said it sends, at most how much of it is
  // read, how much has been, and whether reading went past the limit.
  bool inBody_ = false;
  bool bodyCut_ = false;
  DeclaredBody declared_{};
  std::size_t bodyLimit_ = 0;
  std::size_t bodyRead_ = 0;
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
};

// The stream of the connection the calling thread serves, for the
// handlers' questions about its request's body.
thread_local const DeadlineStream* tServing = nullptr;

// Reads and drops what the client still sends, until it ends or a second
// has passed: a connection closed with bytes unread is reset, and a reset
// may reach the client before the answer that went out ahead of it.
void DrainBeforeClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  const Clock::time_point until = Clock::now() + milliseconds(1000);
  std::array<char, 16384> scrap;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, Milliseconds(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(fd, scrap.data(), scrap.size(), MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))) continue;
    return;
  }
}

}  // namespace

DeclaredBody DeclaredBodyOf(const httplib::Request& req) {
  DeclaredBody d;
  // The library's own test: this one transfer coding, in any letter case.
  const std::string coding = req.get_header_value("Transfer-Encoding");
  d.chunked = coding.size() == 7 && ::strncasecmp(coding.c_str(), "chunked", 7) == 0;
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  for (std::size_t i = 0; i < lengths; ++i) {
    const std::string text = req.get_header_value("Content-Length", i);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || (d.length && *d.length != n)) {
      d.malformed = true;
      d.length.reset();
      break;
    }
    d.length = n;
  }
  return d;
}

bool BoundedServer::BodyCut() { return tServing && tServing->BodyCut(); }
bool BoundedServer::BodyLeftUnread() { return tServing && tServing->BodyLeftUnread(); }

BoundedServer::BoundedServer(std::size_t threads, const ConnectionLimits& limits, BodyLimit bodyLimit)
    : limits_(limits), bodyLimit_(std::move(bodyLimit)) {
  new_task_queue = [this, threads] { return new StampedPool(threads, waiting_); };
  // The library puts these on every socket it accepts; the waits here come
  // first and bound each read and write on their own.
  const auto seconds = [](milliseconds d) { return static_cast<time_t>(d.count() / 1000); };
  const auto micros = [](milliseconds d) { return static_cast<time_t>(d.count() % 1000 * 1000); };
  set_read_timeout(seconds(limits_.readWait), micros(limits_.readWait));
  set_write_timeout(seconds(limits_.writeWait), micros(limits_.writeWait));
  set_keep_alive_timeout(seconds(limits_.keepAlive));
  set_keep_alive_max_count(limits_.requestsPerConnection);
}

bool BoundedServer::AwaitRequest(socket_t sock, Clock::time_point until, bool yield) const {
  const Clock::time_point began = Clock::now();
  // Short steps, so that a stopping server or a waiting connection is seen.
  constexpr milliseconds kStep{50};
  for (;;) {
    const Clock::time_point now = Clock::now();
    pollfd p{sock, POLLIN, 0};
    const int ready = ::poll(&p, 1, Milliseconds(std::clamp<Clock::duration>(until - now, Clock::duration{}, kStep)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (svr_sock_ == INVALID_SOCKET) return false;
    const Clock::time_point after = Clock::now();
    if (after >= until) return false;
    if (yield && waiting_.load() > 0 && after - began >= limits_.keepAliveWhenBusy) return false;
  }
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  const Clock::time_point accepted = tAccepted == Clock::time_point{} ? Clock::now() : tAccepted;
  DeadlineStream strm(sock, limits_);
  tServing = &strm;
  // Once the header is read, before any of the body.
  const std::function<void(httplib::Request&)> beginBody = [this, &strm](httplib::Request& req) {
    strm.BeginBody(DeclaredBodyOf(req), bodyLimit_ ? bodyLimit_(req) : std::numeric_limits<std::size_t>::max());
  };
  bool ret = false;
  bool bodyLeft = false;
  for (std::size_t served = 0; served < limits_.requestsPerConnection && svr_sock_ != INVALID_SOCKET; ++served) {
    Clock::time_point deadline;
    if (served == 0) {
      deadline = accepted + limits_.requestDeadline;
      if (!AwaitRequest(sock, std::min(Clock::now() + limits_.keepAlive, deadline), false)) break;
    } else {
      if (!AwaitRequest(sock, Clock::now() + limits_.keepAlive, true)) break;
      deadline = Clock::now() + limits_.requestDeadline;
    }
    strm.BeginRequest(deadline);
    bool closed = false;
    ret = process_request(strm, served + 1 == limits_.requestsPerConnection, closed, beginBody);
    // Bytes of a body left unread would be read as the next request.
    bodyLeft = strm.BodyLeftUnread();
    if (!ret || closed || strm.Failed() || bodyLeft) break;
  }
  tServing = nullptr;
  if (strm.WriteFailed()) {
    // What the client did not take is dropped, not left in the kernel to
    // trickle out after the close.
    linger drop{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
  } else if (bodyLeft && !strm.Failed()) {
    DrainBeforeClose(sock);
  } else {
    ::shutdown(sock, SHUT_RDWR);
  }
  ::close(sock);
  return ret;
}

}  // namespace ka::cli::serve
