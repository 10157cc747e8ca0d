// The import report sink.
#include "host/model/import_report.h"

#include "framework/host_model_clsids.h"
#include "host/host_class.h"
#include "host/model/model_support.h"

namespace ka::host::model {
namespace {

// Host-internal: the contents of a report.
struct IImportReportContents : IUnknown {
  KA_IID("6B0E3D94-28A7-4C51-B9F3-1E5D7A2C0B86");
  virtual HRESULT CopyContents(ReportContents* out) = 0;
};

class PexImportReport : public IPexImportReport, public IImportReportContents {
 public:
  using Interfaces = InterfaceList<IPexImportReport, IImportReportContents>;
  virtual ~PexImportReport() = default;

  HRESULT BeginNode(LONG index, BSTR tag, BSTR name) override {
    return Guarded([&] {
      ReportNode n;
      n.index = index;
      n.tag = std::u16string(View(tag));
      n.name = std::u16string(View(name));
      contents_.nodes.push_back(std::move(n));
      return S_OK;
    });
  }
  // A result or a setting outside a node's record has nowhere to go.
  HRESULT AddResult(LONG kind, BSTR name) override {
    if (kind < PexImportResultVariable || kind > PexImportResultTool) return E_INVALIDARG;
    ReportNode* n = Current();
    if (!n) return E_UNEXPECTED;
    return Guarded([&] {
      n->results.push_back({kind, std::u16string(View(name))});
      return S_OK;
    });
  }
  HRESULT AddSetting(BSTR path, LONG state, BSTR text) override {
    if (state < PexImportSettingMapped || state > PexImportSettingIgnored) return E_INVALIDARG;
    ReportNode* n = Current();
    if (!n) return E_UNEXPECTED;
    return Guarded([&] {
      n->settings.push_back({std::u16string(View(path)), state, std::u16string(View(text))});
      return S_OK;
    });
  }
  HRESULT EndNode(HRESULT status) override {
    ReportNode* n = Current();
    if (!n) return E_UNEXPECTED;
    n->status = status;
    n->ended = true;
    return S_OK;
  }
  HRESULT Finish(HRESULT status) override {
    contents_.finished = true;
    contents_.status = status;
    return S_OK;
  }

  HRESULT CopyContents(ReportContents* out) override {
    if (!out) return E_POINTER;
    return Guarded([&] {
      *out = contents_;
      return S_OK;
    });
  }

 private:
  ReportNode* Current() {
    if (contents_.nodes.empty() || contents_.nodes.back().ended) return nullptr;
    return &contents_.nodes.back();
  }

  ReportContents contents_;
};

}  // namespace

HRESULT ReadImportReport(IUnknown* report, ReportContents* out) {
  if (!out) return E_POINTER;
  auto contents = QueryAs<IImportReportContents>(report);
  if (!contents) return E_INVALIDARG;
  return contents->CopyContents(out);
}

KA_HOST_CLASS(CLSID_PexImportReport, PexImportReport)

}  // namespace ka::host::model
