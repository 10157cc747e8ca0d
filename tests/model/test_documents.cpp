// Legacy model documents and tool documentation documents: reading the
// element tree, writing the documentation, and hostile documents.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/legacy_documents.h"
#include "host/model/documents.h"
#include "model_test_util.h"
#include "platform/stream.h"
#include "platform/variant.h"
#include "support/leak_check.h"
#include "support/temp_folder.h"

namespace ka::modeltest {
namespace {

using host::model::kMaxDocumentBytes;

// A document object loaded from bytes; the status of the load in *hr.
ComPtr<IGPDocumentReader> Load(const std::string& bytes, HRESULT* hr, REFCLSID clsid = CLSID_LegacyModelDocument) {
  // The object is made through its persistence interface and then asked for its reader interface.
  // The reader comes back after a failed load too, so callers check *hr before they walk the tree.
  auto doc = New<IPersistStreamInit>(clsid);
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(bytes.data(), bytes.size(), s.Put()), S_OK);
  *hr = doc->Load(s.Get());
  return doc.As<IGPDocumentReader>();
}

std::string Tag(IGPDocumentReader* r, DocElement e) {
  Bstr t;
  EXPECT_EQ(r->ElementTag(e, t.Out()), S_OK);
  return t.Utf8();
}
std::string Text(IGPDocumentReader* r, DocElement e) {
  Bstr t;
  EXPECT_EQ(r->ElementText(e, t.Out()), S_OK);
  return t.Utf8();
}

using Documents = test::LeakChecked<>;

TEST_F(Documents, ReaderWalksTagsChildrenAndTexts) {
  HRESULT hr = E_FAIL;
  auto r = Load(
      "<mddoc a='ignored'><NAME>Site <![CDATA[one]]></NAME><!-- note --><MDNODELIST>"
      "<MDLAYERNODE><NAME>elev</NAME></MDLAYERNODE><MDSLOPE/></MDNODELIST><EMPTY></EMPTY><BLANK> </BLANK></mddoc>",
      &hr);
  ASSERT_EQ(hr, S_OK);
  DocElement root = nullptr;
  ASSERT_EQ(r->RootElement(&root), S_OK);
  EXPECT_EQ(Tag(r.Get(), root), "mddoc");
  LONG count = 0;
  EXPECT_EQ(r->ChildCount(root, &count), S_OK);
  // The four are NAME, MDNODELIST, EMPTY and BLANK, at indexes 0 to 3. The indexes 2, 3 and 4 used
  // below are thus EMPTY, BLANK and one past the end.
  EXPECT_EQ(count, 4) << "comments are no elements";
  DocElement name = nullptr;
  // The lower-case "name" finds <NAME>, since tags compare without regard to case. Its text joins
  // the plain run "Site " and the CDATA section "one".
  EXPECT_EQ(r->FindChild(root, B("name").Get(), &name), S_OK);
  EXPECT_EQ(Text(r.Get(), name), "Site one");
  DocElement e = nullptr;
  EXPECT_EQ(r->ChildAt(root, 2, &e), S_OK);
  EXPECT_EQ(Text(r.Get(), e), "");
  EXPECT_EQ(r->ChildAt(root, 3, &e), S_OK);
  EXPECT_EQ(Text(r.Get(), e), " ") << "a text of blanks is kept";
  EXPECT_EQ(r->ChildAt(root, 4, &e), S_FALSE);
  // The variable still held BLANK from the call before, so null here shows that an index past the
  // end clears the output.
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(r->FindChild(root, B("").Get(), &e), S_FALSE);
  // Null elements answer none.
  EXPECT_EQ(r->ChildCount(nullptr, &count), S_FALSE);
  // The count was 4 before the call, so 0 shows that the output is written even when the status is
  // S_FALSE.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Text(r.Get(), nullptr), "");

  DocElement list = nullptr;
  EXPECT_EQ(r->FindElement(B("MDNODELIST").Get(), &list), S_OK);
  EXPECT_EQ(Tag(r.Get(), list), "MDNODELIST");
  DocElement deep = nullptr;
  // Each step of a path ignores case as FindChild does, and the root's own tag can be left out.
  EXPECT_EQ(r->FindElement(B("mdnodelist/MDLAYERNODE/name").Get(), &deep), S_OK);
  EXPECT_EQ(Text(r.Get(), deep), "elev");
  EXPECT_EQ(r->FindElement(B("MDDOC/MDNODELIST/MDSLOPE").Get(), &deep), S_OK) << "a path may start at the root";
  EXPECT_EQ(r->FindElement(B("MDLAYERNODE").Get(), &deep), S_FALSE) << "a path starts among the root's children";
  // The empty step between the two slashes matches no element. It is not a search through all
  // levels.
  EXPECT_EQ(r->FindElement(B("MDNODELIST//MDSLOPE").Get(), &deep), S_FALSE);
}

// The quick reading agrees with the reader: one number per tag folded as
// tags compare, texts and tags copied as ElementText and ElementTag give
// them, and a buffer too small told by the length it needs.
TEST_F(Documents, QuickReadingAgreesWithTheReader) {
  HRESULT hr = E_FAIL;
  // Three spellings of one tag, a tag with a letter outside ASCII, and a text of ten characters
  // that a later check reads into too small a buffer.
  auto r = Load(
      "<MDDOC><name>a</name><NAME>b<![CDATA[c]]></NAME><Name>t\xc3\xa9</Name><N\xc3\x89>x</N\xc3\x89>"
      "<OTHER>0123456789</OTHER></MDDOC>",
      &hr);
  ASSERT_EQ(hr, S_OK);
  auto quick = r.As<IGPDocumentQuickRead>();
  ASSERT_TRUE(quick);
  DocElement root = nullptr;
  ASSERT_EQ(r->RootElement(&root), S_OK);
  std::vector<DocElement> children;
  // The size of the vector is the next index to ask for, so the loop needs no counter and ends at
  // the first index without a child.
  for (DocElement c = nullptr; r->ChildAt(root, static_cast<LONG>(children.size()), &c) == S_OK;) children.push_back(c);
  ASSERT_EQ(children.size(), 5u);

  std::vector<LONG> numbers;
  for (DocElement c : children) {
    // The starting value -2 is neither a tag number nor the -1 of "no number", so a call that left
    // its output unwritten would show up in the comparisons below.
    LONG n = -2;
    HRESULT got = quick->TagNumber(c, &n);
    EXPECT_EQ(got == S_OK, n >= 0);
    numbers.push_back(n);
  }
  EXPECT_EQ(numbers[0], numbers[1]);
  EXPECT_EQ(numbers[0], numbers[2]);
  EXPECT_EQ(numbers[3], -1) << "a tag that is not ASCII is left to ElementTag";
  EXPECT_NE(numbers[4], numbers[0]);
  LONG n = 0;
  EXPECT_EQ(quick->TagNumber(nullptr, &n), S_FALSE);
  EXPECT_EQ(n, -1);

  for (DocElement c : children) {
    // Sixteen units hold the longest text here, which has ten. The views below are built from the
    // returned length and so do not depend on a terminator.
    OLECHAR buffer[16];
    LONG length = -1;
    ASSERT_EQ(quick->CopyElementText(c, buffer, 16, &length), S_OK);
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(length))), Text(r.Get(), c));
    ASSERT_EQ(quick->CopyElementTag(c, buffer, 16, &length), S_OK);
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(length))), Tag(r.Get(), c));
  }
  OLECHAR small[4];
  LONG length = 0;
  EXPECT_EQ(quick->CopyElementText(children[4], small, 4, &length), S_FALSE);
  // The ten characters of "0123456789" do not fit in four units. The length reported is that of
  // the whole text without a terminator, not the part that would fit.
  EXPECT_EQ(length, 10);
  // A null element counts as an empty text and is a success here, while TagNumber answers S_FALSE
  // for it. The length held 10 before, so 0 was written by this call.
  EXPECT_EQ(quick->CopyElementText(nullptr, small, 4, &length), S_OK);
  EXPECT_EQ(length, 0);
  // A null buffer with a capacity above zero is a caller's error, unlike a null element.
  EXPECT_EQ(quick->CopyElementText(children[0], nullptr, 4, &length), E_INVALIDARG);
}

