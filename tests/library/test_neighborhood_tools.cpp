// What tools ask of a neighborhood: the request of a focal tool from end
// to end, the check of the stored shape, defaults from a cell size and an
// extent, and copying and comparing.
#include <cmath>
#include <string>

#include "framework/data_services.h"
#include "framework/host_clsids.h"
#include "interfaces/ka_simple.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Drives a neighborhood value through the interfaces that tools use: text, stored record, XML,
// validation, defaults, cloning and the host object built from it. Make creates a value and
// optionally parses a text into it, and the tests then act on that value and read it back with the
// support helpers. One test follows a single rectangle from typed text to the window of weights.
// The others are mostly tables of cases, run in a loop that starts from a new value for each row,
// so no state passes from row to row.
class NeighborhoodToolsTest : public LeakChecked<ModuleTest> {
 protected:
  // Without a text the value stays as the class creates it, which the tests use for the new shape
  // and for shapes set directly. A refused text is reported with EXPECT, because ASSERT cannot be
  // used in a function that returns a value. The caller still gets the object.
  ComPtr<IGPValue> Make(const char* text = nullptr) {
    auto value = New<IGPValue>(CLSID_GPKaNeighborhood);
    if (value && text) {
      EXPECT_EQ(SetText(value.Get(), text).code, 0) << text;
    }
    return value;
  }
  static LONG Code(IGPMessage* message) {
    // Starts at -1 so that a missing message cannot be mistaken for code 0, which the tests read
    // as accepted.
    LONG code = -1;
    if (message) message->get_ErrorCode(&code);
    return code;
  }
};

