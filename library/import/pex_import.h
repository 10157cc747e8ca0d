// The legacy model importer: reads a legacy model document through the
// host's document reader and builds a host model from it (data nodes become
// variables, process nodes become processes bound to tools with parameter
// values), and copies the document's notes into a tool documentation
// document.
//
// The routines are split by subject: pex_import.cpp (the class, opening the
// document, the walk), model_conversion.cpp (environments, data variables,
// the common handling of process nodes), tool_builders.cpp (one builder per
// kind of process node, reclass tables, units), overlay_conversion.cpp (the
// two overlay kinds), documentation_conversion.cpp (the notes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/gp_bases.h"
#include "framework/host_framework.h"
#include "framework/legacy_documents.h"
#include "framework/model_services.h"
#include "interfaces/ka_import.h"
#include "interfaces/ka_remap.h"
#include "interfaces/kalmeno_ids.h"
#include "library/frame/unknown.h"
#include "library/import/import_report.h"
#include "library/import/legacy_vocabulary.h"

namespace ka::import {

// Elements by folded name, the first of each name kept: one open-addressed
// table over one buffer of keys, so that filling it from a large document
// makes no allocation per name and a look-up touches few places of memory.
class ElementsByName {
 public:
  void Clear() {
    slots_.clear();
    keys_.clear();
    used_ = 0;
  }
  void Add(std::u16string_view key, DocElement element) {
    if (!element) return;
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    std::size_t hash = std::hash<std::u16string_view>{}(key);
    std::size_t i = hash & Mask();
    for (; slots_[i].element; i = (i + 1) & Mask())
      if (slots_[i].hash == hash && KeyOf(slots_[i]) == key) return;
    slots_[i] = Slot{hash, keys_.size(), key.size(), element};
    keys_.append(key);
    ++used_;
  }
  DocElement Find(std::u16string_view key) const {
    if (slots_.empty()) return nullptr;
    std::size_t hash = std::hash<std::u16string_view>{}(key);
    for (std::size_t i = hash & Mask(); slots_[i].element; i = (i + 1) & Mask())
      if (slots_[i].hash == hash && KeyOf(slots_[i]) == key) return slots_[i].element;
    return nullptr;
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t keyAt = 0;
    std::size_t keySize = 0;
    DocElement element = nullptr;  // null: free
  };
  std::size_t Mask() const { return slots_.size() - 1; }
  std::u16string_view KeyOf(const Slot& s) const { return std::u16string_view(keys_).substr(s.keyAt, s.keySize); }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& s : old) {
      if (!s.element) continue;
      std::size_t i = s.hash & Mask();
      while (slots_[i].element) i = (i + 1) & Mask();
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two, at most half used
  std::u16string keys_;
  std::size_t used_ = 0;
};

// An element's text as the importer reads it: a short text is copied into
// the object itself, a longer one is held as the document's string.
class DocText {
 public:
  DocText() = default;
  // Copies take the text only, not the whole buffer.
  DocText(const DocText& o) : size_(o.size_), onHeap_(o.onHeap_), heap_(o.heap_) {
    std::copy_n(o.inline_, o.size_, inline_);
  }
  DocText& operator=(const DocText& o) {
    if (this != &o) {
      std::copy_n(o.inline_, o.size_, inline_);
      size_ = o.size_;
      onHeap_ = o.onHeap_;
      heap_ = o.heap_;
    }
    return *this;
  }

  std::u16string_view View() const { return onHeap_ ? heap_.View() : std::u16string_view(inline_, size_); }
  bool Empty() const { return View().empty(); }

 private:
  friend class PexImport;
  static constexpr LONG kInline = 64;
  char16_t inline_[kInline];
  std::uint32_t size_ = 0;
  bool onHeap_ = false;
  Bstr heap_;
};

// What the importer keeps while one process node is converted.
struct NodeRecord {
  ComPtr<IGPModelProcess> process;
  ComPtr<IGPModelVariable> input;
  ComPtr<IGPField> field;  // none when the node names no input
  LONG mapUnits = 0;
  ComPtr<IGPModelVariable> output;
  ComPtr<IArray> overlayInputs;  // model variables, or empty elements
  ComPtr<IFields> overlayFields;
};

// What an "MDLAYER" element describes, once read.
struct LayerDescription {
  std::u16string name;
  std::u16string type;
  LONG cellSize = 0;
  bool derived = false;
  ComPtr<IEnvelope> envelope;
  ComPtr<IFields> fields;
  std::u16string path;
};

class PexImport : public frame::Unknown, public IPexImport {
 public:
  static constexpr const CLSID& kClsid = CLSID_PexImport;
  static constexpr char16_t kClassName[] = u"PexImport";
  using Interfaces = InterfaceList<IPexImport>;

