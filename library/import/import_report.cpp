#include "library/import/import_report.h"

#include "framework/host_model_clsids.h"
#include "library/import/host_objects.h"
#include "platform/creation.h"

namespace ka::import {

void ImportReport::Start() {
  Drop();
  // Without a sink the import goes on and hands out no report; memory
  // running out here is seen by the import's own allocation check.
  (void)CreateAndRun(CLSID_PexImportReport, &sink_);
}

ComPtr<IPexImportReport> ImportReport::Take() {
  ComPtr<IPexImportReport> r = std::move(sink_);
  Drop();
  return r;
}

void ImportReport::BeginNode(LONG index, std::u16string_view tag, std::u16string_view name) {
  if (sink_) sink_->BeginNode(index, InText(tag).Get(), InText(name).Get());
}

void ImportReport::EndNode(HRESULT status) {
  if (sink_) sink_->EndNode(status);
}

void ImportReport::Result(LONG kind, std::u16string_view name) {
  if (sink_) sink_->AddResult(kind, InText(name).Get());
}

namespace {

// Texts in a report are for reading: a long value is cut (never inside a
// surrogate pair) so that a huge element costs nothing to report.
constexpr std::size_t kLongestReportedText = 200;

std::u16string_view Shortened(std::u16string_view text) {
  if (text.size() <= kLongestReportedText) return text;
  std::size_t n = kLongestReportedText;
  if (text[n] >= 0xDC00 && text[n] <= 0xDFFF) --n;
  return text.substr(0, n);
}

}  // namespace

void ImportReport::Setting(std::u16string_view path, LONG state, std::u16string_view text) {
  if (sink_) sink_->AddSetting(InText(path).Get(), state, InText(Shortened(text)).Get());
}

void ImportReport::SettingAt(std::u16string_view prefix, std::u16string_view tag, LONG state,
                             std::u16string_view text) {
  if (!sink_) return;
  InText path = prefix.empty() ? InText(tag) : InText(prefix, u"/", tag);
  sink_->AddSetting(path.Get(), state, InText(Shortened(text)).Get());
}

void ImportReport::ModelSetting(std::u16string_view path, LONG state, std::u16string_view text) {
  if (sink_) pendingModel_.push_back({std::u16string(path), state, std::u16string(Shortened(text))});
}

void ImportReport::Finish(HRESULT status) {
  if (!sink_) return;
  sink_->BeginNode(-1, TagBstr(Tag::MDDOC), nullptr);
  for (const auto& p : pendingModel_) sink_->AddSetting(Bstr(p.path).Get(), p.state, Bstr(p.text).Get());
  sink_->EndNode(status);
  pendingModel_.clear();
  sink_->Finish(status);
}

std::u16string ImportReport::Path(std::u16string_view prefix, std::u16string_view tag) {
  std::u16string r(prefix);
  if (!r.empty()) r.push_back(u'/');
  r.append(tag);
  return r;
}

}  // namespace ka::import
