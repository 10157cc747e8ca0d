// Messages, message lists, the message builder and its catalogue.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gdal.h>

#include "core_test_util.h"
#include "framework/data_services.h"
#include "framework/host_feature_source.h"
#include "host/message_catalog.h"
#include "platform/object.h"

namespace ka::coretest {
namespace {

// Drives the message builder and the message list through their COM interfaces and compares what
// they hand out with expected types, codes and texts. Read flattens a message into a Parts record,
// so a test can keep what a message said after the message itself has been changed or released.
// The Builder fixture holds one builder per test, and BuilderData adds a small GeoTIFF that is
// written once for its suite and shared by its tests through static members. Several tests also
// compare the live object count or switch on a creation failure, which is process state that they
// have to leave as they found it.
struct Parts {
  LONG type = -1;
  LONG code = -1;
  std::string text;
  bool error = false;
};

// Requires S_OK from all four getters. The numbers in Parts start at -1, so a getter that succeeds
// without writing its result shows up as a wrong type or code.
Parts Read(IGPMessage* m) {
  Parts p;
  Bstr d;
  VARIANT_BOOL e = VARIANT_FALSE;
  EXPECT_EQ(m->get_Type(&p.type), S_OK);
  EXPECT_EQ(m->get_ErrorCode(&p.code), S_OK);
  EXPECT_EQ(m->get_Description(d.Out()), S_OK);
  EXPECT_EQ(m->IsError(&e), S_OK);
  p.text = d.Utf8();
  p.error = e != VARIANT_FALSE;
  return p;
}

class Builder : public Checked {
 protected:
  ComPtr<IGPMessageBuilder> builder_ = New<IGPMessageBuilder>(CLSID_GPMessageBuilder);

