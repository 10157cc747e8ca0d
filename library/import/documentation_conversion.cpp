// The notes of a legacy model document become titled subsections,
// paragraphs and reference links of the imported model tool's
// documentation: the model's notes in the tool's summary, the notes of a
// derived data node in the entry of the process that writes it.
#include "framework/host_model_clsids.h"
#include "library/import/host_objects.h"
#include "library/import/pex_import.h"

namespace ka::import {

namespace {

constexpr char16_t kSubSection[] = u"subSection";
constexpr char16_t kTitle[] = u"title";

// Maps three section keywords to display titles and passes other names through unchanged. In that
// last case the result views the caller's own text, so it must not outlive it.
std::u16string_view TitleOf(std::u16string_view name) {
  if (IsKeyword(name, u"COMMENTS")) return u"Comments";
  if (IsKeyword(name, u"ASSUMPTIONS")) return u"Assumptions";
  if (IsKeyword(name, u"CITATIONS")) return u"Citations";
  return name;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && ka::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Handles the root's direct children only. A missing summary element is created at first need;
// without a tool element the model's notes are dropped and the walk goes on.
HRESULT PexImport::ConvertDocumentation(DocElement root) {
  HRESULT status = S_OK;
  for (DocElement child = First(root); child; child = Next(child)) {
    switch (TagOf(child, &status)) {
      case Tag::MDNODEDOC: {
        DocElement tool = nullptr;
        status = target_->FindElement(Bstr(u"tool").Get(), &tool);
        if (!tool) break;
        DocElement summary = nullptr;
        Bstr summaryTag(u"summary");
        status = target_->FindChild(tool, summaryTag.Get(), &summary);
        if (!summary) status = target_->CreateChild(tool, summaryTag.Get(), -1, &summary);
        if (summary) ConvertNodeDoc(child, summary);
        break;
      }
      case Tag::MDNODELIST:
        for (DocElement node = First(child); node; node = Next(node)) {
          if (TagOf(node) == Tag::MDDERIVEDDATA) ConvertDerivedDataDoc(node);
        }
        status = S_OK;
        break;
      default:
        break;
    }
  }
  return status;
}

// Notes are dropped without an error when no process writes the node or that process has no entry.
// Testing for notes first spares nodes without any the producer look-up.
void PexImport::ConvertDerivedDataDoc(DocElement node) {
  DocText name = Text(Child(node, Tag::NAME));
  DocElement doc = Child(node, Tag::MDNODEDOC);
  if (!doc) return;
  std::u16string producer;
  // Compared with S_OK itself: S_FALSE is a success code too, and it means that no producer name
  // was written.
  if (ProducerName(name.View(), &producer) != S_OK) return;
  if (DocElement entry = ElementEntry(producer)) ConvertNodeDoc(doc, entry);
}

// Finds an element's entry by its exact name, or null. The index is a snapshot taken on the first
// call, so the element entries must already be in the document by then; later ones are not found.
DocElement PexImport::ElementEntry(std::u16string_view name) {
  if (!entriesIndexed_) {
    // One walk over the entries; each derived data node then finds its
    // producer's entry in constant time, however large the model.
    entriesIndexed_ = true;
    DocElement elements = nullptr;
    target_->FindElement(Bstr(u"tool/model/elements").Get(), &elements);
    Bstr attribute(u"name");
    DocElement entry = nullptr;
    for (target_->FirstChild(elements, &entry); entry; target_->NextSibling(entry, &entry)) {
      Bstr value;
      if (target_->GetAttribute(entry, attribute.Get(), value.Out()) != S_OK) continue;
      entries_.emplace(std::u16string(value.View()), entry);  // the first of a name stays
    }
  }
  auto it = entries_.find(std::u16string(name));
  return it == entries_.end() ? nullptr : it->second;
}

// Goes from a variable's name to the name of the element that produces it. S_FALSE leaves the
// output untouched: the name is empty or unknown, the look-up object cannot be made, or the
// producer is not a model element.
HRESULT PexImport::ProducerName(std::u16string_view name, std::u16string* process) {
  if (name.empty()) return S_FALSE;
  auto variable = FindVariable(name);
  if (!variable) return S_FALSE;
  // The look-up object is made once, bound to the model and kept for later calls. A failed
  // creation is tried again on the next call.
  if (!producers_) {
    producers_ = MakeHost<IGPProducerLookup>(CLSID_GPProducerLookup);
    if (!producers_) return S_FALSE;
    producers_->putref_Model(model_.Get());
  }
  ComPtr<IUnknown> producer;
  producers_->FindProducer(variable.Get(), 0, producer.Put());
  auto element = producer.As<IGPModelElement>();
  if (!element) return S_FALSE;
  Bstr text;
  HRESULT hr = element->ElementName(text.Out());
  *process = std::u16string(text.View());
  return hr;
}

// Reference links share one subsection per notes block, made when the first link turns up, so
// notes without links get no empty heading. Two links with a text between them still end up in the
// same subsection.
void PexImport::ConvertNodeDoc(DocElement doc, DocElement target) {
  DocElement links = nullptr;
  for (DocElement child = First(doc); child; child = Next(child)) {
    switch (TagOf(child)) {
      case Tag::MDTEXT:
        ConvertTextDoc(child, target);
        break;
      case Tag::MDREFURL:
        if (!links) {
          target_->CreateChild(target, Bstr(kSubSection).Get(), -1, &links);
          if (!links) break;  // the next link tries again
          Variant title = Variant::Text(u"Reference URLs");
          target_->SetAttribute(links, Bstr(kTitle).Get(), &title);
        }
        ConvertReferenceUrl(child, links);
        break;
      default:
        break;
    }
  }
}

// A name opens a subsection and the texts after it become its paragraphs, until the next name.
// ASSUMPTIONS followed by two texts gives one subsection titled "Assumptions" with two paragraphs.
void PexImport::ConvertTextDoc(DocElement text, DocElement target) {
  DocElement section = nullptr;
  for (DocElement child = First(text); child; child = Next(child)) {
    switch (TagOf(child)) {
      case Tag::NAME: {
        // Cleared before the creation: if that fails, the texts that follow are skipped instead of
        // landing under the previous title.
        section = nullptr;
        target_->CreateChild(target, Bstr(kSubSection).Get(), -1, &section);
        if (section) {
          Variant title = Variant::Text(TitleOf(Text(child).View()));
          target_->SetAttribute(section, Bstr(kTitle).Get(), &title);
        }
        break;
      }
      case Tag::TEXT: {
        // A text before any name has no subsection to go to.
        if (!section) break;
        DocElement para = nullptr;
        target_->CreateChild(section, Bstr(u"para").Get(), -1, &para);
        if (para) {
          Variant body = Variant::Text(Text(child).View());
          target_->SetElementText(para, &body);
        }
        break;
      }
      default:
        break;
    }
  }
}

// Both parts are collected before the link is made, so their order in the source does not matter;
// of a repeated part the last one counts.
void PexImport::ConvertReferenceUrl(DocElement element, DocElement links) {
  std::u16string url;
  std::u16string description;
  for (DocElement child = First(element); child; child = Next(child)) {
    Tag tag = TagOf(child);
    if (tag == Tag::URL) url = std::u16string(Text(child).View());
    if (tag == Tag::DESCRIPTION) description = std::u16string(Text(child).View());
  }
  DocElement link = nullptr;
  target_->CreateChild(links, Bstr(u"link").Get(), -1, &link);
  if (!link) return;
  // The prefix is matched without regard to case and the address keeps its own spelling. One that
  // already starts with a scheme does not match and stays as it is.
  if (StartsWithNoCase(url, u"www.")) url = u"http://" + url;
  Variant body = Variant::Text(description);
  target_->SetElementText(link, &body);
  Variant source = Variant::Text(url);
  target_->SetAttribute(link, Bstr(u"src").Get(), &source);
}

}  // namespace ka::import