  PexImport() = default;
  ~PexImport() override = default;

  // IPexImport
  HRESULT ImportModel(BSTR path, IUnknown** model) override;
  HRESULT ImportDocumentation(BSTR path, IUnknown* model, IUnknown* target) override;

 private:
  // ---- The document (pex_import.cpp) ----
  [[nodiscard]] HRESULT OpenDocument(BSTR path, DocElement* root);
  [[nodiscard]] HRESULT CreateModel();
  [[nodiscard]] HRESULT ConvertDocument(DocElement root);
  [[nodiscard]] HRESULT CreateDataVariables(DocElement list, LONG* position);
  [[nodiscard]] HRESULT ConvertProcessNodes(DocElement list, LONG* position);
  // The data node of that name in the first node list (first match,
  // without regard to case); none for an empty name.
  DocElement FindDataNode(std::u16string_view name);
  // The node list FindDataNode reads (the first), and one node of it
  // entered under its name.
  DocElement FirstNodeList();
  void IndexDataNode(const DocText& name, DocElement node);
  void ReleaseReferences();

  // Document reading.
  Tag TagOf(DocElement element, HRESULT* status = nullptr);
  DocText Text(DocElement element, HRESULT* status = nullptr);
  // The element's tag as written, for the report.
  DocText WrittenTag(DocElement element);
  DocElement Child(DocElement element, Tag tag);
  DocElement First(DocElement element);
  DocElement Next(DocElement element);

  // Visits the children of a settings element in order. `visit` (tag,
  // child) handles a child and answers what became of it: a
  // PexImportSettingState, or 0 when the tag is none of this element's
  // settings (reported dropped). Settings of `defaults` that did not occur
  // are reported defaulted. Children whose visit reported on its own answer
  // -1.
  template <std::size_t N, class F>
  void VisitSettings(DocElement element, std::u16string_view path, const SettingDefault (&defaults)[N], F&& visit);
  void ReportChild(DocElement child, std::u16string_view path, LONG state, Tag tag = Tag::Unknown);
  // A setting at path/<the child's tag as written>, when a report is kept.
  void ReportAsWritten(DocElement child, std::u16string_view path, LONG state, std::u16string_view text = {});

  // ---- Model conversion (model_conversion.cpp) ----
  [[nodiscard]] HRESULT ReadWorkDirectory(DocElement element);
  [[nodiscard]] HRESULT SetEnvironment(IGPEnvironmentList* list, const char16_t* name, IGPValue* value, bool create);
  [[nodiscard]] HRESULT ReadSpatialEnvironment(DocElement element, IGPEnvironmentList* list, bool create,
                                               std::u16string_view path);
  void CreateDataVariable(DocElement node, Tag tag);
  [[nodiscard]] HRESULT ReadLayer(DocElement element, std::u16string fileName, IGPField* field, ComPtr<IGPValue>* layer,
                                  std::u16string_view path);
  ComPtr<IGPValue> ReadFeatureLayer(const LayerDescription& d);
  ComPtr<IGPValue> ReadRasterLayer(const LayerDescription& d);
  ComPtr<IGPField> ReadField(DocElement element, std::u16string_view path);
  ComPtr<IFields> ReadFieldList(DocElement element, std::u16string_view path);
  ComPtr<IEnvelope> ReadExtent(DocElement element, std::u16string_view path);
  LONG ReadMapUnits(DocElement node);
  [[nodiscard]] HRESULT ConvertProcessNode(DocElement node, Tag tag);
  [[nodiscard]] HRESULT ApplyDerivedEnvironment(IGPModelProcess* process, IGPModelVariable* output);
  [[nodiscard]] HRESULT AddTool(IGPModelProcess* process, const char16_t* toolName);
  // Sets a parameter of the process's tool where it has one; a tool without
  // that parameter keeps its default, and memory running out throws, as in
  // every other step of the conversion.
  void SetToolParameter(IGPModelProcess* process, LONG index, IUnknown* value, bool altered);
  ComPtr<IGPValue> GetToolParameter(IGPModelProcess* process, LONG index);
  ComPtr<IGPModelVariable> CreateIntermediateVariable(IGPModelProcess* process, LONG index, IGPModelVariable* variable,
                                                      LONG number);
  ComPtr<IGPModelVariable> FindVariable(std::u16string_view name);
  ComPtr<IGPModelProcess> NewProcess();

