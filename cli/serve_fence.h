// The file system fence of `kalmeno serve`, where the kernel offers one
// (Landlock): once raised, the process reads only the system's own folders
// (programs, libraries, their data, configuration) and the folders it was
// given, and writes only below the folders it was given to write, whatever
// the library and the host's tools open on their own. A second wall behind the path checks of the
// requests and the host's data folder.
#pragma once

#include <string>
#include <vector>

namespace ka::cli::serve {

struct FenceFolders {
  std::vector<std::string> read;       // read (and list) below each
  std::vector<std::string> readWrite;  // read, write, make and remove below each
};

// The system's folders a running server needs to read: /usr, /lib, /lib64,
// /etc, /proc, /sys, /dev, /var/cache (fonts), /opt, /run.
std::vector<std::string> SystemFolders();

// Raises the fence for the calling thread and the threads it makes later;
// call before any other thread starts. Empty when raised, otherwise why
// not (no kernel support, a folder that cannot be opened); the process is
// then as it was.
std::string RaiseFence(const FenceFolders& folders);

}  // namespace ka::cli::serve