// Nothing is loaded at first: a new documentation object must already hold the elements list and
// the summary for the lookups to succeed. The test then adds to both, and checks that texts with
// markup characters survive saving and loading.
TEST_F(Documents, ToolDocumentationStartsWithItsStructureAndIsWritten) {
  auto doc = New<IGPDocumentReader>(CLSID_ToolDocumentation);
  DocElement elements = nullptr, summary = nullptr, tool = nullptr;
  ASSERT_EQ(doc->FindElement(B("tool/model/elements").Get(), &elements), S_OK);
  ASSERT_EQ(doc->FindElement(B("tool").Get(), &tool), S_OK);
  ASSERT_EQ(doc->FindChild(tool, B("summary").Get(), &summary), S_OK);
  DocElement section = nullptr, para = nullptr;
  ASSERT_EQ(doc->CreateChild(summary, B("subSection").Get(), -1, &section), S_OK);
  Variant title = Variant::Text(u"Comments & <notes>");
  EXPECT_EQ(doc->SetAttribute(section, B("title").Get(), &title), S_OK);
  ASSERT_EQ(doc->CreateChild(section, B("para").Get(), -1, &para), S_OK);
  Variant text = Variant::Text(u"a < b");
  EXPECT_EQ(doc->SetElementText(para, &text), S_OK);
  // A number is accepted as element text and stored in its written form, so 2.5 reads back as
  // "2.5".
  Variant number = Variant::Double(2.5);
  DocElement second = nullptr;
  ASSERT_EQ(doc->CreateChild(section, B("para").Get(), -1, &second), S_OK);
  EXPECT_EQ(doc->SetElementText(second, &number), S_OK);
  EXPECT_EQ(Text(doc.Get(), second), "2.5");
  // A blank cannot be part of an XML name, and a name cannot start with a digit, as the attribute
  // "1x" below does. Both are refused when set, before they could reach the saved document.
  EXPECT_EQ(doc->CreateChild(section, B("bad name").Get(), -1, &para), E_INVALIDARG);
  // A null parent is answered with S_FALSE, as in the reading calls, and is not treated as a bad
  // argument.
  EXPECT_EQ(doc->CreateChild(nullptr, B("para").Get(), -1, &para), S_FALSE);
  EXPECT_EQ(doc->SetAttribute(section, B("1x").Get(), &title), E_INVALIDARG);

  DocElement entry = nullptr, found = nullptr;
  Variant n1 = Variant::Text(u"Slope_ka"), n2 = Variant::Text(u"Slope_ka (2)");
  doc->CreateChild(elements, B("element").Get(), -1, &entry);
  doc->SetAttribute(entry, B("name").Get(), &n1);
  // The variable is used again, so from here on it names the second entry, the one the lookup by
  // "Slope_ka (2)" must return.
  doc->CreateChild(elements, B("element").Get(), -1, &entry);
  doc->SetAttribute(entry, B("name").Get(), &n2);
  EXPECT_EQ(doc->FindChildByAttribute(elements, B("name").Get(), B("Slope_ka (2)").Get(), &found), S_OK);
  // Comparing the handles works because the document gives the same handle for the same element,
  // whether it was created or found.
  EXPECT_EQ(found, entry);
  EXPECT_EQ(doc->FindChildByAttribute(elements, B("name").Get(), B("slope_ka").Get(), &found), S_FALSE)
      << "attribute values compare exactly";

  // Saved and read back, the escapes hold.
  ComPtr<IStream> s;
  CreateMemoryStream(s.Put());
  ASSERT_EQ(QueryAs<IPersistStreamInit>(doc.Get())->Save(s.Get(), TRUE), S_OK);
  std::vector<std::uint8_t> bytes;
  StreamContent(s.Get(), &bytes);
  HRESULT hr = E_FAIL;
  auto back = Load(std::string(bytes.begin(), bytes.end()), &hr, CLSID_ToolDocumentation);
  ASSERT_EQ(hr, S_OK);
  DocElement p = nullptr;
  // The section holds two para elements and the path gives the first one. Reading "a < b" here
  // also shows that creating the second with index -1 placed it after the first.
  ASSERT_EQ(back->FindElement(B("tool/summary/subSection/para").Get(), &p), S_OK);
  EXPECT_EQ(Text(back.Get(), p), "a < b");
  Bstr attr;
  DocElement sec = nullptr;
  back->FindElement(B("tool/summary/subSection").Get(), &sec);
  EXPECT_EQ(back->GetAttribute(sec, B("title").Get(), attr.Out()), S_OK);
  EXPECT_EQ(attr.Utf8(), "Comments & <notes>");
}

