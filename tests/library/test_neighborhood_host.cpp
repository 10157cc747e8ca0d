// The host raster-neighborhood object the neighborhood value forwards to:
// its defaults, rendering in cells and map units, kernel files (well formed,
// malformed, huge, binary, truncated, not files at all) and the window it
// gives analysis functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "framework/host_surface_clsids.h"
#include "framework/neighborhood_services.h"
#include "host/neighborhood_kernel_file.h"
#include "test_neighborhood_support.h"

namespace ka::test {
namespace {

// Drives the raster-neighborhood object through its setters and reads the result in two ways: as
// text through Render and as a matrix of weights through WindowOf. A setter stores one shape and
// its units, and a refused setter leaves the earlier shape in place, which several tests prove by
// rendering it again. Distances are converted with the cell size at reading time, so a shape can
// be stored and still give no window. Kernel files are read when the path is set, and the parser
// behind them is also tested directly, with its input cut into pieces.
class RasterNeighborhoodTest : public LeakChecked<> {
 protected:
  ComPtr<IRasterNeighborhood> Make() {
    ComPtr<IRasterNeighborhood> host;
    EXPECT_EQ(CreateAndRun(CLSID_RasterNeighborhood, &host), S_OK);
    return host;
  }
  // Units other than cells go to the map-unit call. The status is optional, and a refused
  // rendering gives empty text.
  static std::string Render(IRasterNeighborhood* host, LONG units, double cellSize, HRESULT* status = nullptr) {
    Bstr text;
    HRESULT hr = units == RasterNeighborhoodCells ? host->AsTextCells(cellSize, text.Out())
                                                  : host->AsTextMapUnits(cellSize, text.Out());
    if (status) *status = hr;
    return text.Utf8();
  }
  struct Window {
    // Starts as a failure with no rows or columns, so an unfilled result cannot pass for a window.
    HRESULT status = E_FAIL;
    LONG rows = 0, columns = 0;
    std::vector<double> weights;
  };
  static Window WindowOf(IRasterNeighborhood* host, double cellSize) {
    Window w;
    auto window = QueryAs<IRasterNeighborhoodWindow>(host);
    Variant weights;
    w.status = window->GetWindow(cellSize, &w.rows, &w.columns, weights.Out());
    // The weights are unpacked just on success, since a failed call need not leave an array in the
    // variant.
    if (w.status == S_OK) w.weights = DoublesOf(weights);
    return w;
  }
};

TEST_F(RasterNeighborhoodTest, BeforeAnyShapeItHoldsDefaultsButNoWindow) {
  auto host = Make();
  double a = 0, b = 0, c = 0;
  LONG units = 0;
  // The queries answer with defaults although no shape is chosen: a rectangle of 3 by 3 cells, and
  // a wedge of radius 3 from 0 to 90 degrees.
  ASSERT_EQ(host->QueryRectangle(&a, &b, &units), S_OK);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(units, RasterNeighborhoodCells);
  ASSERT_EQ(host->QueryWedge(&a, &b, &c, &units), S_OK);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 90);
  ASSERT_EQ(host->get_Units(&units), S_OK);
  EXPECT_EQ(units, RasterNeighborhoodCells);
  HRESULT hr = S_OK;
  // The defaults above do not count as a shape, so rendering fails even in the object's own units.
  Render(host.Get(), RasterNeighborhoodCells, 0, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(WindowOf(host.Get(), 1).status, E_FAIL);
  LONG shape = -1;
  ASSERT_EQ(host.As<IRasterNeighborhoodWindow>()->get_ShapeType(&shape), S_OK);
  EXPECT_EQ(shape, RasterNeighborhoodNone);
}

// Rendering in the shape's own units writes its numbers as given; in the
// other units the cell size converts distances (never angles).
TEST_F(RasterNeighborhoodTest, RenderingConvertsDistancesWithTheCellSize) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers, which lets each row carry its
    // own setter call.
    HRESULT (*set)(IRasterNeighborhood*);
    LONG units;
    double cellSize;
    HRESULT status;
    const char* text;
  } cases[] = {
      {"rectangle as set", [](IRasterNeighborhood* h) { return h->SetRectangle(30, 50, 1); }, 1, 0, S_OK,
       "RECTANGLE 30 50"},
      {"rectangle in cells", [](IRasterNeighborhood* h) { return h->SetRectangle(30, 50, 1); }, 2, 10, S_OK,
       "RECTANGLE 3 5"},
      {"rectangle without cell size", [](IRasterNeighborhood* h) { return h->SetRectangle(30, 50, 1); }, 2, 0,
       E_INVALIDARG, ""},
      {"circle in map units", [](IRasterNeighborhood* h) { return h->SetCircle(2.5, 2); }, 1, 4, S_OK, "CIRCLE 10"},
      {"wedge angles stay", [](IRasterNeighborhood* h) { return h->SetWedge(2, 15, 75, 2); }, 1, 10, S_OK,
       "WEDGE 20 15 75"},
      {"annulus", [](IRasterNeighborhood* h) { return h->SetAnnulus(0.5, 1, 2); }, 2, -1, S_OK, "ANNULUS 0.5 1"},
      {"exact numbers", [](IRasterNeighborhood* h) { return h->SetCircle(0.1 + 0.2, 2); }, 2, 0, S_OK,
       "CIRCLE 0.30000000000000004"},
      {"no exponent", [](IRasterNeighborhood* h) { return h->SetCircle(1e-7, 2); }, 2, 0, S_OK, "CIRCLE 0.0000001"},
      {"filters", [](IRasterNeighborhood* h) { return h->SetHighPass(); }, 1, 0, S_OK, "HIGHPASS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = Make();
    ASSERT_EQ(c.set(host.Get()), S_OK);
    HRESULT hr = S_OK;
    // Going to cells divides and going to map units multiplies: 30 by 50 at cell size 10 becomes 3
    // by 5, and a radius of 2.5 cells at size 4 becomes 10. The cell size matters just when a
    // conversion is needed, so 0 or even -1 is accepted in the shape's own units. Numbers are
    // written with enough digits to read back exactly, and without an exponent.
    EXPECT_EQ(Render(host.Get(), c.units, c.cellSize, &hr), c.text);
    EXPECT_EQ(hr, c.status);
  }
}

TEST_F(RasterNeighborhoodTest, SettersRefuseWhatNoWindowCanBe) {
  auto host = Make();
  // This shape is the witness: the refused setters below run on the same object, and it must still
  // render as this circle.
  ASSERT_EQ(host->SetCircle(4, RasterNeighborhoodCells), S_OK);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Variant three = Matrix({1, 2, 3});
  Variant text = Variant::Text(u"1 2 3");
  // The setters run while the table is being filled, and the loop looks at their stored results.
  // 65536 by 65536 is 2^32 cells, which wraps to 0 in 32-bit arithmetic, so the limit has to be
  // tested in a wider type.
  struct Case {
    const char* what;
    HRESULT status;
  } cases[] = {
      {"units 0", host->SetRectangle(1, 1, 0)},
      {"units 3", host->SetCircle(1, 3)},
      {"NaN", host->SetAnnulus(nan, 1, 2)},
      {"infinite angle", host->SetWedge(1, 0, std::numeric_limits<double>::infinity(), 2)},
      {"count mismatch", host->SetWeight(2, 2, &three)},
      {"zero columns", host->SetIrregular(3, 0, &three)},
      {"beyond the cell limit", host->SetIrregular(65536, 65536, &three)},
      {"not an array", host->SetIrregular(1, 1, &text)},
      {"no matrix", host->SetIrregular(1, 3, nullptr)},
      {"empty path", host->SetIrregularFile(nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(FAILED(c.status));
  }
  EXPECT_EQ(Render(host.Get(), RasterNeighborhoodCells, 0), "CIRCLE 4");
  // Negative distances are kept: callers mark unset parameters with them.
  ASSERT_EQ(host->SetCircle(-9999, RasterNeighborhoodCells), S_OK);
  EXPECT_EQ(Render(host.Get(), RasterNeighborhoodCells, 0), "CIRCLE -9999");
}

TEST_F(RasterNeighborhoodTest, KernelsTakeAnyNumericArray) {
  std::int32_t longs[] = {1, -2, 3, 4};
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 4);
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  // The data pointer is valid just between the access and unaccess calls, which lock and unlock
  // the array.
  std::memcpy(data, longs, sizeof longs);
  SafeArrayUnaccessData(a);
  Variant ints = Variant::Array(a, VT_I4);
  SAFEARRAY* v = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  for (std::int32_t i = 0; i < 2; ++i) {
    // The second element is text, and the rendering below shows it taken as the number 7.
    Variant e = i == 0 ? Variant::Double(0.5) : Variant::Text(u"7");
    // SafeArrayPutElement copies the variant, so e may end with each turn of the loop.
    SafeArrayPutElement(v, &i, &e);
  }
  Variant variants = Variant::Array(v, VT_VARIANT);
  Variant doubles = Matrix({9, 8});
  VARIANT byRef;
  VariantInit(&byRef);
  // This variant points at doubles and does not own it, so doubles has to live until the loop is
  // done.
  byRef.vt = VT_BYREF | VT_VARIANT;
  byRef.pvarVal = &doubles;
  struct Case {
    const char* what;
    LONG rows, columns;
    const VARIANT* matrix;
    const char* text;
  } cases[] = {
      {"32-bit integers", 2, 2, &ints, "IRREGULAR 2 2 1 -2;3 4"},
      {"variants", 1, 2, &variants, "IRREGULAR 1 2 0.5 7"},
      {"by reference", 2, 1, &byRef, "IRREGULAR 2 1 9;8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = Make();
    ASSERT_EQ(host->SetIrregular(c.rows, c.columns, c.matrix), S_OK);
    // Values fill the matrix row by row: 1, -2, 3, 4 as 2 by 2 gives 1 -2;3 4. Weights hold no
    // distances, so map units need no cell size here and the object's units stay cells.
    EXPECT_EQ(Render(host.Get(), RasterNeighborhoodMapUnits, 0), c.text);
    LONG units = 0;
    host->get_Units(&units);
    EXPECT_EQ(units, RasterNeighborhoodCells);
  }
}

TEST_F(RasterNeighborhoodTest, WellFormedKernelFilesLoad) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::string content;
    // The file's header gives columns before rows, the reverse of these fields: "3 2" means 2 rows
    // of 3 values.
    LONG rows, columns;
    std::vector<double> values;
  } cases[] = {
      {"plain", "3 2\n1 0 1\n0 1 0\n", 2, 3, {1, 0, 1, 0, 1, 0}},
      {"no final line end", "2 1\n4 5", 1, 2, {4, 5}},
      {"carriage returns and tabs", "2 2\r\n1\t2\r\n3 \t 4\r\n", 2, 2, {1, 2, 3, 4}},
      {"blank lines", "\n\n1 2\n\n0.5\n\n   \n-1e-3\n\n", 2, 1, {0.5, -0.001}},
      {"byte-order mark and signs",
       "\xEF\xBB\xBF"
       "1 1\n+2.5\n",
       1,
       1,
       {2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.File(std::string(c.what) + ".txt", c.content);
    auto host = Make();
    ASSERT_EQ(host->SetWeightFile(Bstr::FromUtf8(path).Get()), S_OK);
    // The text names the path, not the values, so the content has to be checked through the
    // window.
    EXPECT_EQ(Render(host.Get(), RasterNeighborhoodCells, 0), "WEIGHT " + path);
    Window w = WindowOf(host.Get(), 1);
    ASSERT_EQ(w.status, S_OK);
    EXPECT_EQ(w.rows, c.rows);
    EXPECT_EQ(w.columns, c.columns);
    EXPECT_EQ(w.weights, c.values);
  }
}

TEST_F(RasterNeighborhoodTest, MalformedKernelFilesAreAnErrorOfTheSetter) {
  TempFolder folder;
  std::string binary(512, '\0');
  // The factor 97 is odd, so 512 steps pass through each of the 256 byte values twice, starting
  // 13, 110, 207.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 97 + 13) & 0xFF);
  // Eighty digits still fit the range of a double (about 1.1e79), so it is the length that is
  // refused here, not the size of the number.
  const std::string longNumber = "1 1\n" + std::string(80, '1') + "\n";
  struct Case {
    const char* what;
    // A std::string can hold the case with a NUL inside; its length of 7 is given because a plain
    // literal would end at the NUL.
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"only blank lines", "\n \n\t\n"},
      {"one count", "3\n1 2 3\n"},
      {"three counts", "1 1 1\n1\n"},
      {"zero count", "0 3\n"},
      {"negative count", "-1 1\n5\n"},
      {"fractional count", "1.5 1\n5\n"},
      {"letters", "1 1\nabc\n"},
      {"a comma", "2 1\n1,5 2\n"},
      {"infinity", "1 1\ninf\n"},
      {"a number too large", "1 1\n1e400\n"},
      {"a number too long", longNumber},
      {"a short row", "3 2\n1 0 1\n0 1\n"},
      {"a long row", "2 1\n1 0 1\n"},
      {"a missing row", "2 3\n1 0\n0 1\n"},
      {"an extra row", "2 1\n1 0\n0 1\n"},
      {"binary", binary},
      {"a NUL inside", std::string("1 1\n5\0\n", 7)},
      {"a broken byte-order mark",
       "\xEF\xBB"
       "1 1\n5\n"},
      {"counts beyond the cell limit", "5000 5000\n1\n"},
      {"counts beyond any integer", "99999999999999999999 1\n1\n"},
      {"too short for its counts", "1000 1000\n1 2 3\n"},
      {"far longer than its counts need", "1 1\n5\n" + std::string(200000, ' ') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.File(std::string(c.what) + ".txt", c.content);
    auto host = Make();
    ASSERT_EQ(host->SetCircle(2, RasterNeighborhoodCells), S_OK);
    // The file is read and checked inside the setter, so the error comes here and not at the first
    // rendering or window.
    EXPECT_EQ(host->SetIrregularFile(Bstr::FromUtf8(path).Get()), E_FAIL);
    // The object is as it was.
    EXPECT_EQ(Render(host.Get(), RasterNeighborhoodCells, 0), "CIRCLE 2");
  }
}

TEST_F(RasterNeighborhoodTest, PathsThatNameNoKernelFile) {
  TempFolder folder;
  const std::string fifo = folder.Path("a pipe");
  // Opening a pipe for reading normally waits for a writer, and none comes here; the setter has to
  // return instead of hanging.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A file far larger than any kernel, made sparse so that it costs nothing.
  const std::string huge = folder.Path("huge.txt");
  {
    int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The file starts as a complete 1 by 1 kernel, so it is what follows that gets it refused.
    ASSERT_EQ(::write(fd, "1 1\n5\n", 6), 6);
    // Extends the file to 4 GiB of zero bytes. The 64-bit type is needed because 4 << 30 does not
    // fit in an int.
    ASSERT_EQ(::ftruncate(fd, std::int64_t{4} << 30), 0);
    ::close(fd);
  }
  // /dev/zero gives bytes without end, so a reader that waits for the end of the file would not
  // return.
  const std::string paths[] = {folder.Path("missing.txt"), folder.Path(""), fifo, huge, "/dev/zero"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto host = Make();
    EXPECT_EQ(host->SetWeightFile(Bstr::FromUtf8(path).Get()), E_FAIL);
  }
}

// The parser gives the same answer however its input is cut into pieces.
TEST(KernelParserTest, PiecesOfAnySizeGiveTheSameKernel) {
  // Packs in what a cut could break: a three-byte mark, a carriage return with its line feed, a
  // blank line, signs, an exponent and a last row without a line end.
  const std::string text =
      "\xEF\xBB\xBF"
      "4 3\r\n1 2 3 4\n\n-0.5 6e2 7 8\n9 10 11 +12";
  host::Kernel whole;
  std::string error;
  ASSERT_TRUE(host::ParseKernelText(text, &whole, &error)) << error;
  EXPECT_EQ(whole.rows, 3);
  EXPECT_EQ(whole.columns, 4);
  // Pieces of one byte split the byte-order mark, the line ends and numbers such as 6e2, so the
  // parser must carry its state from one Feed to the next.
  for (std::size_t piece : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(piece);
    host::KernelParser parser;
    // substr stops at the end of the text, so the last piece may be shorter than the others.
    for (std::size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(parser.Feed(std::string_view(text).substr(at, piece))) << parser.Error();
    host::Kernel kernel;
    // The last row has no line end, so +12 and its row can be completed just here.
    ASSERT_TRUE(parser.Finish(&kernel)) << parser.Error();
    EXPECT_EQ(kernel.values, whole.values);
  }
  // Without a known size the parser finds the missing row at the end.
  host::KernelParser parser;
  // Feed accepts this because the second row could still come; Finish is what makes it an error.
  EXPECT_TRUE(parser.Feed("2 2\n1 2\n"));
  host::Kernel kernel;
  EXPECT_FALSE(parser.Finish(&kernel));
  EXPECT_NE(parser.Error().find("1 of 2 rows"), std::string::npos) << parser.Error();
  // With it, a file too short for its counts is refused at the header.
  EXPECT_FALSE(host::ParseKernelText("2 2\n1 2\n", &kernel, &error));
  // Four values need at least four digits and three separators, 7 characters, but 4 follow the
  // header. The refusal therefore needs no look at the rows.
  EXPECT_NE(error.find("too short"), std::string::npos) << error;
}

TEST_F(RasterNeighborhoodTest, WindowsInCells) {
  struct Case {
    const char* what;
    HRESULT (*set)(IRasterNeighborhood*);
    double cellSize;
    LONG rows, columns;
    // Weights run row by row from the top, and a cell outside the shape has weight 0.
    std::vector<double> weights;
  } cases[] = {
      {"rectangle in map units", [](IRasterNeighborhood* h) { return h->SetRectangle(30, 20, 1); }, 10, 2, 3,
       std::vector<double>(6, 1)},
      {"circle of one cell",
       [](IRasterNeighborhood* h) { return h->SetCircle(1, 2); },
       0,
       3,
       3,
       {0, 1, 0, 1, 1, 1, 0, 1, 0}},
      {"circle reaching the corners", [](IRasterNeighborhood* h) { return h->SetCircle(15, 1); }, 10, 3, 3,
       std::vector<double>(9, 1)},
      {"annulus", [](IRasterNeighborhood* h) { return h->SetAnnulus(1, 1, 2); }, 0, 3, 3, {0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {"quarter wedge",
       [](IRasterNeighborhood* h) { return h->SetWedge(1, 0, 90, 2); },
       0,
       3,
       3,
       {0, 1, 0, 0, 1, 1, 0, 0, 0}},
      {"wedge across east",
       [](IRasterNeighborhood* h) { return h->SetWedge(2, 350, 10, 2); },
       0,
       5,
       5,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"low pass", [](IRasterNeighborhood* h) { return h->SetLowPass(); }, 0, 3, 3, std::vector<double>(9, 1.0 / 9)},
      {"high pass",
       [](IRasterNeighborhood* h) { return h->SetHighPass(); },
       0,
       3,
       3,
       {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto host = Make();
    ASSERT_EQ(c.set(host.Get()), S_OK);
    // A 30 by 20 rectangle at cell size 10 is 3 columns by 2 rows. Corner cells lie 1.41 cells
    // from the centre, so radius 1 leaves them out and 15 / 10 = 1.5 takes them in. Angles start
    // in the east and run counterclockwise: 0 to 90 keeps the cells to the right and above, and
    // 350 to 10 passes through 0 and keeps the two to the right. Both wedges include the centre
    // cell; the annulus from 1 to 1 does not.
    Window w = WindowOf(host.Get(), c.cellSize);
    ASSERT_EQ(w.status, S_OK);
    EXPECT_EQ(w.rows, c.rows);
    EXPECT_EQ(w.columns, c.columns);
    // Exact comparison of doubles works because the expected weights are whole numbers or the
    // quotient 1.0 / 9 itself.
    EXPECT_EQ(w.weights, c.weights);
  }
  // Windows that cannot be made.
  struct Refused {
    // The setters accept these shapes, since they check neither the sign nor the size of a
    // distance; the limits apply when a window is asked for.
    const char* what;
    HRESULT (*set)(IRasterNeighborhood*);
    double cellSize;
  } refused[] = {
      {"map units without a cell size", [](IRasterNeighborhood* h) { return h->SetCircle(10, 1); }, 0},
      {"negative radius", [](IRasterNeighborhood* h) { return h->SetCircle(-1, 2); }, 1},
      {"beyond the cell limit", [](IRasterNeighborhood* h) { return h->SetCircle(1e6, 2); }, 1},
      {"huge rectangle", [](IRasterNeighborhood* h) { return h->SetRectangle(1e300, 1e300, 2); }, 1},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    auto host = Make();
    ASSERT_EQ(r.set(host.Get()), S_OK);
    // The status differs from the E_FAIL of an object with no shape. A radius of 1e6 cells would
    // need 2000001 cells a side, and 1e300 fits no integer type, so the size has to be tested as a
    // double before it is converted.
    EXPECT_EQ(WindowOf(host.Get(), r.cellSize).status, E_INVALIDARG);
  }
}

}  // namespace
}  // namespace ka::test