  // When no message comes back, the answer is a default Parts with type and code -1. The caller's
  // comparisons then fail in the ordinary way instead of the test crashing on a null pointer.
  Parts Build(HRESULT status, LONG code) {
    ComPtr<IGPMessage> m;
    EXPECT_EQ(builder_->Message(status, code, m.Put()), S_OK);
    return m ? Read(m.Get()) : Parts{};
  }
};

TEST_F(Builder, SuccessMessage) {
  Parts p = Build(S_OK, 0);
  EXPECT_EQ(p.type, GPMessageTypeInformative);
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.text, "");
  EXPECT_FALSE(p.error);
}

// Every code the library asks for has its own text in the catalogue.
// Every message the builder answers is the caller's own: one changed and
// released leaves nothing in the next, one still held is not changed by
// the next, and messages on other threads are theirs; a message released
// for the next one to take its place is no live object.
TEST_F(Builder, EveryMessageIsTheCallersOwn) {
  // Taken after the fixture has made builder_, so the comparison at the end concerns just the
  // messages made in this test.
  const long before = LiveObjectCount();
  {
    ComPtr<IGPMessage> first;
    ASSERT_EQ(builder_->Message(E_FAIL, 10146, first.Put()), S_OK);
    const Parts failure = Read(first.Get());
    // Type, code and description are all changed before the release, so anything carried over into
    // the next message would be visible in at least one of them.
    first->put_Type(GPMessageTypeWarning);
    first->put_ErrorCode(77);
    Bstr changed(u"changed by its caller");
    first->put_Description(changed.Get());
    // The release has to come before the next Build. Only then could the new message take the
    // place of the old one and inherit its changed contents.
    first.Reset();
    const Parts success = Build(S_OK, 0);
    EXPECT_EQ(success.type, GPMessageTypeInformative);
    EXPECT_EQ(success.code, 0);
    EXPECT_EQ(success.text, "");
    EXPECT_FALSE(success.error);
    // The same status and code as the first message must give the same answer again. It is
    // compared with the snapshot in failure, because the message it was read from was altered and
    // is gone.
    const Parts again = Build(E_FAIL, 10146);
    EXPECT_EQ(again.type, failure.type);
    EXPECT_EQ(again.code, failure.code);
    EXPECT_EQ(again.text, failure.text);
    EXPECT_TRUE(again.error);
  }
  {
    ComPtr<IGPMessage> kept, next;
    ASSERT_EQ(builder_->Message(S_OK, 0, kept.Put()), S_OK);
    ASSERT_EQ(builder_->Message(E_FAIL, 10146, next.Put()), S_OK);
    // Both messages are held at this point, so they must be two objects. Changing the code of next
    // to 5 must leave the 0 in kept alone.
    EXPECT_NE(kept.Get(), next.Get());
    next->put_ErrorCode(5);
    EXPECT_EQ(Read(kept.Get()).code, 0);
    EXPECT_FALSE(Read(kept.Get()).error);
    EXPECT_EQ(Read(next.Get()).code, 5);
  }
  // A message handed to another thread and released there.
  ComPtr<IGPMessage> travelling;
  ASSERT_EQ(builder_->Message(E_FAIL, 10146, travelling.Put()), S_OK);
  // The lambda captures by reference, which works because join is called in the same statement:
  // travelling outlives the thread, and the count below is read after the thread has released both
  // messages.
  std::thread([&] {
    travelling.Reset();
    ComPtr<IGPMessage> theirs;
    EXPECT_EQ(builder_->Message(S_OK, 0, theirs.Put()), S_OK);
    EXPECT_EQ(Read(theirs.Get()).code, 0);
    EXPECT_EQ(Read(theirs.Get()).text, "");
  }).join();
  // travelling was reset on the other thread and the remaining messages went out of scope, so the
  // count must be back at its start. A message set aside for reuse must therefore not be counted
  // as live.
  EXPECT_EQ(LiveObjectCount(), before);
  EXPECT_EQ(builder_->Message(S_OK, 0, nullptr), E_POINTER);
}

TEST_F(Builder, EveryLibraryCodeHasItsOwnText) {
  const LONG codes[] = {367,
                        893,
                        10095,
                        10143,
                        10146,
                        10203,
                        10205,
                        10373,
                        10374,
                        10375,
                        10376,
                        10377,
                        10378,
                        10379,
                        10380,
                        10381,
                        10383,
                        10384,
                        10385,
                        10386,
                        10387,
                        host::kMsgInvalidValue,
                        host::kMsgDataTypeRejected,
                        host::kMsgValueRejected};
  std::set<std::string> texts;
  // Each code is built as a failure and its text is put into a set. Two codes with the same text
  // would leave the set smaller than the list of codes.
  for (LONG code : codes) {
    Parts p = Build(E_FAIL, code);
    EXPECT_EQ(p.type, GPMessageTypeError) << code;
    EXPECT_TRUE(p.error) << code;
    EXPECT_EQ(p.code, code);
    EXPECT_FALSE(p.text.empty()) << code;
    // rfind with position 0 can match at the very start only, so this refuses the "Error 4242"
    // style of answer but allows the word elsewhere in a text.
    EXPECT_EQ(p.text.rfind("Error ", 0), std::string::npos) << code << " falls back to the generic text";
    texts.insert(p.text);
  }
  EXPECT_EQ(texts.size(), std::size(codes)) << "two codes share a text";
}

// The builder and the data utilities keep no state: one object serves the
// process, made without a live object to release.
TEST_F(Builder, StatelessServicesAreOneSharedObject) {
  for (const CLSID* clsid : {&CLSID_GPMessageBuilder, &CLSID_GPUtilities}) {
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, a.PutVoid()), S_OK);
    // Counted after the first creation, so whatever that one had to set up is not held against the
    // second, which must add nothing.
    const long live = ka::LiveObjectCount();
    ASSERT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::iid, b.PutVoid()), S_OK);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(ka::LiveObjectCount(), live);
    ComPtr<IUnknown> aggregated;
    // An object shared by the whole process cannot belong to one outer object, so a request with
    // an outer unknown is refused.
    EXPECT_EQ(CoCreateInstance(*clsid, a.Get(), CLSCTX_INPROC_SERVER, IUnknown::iid, aggregated.PutVoid()),
              CLASS_E_NOAGGREGATION);
  }
}

TEST_F(Builder, UnknownCodeAndBareFailure) {
  // 4242 has no catalogue entry, so the text is built from the number itself, while the code is
  // still passed on unchanged.
  Parts p = Build(E_FAIL, 4242);
  EXPECT_EQ(p.code, 4242);
  EXPECT_EQ(p.text, "Error 4242");
  // With code 0 there is no number to look up, so the text has to show the status instead: E_FAIL
  // appears as 0x80004005. The message still counts as an error although its code is 0.
  Parts bare = Build(E_FAIL, 0);
  EXPECT_TRUE(bare.error);
  EXPECT_NE(bare.text.find("0x80004005"), std::string::npos) << bare.text;
  ComPtr<IGPMessage> m;
  EXPECT_EQ(builder_->Message(S_OK, 0, nullptr), E_POINTER);
}