TEST_F(Documents, HostileDocumentsAreRefusedOrReadWithoutRecursion) {
  HRESULT hr = S_OK;
  // Only the status matters for these three loads, so the returned reader is dropped: text without
  // markup, an end tag that does not match, and no bytes at all.
  Load("this is not XML", &hr);
  EXPECT_EQ(hr, E_FAIL);
  Load("<MDDOC><NAME>x</MDDOC>", &hr);
  EXPECT_EQ(hr, E_FAIL);
  Load("", &hr);
  EXPECT_EQ(hr, E_FAIL);

  // 100 000 levels: loaded, and walked to the bottom one step at a time.
  constexpr int kDepth = 100000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<a>";
  deep += "bottom";
  for (int i = 0; i < kDepth; ++i) deep += "</a>";
  auto r = Load(deep, &hr);
  ASSERT_EQ(hr, S_OK);
  DocElement e = nullptr;
  r->RootElement(&e);
  // The count starts at 1 for the root. Each turn goes down one element, and the loop ends at the
  // innermost one, because its only content is text and text is no child element. That leaves e on
  // the element holding "bottom".
  int levels = 1;
  for (DocElement c = nullptr; r->FirstChild(e, &c) == S_OK; e = c) ++levels;
  EXPECT_EQ(levels, kDepth);
  EXPECT_EQ(Text(r.Get(), e), "bottom");

  // A million children: counted and walked by rising index in linear time.
  std::string wide = "<MDDOC>";
  for (int i = 0; i < 1000000; ++i) wide += "<n/>";
  wide += "<last>end</last></MDDOC>";
  r = Load(wide, &hr);
  ASSERT_EQ(hr, S_OK);
  DocElement root = nullptr;
  r->RootElement(&root);
  LONG count = 0;
  r->ChildCount(root, &count);
  // A million <n/> elements and the one <last>.
  EXPECT_EQ(count, 1000001);
  DocElement c = nullptr;
  // ASSERT stops at the first failure instead of reporting up to a million of them. If each call
  // searched from the first child again, the loop would take about 5 * 10^11 steps, so the reader
  // has to go on from where it was. The loop leaves c on <last>.
  for (LONG i = 0; i < count; ++i) ASSERT_EQ(r->ChildAt(root, i, &c), S_OK) << i;
  EXPECT_EQ(Text(r.Get(), c), "end");

  // A 100 MB text value is a text like any other.
  std::string big = "<MDDOC><NAME>" + std::string(100u << 20, 'x') + "</NAME></MDDOC>";
  r = Load(big, &hr);
  big.clear();
  ASSERT_EQ(hr, S_OK);
  r->RootElement(&root);
  DocElement name = nullptr;
  r->FindChild(root, B("NAME").Get(), &name);
  Bstr text;
  EXPECT_EQ(r->ElementText(name, text.Out()), S_OK);
  // The length is 104857600 characters, so the text was neither cut off nor refused for its size.
  EXPECT_EQ(text.Length(), 100u << 20);
}

