// Error objects: fields, the per-thread slot, objects made elsewhere.
#include <gtest/gtest.h>

#include <thread>

#include "platform/errorinfo.h"
#include "platform/object.h"
#include "support/leak_check.h"

namespace {

// The tests fill an error object with Post, take it back out of the calling thread's slot with
// GetErrorInfo and compare its fields. A successful get empties the slot, so a check that needs an
// error must post one first. One test does this on three threads to show that their slots are
// apart, and the last puts in an object of the test's own class and expects a copy back.
constexpr GUID kIid = ka::MakeGuid("7A000000-0000-4000-8000-000000000001");

// Fills the object through ICreateErrorInfo and hands it over as IErrorInfo. Both local pointers
// let go on return, so from then on only the slot keeps the object alive.
HRESULT Post(const char16_t* description, const char16_t* source) {
  ka::ComPtr<ICreateErrorInfo> c;
  HRESULT hr = CreateErrorInfo(c.Put());
  if (FAILED(hr)) return hr;
  c->SetGUID(kIid);
  c->SetDescription(description);
  c->SetSource(source);
  c->SetHelpFile(u"help.hlp");
  c->SetHelpContext(12);
  auto info = c.As<IErrorInfo>();
  return SetErrorInfo(0, info.Get());
}

std::string Description(IErrorInfo* e) {
  ka::Bstr d;
  e->GetDescription(d.Out());
  return d.Utf8();
}

using ErrorInfo = ka::test::LeakChecked<>;

TEST_F(ErrorInfo, FieldsRoundTripAndGetClears) {
  ASSERT_EQ(Post(u"bad cell size", u"\"zelvarKalmeno.X\""), S_OK);
  ka::ComPtr<IErrorInfo> e;
  ASSERT_EQ(GetErrorInfo(0, e.Put()), S_OK);
  ASSERT_TRUE(e);
  GUID g;
  ASSERT_EQ(e->GetGUID(&g), S_OK);
  EXPECT_EQ(g, kIid);
  EXPECT_EQ(Description(e.Get()), "bad cell size");
  ka::Bstr src, help;
  ASSERT_EQ(e->GetSource(src.Out()), S_OK);
  ASSERT_EQ(e->GetHelpFile(help.Out()), S_OK);
  EXPECT_EQ(src.Utf8(), "\"zelvarKalmeno.X\"");
  EXPECT_EQ(help.Utf8(), "help.hlp");
  DWORD ctx = 0;
  ASSERT_EQ(e->GetHelpContext(&ctx), S_OK);
  EXPECT_EQ(ctx, 12u);
  // The object from the slot still answers to the interface it was filled through.
  EXPECT_TRUE(ka::QueryAs<ICreateErrorInfo>(e.Get()));

  ka::ComPtr<IErrorInfo> again;
  // S_FALSE is a success code, so SUCCEEDED can't tell an empty slot from a full one; callers
  // compare with S_OK.
  EXPECT_EQ(GetErrorInfo(0, again.Put()), S_FALSE) << "the first get handed it over";
  EXPECT_FALSE(again);
  EXPECT_EQ(e->GetDescription(nullptr), E_POINTER);
}

TEST_F(ErrorInfo, EachThreadHasItsOwn) {
  ASSERT_EQ(Post(u"main", u""), S_OK);
  std::string seenA, seenB;
  // Starts as S_OK, so the S_FALSE expected later can only come from the call inside the thread.
  HRESULT emptyA = S_OK;
  std::thread a([&] {
    ka::ComPtr<IErrorInfo> none;
    emptyA = GetErrorInfo(0, none.Put());
    Post(u"thread a", u"");
    ka::ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.Put()) == S_OK) seenA = Description(e.Get());
  });
  std::thread b([&] {
    Post(u"thread b", u"");
    ka::ComPtr<IErrorInfo> e;
    if (GetErrorInfo(0, e.Put()) == S_OK) seenB = Description(e.Get());
    Post(u"left at exit", u"");  // released when the thread ends
  });
  a.join();
  b.join();
  EXPECT_EQ(emptyA, S_FALSE);
  EXPECT_EQ(seenA, "thread a");
  EXPECT_EQ(seenB, "thread b");
  // Main's error was posted before either thread began and is still there after both posted and
  // took their own.
  ka::ComPtr<IErrorInfo> e;
  ASSERT_EQ(GetErrorInfo(0, e.Put()), S_OK);
  EXPECT_EQ(Description(e.Get()), "main");
}

// An error object made outside the runtime is copied, so nothing of its
// maker is held by the thread.
class ForeignError : public IErrorInfo {
 public:
  using Interfaces = ka::InterfaceList<IErrorInfo>;
  HRESULT GetGUID(GUID* g) override {
    *g = kIid;
    return S_OK;
  }
  HRESULT GetSource(BSTR* s) override {
    *s = SysAllocString(u"foreign");
    return S_OK;
  }
  HRESULT GetDescription(BSTR* s) override {
    *s = SysAllocString(u"made elsewhere");
    return S_OK;
  }
  // A null BSTR is the usual way to say an empty string.
  HRESULT GetHelpFile(BSTR* s) override {
    *s = nullptr;
    return S_OK;
  }
  HRESULT GetHelpContext(DWORD* c) override {
    *c = 3;
    return S_OK;
  }
};

TEST_F(ErrorInfo, ForeignObjectsAreCopied) {
  ka::ComPtr<IErrorInfo> foreign;
  ASSERT_EQ(ka::ComObject<ForeignError>::Create(foreign.Put()), S_OK);
  ASSERT_EQ(SetErrorInfo(0, foreign.Get()), S_OK);
  ka::ComPtr<IErrorInfo> e;
  ASSERT_EQ(GetErrorInfo(0, e.Put()), S_OK);
  // A different address shows that the slot gave back a copy, and the checks below that the text
  // and the context 3 came along.
  EXPECT_NE(e.Get(), foreign.Get());
  EXPECT_EQ(Description(e.Get()), "made elsewhere");
  DWORD ctx = 0;
  e->GetHelpContext(&ctx);
  EXPECT_EQ(ctx, 3u);
  // Setting null empties the slot, so the next get has nothing to hand over.
  ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, e.Put()), S_FALSE);
}

}  // namespace
