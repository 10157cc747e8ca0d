// kalmeno.value_counts: the answer of `kalmeno values` as two numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "cli/cli_error.h"
#include "cli/values_command.h"
#include "python/python_module.h"

namespace py = pybind11;

namespace ka::python {

namespace {

py::tuple ValueCountsOf(const std::string& path, std::optional<std::string> field, bool exact, int band) {
  cli::ValuesOptions o;
  o.raster = path;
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
  std::optional<cli::ValueCounts> counts;
  std::string failure;
  const cli::LoadedModule* module = nullptr;
  try {
    module = &Module();
  } catch (const cli::CliError& e) {
    RaiseError(e.what());
  }
  {
    // A count reads the whole raster: other threads run meanwhile.
    py::gil_scoped_release unlocked;
    try {
      counts = cli::CountValues(*module, o, false, false);
    } catch (const cli::CliError& e) {
      failure = e.what();
      for (const std::string& note : e.Notes()) failure += "; " + note;
    }
  }
  if (!counts) RaiseError(failure);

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
    warn(text, py::reinterpret_borrow<py::object>(PyExc_UserWarning), 2);
  }
  return py::make_tuple(values, tally);
}

}  // namespace

void AddValueCounts(py::module_& m) {
  m.def("value_counts", &ValueCountsOf, py::arg("path"), py::arg("field") = py::none(), py::arg("exact") = false,
        py::arg("band") = 1,
        "The values of a raster band and how many cells hold each, as `kalmeno values` answers: two numpy arrays "
        "(values, counts). Values are integers for whole numbers, reals otherwise (a bin of reals by its lower "
        "bound), texts for a text field. NoData cells are left out. exact=True counts every cell; otherwise the "
        "library's list may come from a sample, which a UserWarning then says. The scan runs without the "
        "interpreter lock.");
}

}  // namespace ka::python
