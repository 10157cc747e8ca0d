// What the importer tests share: legacy documents written as small XML
// trees, imported through the loaded library into the host's real model
// stand-in, and read back through the model-building interfaces.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/host_model_clsids.h"
#include "framework/legacy_documents.h"
#include "framework/model_services.h"
#include "interfaces/ka_import.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"
#include "platform/creation.h"
#include "support/leak_check.h"
#include "support/loaded_module.h"
#include "support/temp_folder.h"

namespace ka::test {

// ---- Writing documents ------------------------------------------------------------

// An element with a text: <TAG>text</TAG> (the text escaped).
std::string E(std::string_view tag, std::string_view text);
// An element with children.
std::string E(std::string_view tag, std::initializer_list<std::string> children);
std::string Join(std::initializer_list<std::string> parts);
// A whole document: <MDDOC> holding the parts.
std::string Doc(std::initializer_list<std::string> parts);

// Building blocks of the corpus.
// A grid layer node with a field, map units, a 30 m cell and the extent
// 0 0 600 300.
std::string GridNode(std::string_view name, std::string_view layerType = "FLOATGRID",
                     std::string_view fieldType = "INTEGER", std::string_view mapUnits = "Meters");
// A derived data node written by a process.
std::string DerivedNode(std::string_view name, std::string_view layerType = "FLOATGRID");
// A process node with an input, an output and its own settings.
std::string ProcessNode(std::string_view tag, std::string_view input, std::string_view output,
                        std::initializer_list<std::string> settings = {});
// The standard head of the corpus documents: name and work directory.
std::string Head();
inline constexpr char kWorkDir[] = "/data/work";

// ---- Reading the model back ---------------------------------------------------------

struct Imported {
  HRESULT status = E_FAIL;
  ComPtr<IGPModel> model;
};

std::string Utf8(std::u16string_view text);
std::string NameOf(IUnknown* element);
std::string TextOf(IUnknown* value);
bool IsEmptyValue(IUnknown* value);

std::vector<ComPtr<IUnknown>> Elements(IGPModel* model);
std::vector<ComPtr<IGPModelProcess>> Processes(IGPModel* model);
std::vector<ComPtr<IGPModelVariable>> Variables(IGPModel* model);
// Variables of that name in model order.
std::vector<ComPtr<IGPModelVariable>> VariablesNamed(IGPModel* model, std::string_view name);
std::string ToolOf(IGPModelProcess* process);
// Tool names of the model's processes in model order.
std::vector<std::string> Tools(IGPModel* model);
// The processes bound to that tool.
std::vector<ComPtr<IGPModelProcess>> ProcessesOf(IGPModel* model, std::string_view tool);

ComPtr<IGPProcessParameter> Parameter(IGPModelProcess* process, LONG index);
ComPtr<IGPValue> ParameterValue(IGPModelProcess* process, LONG index);
std::string ParameterText(IGPModelProcess* process, LONG index);
bool Altered(IGPModelProcess* process, LONG index);
// True when the parameter holds that very object (a variable is held as
// itself).
bool Holds(IGPModelProcess* process, LONG index, IUnknown* object);

ComPtr<IGPValue> VariableValue(IGPModelVariable* variable);
bool Derived(IGPModelVariable* variable);
// The value text of an environment of a list; "<none>" when absent.
std::string EnvironmentText(IGPEnvironmentList* list, std::u16string_view name);
ComPtr<IGPEnvironmentList> ModelEnvironments(IGPModel* model);
ComPtr<IGPEnvironmentList> ProcessEnvironments(IGPModelProcess* process);

class ImportTest : public LeakChecked<ModuleTest> {
 protected:
  void TearDown() override {
    ClearCreationFailures();
    // Per-thread singletons that values made during an import go once
    // nobody holds them.
    Module().CanUnloadNow();
    LeakChecked::TearDown();
  }

  // Writes the document into the test's folder and imports it.
  Imported Import(const std::string& xml, std::string_view file = "model.xml");
  Imported ImportPath(const std::string& path);
  std::string Write(const std::string& xml, std::string_view file = "model.xml") { return folder_.File(file, xml); }
  // Imports, expecting success.
  ComPtr<IGPModel> ImportOk(const std::string& xml);

  TempFolder folder_;
};

}  // namespace ka::test
