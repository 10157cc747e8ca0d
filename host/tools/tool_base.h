// What every tool of the module shares: the exception fence of Execute,
// the reading of its parameter values through the values' interfaces, the
// settings it runs under and the stop requests of its progress sink.
// Internal to the tool module.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/host_tools.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/object.h"

namespace ka::host::tools {

// A tool's refusal or failure: the status it answers and the message it
// adds to the message list.
class ToolError : public std::runtime_error {
 public:
  ToolError(HRESULT status, const std::string& text) : std::runtime_error(text), status_(status) {}
  HRESULT Status() const { return status_; }

 private:
  HRESULT status_;
};

[[noreturn]] inline void Refuse(const std::string& text) { throw ToolError(E_INVALIDARG, text); }
[[noreturn]] inline void Fail(const std::string& text) { throw ToolError(E_FAIL, text); }

std::string ToUtf8(BSTR text);
std::string ToUtf8(const std::u16string& text);

// The values of one run of a tool, read as a host's tool reads them.
class ToolRun {
 public:
  ToolRun(std::string tool, IArray* values, IGPEnvironmentList* environments, IGPToolProgress* progress, int threads);

  const std::string& Tool() const { return tool_; }
  int Threads() const { return threads_; }
  LONG Count() const { return count_; }

  // The value at a parameter position; null when it holds none (or the
  // position is beyond the values given).
  ComPtr<IGPValue> Value(LONG index) const;
  // The value unwrapped from a model variable (what the variable holds).
  ComPtr<IGPValue> Unwrapped(LONG index) const;
  bool IsEmpty(LONG index) const;

  // Readers of the plain values; `name` names the parameter in messages.
  // Each refuses a value that is missing or does not read.
  std::string Path(LONG index, const char* name) const;  // a data value's path
  std::string Text(LONG index, const char* name, const std::string& fallback) const;
  double Double(LONG index, const char* name, double fallback) const;
  bool Bool(LONG index, const char* name, bool fallback) const;
  // A number given where a raster or a constant may stand: the constant
  // when the value is a number value (GPDouble, GPLong), none otherwise.
  std::optional<double> Constant(LONG index) const;

  // A setting of the run by name (its value unwrapped); null when not set.
  ComPtr<IGPValue> Environment(const char* name) const;

  // Tells the sink how far the tool is; throws ToolError(E_ABORT) when it
  // asks the tool to stop. Safe from the thread that called Execute only.
  void Progress(double fraction) const;
  // Set by Progress when a stop was asked: workers read it.
  const std::atomic<bool>& Stopped() const { return stopped_; }

 private:
  std::string tool_;
  ComPtr<IArray> values_;
  ComPtr<IGPEnvironmentList> environments_;
  ComPtr<IGPToolProgress> progress_;
  LONG count_ = 0;
  int threads_ = 1;
  mutable std::atomic<bool> stopped_{false};
};

// The path a data value names: its data element's path when it answers
// IDataElement (a layer through the element it shows), else its text.
std::string DataPath(IGPValue* value);

// Base of the tool classes.
class ToolBase : public IGPToolExecute {
 public:
  using Interfaces = InterfaceList<IGPToolExecute>;

  HRESULT get_ToolName(BSTR* name) override;
  HRESULT Execute(IArray* values, IGPEnvironmentList* environments, IGPMessages* messages,
                  IGPToolProgress* progress) override;

  void SetThreads(int threads) { threads_ = threads; }

 protected:
  explicit ToolBase(const char* name) : name_(name) {}
  virtual ~ToolBase() = default;
  virtual void Run(ToolRun& run) = 0;

 private:
  std::string name_;
  int threads_ = 1;
};

}  // namespace ka::host::tools
