// The import report sink (CLSID_PexImportReport): what the importer
// records about every legacy node, kept for the host to show.
#pragma once

#include <string>
#include <vector>

#include "framework/model_services.h"

namespace ka::host::model {

struct ReportResult {
  LONG kind = 0;  // PexImportResultKind
  std::u16string name;
};

struct ReportSetting {
  std::u16string path;
  LONG state = 0;  // PexImportSettingState
  std::u16string text;
};

struct ReportNode {
  LONG index = -1;
  std::u16string tag;
  std::u16string name;
  std::vector<ReportResult> results;
  std::vector<ReportSetting> settings;
  HRESULT status = S_OK;
  bool ended = false;
};

struct ReportContents {
  std::vector<ReportNode> nodes;  // in the order they were begun
  bool finished = false;
  HRESULT status = S_OK;
};

// What a report of the host's holds; E_INVALIDARG for any other object.
[[nodiscard]] HRESULT ReadImportReport(IUnknown* report, ReportContents* out);

}  // namespace ka::host::model
