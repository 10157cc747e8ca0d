// kalmeno.value_counts: the answer of `kalmeno values` as two numpy arrays,
// with the count of NoData cells beside them.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/values_command.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

// The answer: a pair (values, counts) that also names its parts and says
// how many cells hold NoData. Made once, in Python, as a tuple subclass, so
// that `values, counts = kalmeno.value_counts(...)` keeps working.
py::object& ValueCountsClass() {
  static py::object* cls = nullptr;
  if (!cls) {
    py::dict scope;
    py::exec(R"py(
class ValueCounts(tuple):
    """The values of a raster band and how many cells hold each: a pair
    (values, counts) of numpy arrays, also as .values and .counts; .nodata is
    the number of NoData cells when every cell was counted, else None."""

    def __new__(cls, values, counts, nodata):
        self = tuple.__new__(cls, (values, counts))
        self.nodata = nodata
        return self

    @property
    def values(self):
        return self[0]

    @property
    def counts(self):
        return self[1]

    def __getnewargs__(self):
        return (self[0], self[1], self.nodata)

    def __repr__(self):
        return f"kalmeno.ValueCounts(values={self[0]!r}, counts={self[1]!r}, nodata={self.nodata!r})"
)py",
             scope);
    cls = new py::object(scope["ValueCounts"]);
    cls->attr("__module__") = "kalmeno";
  }
  return *cls;
}

py::object ValueCountsOf(const py::object& pathArg, std::optional<std::string> field, bool exact, int band,
                         int subdataset, std::optional<int> bins, std::optional<std::array<int, 4>> window,
                         int threads) {
  cli::ValuesOptions o;
  if (threads < 0) throw py::value_error("threads is 0 (one per processor) or more");
  o.threads = threads;
  if (window) {
    const auto& w = *window;
    if (w[0] < 0 || w[1] < 0 || w[2] < 1 || w[3] < 1)
      throw py::value_error("window is (column, row, width, height): column and row from 0, width and height from 1");
    o.window = w;
  }
  o.raster = PathArg(pathArg);
  if (field) {
    o.field = *field;
    o.fieldGiven = true;
  }
  o.exact = exact;
  // The command's cap on counts of every cell has its option there; a
  // script asks for the count it means (and may stop it through Python).
  o.maxCells = 0;
  if (band < 1) throw py::value_error("band counts from 1");
  o.band = band;
  if (subdataset < 0) throw py::value_error("subdataset counts from 1 (0 for the file itself)");
  o.subdataset = subdataset;
  if (bins) {
    if (*bins < 1) throw py::value_error("bins is 1 or more");
    if (!exact) throw py::value_error("bins are counted with exact=True (every cell)");
    o.bins = *bins;
  }
  std::optional<cli::ValueCounts> counts;
  std::optional<cli::CliError> failure;
  const cli::LoadedModule* module = nullptr;
  try {
    module = &Module();
  } catch (const cli::CliError& e) {
    RaiseFailure(e);
  }
  {
    // A count reads the whole raster: other threads run meanwhile.
    py::gil_scoped_release unlocked;
    try {
      counts = cli::CountValues(*module, o, false, false);
    } catch (const cli::CliError& e) {
      failure = e;
    }
  }
  if (!counts) RaiseFailure(failure ? *failure : cli::CliError("the raster cannot be counted"), {{o.raster, false}});

  const auto n = static_cast<py::ssize_t>(counts->rows.size());
  py::array_t<std::int64_t> tally(n);
  auto c = tally.mutable_unchecked<1>();
  bool texts = false, whole = true;
  for (const cli::ValueCountRow& r : counts->rows) {
    texts = texts || !r.numeric;
    whole = whole && r.numeric && !r.range && r.number == static_cast<double>(static_cast<std::int64_t>(r.number));
  }
  py::object values;
  if (texts) {
    py::list list;
    for (const cli::ValueCountRow& r : counts->rows) list.append(r.numeric ? py::str(r.label) : py::str(r.text));
    values = py::module_::import("numpy").attr("array")(list, py::arg("dtype") = "object");
  } else if (whole) {
    py::array_t<std::int64_t> v(n);
    auto w = v.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i)
      w(i) = static_cast<std::int64_t>(counts->rows[static_cast<std::size_t>(i)].number);
    values = v;
  } else {
    py::array_t<double> v(n);
    auto w = v.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < n; ++i) w(i) = counts->rows[static_cast<std::size_t>(i)].number;
    values = v;
  }
  for (py::ssize_t i = 0; i < n; ++i) c(i) = counts->rows[static_cast<std::size_t>(i)].count;
  // What the command says on standard error (a sample, counted cells)
  // comes as warnings.
  py::object warn = py::module_::import("warnings").attr("warn");
  for (const std::string& note : counts->notes) {
    std::string text = note.rfind("kalmeno: ", 0) == 0 ? note.substr(9) : note;
    warn(MessageText(text), py::reinterpret_borrow<py::object>(PyExc_UserWarning), 2);
  }
  py::object nodata = counts->noData ? py::object(py::int_(*counts->noData)) : py::none();
  return ValueCountsClass()(values, tally, nodata);
}

}  // namespace