TEST_F(Builder, InvalidValueMessageNamesTheTypeAndTheText) {
  // The two values take the two forms of the sentence. A value holding 2.5 has its text added
  // after a colon, while an empty one ends the sentence at the type name, with no colon left
  // dangling.
  auto set = PlainValue(CLSID_GPDouble, "2.5");
  auto empty = New<IGPValue>(CLSID_GPDouble);
  struct Case {
    IGPValue* value;
    std::string expected;
  } cases[] = {{set.Get(), "The value is not valid for Double: 2.5"},
               {empty.Get(), "The value is not valid for Double."}};
  for (const auto& c : cases) {
    ComPtr<IGPMessage> m;
    ASSERT_EQ(builder_->InvalidValueMessage(c.value, m.Put()), S_OK);
    Parts p = Read(m.Get());
    EXPECT_EQ(p.code, host::kMsgInvalidValue);
    EXPECT_TRUE(p.error);
    EXPECT_EQ(p.text, c.expected);
  }
  ComPtr<IGPMessage> m;
  EXPECT_EQ(builder_->InvalidValueMessage(nullptr, m.Put()), E_POINTER);
  // A refused call must leave the output pointer null, so a caller that tests the pointer rather
  // than the status sees no message.
  EXPECT_FALSE(m);
}

class MessageList : public Checked {};

TEST_F(MessageList, KeepsOrderAndSeverity) {
  auto list = New<IGPMessages>(CLSID_GPMessages);
  auto warning = New<IGPMessage>(CLSID_GPMessage);
  warning->put_Type(GPMessageTypeWarning);
  // Starts at -1 so that the answer for the empty list is seen to be written by the call. An empty
  // list counts as informative, and severity then rises to warning and to error as messages are
  // added.
  LONG worst = -1;
  ASSERT_EQ(list->get_MaxSeverity(&worst), S_OK);
  EXPECT_EQ(worst, GPMessageTypeInformative);
  ASSERT_EQ(list->Add(warning.Get()), S_OK);
  list->get_MaxSeverity(&worst);
  EXPECT_EQ(worst, GPMessageTypeWarning);
  Bstr text(u"bad row");
  ASSERT_EQ(list->AddError(893, text.Get()), S_OK);
  list->get_MaxSeverity(&worst);
  EXPECT_EQ(worst, GPMessageTypeError);

  LONG n = 0;
  list->get_Count(&n);
  ASSERT_EQ(n, 2);
  ComPtr<IGPMessage> second;
  ASSERT_EQ(list->GetMessage(1, second.Put()), S_OK);
  Parts p = Read(second.Get());
  EXPECT_EQ(p.code, 893);
  EXPECT_EQ(p.text, "bad row");
  // Indexes run from 0 to count - 1. With two messages, 2 is just past the end and -1 just before
  // the start, and both are refused.
  EXPECT_EQ(list->GetMessage(2, second.Put()), E_INVALIDARG);
  EXPECT_EQ(list->GetMessage(-1, second.Put()), E_INVALIDARG);
  EXPECT_EQ(list->Add(nullptr), E_POINTER);
  list->Clear();
  list->get_Count(&n);
  EXPECT_EQ(n, 0);
}

// ---- dataset questions, on a raster made here -------------------------------------------------

