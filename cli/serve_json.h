// The JSON answers of `kalmeno serve`. A text in an answer need not be
// UTF-8: a path under a data folder of a Latin-1 name, a file listed in it,
// a reason or a failure that quotes such a path. JSON holds UTF-8 only, so
// each byte that is not part of well-formed UTF-8 is written as U+FFFD, as
// in every JSON the command writes; writing never refuses such a text.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ka::cli::serve {

// `j` as compact JSON text (nlohmann::json and nlohmann::ordered_json).
template <class Json>
std::string JsonAnswer(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ka::cli::serve