void AddValueCounts(py::module_& m) {
  m.attr("ValueCounts") = ValueCountsClass();
  m.def("value_counts", &ValueCountsOf, py::arg("path"), py::arg("field") = py::none(), py::arg("exact") = false,
        py::arg("band") = 1, py::arg("subdataset") = 0, py::arg("bins") = py::none(), py::kw_only(),
        py::arg("window") = py::none(), py::arg("threads") = 0,
        "The values of a raster band and how many cells hold each, as `kalmeno values` answers: a ValueCounts, "
        "the pair (values, counts) of numpy arrays with .nodata, the count of NoData cells (when every cell was "
        "counted; None otherwise). Values are integers for whole numbers, reals otherwise (a bin of reals by its "
        "lower bound), texts for a text field; NoData cells are not among them. path is a str, bytes or "
        "os.PathLike; subdataset=N counts subdataset N of a container file (GeoPackage tables, netCDF variables; "
        "0 for the file itself); bins=N counts a band of reals in N bins (with exact=True). exact=True counts "
        "every cell; otherwise the library's list may come from a sample, which a UserWarning then says. "
        "window=(column, row, width, height) counts every cell of that part of the raster alone (the counts of "
        "windows that cover a band of whole numbers add up to the band's: kalmeno.dask does that on a cluster). "
        "threads: the threads counting every cell, 0 for one per processor. The scan runs without the "
        "interpreter lock.");
  // kalmeno.dask, the counts of large rasters as Dask tasks: a module of
  // its own in Python, loaded on first use, so that importing kalmeno does
  // not import Dask.
  py::module_ types = py::module_::import("types");
  py::object dask = types.attr("ModuleType")("kalmeno.dask",
                                             "Exact value counts of large rasters as Dask tasks over block-aligned "
                                             "windows (loaded from kalmeno_dask on first use).");
  py::dict space = dask.attr("__dict__");
  space["__getattr__"] = py::cpp_function([](const std::string& name) -> py::object {
    if (name.size() > 1 && name.rfind("__", 0) == 0) throw py::attribute_error(name);
    return py::module_::import("kalmeno_dask").attr(name.c_str());
  });
  space["__dir__"] =
      py::cpp_function([] { return py::module_::import("builtins").attr("dir")(py::module_::import("kalmeno_dask")); });
  // `import kalmeno.dask` finds it in sys.modules; `kalmeno.dask` is
  // answered by the module's attribute hook, which keeps it out of the
  // names the module lists (its stubs name functions and classes).
  py::module_::import("sys").attr("modules")["kalmeno.dask"] = dask;
  m.attr("__getattr__") = py::cpp_function([dask](const std::string& name) -> py::object {
    if (name == "dask") return dask;
    throw py::attribute_error("module 'kalmeno' has no attribute '" + name + "'");
  });
}

}  // namespace ka::python