class BuilderData : public Builder {
 protected:
  // Runs once before the first test of the suite. The process id in the folder name keeps test
  // processes that run at the same time from sharing or deleting each other's files.
  static void SetUpTestSuite() {
    GDALAllRegister();
    dir_ = std::filesystem::temp_directory_path() / ("ka_core_messages_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    raster_ = (dir_ / "cells.tif").string();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), raster_.c_str(), 8, 4, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    // GDAL's order is x origin, cell width, row rotation, y origin, column rotation, cell height.
    // The height is negative because rows run downwards from the top edge at 2000.
    double transform[6] = {1000, 25, 0, 2000, 0, -25};
    GDALSetGeoTransform(ds, transform);
    // Closing writes the raster out to disk. The tests reach it by its path, so it must be
    // complete before the first of them runs.
    GDALClose(ds);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  ComPtr<IDataElement> Element(const std::string& path) {
    auto utilities = New<IGPUtilities>(CLSID_GPUtilities);
    Bstr p = Bstr::FromUtf8(path);
    ComPtr<IDataElement> e;
    EXPECT_EQ(utilities->MakeDataElement(p.Get(), e.Put()), S_OK);
    return e;
  }

  // Static because the suite's set-up and tear-down are static functions, and inline so that no
  // separate definition is needed.
  static inline std::filesystem::path dir_;
  static inline std::string raster_;
};

TEST_F(BuilderData, CellSizeAndExtentOfARaster) {
  auto element = Element(raster_);
  ASSERT_TRUE(element);
  double size = 0;
  ASSERT_EQ(builder_->DatasetCellSize(element.Get(), &size), S_OK);
  EXPECT_DOUBLE_EQ(size, 25);

  ComPtr<IUnknown> extent;
  ASSERT_EQ(builder_->DatasetExtent(element.Get(), extent.Put()), S_OK);
  auto envelope = extent.As<IEnvelope>();
  ASSERT_TRUE(envelope);
  double xmin = 0, ymax = 0, xmax = 0;
  envelope->get_XMin(&xmin);
  envelope->get_XMax(&xmax);
  envelope->get_YMax(&ymax);
  EXPECT_DOUBLE_EQ(xmin, 1000);
  // The right edge follows from the left edge, the column count and the cell width: 1000 + 8 * 25
  // = 1200.
  EXPECT_DOUBLE_EQ(xmax, 1200);
  EXPECT_DOUBLE_EQ(ymax, 2000);
}

TEST_F(BuilderData, DatasetQuestionsFailForObjectsThatAreNoDatasets) {
  auto text = PlainValue(CLSID_GPString, "x");
  double size = 7;
  EXPECT_EQ(builder_->DatasetCellSize(text.Get(), &size), E_FAIL);
  ComPtr<IUnknown> extent;
  EXPECT_TRUE(FAILED(builder_->DatasetExtent(text.Get(), extent.Put())));
  EXPECT_FALSE(extent);
  EXPECT_EQ(builder_->DatasetCellSize(nullptr, &size), E_POINTER);
}

TEST_F(BuilderData, ResolveRasterDatasetFromAPathText) {
  auto path = PlainValue(CLSID_GPString, raster_);
  ComPtr<IUnknown> dataset;
  ASSERT_EQ(builder_->ResolveRasterDataset(path.Get(), dataset.Put()), S_OK);
  EXPECT_TRUE(dataset.As<IDERasterDataset>());

  auto missing = PlainValue(CLSID_GPString, (dir_ / "nothing.tif").string());
  // dataset still holds the result of the successful call above. The failed call must clear it, or
  // a caller could go on working with the earlier raster.
  EXPECT_EQ(builder_->ResolveRasterDataset(missing.Get(), dataset.Put()), E_FAIL);
  EXPECT_FALSE(dataset);
  // Makes creation of the utilities object fail for one call. It is switched back before the
  // result is checked, because the setting reaches beyond this test. The builder must report
  // E_FAIL here, as it does for a missing file.
  SetCreationFailure(CLSID_GPUtilities, true);
  HRESULT hr = builder_->ResolveRasterDataset(path.Get(), dataset.Put());
  SetCreationFailure(CLSID_GPUtilities, false);
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(BuilderData, FeatureSourceHoldsElementFieldAndPath) {
  auto element = Element(raster_);
  Bstr field(u"Value");
  ComPtr<IUnknown> made;
  ASSERT_EQ(builder_->FeatureSource(element.Get(), field.Get(), made.Put()), S_OK);
  auto source = made.As<IGPFeatureSource>();
  ASSERT_TRUE(source);
  ComPtr<IUnknown> back;
  Bstr name, path, expected;
  source->get_DataElement(back.Put());
  source->get_FieldName(name.Out());
  source->get_Path(path.Out());
  element->get_CatalogPath(expected.Out());
  // Compares identity, not content: the source must give back the very element it was given.
  EXPECT_TRUE(SameObject(back.Get(), element.Get()));
  EXPECT_EQ(name.Utf8(), "Value");
  EXPECT_EQ(path.Utf8(), expected.Utf8());
  // Without this check, two empty texts would satisfy the comparison above.
  EXPECT_FALSE(path.Empty());
}

}  // namespace
}  // namespace ka::coretest
