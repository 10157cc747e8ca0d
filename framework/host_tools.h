// The host's tools as the model runner sees them: a tool of the catalogue
// that runs. A tool takes the values of a process's parameters (in the
// catalogue's order), the settings the process runs under, a message list
// and a progress sink; it reads each value through the interfaces a tool
// of the host uses (a remap through IGPKaRemapPS and its host remap, a
// weighted overlay table through its own interfaces, a cell size through
// IGPKaCellSize, data through IDataElement) and writes the paths its
// output values name. Tools live in the host's tool module
// (docs/tools.md), made through CLSID_GPToolbox like any host object.
#pragma once

#include "framework/host_framework.h"
#include "framework/model_services.h"
#include "platform/com.h"

// Where a running tool tells how far it is, and hears that it should stop.
struct IGPToolProgress : IUnknown {
  KA_IID("3C1A6F52-8E07-4B9D-A2C4-71E5D0B39F68");
  // `fraction` from 0 to 1 of the tool's own work. S_FALSE asks the tool
  // to stop: it then removes what it wrote and answers E_ABORT.
  virtual HRESULT Progress(double fraction) = 0;
};

// One tool of the catalogue that runs.
struct IGPToolExecute : IUnknown {
  KA_IID("9F4B2D17-6A3C-4E80-B5D1-2C8E7F0A4B93");
  // The catalogue's name of the tool.
  virtual HRESULT get_ToolName(BSTR* name) = 0;
  // Runs the tool. `values`: an IArray of IGPValue, one per parameter of
  // the tool in catalogue order (an empty element for a parameter that
  // holds nothing); output values name the paths to write (they are
  // written there whole or not at all). `environments`: the settings in
  // force (workspace, scratchWorkspace, cellSize, extent, ...), may be
  // null. Problems are added to `messages` (one error each; may be null)
  // and the tool answers a failure status: E_INVALIDARG for a value it
  // cannot use, E_ABORT when progress asked it to stop, E_FAIL otherwise.
  // `progress` may be null.
  virtual HRESULT Execute(IArray* values, IGPEnvironmentList* environments, IGPMessages* messages,
                          IGPToolProgress* progress) = 0;
};

// The tool module's entry object (CLSID_GPToolbox).
struct IGPToolbox : IUnknown {
  KA_IID("6E2C8A41-D59B-4F07-83A6-0B1F9C4E2D75");
  // The tool of that exact catalogue name; none (S_FALSE) when the module
  // does not run that tool.
  virtual HRESULT FindTool(BSTR name, IGPToolExecute** tool) = 0;
  // The names of the tools the module runs, as a string array
  // (IStringArray).
  virtual HRESULT get_ToolNames(IStringArray** names) = 0;
  // Worker threads the per-cell tools use (0: one per core, the default).
  virtual HRESULT put_ThreadCount(LONG threads) = 0;
  virtual HRESULT get_ThreadCount(LONG* threads) = 0;
};

inline constexpr CLSID CLSID_GPToolbox = ka::MakeGuid("A4D83E16-2B9F-4C51-9E70-5F3C1A8D6B24");
