// The variable expander: finds, expands and replaces inline variables, a
// name between percent signs inside double quotes ("%elevation%").
#include <functional>
#include <unordered_map>
#include <vector>

#include "framework/host_clsids.h"
#include "framework/host_tables.h"
#include "host/host_class.h"
#include "host/host_util.h"
#include "platform/creation.h"

namespace ka::host::tables {
namespace {

// Walks a text once and hands every inline variable to `reference` (its
// name and where it starts and ends, the percent signs included) and every
// run of other text to `literal`. Outside double quotes a percent sign is
// plain text; so is a pair with nothing between them, and a percent sign
// whose partner does not come before the closing quote.
void ScanInline(std::u16string_view text, const std::function<void(std::u16string_view)>& literal,
                const std::function<void(std::u16string_view name, std::u16string_view whole)>& reference) {
  bool quoted = false;
  std::size_t run = 0;  // start of the literal run not yet handed out
  std::size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    if (c == u'"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted || c != u'%') {
      ++i;
      continue;
    }
    std::size_t close = i + 1;
    while (close < text.size() && text[close] != u'%' && text[close] != u'"') ++close;
    if (close >= text.size() || text[close] != u'%' || close == i + 1) {
      // Not a reference: step past this percent sign (and an empty pair's
      // partner, so that "%%" stays two plain signs).
      i = (close < text.size() && text[close] == u'%' && close == i + 1) ? close + 1 : i + 1;
      continue;
    }
    if (i > run) literal(text.substr(run, i - run));
    reference(text.substr(i + 1, close - i - 1), text.substr(i, close - i + 1));
    i = close + 1;
    run = i;
  }
  if (run < text.size()) literal(text.substr(run));
}

// The variables of a context by upper-cased name (the first of a name wins).
std::unordered_map<std::u16string, ComPtr<IGPVariable>> VariablesOf(IUnknown* context) {
  std::unordered_map<std::u16string, ComPtr<IGPVariable>> byName;
  auto add = [&](IUnknown* object) {
    auto variable = QueryAs<IGPVariable>(object);
    Bstr name;
    if (variable && SUCCEEDED(variable->get_Name(name.Out())) && !name.Empty())
      byName.emplace(ToUpper(name.View()), variable);
  };
  if (!context) return byName;
  if (auto array = QueryAs<IArray>(context)) {
    LONG n = 0;
    if (FAILED(array->get_Count(&n))) return byName;
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> element;
      if (SUCCEEDED(array->get_Element(i, element.Put()))) add(element.Get());
    }
  } else {
    add(context);
  }
  return byName;
}

class GPVariableExpander : public IGPVariableExpander {
 public:
  using Interfaces = InterfaceList<IGPVariableExpander>;
  virtual ~GPVariableExpander() = default;

  HRESULT Expand(BSTR text, IUnknown* context, BSTR* expanded) override {
    if (!expanded) return E_POINTER;
    *expanded = nullptr;
    return Guarded([&]() -> HRESULT {
      const auto variables = VariablesOf(context);
      std::u16string out;
      HRESULT failure = S_OK;
      ScanInline(
          View(text), [&](std::u16string_view piece) { out.append(piece); },
          [&](std::u16string_view name, std::u16string_view whole) {
            auto it = variables.find(ToUpper(name));
            ComPtr<IGPValue> value;
            if (it == variables.end() || FAILED(it->second->get_Value(value.Put())) || !value) {
              out.append(whole);
              return;
            }
            Bstr valueText;
            HRESULT hr = value->GetAsText(valueText.Out());
            if (FAILED(hr)) {
              if (SUCCEEDED(failure)) failure = hr;
              return;
            }
            out.append(valueText.View());
          });
      if (FAILED(failure)) return failure;
      return OutText(out, expanded);
    });
  }

  HRESULT ListVariables(BSTR text, IStringArray** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    return Guarded([&]() -> HRESULT {
      ComPtr<IStringArray> list;
      HRESULT hr = CreateAndRun(CLSID_StrArray, &list);
      if (FAILED(hr)) return hr;
      std::unordered_map<std::u16string, bool> seen;
      HRESULT failure = S_OK;
      ScanInline(
          View(text), [](std::u16string_view) {},
          [&](std::u16string_view name, std::u16string_view) {
            if (!seen.emplace(ToUpper(name), true).second) return;
            Bstr b(name);
            HRESULT added = list->Add(b.Get());
            if (FAILED(added) && SUCCEEDED(failure)) failure = added;
          });
      if (FAILED(failure)) return failure;
      *names = list.Detach();
      return S_OK;
    });
  }

  HRESULT Replace(BSTR text, BSTR oldText, BSTR newText, BSTR* result) override {
    if (!result) return E_POINTER;
    *result = nullptr;
    return Guarded([&]() -> HRESULT {
      std::u16string_view all = View(text), from = View(oldText), to = View(newText);
      if (from.empty()) return OutText(all, result);
      std::u16string out;
      std::size_t at = 0;
      for (std::size_t hit = all.find(from); hit != std::u16string_view::npos; hit = all.find(from, at)) {
        out.append(all.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
      }
      out.append(all.substr(at));
      return OutText(out, result);
    });
  }
};

}  // namespace
}  // namespace ka::host::tables

KA_HOST_CLASS(CLSID_GPVariableExpander, ka::host::tables::GPVariableExpander)
