#include "cli/type_catalog.h"

#include <algorithm>
#include <cctype>

#include "cli/cli_error.h"
#include "cli/value_session.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/bstr.h"

namespace ka::cli {

namespace {

std::string Text(HRESULT hr, const Bstr& b) { return SUCCEEDED(hr) ? b.Utf8() : std::string(); }

bool Has(const std::vector<TypeInfo>& types, const std::string& name) {
  Bstr wanted = Bstr::FromUtf8(name);
  return std::any_of(types.begin(), types.end(),
                     [&](const TypeInfo& t) { return EqualsNoCase(Bstr::FromUtf8(t.name).View(), wanted.View()); });
}

// Name and display name of a type object.
TypeInfo Answered(IGPDataType* type) {
  TypeInfo info;
  Bstr name, display;
  info.name = Text(type->get_Name(name.Out()), name);
  info.displayName = Text(type->get_DisplayName(display.Out()), display);
  return info;
}

}  // namespace

std::vector<TypeInfo> ListTypes(const LoadedModule& module) {
  std::vector<TypeInfo> types;
  auto factory = module.Create<IGPDataTypeFactory>(CLSID_GPKaDataTypeFactory, "the data type factory");
  ComPtr<IEnumGPName> names;
  if (SUCCEEDED(factory->GetDataTypeNames(names.Put())) && names) {
    for (;;) {
      ComPtr<IGPName> item;
      if (names->Next(item.Put()) != S_OK || !item) break;
      Bstr name, display, description, category;
      TypeInfo info;
      info.name = Text(item->get_Name(name.Out()), name);
      info.displayName = Text(item->get_DisplayName(display.Out()), display);
      info.description = Text(item->get_Description(description.Out()), description);
      info.category = Text(item->get_Category(category.Out()), category);
      info.listed = true;
      // Only the types this build can make.
      ComPtr<IGPDataType> type;
      if (FAILED(factory->GetDataType(name.Get(), type.Put())) || !type) continue;
      types.push_back(std::move(info));
    }
  }
  // The factory makes the map algebra expression by name without listing it.
  ComPtr<IGPDataType> mapAlgebra;
  if (SUCCEEDED(factory->GetDataType(Bstr(u"GPKaMapAlgebraExp").Get(), mapAlgebra.Put())) && mapAlgebra) {
    TypeInfo info = Answered(mapAlgebra.Get());
    if (!info.name.empty() && !Has(types, info.name)) types.push_back(std::move(info));
  }
  for (const CLSID* clsid : LibraryTypeClasses()) {
    ComPtr<IClassFactory> classFactory;
    try {
      classFactory = module.Factory(*clsid);
    } catch (const CliError&) {
      continue;  // not part of this build
    }
    ComPtr<IGPDataType> type;
    if (!classFactory || FAILED(classFactory->CreateInstance(nullptr, IGPDataType::iid, type.PutVoid())) || !type)
      continue;
    TypeInfo info = Answered(type.Get());
    if (!info.name.empty() && !Has(types, info.name)) types.push_back(std::move(info));
  }
  return types;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

}  // namespace

std::string Closest(const std::string& wanted, const std::vector<std::string>& candidates) {
  // Names are short; a name typed is compared whole, and also without the
  // family prefix a user may leave out ("CellSize" for "GPKaCellSize").
  const std::string w = Lower(wanted);
  if (w.empty() || w.size() > 200) return {};
  std::string best;
  std::size_t bestDistance = std::string::npos;
  for (const std::string& c : candidates) {
    const std::string lc = Lower(c);
    std::size_t d = Distance(w, lc);
    for (const char* prefix : {"gpka", "gp"})
      if (lc.rfind(prefix, 0) == 0) d = std::min(d, Distance(w, lc.substr(std::string(prefix).size())) + 1);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Close enough: a third of the name at most, and never the whole of it.
  const std::size_t allowed = std::max<std::size_t>(1, std::min(w.size(), best.size()) / 3);
  return bestDistance <= allowed ? best : std::string();
}

}  // namespace ka::cli
