// The notes of legacy documents in the imported model tool's documentation:
// subsections with paragraphs, reference links, the model's notes in the
// summary and a derived data node's notes in its producer's entry.
#include "host/model/documents.h"
#include "import_support.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace ka::test {
namespace {

// An element of the documentation as plain data, for comparing.
struct Node {
  std::string tag;
  std::string attributes;  // "name=value " for the attributes the tests read
  std::string text;
  std::vector<Node> children;
  // The default comparison goes down through the children and respects their order, so one
  // EXPECT_EQ checks a whole tree.
  friend bool operator==(const Node&, const Node&) = default;
};

// The test framework prints both trees with this when a comparison fails; without it a Node would
// show up as raw bytes.
std::ostream& operator<<(std::ostream& os, const Node& n) {
  os << "<" << n.tag << (n.attributes.empty() ? "" : " ") << n.attributes << ">" << n.text;
  for (const auto& c : n.children) os << c;
  return os << "</" << n.tag << ">";
}

Node N(std::string tag, std::string attributes, std::string text, std::vector<Node> children = {}) {
  return Node{std::move(tag), std::move(attributes), std::move(text), std::move(children)};
}

class ImportDocumentationTest : public ImportTest {
 protected:
  // A documentation document prepared for the model as the host prepares
  // it (with a summary), or the same read from a text without one.
  ComPtr<IGPDocumentReader> Target(IGPModel* model, bool withSummary = false) {
    ComPtr<IPersistStreamInit> persist;
    EXPECT_EQ(CreateAndRun(CLSID_ToolDocumentation, &persist), S_OK);
    if (!persist) return {};
    if (withSummary) {
      persist->InitNew();
    } else {
      static constexpr char kBare[] = "<tool><model><elements/></model></tool>";
      ComPtr<IStream> stream;
      // The size leaves out the terminating zero of the literal, which is not part of the XML
      // text.
      CreateMemoryStream(kBare, sizeof(kBare) - 1, stream.Put());
      EXPECT_EQ(persist->Load(stream.Get()), S_OK);
    }
    // The bare text has an empty "elements" node, so the entries that Entry looks up later are not
    // in the text itself. The model given here must therefore be the one the test documents.
    EXPECT_EQ(host::model::PrepareToolDocumentation(model, persist.Get()), S_OK);
    auto reader = persist.As<IGPDocumentReader>();
    DocElement summary = nullptr;
    reader->FindElement(Bstr(u"tool/summary").Get(), &summary);
    // Makes sure of the starting point: the summary is there exactly when it was asked for.
    // Otherwise the two rounds of the summary test could both run on the same kind of target.
    EXPECT_EQ(static_cast<bool>(summary), withSummary);
    return reader;
  }
  // The text and the model are separate arguments, so a test can document a model from a text that
  // differs from the one it was imported from.
  HRESULT Document(const std::string& xml, IGPModel* model, IGPDocumentReader* target) {
    auto importer = New<IPexImport>(CLSID_PexImport);
    Bstr path = Bstr::FromUtf8(Write(xml));
    return importer->ImportDocumentation(path.Get(), model, target);
  }
  static std::string Attribute(IGPDocumentReader* r, DocElement e, const char16_t* name) {
    Bstr v;
    r->GetAttribute(e, Bstr(name).Get(), v.Out());
    return v.Utf8();
  }
  // The written structure below an element: subsections, paragraphs, links.
  static std::vector<Node> Written(IGPDocumentReader* r, DocElement e) {
    std::vector<Node> out;
    DocElement c = nullptr;
    // The same variable is passed in as the current element and out as the next, and the loop ends
    // when it comes back null.
    for (r->FirstChild(e, &c); c; r->NextSibling(c, &c)) {
      Bstr tag, text;
      r->ElementTag(c, tag.Out());
      std::string attributes;
      // Just these two attributes are compared. An empty value is left out, so a missing attribute
      // and an empty one look the same in the result.
      for (const char16_t* a : {u"title", u"src"}) {
        std::string v = Attribute(r, c, a);
        if (!v.empty()) attributes += Utf16ToUtf8(a) + "=" + v;
      }
      LONG n = 0;
      r->ChildCount(c, &n);
      // Text is read from elements without children only; text standing beside child elements
      // would not show up in a comparison.
      if (n == 0) r->ElementText(c, text.Out());
      out.push_back(N(tag.Utf8(), attributes, text.Utf8(), Written(r, c)));
    }
    return out;
  }
  // A missing summary and an empty one both give an empty list, so a test that needs to tell them
  // apart has to look for the element itself.
  static std::vector<Node> Summary(IGPDocumentReader* r) {
    DocElement summary = nullptr;
    r->FindElement(Bstr(u"tool/summary").Get(), &summary);
    return summary ? Written(r, summary) : std::vector<Node>{};
  }
  static std::vector<Node> Entry(IGPDocumentReader* r, const char16_t* name) {
    DocElement elements = nullptr, entry = nullptr;
    r->FindElement(Bstr(u"tool/model/elements").Get(), &elements);
    r->FindChildByAttribute(elements, Bstr(u"name").Get(), Bstr(name).Get(), &entry);
    // A missing entry is a test failure of its own. An empty result in a passing test therefore
    // means that the entry exists and has nothing written in it.
    if (!entry) ADD_FAILURE() << "no entry " << Utf16ToUtf8(name);
    return Written(r, entry);
  }
};

// NAME is written before the TEXT elements because a text belongs to the name before it; the test
// of repeated names builds the other order by hand.
std::string Text(const char* name, std::initializer_list<const char*> texts) {
  std::string r = "<MDTEXT>" + E("NAME", name);
  for (const char* t : texts) r += E("TEXT", t);
  return r + "</MDTEXT>";
}
std::string Url(const char* url, const char* description) {
  return E("MDREFURL", {E("URL", url), E("DESCRIPTION", description)});
}

TEST_F(ImportDocumentationTest, ModelNotesGoToTheSummary) {
  std::string doc = E("MDNODEDOC", {Text("COMMENTS", {"First.", "Second."}), Text("assumptions", {"Flat."}),
                                    Text("Data sources", {"Survey 1998."}), Text("CITATIONS", {}),
                                    Url("www.example.org/site", "Site page"), Url("WWW.EXAMPLE.ORG/UP", "Upper case"),
                                    Url("https://example.org/a", "Secure"), Url("ftp.example.org", "Other")});
  std::string xml = Doc({Head(), doc, E("MDNODELIST", {GridNode("elev")})});
  auto model = ImportOk(xml);
  // Both rounds expect the same result: the import adds a summary when the target has none and
  // fills the existing one otherwise.
  for (bool withSummary : {false, true}) {
    SCOPED_TRACE(withSummary ? "a summary already there" : "no summary yet");
    auto target = Target(model.Get(), withSummary);
    ASSERT_TRUE(target);
    EXPECT_EQ(Document(xml, model.Get(), target.Get()), S_OK);
    EXPECT_EQ(Summary(target.Get()),
              (std::vector<Node>{
                  N("subSection", "title=Comments", "", {N("para", "", "First."), N("para", "", "Second.")}),
                  N("subSection", "title=Assumptions", "", {N("para", "", "Flat.")}),
                  N("subSection", "title=Data sources", "", {N("para", "", "Survey 1998.")}),
                  N("subSection", "title=Citations", ""),
                  N("subSection", "title=Reference URLs", "",
                    {N("link", "src=http://www.example.org/site", "Site page"),
                     N("link", "src=http://WWW.EXAMPLE.ORG/UP", "Upper case"),
                     N("link", "src=https://example.org/a", "Secure"), N("link", "src=ftp.example.org", "Other")}),
              }));
  }
}

TEST_F(ImportDocumentationTest, NamesOpenSubsectionsAndLinksGatherPerNote) {
  // "dropped" stands before any NAME, so no subsection is open to take it. The second NAME closes
  // "A" and opens "B", which gets both of the texts after it. In the last link URL is given twice
  // and the later "u2" wins.
  std::string first =
      E("MDNODEDOC", {E("MDTEXT", {E("TEXT", "dropped"), E("NAME", "A"), E("TEXT", "a1"), E("NAME", "B"),
                                   E("TEXT", "b1"), E("TEXT", "b2")}),
                      Url("x", "one"), E("MDREFURL", {E("URL", "u1"), E("URL", "u2"), E("DESCRIPTION", "two")})});
  // A second note starts a "Reference URLs" subsection of its own instead of adding to the first
  // one. The empty MDREFURL still makes a link, with neither address nor text.
  std::string second = E("MDNODEDOC", {Url("y", "three"), E("MDREFURL", "")});
  std::string xml = Doc({Head(), first, second});
  auto model = ImportOk(xml);
  auto target = Target(model.Get());
  EXPECT_EQ(Document(xml, model.Get(), target.Get()), S_OK);
  EXPECT_EQ(Summary(target.Get()),
            (std::vector<Node>{
                N("subSection", "title=A", "", {N("para", "", "a1")}),
                N("subSection", "title=B", "", {N("para", "", "b1"), N("para", "", "b2")}),
                N("subSection", "title=Reference URLs", "", {N("link", "src=x", "one"), N("link", "src=u2", "two")}),
                N("subSection", "title=Reference URLs", "", {N("link", "src=y", "three"), N("link", "", "")}),
            }));
}

TEST_F(ImportDocumentationTest, DerivedDataNotesGoToTheirProducersEntry) {
  std::string notes = E("MDNODEDOC", {Text("COMMENTS", {"Slope in degrees."}), Url("www.slopes.org", "Slopes")});
  // The one note with a producer: the MDSLOPE process below writes "slopeout", so the note belongs
  // in the entry of that process.
  std::string derived = E("MDDERIVEDDATA", {E("NAME", "slopeout"), notes,
                                            E("MDLAYER", {E("NAME", "slopeout"), E("LAYERTYPE", "FLOATGRID")})});
  // In the model, but no process writes it, so there is no producer whose entry could take the
  // note.
  std::string orphan = E("MDDERIVEDDATA", {E("NAME", "nobody"), notes});
  std::string ghost = E("MDDERIVEDDATA", {E("NAME", "ghost"), notes});
  std::string xml =
      Doc({Head(), E("MDNODELIST", {GridNode("elev"), derived, orphan, ProcessNode("MDSLOPE", "elev", "slopeout")})});
  auto model = ImportOk(xml);
  auto target = Target(model.Get());
  ASSERT_TRUE(target);
  // This text differs from the imported one by "ghost" alone, which gives the import a note for
  // data that the model has no variable for. The call must still return S_OK.
  EXPECT_EQ(Document(Doc({Head(), E("MDNODELIST", {GridNode("elev"), derived, orphan, ghost,
                                                   ProcessNode("MDSLOPE", "elev", "slopeout")})}),
                     model.Get(), target.Get()),
            S_OK);
  auto slope = ProcessesOf(model.Get(), "Slope_ka");
  ASSERT_EQ(slope.size(), 1u);
  Bstr name;
  // The entry is found by the element name the model gave the process, not by the name of its
  // tool, so the name is asked for here rather than written out.
  QueryAs<IGPModelElement>(slope[0].Get())->ElementName(name.Out());
  EXPECT_EQ(Entry(target.Get(), name.View().data()),
            (std::vector<Node>{
                N("subSection", "title=Comments", "", {N("para", "", "Slope in degrees.")}),
                N("subSection", "title=Reference URLs", "", {N("link", "src=http://www.slopes.org", "Slopes")})}));
  // Data that nothing writes, and data the model does not hold, leave the
  // documentation as it was.
  EXPECT_TRUE(Entry(target.Get(), u"nobody").empty());
  EXPECT_TRUE(Entry(target.Get(), u"elev").empty());
  // The target started without a summary, so this also shows that notes without a producer are not
  // moved there instead.
  EXPECT_TRUE(Summary(target.Get()).empty());
}

TEST_F(ImportDocumentationTest, ArgumentsAndFailures) {
  std::string xml = Doc({Head(), E("MDNODEDOC", {Text("COMMENTS", {"x"})})});
  auto model = ImportOk(xml);
  auto target = Target(model.Get());
  auto importer = New<IPexImport>(CLSID_PexImport);
  Bstr path = Bstr::FromUtf8(Write(xml));
  // A missing target gives S_FALSE, a success code, while a missing model is a failure; a caller
  // testing with SUCCEEDED sees the two differently.
  EXPECT_EQ(importer->ImportDocumentation(path.Get(), model.Get(), nullptr), S_FALSE);
  EXPECT_EQ(importer->ImportDocumentation(path.Get(), nullptr, target.Get()), E_FAIL);
  // The model is a valid object but not a document reader, so the target is judged by its
  // interface and not just by being non-null.
  EXPECT_EQ(importer->ImportDocumentation(path.Get(), model.Get(), model.Get()), E_FAIL) << "no document reader";
  Bstr absent = Bstr::FromUtf8(folder_.Path("absent.xml"));
  EXPECT_EQ(importer->ImportDocumentation(absent.Get(), model.Get(), target.Get()), E_FAIL);
  Bstr wrongRoot = Bstr::FromUtf8(Write("<TOOL/>", "wrong.xml"));
  EXPECT_EQ(importer->ImportDocumentation(wrongRoot.Get(), model.Get(), target.Get()), E_FAIL);
  // None of the failed calls above may have written to the target they were given.
  EXPECT_TRUE(Summary(target.Get()).empty());
  // A target without a "tool" element: the model's notes are skipped.
  ComPtr<IPersistStreamInit> bare;
  EXPECT_EQ(CreateAndRun(CLSID_LegacyModelDocument, &bare), S_OK);
  ASSERT_TRUE(bare);
  bare->InitNew();
  // Any success code will do here, unlike the exact S_OK expected of a full import.
  EXPECT_TRUE(SUCCEEDED(importer->ImportDocumentation(path.Get(), model.Get(), bare.Get())));
}

}  // namespace
}  // namespace ka::test