// A user types "Rectangle 5 5 CELL" into the neighborhood parameter of a
// focal tool; the host checks it against the tool's domain, shows it, saves
// the model and runs the tool.
TEST_F(NeighborhoodToolsTest, TheRequestOfAFocalToolFromEndToEnd) {
  auto type = New<IGPDataType>(CLSID_GPKaNeighborhoodType);
  ASSERT_TRUE(type);
  ComPtr<IGPValue> value;
  // The value comes from the data type, not from its own class id as in Make, so this also covers
  // the type's way of creating it.
  ASSERT_EQ(type->CreateValue(value.Put()), S_OK);

  TextAnswer answer = SetText(value.Get(), "Rectangle 5 5 CELL");
  ASSERT_EQ(answer.status, S_OK);
  EXPECT_EQ(answer.code, 0);

  // The tool's domain accepts rectangles; one without them does not. A
  // variable that holds the value is checked for what it holds.
  auto domain = New<IGPDomain>(CLSID_GPKaNeighborhoodDomain);
  ComPtr<IGPMessage> message;
  ASSERT_EQ(type->ValidateValue(value.Get(), domain.Get(), message.Put()), S_OK);
  EXPECT_EQ(Code(message.Get()), 0);
  ComPtr<IGPVariable> variable;
  ASSERT_EQ(CreateAndRun(CLSID_GPVariable, &variable), S_OK);
  // The variable holds the value, and the variable itself is then passed on as an IGPValue. The
  // type has to look inside it to find the rectangle.
  ASSERT_EQ(variable->putref_Value(value.Get()), S_OK);
  auto held = variable.As<IGPValue>();
  ASSERT_TRUE(held);
  auto narrow = New<IGPKaNeighborhoodDomain>(CLSID_GPKaNeighborhoodDomain);
  // A new domain accepts rectangles, as the first check shows, so taking out this one type is
  // enough to turn the same value from code 0 into 10385.
  ASSERT_EQ(narrow->RemoveType(GPKaNbrRectangle), S_OK);
  // Dropped first so that the answer of the first check cannot pass for that of the second.
  message.Reset();
  // A refusal is not a failed call: the method still returns S_OK and the verdict is only in the
  // message. Code that looks at the status alone would miss it.
  ASSERT_EQ(type->ValidateValue(held.Get(), narrow.As<IGPDomain>().Get(), message.Put()), S_OK);
  EXPECT_EQ(Code(message.Get()), 10385);

  // The value writes its own form of the text, with the keyword in capitals, whatever case was
  // typed.
  EXPECT_EQ(TextOf(value.Get()), "RECTANGLE 5 5 CELL");

  // Saved in a model and loaded again; exported as XML and read back.
  Bytes record = SaveRecord(value.Get());
  ComPtr<IGPValue> loaded;
  ASSERT_EQ(type->CreateValue(loaded.Put()), S_OK);
  // A record is loaded into a value that already exists, so an empty one is created first. The XML
  // reader further down makes the object itself from the type named in the XML.
  ASSERT_EQ(LoadRecord(loaded.Get(), record), S_OK);
  EXPECT_TRUE(Equal(loaded.Get(), value.Get()));
  std::string xml = ToXml(value.Get());
  // Each element is searched for on its own, so their order and anything else in the XML may
  // change without failing here. Names, type attributes and values must match exactly.
  for (const char* element : {"<TextType xsi:type=\"xs:string\">FullContents</TextType>",
                              "<NeighborhoodType xsi:type=\"xs:string\">RECTANGLE</NeighborhoodType>",
                              "<NeighborhoodUnits xsi:type=\"xs:string\">Cells</NeighborhoodUnits>",
                              "<RectangleWidth xsi:type=\"xs:int\">5</RectangleWidth>",
                              "<RectangleHeight xsi:type=\"xs:int\">5</RectangleHeight>"})
    EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
  ComPtr<IUnknown> fromXml;
  ASSERT_EQ(gp::ReadXmlObjectString(xml, IUnknown::iid, fromXml.PutVoid()), S_OK);
  EXPECT_TRUE(Equal(fromXml.Get(), value.Get()));

  // The tool runs: it takes the host neighborhood object and reads the window.
  ComPtr<IRasterNeighborhood> host;
  // Asks the loaded value, not the typed one, so the window below also proves that the record kept
  // the whole shape.
  ASSERT_EQ(loaded.As<IGPKaNeighborhoodPS>()->get_HostNeighborhood(host.Put()), S_OK);
  ASSERT_TRUE(host);
  double width = 0, height = 0;
  LONG units = 0;
  ASSERT_EQ(host->QueryRectangle(&width, &height, &units), S_OK);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(units, GPKaNbrCells);
  // The same host object answers through a second interface, which gives the shape as rows,
  // columns and weights instead of parameters.
  auto window = host.As<IRasterNeighborhoodWindow>();
  ASSERT_TRUE(window);
  LONG shape = 0, rows = 0, columns = 0;
  ASSERT_EQ(window->get_ShapeType(&shape), S_OK);
  EXPECT_EQ(shape, GPKaNbrRectangle);
  Variant weights;
  ASSERT_EQ(window->GetWindow(30, &rows, &columns, weights.Out()), S_OK);
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(columns, 5);
  // A rectangle weighs all its cells alike: 5 rows by 5 columns give 25 weights of 1.
  EXPECT_EQ(DoublesOf(weights), std::vector<double>(25, 1.0));
}