TEST_F(Documents, StreamLargerThanADocumentMayBeIsRefusedUnread) {
  test::TempFolder dir;
  std::string path = dir / "huge.xml";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The file is one byte over the limit and reads as zeros.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDocumentBytes + 1)), 0);  // sparse: no disk used
  ::close(fd);
  ComPtr<IUnknown> doc;
  std::string why;
  EXPECT_EQ(host::model::LoadDocumentFile(CLSID_LegacyModelDocument, path, doc.Put(), &why), E_FAIL);
  // Zeros are no XML either, so the status alone would not show which check refused the file. The
  // message does.
  EXPECT_NE(why.find("larger"), std::string::npos) << why;
  auto stream = New<IFileStreamOpen>(CLSID_FileStream);
  ASSERT_EQ(stream->OpenOnPath(Bstr::FromUtf8(path).Get(), FileStreamRead), S_OK);
  auto object = New<IPersistStreamInit>(CLSID_LegacyModelDocument);
  // The limit also holds when the object loads from a stream itself, without LoadDocumentFile in
  // between.
  EXPECT_EQ(object->Load(QueryAs<IStream>(stream.Get()).Get()), E_FAIL);
}

// Elements are counted from the bytes before the tree is made: a 128 MiB
// document of empty elements took 3.8 GB to parse. End tags, comments and
// instructions do not count, so a document at the cap loads.
TEST_F(Documents, DocumentsAboveTheElementCapAreRefusedUnparsed) {
  using host::model::kMaxDocumentElements;
  // Builds a document of exactly the given number of elements. MDDOC is the first, so the loop
  // starts at 1: for 3 it adds two <a></a> pairs.
  auto document = [](std::size_t elements) {
    std::string doc = "<?xml version='1.0'?><MDDOC><!-- generated -->";
    // Each "<a></a>" takes 7 bytes, and the declaration, the comment and the root's two tags take
    // 54, so the 64 to spare cover them.
    doc.reserve(elements * 7 + 64);
    for (std::size_t i = 1; i < elements; ++i) doc += "<a></a>";
    return doc + "</MDDOC>";
  };
  HRESULT hr = S_OK;
  // One element over the cap is refused on both ways in: here by the object's own Load, below by
  // LoadDocumentFile, which also gives the reason and leaves the output pointer empty.
  Load(document(kMaxDocumentElements + 1), &hr);
  EXPECT_EQ(hr, E_FAIL);

  test::TempFolder dir;
  const std::string path = dir.File("wide.xml", document(kMaxDocumentElements + 1));
  ComPtr<IUnknown> doc;
  std::string why;
  EXPECT_EQ(host::model::LoadDocumentFile(CLSID_LegacyModelDocument, path, doc.Put(), &why), E_FAIL);
  EXPECT_FALSE(doc);
  EXPECT_NE(why.find("more elements"), std::string::npos) << why;

  // Exactly at the cap the document loads. It holds about twice as many "<" as elements, so a
  // count that took in end tags would refuse it.
  auto r = Load(document(kMaxDocumentElements), &hr);
  ASSERT_EQ(hr, S_OK);
  DocElement root = nullptr;
  ASSERT_EQ(r->RootElement(&root), S_OK);
  LONG count = 0;
  EXPECT_EQ(r->ChildCount(root, &count), S_OK);
  // The root is one of the counted elements, so its children are one fewer than the cap.
  EXPECT_EQ(count, static_cast<LONG>(kMaxDocumentElements - 1));
}

