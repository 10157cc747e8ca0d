// Error reports of the object base: what an object posts for its thread,
// and when it posts nothing. No class of the library reports through the
// module yet, so a small class of the test's own carries the base.
#include <thread>

#include <gtest/gtest.h>

#include "library/frame/module.h"
#include "library/frame/unknown.h"
#include "platform/errorinfo.h"
#include "platform/resources.h"

namespace ka::test {
namespace {

// A small COM object passes a status and a message number to the object base, and the tests read
// back what that leaves for the thread. The fixture registers a text for one of two message
// numbers, so the number a test picks decides whether a description exists and a report is posted.
// The module handles must be set before a report is made, and the thread's slot must be empty at
// the start.
struct IReporting : IUnknown {
  KA_IID("5E0C2F7A-3B9D-4C41-9E55-0A7C1D2B8F61");
  virtual HRESULT Fail(HRESULT status, std::uint32_t messageId) = 0;
};

// The overrides supply the rest of a report: the source, the help file and, through
// MainInterfaceId, the interface GUID that the first test reads back.
class Reporter : public frame::Unknown, public IReporting {
 public:
  static constexpr char16_t kClassName[] = u"Reporter";
  using Interfaces = InterfaceList<IReporting>;
  HRESULT Fail(HRESULT status, std::uint32_t messageId) override { return ReportError(status, messageId); }
  const char16_t* GetErrorSource() override { return u"\"zelvarKalmeno.Reporter\""; }
  const char16_t* GetErrorHelpFile() override { return u"\"zelvarKalmeno.hlp\""; }

 protected:
  const IID& MainInterfaceId() override { return IReporting::iid; }
};

constexpr std::uint32_t kKnownMessage = 90001;
constexpr std::uint32_t kUnknownMessage = 90002;

class ReportErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any live module will do as the resource module; its strings are ours.
    ASSERT_EQ(LoadComponentModule(KA_BIN_DIR "/libkalmeno.so", &module_), S_OK);
    // Static storage keeps the entries readable after SetUp returns, while the module's strings
    // are still in use.
    static const StringEntry table[] = {{kKnownMessage, u"The table is not valid."}};
    RegisterModuleStrings(module_, table, 1);
    frame::SetModuleHandles(module_, module_);
    ComPtr<IErrorInfo> stale;
    // GetErrorInfo hands over the pending report and clears it, so one left by an earlier test on
    // this thread cannot be taken for this test's.
    GetErrorInfo(0, stale.Put());
    ASSERT_EQ(frame::Object<Reporter>::CreateAs(reporter_.Put()), S_OK);
  }
  void TearDown() override {
    // The reporter goes first, while the module handles are still set and the module is loaded.
    reporter_.Reset();
    frame::SetModuleHandles(nullptr, nullptr);
    FreeComponentModule(module_);
  }

  HMODULE module_ = nullptr;
  ComPtr<IReporting> reporter_;
};

TEST_F(ReportErrorTest, PostsDescriptionSourceHelpAndInterface) {
  EXPECT_EQ(reporter_->Fail(E_INVALIDARG, kKnownMessage), E_INVALIDARG);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  ASSERT_TRUE(info);
  Bstr description, source, help;
  info->GetDescription(description.Out());
  info->GetSource(source.Out());
  info->GetHelpFile(help.Out());
  GUID guid{};
  info->GetGUID(&guid);
  // Starting from 7 shows that the 0 expected below was written by the call.
  DWORD context = 7;
  info->GetHelpContext(&context);
  EXPECT_EQ(description.Utf8(), "The table is not valid.");
  EXPECT_EQ(source.Utf8(), "\"zelvarKalmeno.Reporter\"");
  EXPECT_EQ(help.Utf8(), "\"zelvarKalmeno.hlp\"");
  EXPECT_EQ(guid, IReporting::iid);
  EXPECT_EQ(context, 0u);
}

TEST_F(ReportErrorTest, WithoutADescriptionNothingIsPosted) {
  // S_OK is in the list to show that even a success status comes back unchanged.
  for (HRESULT status : {E_FAIL, E_OUTOFMEMORY, S_OK}) {
    EXPECT_EQ(reporter_->Fail(status, kUnknownMessage), status);
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
    EXPECT_FALSE(info);
  }
}

TEST_F(ReportErrorTest, EachThreadHasItsOwnReport) {
  EXPECT_EQ(reporter_->Fail(E_FAIL, kKnownMessage), E_FAIL);
  // Starts as true so that the test passes only if the thread ran and found no report; join makes
  // the result ready to read.
  bool otherSawOne = true;
  std::thread([&] {
    ComPtr<IErrorInfo> info;
    otherSawOne = GetErrorInfo(0, info.Put()) == S_OK;
  }).join();
  EXPECT_FALSE(otherSawOne);
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(GetErrorInfo(0, info.Put()), S_OK);
}

}  // namespace
}  // namespace ka::test
