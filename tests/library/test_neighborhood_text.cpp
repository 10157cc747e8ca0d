// The neighborhood type and the neighborhood's text form: what each text
// sets, which texts are refused and with which message, and that every
// rendering reads back to the same shape.
#include <array>
#include <limits>
#include <string>

#include "interfaces/ka_simple.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

class NeighborhoodTextTest : public LeakChecked<ModuleTest> {
 protected:
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaNeighborhood);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }
};

TEST_F(NeighborhoodTextTest, TypeNamesItselfAndAcceptsOnlyNeighborhoods) {
  auto type = New<IGPDataType>(CLSID_GPKaNeighborhoodType);
  ASSERT_TRUE(type);
  Bstr name, display;
  ASSERT_EQ(type->get_Name(name.Out()), S_OK);
  ASSERT_EQ(type->get_DisplayName(display.Out()), S_OK);
  EXPECT_EQ(name.Utf8(), "GPKaNeighborhood");
  EXPECT_EQ(display.Utf8(), "Neighborhood");
  CLSID control{};
  ASSERT_EQ(type->get_ControlCLSID(&control), S_OK);
  EXPECT_EQ(control, CLSID_GPKaNeighborhoodCtrl);
  ComPtr<IGPValue> made;
  ASSERT_EQ(type->CreateValue(made.Put()), S_OK);
  EXPECT_TRUE(made.As<IGPKaNeighborhood>());

  struct Case {
    const CLSID* typeClsid;
    const CLSID* valueClsid;
    bool accepted;
  } cases[] = {{&CLSID_GPKaNeighborhoodType, &CLSID_GPKaNeighborhood, true},
               {&CLSID_GPKaCellSizeType, &CLSID_GPKaCellSize, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GuidToString(*c.typeClsid));
    auto candidate = New<IGPDataType>(*c.typeClsid);
    ComPtr<IGPMessage> message;
    ASSERT_EQ(type->ValidateDataType(candidate.Get(), message.Put()), S_OK);
    EXPECT_EQ(!message, c.accepted);
    auto value = New<IGPValue>(*c.valueClsid);
    message.Reset();
    ASSERT_EQ(type->ValidateValue(value.Get(), nullptr, message.Put()), S_OK);
    LONG code = 0;
    if (message) message->get_ErrorCode(&code);
    EXPECT_EQ(code == 0, c.accepted);
  }
}

TEST_F(NeighborhoodTextTest, AnswersItsInterfacesAndNotDescribe) {
  auto value = Make();
  ASSERT_TRUE(value);
  EXPECT_TRUE(value.As<IGPKaNeighborhood>());
  EXPECT_TRUE(value.As<IGPKaNeighborhood2>());
  EXPECT_TRUE(value.As<IGPKaNeighborhoodPS>());
  EXPECT_TRUE(value.As<IXMLSerialize>());
  EXPECT_TRUE(value.As<IClone>());
  EXPECT_TRUE(value.As<IPersistStream>());
  EXPECT_TRUE(value.As<IPersist>());
  EXPECT_FALSE(value.As<IGPDescribe>());
  // IGPKaNeighborhood and its second version are one object.
  EXPECT_TRUE(SameObject(value.As<IGPKaNeighborhood>().Get(), value.As<IGPKaNeighborhood2>().Get()));
}

TEST_F(NeighborhoodTextTest, ANewValueHasNoShapeIsNotEmptyAndShowsNothing) {
  auto value = Make();
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  EXPECT_EQ(ShapeOf(value.Get()), GPKaNbrNone);
  Bstr text;
  EXPECT_EQ(value->GetAsText(text.Out()), S_FALSE);
  EXPECT_EQ(text.Utf8(), "");
  NbrState s = StateOf(value.Get());
  EXPECT_EQ(s.rect[0], 3);
  EXPECT_EQ(s.circle, 3);
  EXPECT_EQ(s.annulus[0], 1);
  EXPECT_EQ(s.annulus[1], 3);
  EXPECT_EQ(s.wedge[2], 90);
  // Empty only resets the base: it neither empties a neighborhood nor
  // forgets its shape.
  ASSERT_EQ(SetText(value.Get(), "CIRCLE 4").code, 0);
  ASSERT_EQ(value->Empty(), S_OK);
  EXPECT_FALSE(IsEmptyValue(value.Get()));
  EXPECT_EQ(TextOf(value.Get()), "CIRCLE 4 CELL");
}

