/*
 * Turns a legacy model document into a host model, or copies such a document's notes into a second
 * document. Both entry points go through OpenDocument, which leaves reader_, and quick_ where the
 * host offers it, as the shared state the reading helpers work on. The model import then makes the
 * model and walks the root's children, passing each node list twice: once for data variables, once
 * for processes. Element handles, the tag cache and the data node index belong to one open
 * document, so they are cleared before the next is opened.
 */
#include "library/import/pex_import.h"

#include <filesystem>
#include <system_error>

#include "framework/host_model_clsids.h"
#include "library/frame/class_table.h"
#include "library/import/host_objects.h"
#include "library/skeleton/value_skeleton.h"

namespace ka::import {

KA_DEFINE_CLASS(PexImport, PexImport)

// ---- IPexImport ------------------------------------------------------------------

HRESULT PexImport::ImportModel(BSTR path, IUnknown** model) {
  return skel::Guarded([&]() -> HRESULT {
    if (!model) return E_POINTER;
    *model = nullptr;
    report_.Start();
    // The walk goes on past a failing node and answers the last node's
    // status; memory running out anywhere on the way is answered instead,
    // and the partial model is not handed out.
    const long failuresBefore = AllocationFailuresOnThread();
    // Compares with the count taken on entry, so failures of earlier calls on this thread do not
    // matter. It is asked again after each stage because a stage can answer success, or another
    // error, although an allocation failed inside it.
    auto ranOutOfMemory = [&] { return AllocationFailuresOnThread() != failuresBefore; };
    DocElement root = nullptr;
    HRESULT hr = OpenDocument(path, &root);
    if (FAILED(hr)) return ranOutOfMemory() ? E_OUTOFMEMORY : hr;
    hr = CreateModel();
    if (FAILED(hr)) return ranOutOfMemory() ? E_OUTOFMEMORY : hr;
    hr = ConvertDocument(root);
    if (ranOutOfMemory()) hr = E_OUTOFMEMORY;
    report_.Finish(hr);
    if (FAILED(hr)) return hr;
    hr = model_->QueryInterface(IGPModel::iid, reinterpret_cast<void**>(model));
    if (SUCCEEDED(hr)) {
      // The report is an extra: a model without the holder interface, or a report that yields no
      // sink, leaves hr and the returned model as they are.
      if (auto holder = model_.As<IGPImportReportHolder>()) {
        if (auto sink = report_.Take()) holder->putref_ImportReport(sink.Get());
      }
    }
    report_.Drop();
    ReleaseReferences();
    return hr;
  });
}

// Works on the caller's model and target instead of making its own. A null target is answered with
// S_FALSE before any member is touched. The document passes the same checks as for a model import,
// so its root must be MDDOC here too.
HRESULT PexImport::ImportDocumentation(BSTR path, IUnknown* model, IUnknown* target) {
  return skel::Guarded([&]() -> HRESULT {
    if (!target) return S_FALSE;
    report_.Drop();
    // The entries are element handles into the target document, so an index left from an earlier
    // call must go before another target is taken.
    entries_.clear();
    entriesIndexed_ = false;
    target_ = QueryAs<IGPDocumentReader>(target);
    if (!target_) return E_FAIL;
    model_ = QueryAs<IGPModel>(model);
    if (!model_) return E_FAIL;
    DocElement root = nullptr;
    HRESULT hr = OpenDocument(path, &root);
    if (FAILED(hr)) return hr;
    hr = ConvertDocumentation(root);
    ReleaseReferences();
    return hr;
  });
}

// Ends a call by dropping what was tied to its document, model and target. Each flag is reset
// together with its container: dataNodesIndexed_ left set over an emptied table would make
// FindDataNode miss every name. The work directory, the fold buffer and the report are not touched
// here.
void PexImport::ReleaseReferences() {
  reader_.Reset();
  quick_.Reset();
  tagOfNumber_.clear();
  tools_.Reset();
  model_.Reset();
  derivedEnvironments_.Reset();
  derivedStored_ = false;
  layers_.Reset();
  target_.Reset();
  dataNodes_.Clear();
  dataNodesIndexed_ = false;
  entries_.clear();
  entriesIndexed_ = false;
  producers_.Reset();
}

// ---- Opening the document and the model -------------------------------------------

HRESULT PexImport::OpenDocument(BSTR path, DocElement* root) {
  *root = nullptr;
  // Element handles and tag numbers of an earlier document mean nothing
  // in this one.
  reader_.Reset();
  quick_.Reset();
  tagOfNumber_.clear();
  dataNodes_.Clear();
  dataNodesIndexed_ = false;

  std::u16string_view text = ka::View(path);
  if (text.empty()) return E_FAIL;
  std::error_code ec;
  std::filesystem::path file(Utf16ToBytes(text));
  // This overload reports trouble through ec instead of throwing, and a path whose state cannot be
  // determined is answered like a missing file.
  if (!std::filesystem::exists(file, ec) || ec) return E_FAIL;

  auto persist = MakeHost<IPersistStreamInit>(CLSID_LegacyModelDocument);
  if (!persist) return E_FAIL;
  auto opener = MakeHost<IFileStreamOpen>(CLSID_FileStream);
  if (!opener || FAILED(opener->OpenOnPath(path, FileStreamRead))) return E_FAIL;
  auto stream = opener.As<IStream>();
  if (!stream) return E_FAIL;
  HRESULT hr = persist->Load(stream.Get());
  if (FAILED(hr)) return hr;
  reader_ = persist.As<IGPDocumentReader>();
  if (!reader_) return E_FAIL;
  // May stay null. TagOf, Text and WrittenTag then read through reader_ alone.
  quick_ = persist.As<IGPDocumentQuickRead>();
  hr = reader_->RootElement(root);
  if (FAILED(hr)) return hr;
  if (!*root) return E_FAIL;
  if (TagOf(*root) != Tag::MDDOC) return E_FAIL;
  return S_OK;
}

// Makes the model, the tool lookup and the property set for derived environments. The current
// environments are copied in before the walk, so an MDSPATIALENV element is read onto a list that
// already holds them.
HRESULT PexImport::CreateModel() {
  model_ = MakeHost<IGPModel>(CLSID_GPModel);
  if (!model_) return E_FAIL;
  auto provider = MakeHost<IGPToolLookupProvider>(CLSID_GPToolLookupProvider);
  if (!provider) return E_FAIL;
  tools_.Reset();
  if (FAILED(provider->get_ToolLookup(tools_.Put())) || !tools_) return E_FAIL;

  ComPtr<IGPEnvironmentList> current;
  ComPtr<IGPEnvironmentList> own;
  HRESULT init = tools_->CurrentEnvironments(current.Put());
  if (SUCCEEDED(init)) init = model_->ModelEnvironments(own.Put());
  // A failure up to here is kept in init and answered only at the end, after the property set has
  // been made. Two successful calls that leave either list null count as a failure.
  if (SUCCEEDED(init)) init = own && current ? own->CopyEnvironmentsFrom(current.Get()) : E_FAIL;

  derivedEnvironments_ = MakeHost<IPropertySet>(CLSID_PropertySet);
  derivedStored_ = false;
  if (!derivedEnvironments_) return E_FAIL;
  return init;
}

// ---- The walk ------------------------------------------------------------------------

HRESULT PexImport::ConvertDocument(DocElement root) {
  HRESULT status = S_OK;
  // Runs on across node lists: after a first list of three nodes, the second list starts at 3.
  LONG position = 0;
  for (DocElement child = First(root); child; child = Next(child)) {
    HRESULT tagStatus = S_OK;
    Tag tag = TagOf(child, &tagStatus);
    switch (tag) {
      case Tag::NAME: {
        Bstr name;
        status = reader_->ElementText(child, name.Out());
        model_->SetModelName(name.Get());
        report_.ModelSetting(u"NAME", PexImportSettingMapped, name.View());
        break;
      }
      case Tag::WORKDIR:
        status = ReadWorkDirectory(child);
        break;
      case Tag::MDSPATIALENV: {
        ComPtr<IGPEnvironmentList> list;
        model_->ModelEnvironments(list.Put());
        status = ReadSpatialEnvironment(child, list.Get(), false, u"MDSPATIALENV");
        break;
      }
      case Tag::MDNODELIST: {
        // Both passes count from the same start, so a node has one position whichever pass reports
        // it. With a data, a process and a data node from 0, the first pass reports 0 and 2, the
        // second reports 1, and the next list starts at 3.
        LONG start = position;
        // The processes are converted whatever became of the data nodes.
        (void)CreateDataVariables(child, &position);
        position = start;
        status = ConvertProcessNodes(child, &position);
        break;
      }
      case Tag::MDNODEDOC:
        // Read by the documentation import, not by this one.
        report_.ModelSetting(u"MDNODEDOC", PexImportSettingIgnored);
        status = tagStatus;
        break;
      default: {
        Bstr text;
        reader_->ElementTag(child, text.Out());
        report_.ModelSetting(text.View(), PexImportSettingDropped);
        status = tagStatus;
        break;
      }
    }
  }
  return status;
}

HRESULT PexImport::CreateDataVariables(DocElement list, LONG* position) {
  // When this is the list the data nodes are looked up in, they are
  // gathered by name in this same walk, while its nodes are at hand.
  bool gather = !dataNodesIndexed_ && list && list == FirstNodeList();
  // Set before the walk, so a FindDataNode call made while it runs uses the names gathered so far
  // instead of starting a pass of its own.
  if (gather) dataNodesIndexed_ = true;
  for (DocElement child = First(list); child; child = Next(child), ++*position) {
    Tag tag = TagOf(child);
    bool data = tag == Tag::MDLAYERNODE || tag == Tag::MDDEMNODE || tag == Tag::MDDERIVEDDATA;
    // While gathering, process nodes go on to be indexed too, since the index covers every named
    // child of the list, as the pass in FindDataNode does.
    if (!data && !gather) continue;
    DocText name = Text(Child(child, Tag::NAME));
    if (gather) IndexDataNode(name, child);
    if (!data) continue;
    report_.BeginNode(*position, TagName(tag), name.View());
    CreateDataVariable(child, tag);
    report_.EndNode(S_OK);
  }
  return S_OK;
}

HRESULT PexImport::ConvertProcessNodes(DocElement list, LONG* position) {
  HRESULT status = S_OK;
  for (DocElement child = First(list); child; child = Next(child), ++*position) {
    HRESULT tagStatus = S_OK;
    Tag tag = TagOf(child, &tagStatus);
    if (tag == Tag::MDLAYERNODE || tag == Tag::MDDEMNODE || tag == Tag::MDDERIVEDDATA) {
      // CreateDataVariables has dealt with these nodes, so only the reading of the tag counts
      // towards the status here.
      status = tagStatus;
      continue;
    }
    if (report_.Active()) {
      DocText text = WrittenTag(child);
      report_.BeginNode(*position, text.View(), Text(Child(child, Tag::NAME)).View());
    }
    status = ConvertProcessNode(child, tag);
    report_.EndNode(status);
  }
  return status;
}

// The index is built at most once per open document. The flag is set even if there is no node
// list, so later calls do not search for one again.
DocElement PexImport::FindDataNode(std::u16string_view name) {
  if (name.empty()) return nullptr;
  if (!dataNodesIndexed_) {
    // One pass over the first node list; later look-ups are constant time.
    dataNodesIndexed_ = true;
    for (DocElement child = First(FirstNodeList()); child; child = Next(child))
      IndexDataNode(Text(Child(child, Tag::NAME)), child);
  }
  FoldCaseInto(name, &foldScratch_);
  return dataNodes_.Find(foldScratch_);
}

// The handle starts at null and First accepts null, so a search that yields nothing becomes an
// empty walk.
DocElement PexImport::FirstNodeList() {
  DocElement list = nullptr;
  Bstr path(TagName(Tag::MDNODELIST));
  reader_->FindElement(path.Get(), &list);
  return list;
}

void PexImport::IndexDataNode(const DocText& name, DocElement node) {
  if (name.Empty()) return;
  FoldCaseInto(name.View(), &foldScratch_);
  // Add copies the key into its own buffer, which leaves foldScratch_ free for the next name.
  dataNodes_.Add(foldScratch_, node);  // the first of a name stays
}

// ---- Document reading --------------------------------------------------------------

Tag PexImport::TagOf(DocElement element, HRESULT* status) {
  if (status) *status = S_OK;
  // A numbered tag is classified the first time its number comes up.
  LONG number = -1;
  // With number 5 and an empty cache, the tag is read and classified once and the cache grows to
  // six entries, five of them unclassified. The next element numbered 5 is answered without
  // reading its tag.
  if (quick_ && element && quick_->TagNumber(element, &number) == S_OK && number >= 0) {
    auto at = static_cast<std::size_t>(number);
    if (at < tagOfNumber_.size() && tagOfNumber_[at] != kUnclassified) return static_cast<Tag>(tagOfNumber_[at]);
    Bstr tag;
    HRESULT hr = reader_->ElementTag(element, tag.Out());
    if (status) *status = hr;
    Tag classified = ClassifyTag(tag.View());
    // A failed read is not cached, or its result would stick to that number for the rest of the
    // document.
    if (SUCCEEDED(hr)) {
      if (at >= tagOfNumber_.size()) tagOfNumber_.resize(at + 1, kUnclassified);
      // Every Tag value must stay below 0xFF, which marks an entry as unclassified.
      tagOfNumber_[at] = static_cast<std::uint8_t>(classified);
    }
    return classified;
  }
  Bstr tag;
  HRESULT hr = reader_->ElementTag(element, tag.Out());
  if (status) *status = hr;
  return ClassifyTag(tag.View());
}

DocText PexImport::Text(DocElement element, HRESULT* status) {
  DocText text;
  HRESULT hr = S_OK;
  if (element) {
    LONG length = 0;
    hr = quick_ ? quick_->CopyElementText(element, text.inline_, DocText::kInline, &length) : E_NOINTERFACE;
    // Only S_OK with a length of 0 to 64 is taken from the inline buffer. A reported length of 65,
    // or any other status, leads to a second read into the heap string.
    if (hr == S_OK && length >= 0 && length <= DocText::kInline) {
      text.size_ = static_cast<std::uint32_t>(length);
    } else {
      hr = reader_->ElementText(element, text.heap_.Out());
      text.onHeap_ = true;
    }
  }
  if (status) *status = hr;
  return text;
}

// Works like Text, but does not test for a null element and passes no status on.
DocText PexImport::WrittenTag(DocElement element) {
  DocText tag;
  LONG length = 0;
  HRESULT hr = quick_ ? quick_->CopyElementTag(element, tag.inline_, DocText::kInline, &length) : E_NOINTERFACE;
  if (hr == S_OK && length >= 0 && length <= DocText::kInline) {
    tag.size_ = static_cast<std::uint32_t>(length);
  } else {
    reader_->ElementTag(element, tag.heap_.Out());
    tag.onHeap_ = true;
  }
  return tag;
}

// A null parent gives a null child, so Text(Child(node, tag)) ends in an empty text when either is
// absent.
DocElement PexImport::Child(DocElement element, Tag tag) {
  DocElement child = nullptr;
  if (element) reader_->FindChild(element, TagBstr(tag), &child);
  return child;
}

DocElement PexImport::First(DocElement element) {
  DocElement child = nullptr;
  if (element) reader_->FirstChild(element, &child);
  return child;
}

void PexImport::ReportChild(DocElement child, std::u16string_view path, LONG state, Tag tag) {
  if (!report_.Active()) return;
  // A known tag is reported in its own spelling; any other as written.
  DocText written;
  std::u16string_view name = TagName(tag);
  if (tag == Tag::Unknown) {
    // The view in name points into written, which is declared outside this block so that it still
    // exists when SettingAt is called.
    written = WrittenTag(child);
    name = written.View();
  }
  // Scalars show their text; elements with children of their own do not.
  DocText text;
  if (!First(child)) text = Text(child);
  report_.SettingAt(path, name, state, text.View());
}

void PexImport::ReportAsWritten(DocElement child, std::u16string_view path, LONG state, std::u16string_view text) {
  if (!report_.Active()) return;
  report_.SettingAt(path, WrittenTag(child).View(), state, text);
}

// Unlike First, this does not test for null, so it must be given a real element, as the loops do
// with the child just visited.
DocElement PexImport::Next(DocElement element) {
  DocElement sibling = nullptr;
  reader_->NextSibling(element, &sibling);
  return sibling;
}

}  // namespace ka::import