TEST_F(Documents, FileStreamOpensExistingFilesAndWritesAside) {
  test::TempFolder dir;
  auto stream = New<IFileStreamOpen>(CLSID_FileStream);
  EXPECT_EQ(stream->OpenOnPath(Bstr::FromUtf8(dir / "missing.xml").Get(), FileStreamRead), E_FAIL);
  // A directory exists but cannot be read as a document, so it fails just as a missing file and an
  // empty path do. An unknown mode is told apart as an invalid argument.
  EXPECT_EQ(stream->OpenOnPath(Bstr::FromUtf8(dir.Dir().string()).Get(), FileStreamRead), E_FAIL);
  EXPECT_EQ(stream->OpenOnPath(B("").Get(), FileStreamRead), E_FAIL);
  EXPECT_EQ(stream->OpenOnPath(B("x").Get(), 7), E_INVALIDARG);
  // This is the same object that has just refused four opens. Reading from it must still fail,
  // which shows that none of them left it half open.
  auto s = QueryAs<IStream>(stream.Get());
  ULONG n = 0;
  char byte = 0;
  EXPECT_EQ(s->Read(&byte, 1, &n), E_FAIL) << "not opened";

  std::string target = dir.File("out.xml", "old");
  {
    // The inner block ends the writer's life before the file is opened again, so the check below
    // sees what its release left behind.
    auto w = New<IFileStreamOpen>(CLSID_FileStream);
    ASSERT_EQ(w->OpenOnPath(Bstr::FromUtf8(target).Get(), FileStreamWrite), S_OK);
    EXPECT_EQ(QueryAs<IStream>(w.Get())->Write("new", 3, &n), S_OK);
    // Released without Commit: the old file stays.
  }
  auto r = New<IFileStreamOpen>(CLSID_FileStream);
  ASSERT_EQ(r->OpenOnPath(Bstr::FromUtf8(target).Get(), FileStreamRead), S_OK);
  char buf[8] = {};
  QueryAs<IStream>(r.Get())->Read(buf, sizeof buf, &n);
  // The string is built from the count that Read returned, so it holds just the bytes of the file
  // and not the rest of the buffer.
  EXPECT_EQ(std::string(buf, n), "old");
}