// Texts that parse: the shape, its stored parameters and units, and the
// rendering shown afterwards.
struct Accepted {
  const char* text;
  LONG shape;
  double a, b, c;  // the shape's parameters in text order
  LONG units;
  const char* shown;
};

const Accepted kAccepted[] = {
    {"Rectangle 5 5 CELL", GPKaNbrRectangle, 5, 5, 0, GPKaNbrCells, "RECTANGLE 5 5 CELL"},
    {"rectangle 3 5 map", GPKaNbrRectangle, 3, 5, 0, GPKaNbrMapUnits, "RECTANGLE 3 5 MAP"},
    {"RECTANGLE 3 5 #", GPKaNbrRectangle, 3, 5, 0, GPKaNbrCells, "RECTANGLE 3 5 CELL"},
    {"RECTANGLE   3    5   MAP  and more", GPKaNbrRectangle, 3, 5, 0, GPKaNbrMapUnits, "RECTANGLE 3 5 MAP"},
    {"RECTANGLE 0 0", GPKaNbrRectangle, 0, 0, 0, GPKaNbrCells, "RECTANGLE 0 0 CELL"},
    {"RECTANGLE 2.5 0.125", GPKaNbrRectangle, 2.5, 0.125, 0, GPKaNbrCells, "RECTANGLE 2.5 0.125 CELL"},
    {"", GPKaNbrRectangle, 3, 3, 0, GPKaNbrCells, "RECTANGLE 3 3 CELL"},
    {"CIRCLE 4", GPKaNbrCircle, 4, 0, 0, GPKaNbrCells, "CIRCLE 4 CELL"},
    {"circle # map", GPKaNbrCircle, 3, 0, 0, GPKaNbrMapUnits, "CIRCLE 3 MAP"},
    {"CIRCLE 0.1 MAP", GPKaNbrCircle, 0.1, 0, 0, GPKaNbrMapUnits, "CIRCLE 0.1 MAP"},
    {"ANNULUS 2 2", GPKaNbrAnnulus, 2, 2, 0, GPKaNbrCells, "ANNULUS 2 2 CELL"},
    {"Annulus 1 4 Map", GPKaNbrAnnulus, 1, 4, 0, GPKaNbrMapUnits, "ANNULUS 1 4 MAP"},
    {"WEDGE 5 350 10 CELL", GPKaNbrWedge, 5, 350, 10, GPKaNbrCells, "WEDGE 5 350 10 CELL"},
    {"wedge 2 -45 45", GPKaNbrWedge, 2, -45, 45, GPKaNbrCells, "WEDGE 2 -45 45 CELL"},
    {"WEDGE 6", GPKaNbrWedge, 6, 0, 90, GPKaNbrCells, "WEDGE 6 0 90 CELL"},
    {"LOWPASS", GPKaNbrLowPass, 0, 0, 0, GPKaNbrCells, "LOWPASS CELL"},
    {"highpass 3 3 whatever", GPKaNbrHighPass, 0, 0, 0, GPKaNbrCells, "HIGHPASS CELL"},
    {"IRREGULAR 2 3 1 0 1;0 1 0", GPKaNbrIrregular, 0, 0, 0, GPKaNbrCells, "IRREGULAR 2 3 1 0 1;0 1 0"},
    {"WEIGHT 3 3 0 1 0;1 1 1;0 1 0", GPKaNbrWeight, 0, 0, 0, GPKaNbrCells, "WEIGHT 3 3 0 1 0;1 1 1;0 1 0"},
    // Further rows and numbers are ignored; counts are truncated.
    {"weight 1 2 0.5 -2 7;9 9", GPKaNbrWeight, 0, 0, 0, GPKaNbrCells, "WEIGHT 1 2 0.5 -2"},
    {"IRREGULAR 2.9 1.7  4 ; 5 ", GPKaNbrIrregular, 0, 0, 0, GPKaNbrCells, "IRREGULAR 2 1 4;5"},
};

