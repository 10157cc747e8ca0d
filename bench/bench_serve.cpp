// A value's round trip through kalmeno serve's API (parse, validate, text
// back of a cell size) with 8 clients at once, beside the same library
// calls made in this process by 8 threads, rounds of the two taken in turn.
// The figures are the 99th percentiles of the request times of each and
// their ratio; the server is a `kalmeno serve` process of the build.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "framework/host_framework.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

extern char** environ;

namespace {

constexpr int kClients = 8;

// A `kalmeno serve` on any free port of the loopback address, stopped with
// SIGINT when the program ends.
class ServeProcess {
 public:
  ServeProcess() {
    const char* dir = std::getenv("KALMENO_BENCH_DIR");
    const std::string command = (dir ? std::string(dir) + "/bin" : std::string(KA_BIN_DIR)) + "/kalmeno";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string data = std::filesystem::temp_directory_path().string();
    char* const argv[] = {const_cast<char*>(command.c_str()),
                          const_cast<char*>("serve"),
                          const_cast<char*>("--port"),
                          const_cast<char*>("0"),
                          const_cast<char*>("--data"),
                          const_cast<char*>(data.c_str()),
                          const_cast<char*>("--threads"),
                          const_cast<char*>("8"),
                          nullptr};
    const int spawned = posix_spawn(&pid_, command.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw std::runtime_error("cannot start " + command);
    // The first line is the link: http://127.0.0.1:PORT/?token=TOKEN
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::size_t colon = line.rfind(':'), slash = line.find('/', colon), eq = line.rfind('=');
    if (colon == std::string::npos || slash == std::string::npos || eq == std::string::npos)
      throw std::runtime_error("kalmeno serve printed no link: " + line);
    port_ = std::stoi(line.substr(colon + 1, slash - colon - 1));
    token_ = line.substr(eq + 1);
  }
  ~ServeProcess() {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  int Port() const { return port_; }
  const std::string& Token() const { return token_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::string token_;
};

double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  const std::size_t k = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
  return samples[k];
}

using Clock = std::chrono::steady_clock;
double MicrosSince(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// What the API does for the request: the type by name from the library's
// factory, a new value, its text, the type's check, the text back.
bool InProcessRoundTrip(const ka::bench::Library& lib) {
  auto factory = lib.Create<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory);
  ka::ComPtr<IGPDataType> type;
  ka::ComPtr<IGPValue> value;
  ka::ComPtr<IGPMessage> parsed, checked;
  if (!factory || FAILED(factory->GetDataType(ka::Bstr(u"GPKaCellSize").Get(), type.Put())) || !type ||
      FAILED(type->CreateValue(value.Put())) || !value)
    return false;
  if (FAILED(value->SetAsText(ka::Bstr(u"30").Get(), parsed.Put()))) return false;
  if (FAILED(type->ValidateValue(value.Get(), nullptr, checked.Put()))) return false;
  ka::Bstr text;
  return SUCCEEDED(value->GetAsText(text.Out())) && text.View() == u"30";
}

void BM_ServeCellSizeRoundTrip(benchmark::State& state) {
  const int perClient = static_cast<int>(state.range(0));
  const ka::bench::Library& lib = ka::bench::Lib();
  lib.WarmUp({CLSID_GPKaDataTypeFactory, CLSID_GPKaCellSize});
  std::unique_ptr<ServeProcess> server;
  try {
    server = std::make_unique<ServeProcess>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const std::string body = R"({"type":"GPKaCellSize","text":"30","forms":false})";
  const httplib::Headers headers = {{"X-Kalmeno-Token", server->Token()}};
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", server->Port()));
    clients.back()->set_keep_alive(true);
    clients.back()->set_tcp_nodelay(true);
  }
  std::vector<double> api, local;
  bool failed = false;
  for (auto _ : state) {
    // One round of each, in turn: 8 clients through the API, then 8
    // threads calling the library, each `perClient` times.
    std::vector<std::vector<double>> apiTimes(kClients), localTimes(kClients);
    std::vector<std::thread> threads;
    std::atomic<bool> bad{false};
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        for (int i = 0; i < perClient; ++i) {
          const auto t = Clock::now();
          auto res = clients[c]->Post("/api/value", headers, body, "application/json");
          apiTimes[c].push_back(MicrosSince(t));
          if (!res || res->status != 200 || res->body.find(R"("text":"30","accepted":true)") == std::string::npos)
            bad = true;
        }
      });
    for (std::thread& t : threads) t.join();
    threads.clear();
    for (int c = 0; c < kClients; ++c)
      threads.emplace_back([&, c] {
        for (int i = 0; i < perClient; ++i) {
          const auto t = Clock::now();
          if (!InProcessRoundTrip(lib)) bad = true;
          localTimes[c].push_back(MicrosSince(t));
        }
      });
    for (std::thread& t : threads) t.join();
    for (auto& v : apiTimes) api.insert(api.end(), v.begin(), v.end());
    for (auto& v : localTimes) local.insert(local.end(), v.begin(), v.end());
    if (bad) {
      failed = true;
      break;
    }
  }
  if (failed) {
    state.SkipWithError("a round trip did not give the value back");
    return;
  }
  std::vector<double> apiMedian = api, localMedian = local;
  const double apiP99 = Percentile(api, 0.99), localP99 = Percentile(local, 0.99);
  state.counters["api_p99_us"] = apiP99;
  state.counters["inprocess_p99_us"] = localP99;
  state.counters["p99_ratio"] = localP99 > 0 ? apiP99 / localP99 : 0;
  state.counters["api_p50_us"] = Percentile(apiMedian, 0.5);
  state.counters["inprocess_p50_us"] = Percentile(localMedian, 0.5);
  state.counters["requests"] = static_cast<double>(api.size());
}
BENCHMARK(BM_ServeCellSizeRoundTrip)->Arg(50)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
