// The host's document objects as the legacy model importer sees them: a
// tree of tagged elements read (and, for the tool documentation, written)
// through one document reader interface, the file stream a document is
// loaded from, and the class identifiers of these objects.
//
// A legacy model document is XML: one element per tag, the element's value
// as its text, attributes not read. The tool documentation document is XML
// of the host's own (docs/).
#pragma once

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/stream.h"
#include "platform/variant.h"

// An element of an open document: an opaque handle that stays valid while
// the document object lives and is not loaded again. Null is "none".
struct DocumentElementHandle;
using DocElement = DocumentElementHandle*;

// The document reader of a document object (and of the tool documentation
// document). Every operation given a null element answers none: S_FALSE and
// a null element, a count of 0, an empty text.
struct IGPDocumentReader : IUnknown {
  KA_IID("4C9A2E71-8B3D-4F06-A5E2-D17B0C6F9A38");
  // The root element; none (S_FALSE) for a document with none.
  virtual HRESULT RootElement(DocElement* element) = 0;
  // The first element in document order that the path names: a tag, or
  // tags joined by "/" starting at the root's children ("tool/model/
  // elements" starts at the root itself when its tag is the first step).
  // Tags compare without regard to case. None: S_FALSE.
  virtual HRESULT FindElement(BSTR path, DocElement* element) = 0;
  virtual HRESULT ElementTag(DocElement element, BSTR* tag) = 0;
  // Number of child elements (text and comments are not elements).
  virtual HRESULT ChildCount(DocElement element, LONG* count) = 0;
  // The child at that position (from 0); none out of range. Walking the
  // children of one parent by rising index costs constant time per step.
  virtual HRESULT ChildAt(DocElement element, LONG index, DocElement* child) = 0;
  // The first child with that tag (without regard to case); none when
  // there is none or the tag is empty.
  virtual HRESULT FindChild(DocElement element, BSTR tag, DocElement* child) = 0;
  // The element's text (the concatenated text of its text children); empty
  // when it has none.
  virtual HRESULT ElementText(DocElement element, BSTR* text) = 0;

  // Writing (the tool documentation document; a legacy document answers
  // them too, but it is never saved by the importer).
  // A new last child with that tag; `position` -1 appends (the only value
  // the importer passes). None (S_FALSE) for a null parent or empty tag.
  virtual HRESULT CreateChild(DocElement parent, BSTR tag, LONG position, DocElement* child) = 0;
  // The element's text becomes the variant's text (VT_BSTR; other kinds are
  // converted to text). E_INVALIDARG for a null element.
  virtual HRESULT SetElementText(DocElement element, const VARIANT* text) = 0;
  virtual HRESULT SetAttribute(DocElement element, BSTR name, const VARIANT* value) = 0;
  // The first child whose attribute of that name equals the value exactly.
  virtual HRESULT FindChildByAttribute(DocElement parent, BSTR name, BSTR value, DocElement* child) = 0;

  // Linear walks without positions (added beside ChildAt): the first child
  // and the next sibling, none at the end.
  virtual HRESULT FirstChild(DocElement element, DocElement* child) = 0;
  virtual HRESULT NextSibling(DocElement element, DocElement* sibling) = 0;
  // The element's attribute text; empty and S_FALSE when absent.
  virtual HRESULT GetAttribute(DocElement element, BSTR name, BSTR* value) = 0;
};

// Reading without making strings, answered beside IGPDocumentReader by the
// host's documents, for a reader that visits every element of a large
// document.
struct IGPDocumentQuickRead : IUnknown {
  KA_IID("3E8D1B57-6A2C-4F94-B0E7-5C9A1D3F2B68");
  // A number for the element's tag, the same for every tag equal to it
  // without regard to case, in every document of this kind, so that a
  // reader can classify each distinct tag once. S_FALSE and -1 for a null
  // element and for a tag the document does not number (one that is not
  // ASCII): read that one with ElementTag.
  virtual HRESULT TagNumber(DocElement element, LONG* number) = 0;
  // The element's text (as ElementText gives it) copied into the buffer of
  // `capacity` characters, and its length. When it does not fit, the
  // answer is S_FALSE with the length it needs, and what the buffer holds
  // is not the text. A null element has the empty text.
  virtual HRESULT CopyElementText(DocElement element, OLECHAR* buffer, LONG capacity, LONG* length) = 0;
  // The element's tag as written (as ElementTag gives it), copied the same
  // way.
  virtual HRESULT CopyElementTag(DocElement element, OLECHAR* buffer, LONG capacity, LONG* length) = 0;
};

// Opening a file stream object (CLSID_FileStream) on a path.
enum FileStreamMode : LONG {
  FileStreamRead = 0,   // an existing file, read only
  FileStreamWrite = 1,  // written aside and put in place on Commit
};

struct IFileStreamOpen : IUnknown {
  KA_IID("E07B3F59-1A6C-4D82-9E4B-3C8F2A0D6B71");
  // E_FAIL when the file cannot be opened (absent, a folder, unreadable).
  virtual HRESULT OpenOnPath(BSTR path, LONG mode) = 0;
};

// A legacy model document (IPersistStreamInit, IGPDocumentReader). Load
// reads XML from the stream: E_FAIL for bytes that are not well-formed XML
// (also for a stream that holds more than the document object accepts).
inline constexpr CLSID CLSID_LegacyModelDocument = ka::MakeGuid("5A3E8C17-D26B-4F90-8B41-0E7C9A2F6D53");
// A file on disk as a stream (IFileStreamOpen, IStream).
inline constexpr CLSID CLSID_FileStream = ka::MakeGuid("B8F14D62-3C0A-4E79-A5D2-61E9F7B0C384");
// A tool documentation document (IPersistStreamInit, IGPDocumentReader):
// after InitNew it holds the empty structure "tool" with "summary" and
// "model/elements".
inline constexpr CLSID CLSID_ToolDocumentation = ka::MakeGuid("0D6C2B94-F71E-4A35-9C08-E4A3B5D1F726");
