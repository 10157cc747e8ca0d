// The pages of `kalmeno serve`: the files of web/, compiled into the
// program at build time (cli/embed_pages.cmake), so that the editor needs
// no file beside the program and loads nothing from the network.
#pragma once

#include <span>
#include <string_view>

namespace ka::cli::serve {

struct Page {
  const char* path;       // "/index.html", "/app.js", ...
  const char* type;       // its Content-Type
  std::string_view body;  // the file's bytes
};

std::span<const Page> Pages();

}  // namespace ka::cli::serve