TEST_F(NeighborhoodTextTest, AcceptedTextsSetTheShape) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.text);
    auto value = Make();
    TextAnswer answer = SetText(value.Get(), c.text);
    EXPECT_EQ(answer.status, S_OK);
    ASSERT_TRUE(answer.message);
    EXPECT_EQ(answer.code, 0);
    EXPECT_FALSE(answer.error);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
    NbrState s = StateOf(value.Get());
    EXPECT_EQ(s.shape, c.shape);
    LONG units = 0;
    ASSERT_EQ(value.As<IGPKaNeighborhood>()->get_Units(&units), S_OK);
    EXPECT_EQ(units, c.units);
    switch (c.shape) {
      case GPKaNbrRectangle:
        EXPECT_EQ(s.rect[0], c.a);
        EXPECT_EQ(s.rect[1], c.b);
        EXPECT_EQ(s.rectUnits, c.units);
        break;
      case GPKaNbrCircle:
        EXPECT_EQ(s.circle, c.a);
        EXPECT_EQ(s.circleUnits, c.units);
        break;
      case GPKaNbrAnnulus:
        EXPECT_EQ(s.annulus[0], c.a);
        EXPECT_EQ(s.annulus[1], c.b);
        EXPECT_EQ(s.annulusUnits, c.units);
        break;
      case GPKaNbrWedge:
        EXPECT_EQ(s.wedge[0], c.a);
        EXPECT_EQ(s.wedge[1], c.b);
        EXPECT_EQ(s.wedge[2], c.c);
        EXPECT_EQ(s.wedgeUnits, c.units);
        break;
      default:
        break;
    }
  }
}

// The kernel window the host holds for a value: rows, columns and cells.
struct HostWindow {
  LONG rows = 0, columns = 0;
  std::vector<double> cells;
};
HostWindow WindowOf(IUnknown* value) {
  HostWindow w;
  ComPtr<IRasterNeighborhood> host;
  auto ps = QueryAs<IGPKaNeighborhoodPS>(value);
  if (!ps || ps->get_HostNeighborhood(host.Put()) != S_OK) {
    ADD_FAILURE() << "no host neighborhood";
    return w;
  }
  auto window = host.As<IRasterNeighborhoodWindow>();
  Variant weights;
  if (!window || window->GetWindow(1, &w.rows, &w.columns, weights.Out()) != S_OK) {
    ADD_FAILURE() << "no window";
    return w;
  }
  w.cells = DoublesOf(weights);
  return w;
}

TEST_F(NeighborhoodTextTest, AnInlineKernelIsStoredRowAfterRow) {
  auto value = Make("IRREGULAR 2 3 1 0 1;0 1 0");
  std::string xml = ToXml(value.Get());
  EXPECT_NE(xml.find("FullContents"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<RowCount xsi:type=\"xs:int\">2</RowCount>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ColumnCount xsi:type=\"xs:int\">3</ColumnCount>"), std::string::npos) << xml;
  // The host holds the same kernel: its window is the matrix itself.
  const HostWindow w = WindowOf(value.Get());
  EXPECT_EQ(w.rows, 2);
  EXPECT_EQ(w.columns, 3);
  EXPECT_EQ(w.cells, (std::vector<double>{1, 0, 1, 0, 1, 0}));
}

