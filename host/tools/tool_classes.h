// The tools of the module, one class each, made by name. Internal to the
// tool module.
#pragma once

#include <string_view>
#include <utility>

#include "host/tools/tool_base.h"

namespace ka::host::tools {

template <class T, class... A>
ComPtr<IGPToolExecute> MakeTool(A&&... a) {
  IGPToolExecute* p = nullptr;
  if (FAILED(ComObject<T>::Create(&p, std::forward<A>(a)...))) return {};
  return ComPtr<IGPToolExecute>::Adopt(p);
}

ComPtr<IGPToolExecute> MakeReclassify();
ComPtr<IGPToolExecute> MakeWeightedOverlay();
ComPtr<IGPToolExecute> MakePlus();
ComPtr<IGPToolExecute> MakeMinus();
ComPtr<IGPToolExecute> MakeTimes();
ComPtr<IGPToolExecute> MakeDivide();
ComPtr<IGPToolExecute> MakeSlope();
ComPtr<IGPToolExecute> MakeAspect();
ComPtr<IGPToolExecute> MakeHillShade();
ComPtr<IGPToolExecute> MakeContour();
ComPtr<IGPToolExecute> MakeFeatureToRaster();
ComPtr<IGPToolExecute> MakeDemToRaster();
ComPtr<IGPToolExecute> MakeEucDistance();
ComPtr<IGPToolExecute> MakeIdw();
ComPtr<IGPToolExecute> MakeSpline();

struct ToolEntry {
  const char* name;
  ComPtr<IGPToolExecute> (*make)();
};
// Every tool the module runs, by catalogue name.
extern const ToolEntry kTools[];
extern const std::size_t kToolCount;

}  // namespace ka::host::tools
