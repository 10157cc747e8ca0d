// What the horizontal and vertical factor tests share: host factor objects
// made by class identifier, the parameters a value or host factor holds for
// a kind, and factor table files in a folder whose path has no space (the
// text form cannot name such a file).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/cost_factor_services.h"
#include "interfaces/ka_fuzzy_cost.h"
#include "interfaces/kalmeno_ids.h"
#include "platform/errorinfo.h"
#include "support/temp_folder.h"
#include "test_skeleton_support.h"

namespace ka::test {

inline constexpr LONG kInvalidValueCode = 10001;  // the builder's invalid-value message
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class I>
ComPtr<I> NewHostFactor(REFCLSID clsid) {
  ComPtr<I> factor;
  HRESULT hr = CreateAndRun(clsid, &factor);
  if (FAILED(hr) || !factor) ADD_FAILURE() << "no host factor: " << HrText(hr);
  return factor;
}

inline std::string HostText(IRasterCostFactor* factor) {
  Bstr text;
  HRESULT hr = factor->AsText(text.Out());
  EXPECT_EQ(hr, S_OK) << HrText(hr);
  return text.Utf8();
}

inline LONG HostKind(IRasterCostFactor* factor) {
  LONG kind = 0;
  EXPECT_EQ(factor->get_FactorKind(&kind), S_OK);
  return kind;
}

inline std::vector<double> HostNumbers(IRasterCostFactor* factor, LONG kind) {
  LONG count = 0;
  EXPECT_EQ(factor->get_ParameterCount(kind, &count), S_OK);
  std::vector<double> numbers(static_cast<std::size_t>(count));
  EXPECT_EQ(factor->QueryKind(kind, count, numbers.data()), S_OK);
  return numbers;
}

inline std::vector<double> DefaultNumbers(IRasterCostFactor* factor, LONG kind) {
  LONG count = 0;
  EXPECT_EQ(factor->get_ParameterCount(kind, &count), S_OK);
  std::vector<double> numbers(static_cast<std::size_t>(count));
  EXPECT_EQ(factor->DefaultParameters(kind, count, numbers.data()), S_OK);
  return numbers;
}

inline double Evaluate(IRasterCostFactor* factor, double angle) {
  double f = -1;
  EXPECT_EQ(factor->Evaluate(angle, &f), S_OK) << "angle " << angle;
  return f;
}

// The current host factor behind a factor value.
template <class PS, class Host>
ComPtr<Host> HostOf(IUnknown* value) {
  ComPtr<Host> host;
  auto ps = QueryAs<PS>(value);
  if (!ps || FAILED(ps->get_HostFactor(host.Put())) || !host) ADD_FAILURE() << "no host factor";
  return host;
}

template <class Own>
LONG KindOf(IUnknown* value) {
  LONG kind = 0;
  auto own = QueryAs<Own>(value);
  if (!own || FAILED(own->get_FactorKind(&kind))) ADD_FAILURE() << "no factor kind";
  return kind;
}

// The description of the calling thread's error object, or "".
inline std::string ThreadError() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Put()) != S_OK || !info) return "";
  Bstr text;
  info->GetDescription(text.Out());
  return text.Utf8();
}

// A posted error description belongs to the thread until someone asks for
// it; it is no leak of the test's, so it is dropped before the counts are
// taken and checked.
template <class Base>
class CostFactorFixture : public Base {
 protected:
  void SetUp() override {
    SetErrorInfo(0, nullptr);
    Base::SetUp();
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    Base::TearDown();
  }
};

// Factor table files live here: a folder name without spaces.
class TableFolder {
 public:
  TableFolder() : folder_("kalmeno_cost_tables") {}
  std::string File(const std::string& name, const std::string& content) const { return folder_.File(name, content); }
  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  TempFolder folder_;
};

}  // namespace ka::test
