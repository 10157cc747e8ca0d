/*
 * Runs a tool behind a fence that turns exceptions into a status and a message, and reads the
 * tool's parameters for it. Execute builds a ToolRun for the one call and hands it to the derived
 * class's Run, which pulls values by position. Those readers first look through variables to the
 * value held, then try the typed interfaces, and some fall back to parsing text. Refusals and stop
 * requests are thrown as ToolError and end up in Execute's handlers. The stop flag lives in the
 * ToolRun, so each execution starts with it cleared.
 */
#include "host/tools/tool_base.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>

#include "framework/data_services.h"
#include "framework/host_layers.h"
#include "framework/model_services.h"
#include "host/value_element.h"
#include "platform/bstr.h"

namespace ka::host::tools {

std::string ToUtf8(BSTR text) { return Utf16ToUtf8(View(text)); }
std::string ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text); }

namespace {

// What a model variable holds; the value itself otherwise.
ComPtr<IGPValue> Unwrap(ComPtr<IGPValue> value) {
  // Variables may hold variables, so this peels up to eight layers; the limit also ends the loop
  // for a variable that leads back to itself. A variable that yields nothing makes the value null,
  // which stops the loop and is returned.
  for (int depth = 0; value && depth < 8; ++depth) {
    if (auto mv = value.As<IGPModelVariable>()) {
      ComPtr<IGPValue> held;
      mv->VariableValue(held.Put());
      value = held;
      continue;
    }
    if (auto v = value.As<IGPVariable>()) {
      ComPtr<IGPValue> held;
      v->get_Value(held.Put());
      value = held;
      continue;
    }
    break;
  }
  return value;
}

std::string TextOf(IGPValue* value) {
  Bstr text;
  if (!value || FAILED(value->GetAsText(text.Out()))) return {};
  return text.Utf8();
}

// A value's text that names a file: its bytes as given.
std::string PathTextOf(IGPValue* value) {
  Bstr text;
  if (!value || FAILED(value->GetAsText(text.Out()))) return {};
  return text.Bytes();
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

}  // namespace

std::string DataPath(IGPValue* value) {
  ComPtr<IGPValue> v = Unwrap(ComPtr<IGPValue>(value));
  if (!v) return {};
  // The catalogue path wins; the value's text is used only when there is none.
  if (std::string path = CatalogPathOf(v.Get()); !path.empty()) return path;
  return Trimmed(PathTextOf(v.Get()));
}

ToolRun::ToolRun(std::string tool, IArray* values, IGPEnvironmentList* environments, IGPToolProgress* progress,
                 int threads)
    : tool_(std::move(tool)), values_(values), environments_(environments), progress_(progress), threads_(threads) {
  // Without an array the count stays 0, so every position reads as missing.
  if (values_) values_->get_Count(&count_);
  if (threads_ < 1) threads_ = 1;
}

ComPtr<IGPValue> ToolRun::Value(LONG index) const {
  if (!values_ || index < 0 || index >= count_) return {};
  ComPtr<IUnknown> element;
  if (FAILED(values_->get_Element(index, element.Put())) || !element) return {};
  return element.As<IGPValue>();
}

ComPtr<IGPValue> ToolRun::Unwrapped(LONG index) const { return Unwrap(Value(index)); }

namespace {

// Whether an unwrapped value is missing or empty.
bool Empty(IGPValue* v) {
  VARIANT_BOOL empty = VARIANT_FALSE;
  // A value that cannot say whether it is empty counts as empty, which leads the readers to their
  // fallback.
  return !v || FAILED(v->IsEmpty(&empty)) || empty != VARIANT_FALSE;
}

}  // namespace

bool ToolRun::IsEmpty(LONG index) const { return Empty(Unwrapped(index).Get()); }

std::string ToolRun::Path(LONG index, const char* name) const {
  // The value is passed as it stands because DataPath does the unwrapping.
  ComPtr<IGPValue> v = Value(index);
  std::string path = v ? DataPath(v.Get()) : std::string();
  if (path.empty()) Refuse(std::string("the parameter ") + name + " names no data");
  return path;
}

std::string ToolRun::Text(LONG index, const char* name, const std::string& fallback) const {
  (void)name;
  ComPtr<IGPValue> v = Unwrapped(index);
  // Missing and empty values mean the default here and in Double and Bool; only Path refuses them.
  if (Empty(v.Get())) return fallback;
  if (auto s = v.As<IGPString>()) {
    Bstr text;
    if (SUCCEEDED(s->get_Value(text.Out()))) return Trimmed(text.Utf8());
  }
  std::string text = Trimmed(TextOf(v.Get()));
  return text.empty() ? fallback : text;
}

double ToolRun::Double(LONG index, const char* name, double fallback) const {
  ComPtr<IGPValue> v = Unwrapped(index);
  if (Empty(v.Get())) return fallback;
  // A number value is read directly, without a detour through text. A double that is not finite is
  // not accepted here and goes on to the text check.
  if (auto d = v.As<IGPDouble>()) {
    double x = 0;
    if (SUCCEEDED(d->get_Value(&x)) && std::isfinite(x)) return x;
  }
  if (auto l = v.As<IGPLong>()) {
    LONG x = 0;
    if (SUCCEEDED(l->get_Value(&x))) return x;
  }
  const std::string text = Trimmed(TextOf(v.Get()));
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  // The whole text has to be a finite number: "12.5" passes, while "12.5 m" leaves the parse at
  // the blank and is refused. Empty text needs its own test, since strtod then stops at the
  // terminator as if all had been read.
  if (text.empty() || !end || *end != '\0' || !std::isfinite(x))
    Refuse(std::string("the parameter ") + name + " is not a number: \"" + text + "\"");
  return x;
}

bool ToolRun::Bool(LONG index, const char* name, bool fallback) const {
  ComPtr<IGPValue> v = Unwrapped(index);
  if (Empty(v.Get())) return fallback;
  if (auto b = v.As<IGPBoolean>()) {
    VARIANT_BOOL x = VARIANT_FALSE;
    if (SUCCEEDED(b->get_Value(&x))) return x != VARIANT_FALSE;
  }
  const std::string text = Trimmed(TextOf(v.Get()));
  // Just these four spellings count, letter case aside for the words; a text such as "2" or "yes"
  // is refused rather than guessed at.
  if (EqualsNoCaseAscii(text, "true") || text == "1") return true;
  if (EqualsNoCaseAscii(text, "false") || text == "0") return false;
  Refuse(std::string("the parameter ") + name + " is not true or false: \"" + text + "\"");
}

// Text is not parsed here, so a raster whose name happens to be "2020" is not mistaken for the
// number 2020.
std::optional<double> ToolRun::Constant(LONG index) const {
  ComPtr<IGPValue> v = Unwrapped(index);
  if (!v) return std::nullopt;
  if (auto d = v.As<IGPDouble>()) {
    double x = 0;
    if (SUCCEEDED(d->get_Value(&x))) return x;
  }
  if (auto l = v.As<IGPLong>()) {
    LONG x = 0;
    if (SUCCEEDED(l->get_Value(&x))) return static_cast<double>(x);
  }
  return std::nullopt;
}

ComPtr<IGPValue> ToolRun::Environment(const char* name) const {
  if (!environments_) return {};
  ComPtr<IGPEnvironment> e;
  Bstr n = Bstr::FromUtf8(name);
  // Compared with S_OK, not tested with FAILED, because S_FALSE is a success code and would
  // otherwise pass as a setting found.
  if (environments_->FindEnvironment(n.Get(), e.Put()) != S_OK || !e) return {};
  ComPtr<IGPValue> v;
  if (e->EnvironmentValue(v.Put()) != S_OK) return {};
  return Unwrap(v);
}

void ToolRun::Progress(double fraction) const {
  // The flag is set before the throw, so workers polling Stopped see it while the calling thread
  // unwinds. It is not cleared again: later calls on this run throw too, whatever the sink
  // answers.
  if (progress_ && progress_->Progress(fraction) == S_FALSE) stopped_.store(true);
  if (stopped_.load()) throw ToolError(E_ABORT, "stopped on request");
}

HRESULT ToolBase::get_ToolName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = Bstr::FromUtf8(name_).Detach();
  // The caller now owns the string; a null one means it could not be allocated.
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToolBase::Execute(IArray* values, IGPEnvironmentList* environments, IGPMessages* messages,
                          IGPToolProgress* progress) {
  if (!values) return E_POINTER;
  // The message list is optional: without one the caller gets the status alone.
  auto report = [&](HRESULT status, const std::string& text) {
    if (messages) {
      Bstr t = Bstr::FromUtf8(text);
      messages->AddError(status, t.Get());
    }
    return status;
  };
  try {
    // Built inside the try block, so a failure in setting up the run is reported like one in the
    // tool. The handlers below go from special to general, as ToolError and bad_alloc would
    // otherwise be caught as std::exception.
    ToolRun run(name_, values, environments, progress, threads_);
    Run(run);
    return S_OK;
  } catch (const ToolError& e) {
    return report(e.Status(), e.what());
  } catch (const std::bad_alloc&) {
    return report(E_OUTOFMEMORY, "out of memory");
  } catch (const std::exception& e) {
    return report(E_FAIL, e.what());
  } catch (...) {
    return report(E_FAIL, "unexpected failure");
  }
}

}  // namespace ka::host::tools
