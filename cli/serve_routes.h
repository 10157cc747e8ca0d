// The routes of `kalmeno serve`: the JSON API over the loaded library and
// the pages compiled into the program (docs/serve.md has the table).
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/module_host.h"
#include "cli/serve_data.h"
#include "cli/serve_jobs.h"
#include "cli/type_catalog.h"

namespace httplib {
class Server;
}

namespace ka::cli::serve {

// Largest bodies taken: a JSON request, an uploaded document.
inline constexpr std::size_t kMaxJsonBody = 1u << 20;
inline constexpr std::size_t kMaxUploadBody = 8u << 20;
// Deepest nesting of arrays and objects in a JSON request.
inline constexpr int kMaxJsonDepth = 32;

// The largest body a route takes (an uploaded document's for the routes
// that take one, a JSON request's for every other), and what the refusal
// of a larger one says.
struct BodyCap {
  std::size_t bytes;
  const char* refusal;
};
BodyCap BodyCapOf(std::string_view path);

class Routes {
 public:
  Routes(const LoadedModule& module, const DataFolder& data, Jobs& jobs) : module_(module), data_(data), jobs_(jobs) {}

  // Adds every route to the server.
  void Register(httplib::Server& server);

 private:
  // The library's data types, listed on first use and kept: the module does
  // not change while it is served.
  const std::vector<TypeInfo>& Types();

  const LoadedModule& module_;
  const DataFolder& data_;
  Jobs& jobs_;
  // Graphviz keeps global state: one layout at a time.
  std::mutex graphviz_;
  std::mutex typesLock_;
  std::optional<std::vector<TypeInfo>> types_;
};

}  // namespace ka::cli::serve