TEST_F(NeighborhoodToolsTest, ValidateChecksTheStoredShape) {
  TempFolder folder;
  const std::string kernel = folder.File("weights.txt", "2 1\n1 2\n");
  struct Case {
    std::string text;  // empty: a new value
    // 0 goes with S_OK and a negative code with E_FAIL. A rectangle with a zero side gives -2,
    // even if the other side is good, while a circle of radius 0 and an annulus with equal radii
    // pass.
    LONG code;
  } cases[] = {
      {"", 0},
      {"RECTANGLE 3 5", 0},
      {"RECTANGLE 0 0", -2},
      {"RECTANGLE 3 0 MAP", -2},
      {"CIRCLE 0", 0},
      {"ANNULUS 2 2", 0},
      {"WEDGE 5 350 10", 0},
      {"LOWPASS", 0},
      // An inline kernel needs no file.
      {"IRREGULAR 1 2 1 1", 0},
      {"WEIGHT " + kernel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = Make(c.text.empty() ? nullptr : c.text.c_str());
    // 99 is no expected code, so a call that leaves the output unwritten fails the comparison.
    LONG code = 99;
    EXPECT_EQ(value.As<IGPKaNeighborhoodPS>()->Validate(&code), c.code < 0 ? E_FAIL : S_OK);
    EXPECT_EQ(code, c.code);
  }
  // Shapes the text form refuses, set directly.
  struct Direct {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // setter call.
    HRESULT (*set)(IGPKaNeighborhood*);
    LONG code;
  } direct[] = {
      {"negative circle", [](IGPKaNeighborhood* n) { return n->SetCircle(-1, GPKaNbrCells); }, -1},
      {"negative inner", [](IGPKaNeighborhood* n) { return n->SetAnnulus(-1, 3, GPKaNbrCells); }, -1},
      {"inner beyond outer", [](IGPKaNeighborhood* n) { return n->SetAnnulus(5, 2, GPKaNbrCells); }, -3},
      {"negative wedge", [](IGPKaNeighborhood* n) { return n->SetWedge(-2, 0, 90, GPKaNbrMapUnits); }, -1},
  };
  for (const Direct& d : direct) {
    SCOPED_TRACE(d.what);
    auto value = Make();
    // The setters take these numbers without complaint. Only Validate refuses them, so a caller
    // that sets a shape directly has to call it to learn of a bad one.
    ASSERT_EQ(d.set(value.As<IGPKaNeighborhood>().Get()), S_OK);
    LONG code = 99;
    EXPECT_EQ(value.As<IGPKaNeighborhoodPS>()->Validate(&code), E_FAIL);
    EXPECT_EQ(code, d.code);
  }
  // A weight file that disappears.
  auto value = Make(("WEIGHT " + kernel).c_str());
  std::filesystem::remove(kernel);
  LONG code = 0;
  EXPECT_EQ(value.As<IGPKaNeighborhoodPS>()->Validate(&code), E_FAIL);
  EXPECT_EQ(code, -6);
}

// Defaults for parameters left at -9999, from a cell size and an extent
// whose shorter side gives d = side / 30.
TEST_F(NeighborhoodToolsTest, ApplyDefaultsFillsOnlyUnsetParameters) {
  constexpr double U = kGPKaNbrUnset;
  constexpr LONG C = GPKaNbrCells, M = GPKaNbrMapUnits;
  struct Case {
    const char* what;
    LONG shape;
    double a, b;  // parameters before (wedge: radius only)
    LONG units;
    // 0 stands for no cell size. That matters only where cells and map units must be converted: 3
    // cells without an extent need none, but the same default in map units does, as 3 * 2 = 6.
    double cellSize;
    double extentWidth, extentHeight;  // 0: no valid extent
    HRESULT status;
    // Rectangle sides come out as 2 * 10 + 1 = 21 cells, or 21 * 10 = 210 in map units. An annulus
    // gets d / 3 and d without rounding, so 100 / 3 / 10 cells inside and 10 outside. Without an
    // extent the defaults are 3 cells for a side and 1 and 3 cells for the radii.
    double wantA, wantB;
  } cases[] = {
      {"circle in cells", GPKaNbrCircle, U, 0, C, 10, 3000, 6000, S_OK, 10, 0},
      {"circle in map units", GPKaNbrCircle, U, 0, M, 10, 3000, 6000, S_OK, 100, 0},
      {"circle, halves round up", GPKaNbrCircle, U, 0, C, 1, 315, 900, S_OK, 11, 0},
      {"circle, cell size needed", GPKaNbrCircle, U, 0, C, 0, 3000, 6000, S_FALSE, U, 0},
      {"circle without extent", GPKaNbrCircle, U, 0, C, 0, 0, 0, S_OK, 3, 0},
      {"circle without extent in map units", GPKaNbrCircle, U, 0, M, 2, 0, 0, S_OK, 6, 0},
      {"circle without extent or cell size", GPKaNbrCircle, U, 0, M, 0, 0, 0, S_FALSE, U, 0},
      {"circle already set", GPKaNbrCircle, 5, 0, C, 10, 3000, 6000, S_FALSE, 5, 0},
      {"rectangle in cells", GPKaNbrRectangle, U, U, C, 10, 3000, 6000, S_OK, 21, 21},
      {"rectangle, one side set", GPKaNbrRectangle, U, 5, M, 10, 6000, 3000, S_OK, 210, 5},
      {"rectangle, cell size needed", GPKaNbrRectangle, U, U, M, 0, 3000, 6000, S_FALSE, U, U},
      {"rectangle without extent", GPKaNbrRectangle, 4, U, C, 0, 0, 0, S_OK, 4, 3},
      {"rectangle without extent in map units", GPKaNbrRectangle, U, U, M, 5, 0, 0, S_OK, 15, 15},
      {"annulus in cells", GPKaNbrAnnulus, U, U, C, 10, 3000, 6000, S_OK, 100.0 / 3 / 10, 10},
      {"annulus, outer set", GPKaNbrAnnulus, U, 50, M, 10, 3000, 6000, S_OK, 100.0 / 3, 50},
      {"annulus in map units, no cell size", GPKaNbrAnnulus, U, U, M, 0, 3000, 6000, S_OK, 100.0 / 3, 100},
      {"annulus in cells, no cell size", GPKaNbrAnnulus, U, U, C, 0, 3000, 6000, S_FALSE, U, U},
      {"annulus without extent", GPKaNbrAnnulus, U, U, M, 4, 0, 0, S_OK, 4, 12},
      {"wedge in cells", GPKaNbrWedge, U, 0, C, 10, 3000, 6000, S_OK, 10, 0},
      {"wedge in map units", GPKaNbrWedge, U, 0, M, 10, 3000, 6000, S_OK, 100, 0},
      {"wedge without extent", GPKaNbrWedge, U, 0, C, 0, 0, 0, S_OK, 3, 0},
      {"wedge in cells, no cell size", GPKaNbrWedge, U, 0, C, 0, 3000, 6000, S_FALSE, U, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto value = Make();
    auto nbr = value.As<IGPKaNeighborhood>();
    auto ps = value.As<IGPKaNeighborhoodPS>();
    switch (c.shape) {
      case GPKaNbrCircle:
        ASSERT_EQ(nbr->SetCircle(c.a, c.units), S_OK);
        break;
      case GPKaNbrRectangle:
        ASSERT_EQ(nbr->SetRectangle(c.a, c.b, c.units), S_OK);
        break;
      case GPKaNbrAnnulus:
        ASSERT_EQ(nbr->SetAnnulus(c.a, c.b, c.units), S_OK);
        break;
      default:
        // The angles are fixed at 10 and 80 so that the checks below can show that only the radius
        // is filled.
        ASSERT_EQ(nbr->SetWedge(c.a, 10, 80, c.units), S_OK);
        break;
    }
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(CreateAndRun(CLSID_Envelope, &extent), S_OK);
    if (c.extentWidth > 0) {
      // The corner lies away from the origin, so the sides must come from differences of
      // coordinates. Rows with width 0 skip this and pass an envelope that was never given
      // coordinates.
      ASSERT_EQ(extent->PutCoords(500, 1000, 500 + c.extentWidth, 1000 + c.extentHeight), S_OK);
    }
    // S_OK means that something was filled. S_FALSE covers both a shape already set and a default
    // that could not be worked out, and in the second case the parameter stays unset.
    EXPECT_EQ(ps->ApplyDefaults(c.cellSize, extent.Get()), c.status);
    NbrState s = StateOf(value.Get());
    EXPECT_EQ(s.shape, c.shape);
    // The tolerance grows with the expected number and does not shrink below 1e-9: for 100 it is
    // 1e-7. Thirds such as 100 / 3 need it.
    auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))); };
    switch (c.shape) {
      case GPKaNbrCircle:
        near(s.circle, c.wantA);
        EXPECT_EQ(s.circleUnits, c.units);
        break;
      case GPKaNbrRectangle:
        near(s.rect[0], c.wantA);
        near(s.rect[1], c.wantB);
        EXPECT_EQ(s.rectUnits, c.units);
        break;
      case GPKaNbrAnnulus:
        near(s.annulus[0], c.wantA);
        near(s.annulus[1], c.wantB);
        break;
      default:
        near(s.wedge[0], c.wantA);
        EXPECT_EQ(s.wedge[1], 10);
        EXPECT_EQ(s.wedge[2], 80);
        break;
    }
  }
  // Filters and kernels have nothing to fill; a null extent counts as none.
  auto value = Make("LOWPASS");
  EXPECT_EQ(value.As<IGPKaNeighborhoodPS>()->ApplyDefaults(10, nullptr), S_FALSE);
  auto circle = Make();
  ASSERT_EQ(circle.As<IGPKaNeighborhood>()->SetCircle(U, C), S_OK);
  // Both inputs are missing here, yet the call succeeds, because 3 cells need neither an extent
  // nor a cell size.
  EXPECT_EQ(circle.As<IGPKaNeighborhoodPS>()->ApplyDefaults(0, nullptr), S_OK);
  EXPECT_EQ(TextOf(circle.Get()), "CIRCLE 3 CELL");
}