// How a text's rows and numbers map to cells: numbers past a row's count
// and rows past the kernel's are ignored, runs of spaces separate like one.
TEST_F(NeighborhoodTextTest, InlineKernelLayouts) {
  struct Case {
    const char* text;
    std::vector<double> cells;
  } cases[] = {
      {"WEIGHT 2 2 1 2 9;3 4 8", {1, 2, 3, 4}}, {"WEIGHT 2 2   1   2 ;  3 4  ", {1, 2, 3, 4}},
      {"WEIGHT 1 3 1 2 3;", {1, 2, 3}},         {"WEIGHT 2 1 5;6;7", {5, 6}},
      {"WEIGHT 2 2 1 2;3 4;5 6", {1, 2, 3, 4}}, {"IRREGULAR 1 1 1", {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make(c.text);
    EXPECT_EQ(WindowOf(value.Get()).cells, c.cells);
    // The value keeps the same cells it gave the host.
    auto back = Make(TextOf(value.Get()).c_str());
    EXPECT_TRUE(Equal(back.Get(), value.Get())) << TextOf(value.Get());
  }
}

// Texts that fail: the message code, and the shape left behind.
struct Refused {
  const char* text;
  LONG code;
  LONG shape;
};

const Refused kRefused[] = {
    {"RECTANGLE -1 3", kMalformedCode, GPKaNbrRectangle},
    {"RECTANGLE 3 5 FEET", kMalformedCode, GPKaNbrRectangle},
    {"RECTANGLE 3x 5", kMalformedCode, GPKaNbrRectangle},
    {"CIRCLE 1e3", kMalformedCode, GPKaNbrCircle},
    {"CIRCLE -0.5 MAP", kMalformedCode, GPKaNbrCircle},
    {"ANNULUS 5 2", kMalformedCode, GPKaNbrAnnulus},
    {"ANNULUS -1 2", kMalformedCode, GPKaNbrAnnulus},
    {"WEDGE -5 0 90", kMalformedCode, GPKaNbrWedge},
    {"WEDGE 5 0 90 KM", kMalformedCode, GPKaNbrWedge},
    {"IRREGULAR 2 3 1 0;0 1 0", kMalformedCode, GPKaNbrIrregular},
    {"WEIGHT 2 2 1 2;;3 4", kMalformedCode, GPKaNbrWeight},
    {"WEIGHT 3 1 1;2", kInvalidCode, GPKaNbrWeight},
    {"IRREGULAR 2 3 1 0 1", kInvalidCode, GPKaNbrIrregular},
    {"IRREGULAR 2 2", kInvalidCode, GPKaNbrIrregular},
    {"IRREGULAR", kInvalidCode, GPKaNbrIrregular},
    {"WEIGHT    ", kInvalidCode, GPKaNbrWeight},
    {"IRREGULAR /no/such folder/kernel.txt", kInvalidCode, GPKaNbrIrregular},
    {"OCTAGON 3", kInvalidCode, GPKaNbrNone},
    // No keyword at all: the shape is not even touched.
    {"  ", kInvalidCode, GPKaNbrCircle},
    // Counts far beyond any text: the reading stops where the text does.
    {"IRREGULAR 1000000000 1000000000 1 2 3", kMalformedCode, GPKaNbrIrregular},
    {"WEIGHT 99999999999999999999 1 1;2", kInvalidCode, GPKaNbrWeight},
    {"IRREGULAR inf inf 1 1", kMalformedCode, GPKaNbrIrregular},
    // A number too large for a double is refused by the host.
    {"CIRCLE 1"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000",
     kInvalidCode, GPKaNbrCircle},
    {"WEIGHT 1 2 nan 1", kInvalidCode, GPKaNbrWeight},
};

TEST_F(NeighborhoodTextTest, RefusedTextsAnswerTheirMessageAndKeepTheOldParameters) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.text);
    auto value = Make("RECTANGLE 4 6 MAP");
    ASSERT_EQ(SetText(value.Get(), "CIRCLE 7 MAP").code, 0);
    NbrState before = StateOf(value.Get());
    TextAnswer answer = SetText(value.Get(), c.text);
    // A text that does not parse is no failure of the call.
    EXPECT_EQ(answer.status, S_OK);
    ASSERT_TRUE(answer.message);
    EXPECT_TRUE(answer.error);
    EXPECT_EQ(answer.code, c.code);
    NbrState after = StateOf(value.Get());
    EXPECT_EQ(after.shape, c.shape);
    after.shape = before.shape;
    // A malformed text stops before any setter; a text the host refuses
    // reached its setter, which stores what it was given before it asks
    // the host.
    if (c.code == kMalformedCode) {
      EXPECT_EQ(after, before);
    }
    // The host still holds the old window.
    ComPtr<IRasterNeighborhood> host;
    ASSERT_EQ(value.As<IGPKaNeighborhoodPS>()->get_HostNeighborhood(host.Put()), S_OK);
    Bstr rendered;
    ASSERT_EQ(host->AsTextMapUnits(0, rendered.Out()), S_OK);
    EXPECT_EQ(rendered.Utf8(), "CIRCLE 7");
  }
}