// The model is given its name and both elements before the documentation is prepared, since the
// entries are made from what the model holds at that call.
TEST_F(Documents, PreparedDocumentationHasOneEntryPerModelElement) {
  auto model = New<IGPModel>(CLSID_GPModel);
  model->SetModelName(B("Site").Get());
  auto v = NewVariable("elev");
  // The process gets no name of its own here. The lookup by "Slope_ka" below works because the
  // element is named after its tool.
  auto p = NewProcess("Slope_ka");
  model->AddElement(v.Get());
  model->AddElement(p.Get());
  auto doc = New<IGPDocumentReader>(CLSID_ToolDocumentation);
  ASSERT_EQ(host::model::PrepareToolDocumentation(model.Get(), doc.Get()), S_OK);
  DocElement elements = nullptr, entry = nullptr, tool = nullptr;
  doc->FindElement(B("tool/model/elements").Get(), &elements);
  LONG count = 0;
  doc->ChildCount(elements, &count);
  // One entry for the variable and one for the process.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(doc->FindChildByAttribute(elements, B("name").Get(), B("Slope_ka").Get(), &entry), S_OK);
  Bstr kind, name;
  doc->GetAttribute(entry, B("kind").Get(), kind.Out());
  EXPECT_EQ(kind.Utf8(), "process");
  doc->FindElement(B("tool").Get(), &tool);
  // The model's name becomes the name attribute of the tool element, while the names of its
  // elements stand on the entries.
  doc->GetAttribute(tool, B("name").Get(), name.Out());
  EXPECT_EQ(name.Utf8(), "Site");
}

}  // namespace
}  // namespace ka::modeltest