TEST_F(NeighborhoodToolsTest, AssignCopiesEveryShape) {
  TempFolder folder;
  const std::string kernel = folder.File("k.txt", "1 2\n4\n5\n");
  const std::string texts[] = {"RECTANGLE 3 5 MAP", "CIRCLE 2.5",       "ANNULUS 1 4 MAP", "WEDGE 5 350 10",
                               "IRREGULAR 1 2 3 4", "WEIGHT " + kernel, "LOWPASS",         "HIGHPASS"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto source = Make(text.c_str());
    // Neither number is a default: a new value has 0 here and VARIANT_TRUE for the option. The
    // target can therefore show which of the two was copied.
    ASSERT_EQ(source.As<IGPKaNeighborhoodPS>()->put_TextParameter(2.5), S_OK);
    ASSERT_EQ(source.As<IGPKaNeighborhoodPS>()->put_Option(VARIANT_FALSE), S_OK);
    // The target starts as another shape in map units, so anything left over from it would show in
    // the text.
    auto target = Make("CIRCLE 9 MAP");
    EXPECT_EQ(target.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
    EXPECT_TRUE(Equal(target.Get(), source.Get()));
    EXPECT_EQ(TextOf(target.Get()), TextOf(source.Get()));
    double parameter = 0;
    // Starts at the source's setting, so the VARIANT_TRUE expected below must have been read from
    // the target.
    VARIANT_BOOL option = VARIANT_FALSE;
    target.As<IGPKaNeighborhoodPS>()->get_TextParameter(&parameter);
    target.As<IGPKaNeighborhoodPS>()->get_Option(&option);
    EXPECT_EQ(parameter, 2.5);
    EXPECT_EQ(option, VARIANT_TRUE);  // the option is not copied
    // A value assigned to itself keeps its shape.
    EXPECT_EQ(source.As<IClone>()->Assign(source.As<IClone>().Get()), S_OK);
    EXPECT_EQ(TextOf(source.Get()), TextOf(target.Get()));
    // Clone is a new object and Assign.
    ComPtr<IClone> copy;
    ASSERT_EQ(source.As<IClone>()->Clone(copy.Put()), S_OK);
    EXPECT_TRUE(Equal(copy.Get(), source.Get()));
  }
  // Another kind of value changes nothing.
  auto target = Make("CIRCLE 9 MAP");
  auto other = New<IClone>(CLSID_GPKaCellSize);
  // A refused Assign must leave the target whole, which the text on the next line confirms.
  EXPECT_EQ(target.As<IClone>()->Assign(other.Get()), E_INVALIDARG);
  EXPECT_EQ(TextOf(target.Get()), "CIRCLE 9 MAP");
  EXPECT_EQ(target.As<IClone>()->Assign(nullptr), E_POINTER);
}

// Case does not matter, "#" stands for the default units, and words after LOWPASS are ignored.
// WEIGHT and IRREGULAR differ even when the same numbers follow.
TEST_F(NeighborhoodToolsTest, EqualityComparesParametersOrTexts) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"RECTANGLE 3 5", "rectangle 3 5 #", true},       {"RECTANGLE 3 5", "RECTANGLE 3 5 MAP", false},
      {"RECTANGLE 3 5", "RECTANGLE 5 3", false},        {"CIRCLE 3", "RECTANGLE 3 3", false},
      {"WEDGE 3 0 90", "WEDGE 3 0 90.5", false},        {"ANNULUS 1 2 MAP", "ANNULUS 1 2 map", true},
      {"IRREGULAR 1 2 1 0", "irregular 1 2 1 0", true}, {"IRREGULAR 1 2 1 0", "IRREGULAR 1 2 0 1", false},
      {"WEIGHT 1 1 1", "IRREGULAR 1 1 1", false},       {"LOWPASS", "lowpass and more", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    auto a = Make(c.a);
    auto b = Make(c.b);
    EXPECT_EQ(Equal(a.Get(), b.Get()), c.equal);
    // Asked both ways round, since equality must not depend on which value does the comparing.
    EXPECT_EQ(Equal(b.Get(), a.Get()), c.equal);
  }
  // A rectangle relabelled from a circle compares its rectangle fields.
  auto relabelled = Make("RECTANGLE 4 4");
  ASSERT_EQ(SetText(relabelled.Get(), "CIRCLE 2").code, 0);
  // SetDefault turns the circle back into a rectangle but keeps the sides stored earlier, so the
  // result equals 4 by 4.
  relabelled.As<IGPKaNeighborhood>()->SetDefault();
  EXPECT_TRUE(Equal(relabelled.Get(), Make("RECTANGLE 4 4").Get()));
  // Another kind of value is never equal.
  auto value = Make("CIRCLE 2");
  auto other = New<IClone>(CLSID_GPKaCellSize);
  VARIANT_BOOL equal = VARIANT_TRUE;
  // Unlike Assign, comparing with a foreign value is no error: the call succeeds and answers
  // false. The output starts as true so that the answer must have been written.
  EXPECT_EQ(value.As<IClone>()->IsEqual(other.Get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_FALSE);
  EXPECT_EQ(value.As<IClone>()->IsEqual(other.Get(), nullptr), E_POINTER);
}

