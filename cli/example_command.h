// kalmeno example: the cell size of a real GeoTIFF, made on the spot, shown
// as text, XML and stream record.
#pragma once

#include <string>

namespace ka::cli {

// `keepDir` empty: work in a fresh temporary folder and remove it after;
// otherwise write the files into that folder and leave them there.
int RunExample(const std::string& keepDir, const std::string& moduleOption);

}  // namespace ka::cli
