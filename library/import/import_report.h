// The importer's side of the import report: records, for every legacy node,
// what it became and what became of each of its settings, into the host's
// report sink. Without a sink every call does nothing, so the conversion
// code reports unconditionally.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/model_services.h"
#include "library/import/legacy_vocabulary.h"

namespace ka::import {

class ImportReport {
 public:
  // Makes the host's report sink; runs without one when it cannot be made.
  void Start();
  // The sink, for handing to the model; dropped afterwards.
  ComPtr<IPexImportReport> Take();
  void Drop() {
    sink_.Reset();
    pendingModel_.clear();
  }
  bool Active() const { return static_cast<bool>(sink_); }

  void BeginNode(LONG index, std::u16string_view tag, std::u16string_view name);
  void EndNode(HRESULT status);
  void Result(LONG kind, std::u16string_view name);
  void Setting(std::u16string_view path, LONG state, std::u16string_view text = {});
  // The same at Path(prefix, tag), without making the path.
  void SettingAt(std::u16string_view prefix, std::u16string_view tag, LONG state, std::u16string_view text = {});

  // Settings of the model itself, written as one "MDDOC" record at the end.
  void ModelSetting(std::u16string_view path, LONG state, std::u16string_view text = {});
  void Finish(HRESULT status);

  // A path below the current node: prefix "/" tag (the tag alone when the
  // prefix is empty).
  static std::u16string Path(std::u16string_view prefix, std::u16string_view tag);

 private:
  struct Pending {
    std::u16string path;
    LONG state;
    std::u16string text;
  };
  ComPtr<IPexImportReport> sink_;
  std::vector<Pending> pendingModel_;
};

// One setting of a node's settings table: its tag and its default as text.
struct SettingDefault {
  Tag tag;
  std::u16string_view text;
};

// Tracks which settings of a table a visit saw, and reports the others as
// defaulted at the end.
class SeenSettings {
 public:
  void See(Tag tag) { seen_[static_cast<std::size_t>(tag) / 64] |= 1ull << (static_cast<std::size_t>(tag) % 64); }
  bool Seen(Tag tag) const {
    return seen_[static_cast<std::size_t>(tag) / 64] >> (static_cast<std::size_t>(tag) % 64) & 1;
  }
  template <std::size_t N>
  void ReportDefaults(ImportReport& report, std::u16string_view prefix, const SettingDefault (&table)[N]) const {
    if (!report.Active()) return;
    for (const auto& s : table)
      if (!Seen(s.tag)) report.SettingAt(prefix, TagName(s.tag), PexImportSettingDefaulted, s.text);
  }

 private:
  std::uint64_t seen_[2] = {0, 0};
};

}  // namespace ka::import