TEST_F(NeighborhoodToolsTest, OptionAndTextParameterAreKeptForCallers) {
  auto value = Make("RECTANGLE 30 50 MAP");
  auto ps = value.As<IGPKaNeighborhoodPS>();
  VARIANT_BOOL option = VARIANT_FALSE;
  ASSERT_EQ(ps->get_Option(&option), S_OK);
  EXPECT_EQ(option, VARIANT_TRUE);
  ASSERT_EQ(ps->put_Option(VARIANT_FALSE), S_OK);
  ASSERT_EQ(ps->get_Option(&option), S_OK);
  EXPECT_EQ(option, VARIANT_FALSE);
  double parameter = 1;
  ASSERT_EQ(ps->get_TextParameter(&parameter), S_OK);
  EXPECT_EQ(parameter, 0);
  // Setting 10 leaves the text at 30 and 50.
  ASSERT_EQ(ps->put_TextParameter(10), S_OK);
  // The text keeps the shape's own units, so the host converts nothing.
  EXPECT_EQ(TextOf(value.Get()), "RECTANGLE 30 50 MAP");
  EXPECT_EQ(ps->get_HostNeighborhood(nullptr), E_POINTER);
  EXPECT_EQ(ps->Validate(nullptr), E_POINTER);
  // The null outputs are refused although the value holds a rectangle, not a circle.
  EXPECT_EQ(ps->QueryCircle(nullptr, nullptr), E_POINTER);
}

}  // namespace
}  // namespace ka::test
