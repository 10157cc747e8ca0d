// kalmeno serve [--port N] [--data DIR] [--open] [--listen ADDR]: the
// editing controls of the parameter types as a local web application on
// the loaded library (docs/serve.md).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace ka::cli {

struct ServeOptions {
  int port = 8470;       // 0: any free port
  std::string data;      // the data folder; empty: the working folder
  bool open = false;     // open the link in the desktop's browser
  std::string listen;    // the address listened on; empty: 127.0.0.1
  int threads = 8;       // requests served at once
  bool noFence = false;  // leave the file system fence down
};

CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options, std::string& moduleOption);

// Serves until SIGINT or SIGTERM; 0 then, 1 when the server cannot start.
int RunServe(const ServeOptions& options, const std::string& moduleOption);

}  // namespace ka::cli
