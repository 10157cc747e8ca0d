/*
 * Writes a GeoTIFF into a work folder, feeds its name to a GPKaCellSize session and prints the
 * value's text, XML and stream record. RunExample drives the steps; WorkFolder and InsideFolder
 * undo their effects in their destructors, so an early return or an exception does so too. The
 * module and the folder are set up before the working directory changes, so relative paths still
 * start from the caller's folder. Locals are destroyed in reverse order, so the process leaves the
 * folder before it is removed.
 */
#include "cli/example_command.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/example_files.h"
#include "cli/example_raster.h"
#include "cli/explain_commands.h"
#include "cli/hex_dump.h"
#include "cli/terminal_text.h"
#include "cli/value_session.h"
#include "framework/gp_stream.h"

namespace ka::cli {

namespace {

namespace fs = std::filesystem;

// The folder the example works in; a temporary one goes away with it.
class WorkFolder {
 public:
  explicit WorkFolder(const std::string& keep) {
    std::error_code ec;
    if (!keep.empty()) {
      fs::create_directories(keep, ec);
      if (ec) throw CliError("cannot create " + keep + ": " + ec.message());
      // Made absolute here because RunExample later changes the working directory, after which a
      // relative path would point elsewhere.
      path_ = fs::absolute(keep, ec).lexically_normal();
      if (ec) path_ = keep;
      return;
    }
    std::string pattern = (fs::absolute(fs::temp_directory_path(ec), ec) / "kalmeno-example-XXXXXX").string();
    // mkdtemp replaces the six X in place with a unique ending, so path_ is taken from pattern
    // only afterwards.
    if (!mkdtemp(pattern.data())) throw CliError("cannot create a temporary folder " + pattern);
    path_ = pattern;
    // Set only on this path, once the folder exists, so the destructor never removes a folder
    // given by the caller.
    temporary_ = true;
  }
  ~WorkFolder() {
    std::error_code ec;
    if (temporary_) fs::remove_all(path_, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const fs::path& Path() const { return path_; }
  bool Temporary() const { return temporary_; }

 private:
  fs::path path_;
  bool temporary_ = false;
};

// Works inside the folder while it lives: the cell size text is split at
// blanks, so the raster is named by its file name alone, which holds none,
// however the folder is called.
class InsideFolder {
 public:
  explicit InsideFolder(const fs::path& folder) {
    std::error_code ec;
    // If the current folder cannot be read, previous_ stays empty and the destructor does not move
    // back. The next call overwrites ec, so this alone is no error.
    previous_ = fs::current_path(ec);
    fs::current_path(folder, ec);
    if (ec) throw CliError("cannot work in " + folder.string() + ": " + ec.message());
  }
  ~InsideFolder() {
    std::error_code ec;
    if (!previous_.empty()) fs::current_path(previous_, ec);
  }
  InsideFolder(const InsideFolder&) = delete;
  InsideFolder& operator=(const InsideFolder&) = delete;

 private:
  fs::path previous_;
};

std::string Indent(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) out += "  " + line + "\n";
  // getline drops the line ends and the loop puts one after each line, so the result ends in a
  // newline even when the text did not; empty text stays empty.
  return out;
}

}  // namespace

int RunExample(const std::string& keepDir, const std::string& moduleOption) {
  LoadedModule module(LocateModule(moduleOption));
  WorkFolder folder(keepDir);
  const ExampleRaster raster;
  const std::string tif = (folder.Path() / "elevation.tif").string();
  const std::string record = (folder.Path() / "cellsize.stream").string();
  WriteExampleRaster(tif, raster);

  std::cout << "A GeoTIFF of " << raster.columns << " x " << raster.rows << " cells, cell size " << raster.cellSize
            << ", EPSG:" << raster.epsg << ":\n  " << tif << "\n\n";
  std::cout << "$ cd " << ShellQuote(folder.Path().string())
            << "\n$ kalmeno value GPKaCellSize elevation.tif --xml --stream cellsize.stream\n\n";

  InsideFolder inside(folder.Path());
  ValueSession session(module, "GPKaCellSize");
  MessageInfo parsed = session.SetText("elevation.tif");
  MessageInfo checked;
  // Text that did not parse is not validated. An error from either step ends the run with the
  // rejected code, after the text and the messages are printed; other messages let it go on.
  if (!parsed.error) checked = session.Validate("");
  std::cout << "text\n" << Indent(session.Text()) << '\n';
  for (const MessageInfo* m : {&parsed, &checked}) {
    if (!m->Worth()) continue;
    std::cerr << ForTerminal(m->Line()) << '\n';
  }
  if (parsed.error || checked.error) return kExitRejected;

  std::cout << "XML form\n" << Indent(session.Xml()) << '\n';
  session.WriteStream(record, std::nullopt);
  // The dump shows bytes taken from the session, not read back from the file just written.
  auto bytes = session.StreamRecord(std::nullopt);
  std::cout << "stream record (" << bytes.size() << " bytes, document version " << gp::DocumentVersionCurrent << ")\n"
            << Indent(HexDump(bytes));

  if (folder.Temporary()) {
    std::cout << "\n(the temporary folder is removed; keep the files with --keep DIR)\n";
  } else {
    // The files the README's examples read, beside the record.
    std::string names;
    // The names are quoted because one of them, land use.tif, holds a blank.
    for (const std::string& name : WriteExampleFiles(folder.Path().string())) names += " " + ShellQuote(name);
    std::cout << "\nkept in " << folder.Path().string() << ", with the files the README's examples read:\n " << names
              << "\nread the record back with\n"
              << "  kalmeno value GPKaCellSize --from-stream " << ShellQuote(record) << '\n';
  }
  return kExitAccepted;
}

}  // namespace ka::cli