TEST_F(NeighborhoodTextTest, WithoutAShapeTheLastTextIsShown) {
  struct Case {
    const char* text;
    HRESULT status;
  } cases[] = {{"OCTAGON 3", S_FALSE}, {"ANNULUS 5 2", E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new value's host holds no shape yet, so nothing can be rendered.
    auto value = Make();
    SetText(value.Get(), c.text);
    Bstr text;
    EXPECT_EQ(value->GetAsText(text.Out()), c.status);
    EXPECT_EQ(text.Utf8(), c.text);
  }
}

// Parameters given as "#" or left out come from the host's current shape,
// and so do its units unless a units token follows.
TEST_F(NeighborhoodTextTest, MissingParametersComeFromTheHost) {
  struct Case {
    const char* before;
    const char* text;
    const char* shown;
  } cases[] = {
      {"RECTANGLE 4 6 MAP", "", "RECTANGLE 4 6 MAP"},
      {"RECTANGLE 4 6 MAP", "RECTANGLE 8", "RECTANGLE 8 6 MAP"},
      {"RECTANGLE 4 6 MAP", "RECTANGLE 8 # CELL", "RECTANGLE 8 6 CELL"},
      {"RECTANGLE 4 6 MAP", "RECTANGLE 8 9", "RECTANGLE 8 9 CELL"},
      {"CIRCLE 5 MAP", "CIRCLE", "CIRCLE 5 MAP"},
      {"CIRCLE 5 MAP", "CIRCLE # CELL", "CIRCLE 5 CELL"},
      {"WEDGE 5 10 20 MAP", "WEDGE 7 # 40", "WEDGE 7 10 40 MAP"},
      {"ANNULUS 1 9", "ANNULUS 2 # MAP", "ANNULUS 2 9 MAP"},
      // The host remembers each shape apart.
      {"CIRCLE 5 MAP", "RECTANGLE", "RECTANGLE 3 3 CELL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make(c.before);
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    EXPECT_EQ(TextOf(value.Get()), c.shown);
  }
}

// Every rendering reads back to an equal value with the same rendering.
TEST_F(NeighborhoodTextTest, EveryRenderingReadsBackToTheSameShape) {
  const char* const texts[] = {
      "RECTANGLE 3 5",
      "RECTANGLE 3 5 MAP",
      "RECTANGLE 0.30000000000000004 1234567890.123456789",
      "CIRCLE 0.000000000000000000001 MAP",
      "CIRCLE 7",
      "ANNULUS 0 0",
      "ANNULUS 1.5 2.25 MAP",
      "WEDGE 3 -720.5 0.1",
      "WEDGE 9 0 360 MAP",
      "IRREGULAR 1 1 0",
      "IRREGULAR 2 2 1 -1;-0.001 1e-9",
      "WEIGHT 2 3 0.1 0.2 0.3;1000000 -2 3",
      "LOWPASS",
      "HIGHPASS",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto first = Make(text);
    std::string shown = TextOf(first.Get());
    auto second = Make(shown.c_str());
    EXPECT_EQ(TextOf(second.Get()), shown);
    EXPECT_TRUE(Equal(second.Get(), first.Get()));
    EXPECT_EQ(StateOf(second.Get()), StateOf(first.Get()));
  }
  // The setter path too: a 3 by 5 rectangle in cells.
  auto set = Make();
  ASSERT_EQ(set.As<IGPKaNeighborhood>()->SetRectangle(3, 5, GPKaNbrCells), S_OK);
  EXPECT_EQ(TextOf(set.Get()), "RECTANGLE 3 5 CELL");
  auto back = Make(TextOf(set.Get()).c_str());
  EXPECT_TRUE(Equal(back.Get(), set.Get()));
}

TEST_F(NeighborhoodTextTest, KernelFilesAreNamedByTheWholeRestOfTheText) {
  TempFolder folder;
  const std::string irregular = folder.File("irregular kernel.txt", "3 2\n1 0 1\n0 1 0\n");
  const std::string weight = folder.File("weight kernel.txt", "2 2\n0.5 0.5\n0.25 -1\n");
  struct Case {
    std::string text;
    LONG shape;
    std::string path;
  } cases[] = {
      {"IRREGULAR   " + irregular + "   ", GPKaNbrIrregular, irregular},
      {"weight " + weight, GPKaNbrWeight, weight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make();
    ASSERT_EQ(SetText(value.Get(), c.text).code, 0);
    EXPECT_EQ(ShapeOf(value.Get()), c.shape);
    auto ps = value.As<IGPKaNeighborhoodPS>();
    Bstr path;
    if (c.shape == GPKaNbrIrregular)
      ASSERT_EQ(ps->get_IrregularKernelFile(path.Out()), S_OK);
    else
      ASSERT_EQ(ps->get_WeightKernelFile(path.Out()), S_OK);
    EXPECT_EQ(path.Utf8(), c.path);
    std::string shown = TextOf(value.Get());
    EXPECT_EQ(shown, (c.shape == GPKaNbrIrregular ? "IRREGULAR " : "WEIGHT ") + c.path);
    EXPECT_NE(ToXml(value.Get()).find("FileName"), std::string::npos);
    auto back = Make(shown.c_str());
    EXPECT_TRUE(Equal(back.Get(), value.Get()));
  }
  // The other kernel's path is no text at all.
  auto value = Make(cases[0].text.c_str());
  BSTR none = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(value.As<IGPKaNeighborhoodPS>()->get_WeightKernelFile(&none), S_OK);
  EXPECT_EQ(none, nullptr);
}

// Every setter stores what it is given and forwards it to the host then,
// answering the host's status: a value the host refused keeps it, so that
// Validate reports it later (before, a refused setter stored nothing and a
// missing kernel file was never seen by Validate).
TEST_F(NeighborhoodTextTest, SettersStoreFirstAndReturnTheHostsStatus) {
  auto value = Make("CIRCLE 4");
  auto nbr = value.As<IGPKaNeighborhood2>();
  auto ps = value.As<IGPKaNeighborhoodPS>();
  const double inf = std::numeric_limits<double>::infinity();
  Variant matrix = Matrix({1, 2, 3});
  EXPECT_TRUE(FAILED(nbr->SetRectangle(3, 5, 7)));
  NbrState s = StateOf(value.Get());
  EXPECT_EQ(s.shape, GPKaNbrRectangle);
  EXPECT_EQ(s.rect[0], 3);
  EXPECT_EQ(s.rect[1], 5);
  EXPECT_EQ(s.rectUnits, 7);
  EXPECT_TRUE(FAILED(nbr->SetCircle(inf, GPKaNbrCells)));
  EXPECT_EQ(StateOf(value.Get()).circle, inf);
  EXPECT_TRUE(FAILED(nbr->SetIrregular(2, 2, &matrix)));
  EXPECT_EQ(ShapeOf(value.Get()), GPKaNbrIrregular);
  EXPECT_TRUE(FAILED(nbr->SetWeight(0, 3, &matrix)));
  EXPECT_EQ(ShapeOf(value.Get()), GPKaNbrWeight);

  struct FileCase {
    HRESULT (IGPKaNeighborhood2::*set)(BSTR);
    HRESULT (IGPKaNeighborhoodPS::*get)(BSTR*);
    LONG shape;
    LONG code;
  } files[] = {
      {&IGPKaNeighborhood2::SetIrregularFile, &IGPKaNeighborhoodPS::get_IrregularKernelFile, GPKaNbrIrregular, -5},
      {&IGPKaNeighborhood2::SetWeightFile, &IGPKaNeighborhoodPS::get_WeightKernelFile, GPKaNbrWeight, -6},
  };
  for (const FileCase& c : files) {
    SCOPED_TRACE(c.code);
    Bstr missing(u"/no/such/folder/kernel.txt");
    EXPECT_TRUE(FAILED((nbr.Get()->*c.set)(missing.Get())));
    EXPECT_EQ(ShapeOf(value.Get()), c.shape);
    Bstr stored;
    EXPECT_EQ((ps.Get()->*c.get)(stored.Out()), S_OK);
    EXPECT_EQ(stored.Utf8(), "/no/such/folder/kernel.txt");
    LONG code = 0;
    ps->Validate(&code);
    EXPECT_EQ(code, c.code);
  }
  EXPECT_EQ(nbr->SetIrregular(1, 3, &matrix), S_OK);
  EXPECT_EQ(TextOf(value.Get()), "IRREGULAR 1 3 1 2 3");
  EXPECT_EQ(nbr->SetIrregular(1, 3, nullptr), E_POINTER);
}

TEST_F(NeighborhoodTextTest, SetDefaultOnlyRelabelsTheValue) {
  auto value = Make("RECTANGLE 5 7 MAP");
  ASSERT_EQ(SetText(value.Get(), "CIRCLE 2").code, 0);
  ASSERT_EQ(value.As<IGPKaNeighborhood>()->SetDefault(), S_OK);
  NbrState s = StateOf(value.Get());
  EXPECT_EQ(s.shape, GPKaNbrRectangle);
  EXPECT_EQ(s.rect[0], 5);
  EXPECT_EQ(s.rect[1], 7);
  EXPECT_EQ(s.rectUnits, GPKaNbrMapUnits);
}

}  // namespace
}  // namespace ka::test
