// The import report sink.
#include "host/model/import_report.h"

#include <string>
#include <vector>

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

// The report keeps its records compact while the importer writes them (a
// large model has tens of settings per node): every text goes into one
// buffer, every record into one list, and the records a reader sees are
// made when the contents are copied out.
class PexImportReport : public IPexImportReport, public IImportReportContents {
 public:
  using Interfaces = InterfaceList<IPexImportReport, IImportReportContents>;
  virtual ~PexImportReport() = default;

  HRESULT BeginNode(LONG index, BSTR tag, BSTR name) override {
    return Guarded([&] {
      Node n;
      n.index = index;
      n.tag = Keep(View(tag));
      n.name = Keep(View(name));
      n.firstResult = results_.size();
      n.firstSetting = settings_.size();
      nodes_.push_back(n);
      return S_OK;
    });
  }
  // A result or a setting outside a node's record has nowhere to go.
  HRESULT AddResult(LONG kind, BSTR name) override {
    if (kind < PexImportResultVariable || kind > PexImportResultTool) return E_INVALIDARG;
    if (!Current()) return E_UNEXPECTED;
    return Guarded([&] {
      results_.push_back({kind, Keep(View(name))});
      return S_OK;
    });
  }
  HRESULT AddSetting(BSTR path, LONG state, BSTR text) override {
    if (state < PexImportSettingMapped || state > PexImportSettingIgnored) return E_INVALIDARG;
    if (!Current()) return E_UNEXPECTED;
    return Guarded([&] {
      settings_.push_back({Keep(View(path)), state, Keep(View(text))});
      return S_OK;
    });
  }
  HRESULT EndNode(HRESULT status) override {
    Node* n = Current();
    if (!n) return E_UNEXPECTED;
    n->status = status;
    n->ended = true;
    return S_OK;
  }
  HRESULT Finish(HRESULT status) override {
    finished_ = true;
    status_ = status;
    return S_OK;
  }

  HRESULT CopyContents(ReportContents* out) override {
    if (!out) return E_POINTER;
    return Guarded([&] {
      ReportContents made;
      made.finished = finished_;
      made.status = status_;
      made.nodes.reserve(nodes_.size());
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        // A node's records run up to where the next node's begin.
        std::size_t resultEnd = i + 1 < nodes_.size() ? nodes_[i + 1].firstResult : results_.size();
        std::size_t settingEnd = i + 1 < nodes_.size() ? nodes_[i + 1].firstSetting : settings_.size();
        ReportNode r;
        r.index = n.index;
        r.tag = Text(n.tag);
        r.name = Text(n.name);
        r.status = n.status;
        r.ended = n.ended;
        r.results.reserve(resultEnd - n.firstResult);
        for (std::size_t k = n.firstResult; k < resultEnd; ++k)
          r.results.push_back({results_[k].kind, Text(results_[k].name)});
        r.settings.reserve(settingEnd - n.firstSetting);
        for (std::size_t k = n.firstSetting; k < settingEnd; ++k)
          r.settings.push_back({Text(settings_[k].path), settings_[k].state, Text(settings_[k].text)});
        made.nodes.push_back(std::move(r));
      }
      *out = std::move(made);
      return S_OK;
    });
  }

 private:
  // A text of the buffer.
  struct Piece {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  struct Node {
    LONG index = -1;
    Piece tag;
    Piece name;
    std::size_t firstResult = 0;
    std::size_t firstSetting = 0;
    HRESULT status = S_OK;
    bool ended = false;
  };
  struct Result {
    LONG kind;
    Piece name;
  };
  struct Setting {
    Piece path;
    LONG state;
    Piece text;
  };

  Piece Keep(std::u16string_view text) {
    Piece p{texts_.size(), text.size()};
    texts_.append(text);
    return p;
  }
  std::u16string Text(Piece p) const { return texts_.substr(p.at, p.size); }

  Node* Current() {
    if (nodes_.empty() || nodes_.back().ended) return nullptr;
    return &nodes_.back();
  }

  std::u16string texts_;
  std::vector<Node> nodes_;
  std::vector<Result> results_;
  std::vector<Setting> settings_;
  bool finished_ = false;
  HRESULT status_ = S_OK;
};

}  // namespace

[[nodiscard]] HRESULT ReadImportReport(IUnknown* report, ReportContents* out) {
  if (!out) return E_POINTER;
  auto contents = QueryAs<IImportReportContents>(report);
  if (!contents) return E_INVALIDARG;
  return contents->CopyContents(out);
}

KA_HOST_CLASS(CLSID_PexImportReport, PexImportReport)

}  // namespace ka::host::model