  // ---- Tool builders (tool_builders.cpp) ----
  [[nodiscard]] HRESULT BuildDataConversion(const NodeRecord& r);
  [[nodiscard]] HRESULT BuildDemConversion(const NodeRecord& r);
  [[nodiscard]] HRESULT BuildInterpolation(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildIdw(DocElement element, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildSpline(DocElement element, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildSlope(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildAspect(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildHillshade(const NodeRecord& r);
  [[nodiscard]] HRESULT BuildContour(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildReclass(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT BuildBuffer(DocElement node, const NodeRecord& r);
  void SetInputFieldOutput(const NodeRecord& r);
  // The Reclassify chain of the integer kinds (slope, aspect) and of buffers.
  void ChainReclassify(const NodeRecord& r, IGPKaRemap* remap);
  [[nodiscard]] HRESULT AddReclassify(IGPModelProcess* process, IUnknown* input, IUnknown* field, IUnknown* remap,
                                      IUnknown* output);
  ComPtr<IGPKaRemap> ReadReclassTable(DocElement element, LONG fieldType, std::u16string_view path);
  double ConvertDistance(double value, LONG to, LONG from);
  void ConvertRemapUnits(IGPKaRemap* remap, LONG to, LONG from);

  // ---- Overlays (overlay_conversion.cpp) ----
  [[nodiscard]] HRESULT ReadOverlayInputs(std::u16string_view text, NodeRecord* r);
  [[nodiscard]] HRESULT ConvertAdditiveOverlay(DocElement node, const NodeRecord& r);
  [[nodiscard]] HRESULT ConvertOverlayChain(DocElement table, const NodeRecord& r);
  [[nodiscard]] HRESULT ConvertWeightedOverlay(DocElement node, const NodeRecord& r);
  // One row of a weighted overlay as the legacy document gives it.
  struct OverlayRow {
    ComPtr<IUnknown> variable;
    ComPtr<IUnknown> field;
    double weight = 0.0;
    ComPtr<IGPKaRemap> remap;
  };
  ComPtr<IGPValueTable> ReadOverlayTable(DocElement table, const NodeRecord& r);
  void ReadOverlayRow(DocElement element, std::u16string_view path, OverlayRow* row);
  void ReadEvaluationScale(DocElement element, IUnknown* scale);

  // ---- Documentation (documentation_conversion.cpp) ----
  [[nodiscard]] HRESULT ConvertDocumentation(DocElement root);
  void ConvertDerivedDataDoc(DocElement node);
  [[nodiscard]] HRESULT ProducerName(std::u16string_view name, std::u16string* process);
  void ConvertNodeDoc(DocElement doc, DocElement target);
  void ConvertTextDoc(DocElement text, DocElement target);
  void ConvertReferenceUrl(DocElement url, DocElement links);
  // The entry of "tool/model/elements" whose "name" attribute is the name
  // (the first such), through one index of the entries per call.
  DocElement ElementEntry(std::u16string_view name);

  // The five references of a call, then the work directory.
  ComPtr<IGPDocumentReader> reader_;
  // The reader's quick reading, when it has one, and the tag of each tag
  // number it gave (kUnclassified until classified).
  ComPtr<IGPDocumentQuickRead> quick_;
  static constexpr std::uint8_t kUnclassified = 0xFF;
  std::vector<std::uint8_t> tagOfNumber_;
  ComPtr<IGPToolLookup> tools_;
  ComPtr<IGPModel> model_;
  ComPtr<IPropertySet> derivedEnvironments_;
  bool derivedStored_ = false;     // any environment stored in it
  ComPtr<IGPLayerLookup> layers_;  // made on first use
  ComPtr<IGPDocumentReader> target_;
  std::u16string workDirectory_;

  // Per call: the data nodes of the first node list by folded name (built on
  // first use), and the report of what became of each node.
  bool dataNodesIndexed_ = false;
  ElementsByName dataNodes_;
  std::u16string foldScratch_;
  ImportReport report_;
  // Per documentation call: the entries of the documented model elements.
  bool entriesIndexed_ = false;
  std::unordered_map<std::u16string, DocElement> entries_;
  ComPtr<IGPProducerLookup> producers_;
};

template <std::size_t N, class F>
void PexImport::VisitSettings(DocElement element, std::u16string_view path, const SettingDefault (&defaults)[N],
                              F&& visit) {
  SeenSettings seen;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    LONG state = tag == Tag::Unknown ? 0 : visit(tag, child);
    if (state != 0) seen.See(tag);
    if (state >= 0) ReportChild(child, path, state == 0 ? PexImportSettingDropped : state, tag);
  }
  seen.ReportDefaults(report_, path, defaults);
}

}  // namespace ka::import
