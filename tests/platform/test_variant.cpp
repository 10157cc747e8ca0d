// Variants: the number text rule, conversions between texts and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/object.h"
#include "platform/variant.h"
#include "support/leak_check.h"

namespace {

// Checks how numbers are written as text and how variants convert, copy and clear. The conversion
// tests share a thin helper around VariantChangeType, and compare the result code first and the
// value only after success. Tables of cases set the limits of each rule: rounding, ranges,
// accepted spellings and refused types. The later tests turn to ownership, where a variant frees
// the text, array or reference it holds, while a by-reference variant only points at a value that
// belongs to someone else.
std::string Utf8(std::u16string_view s) { return ka::Utf16ToUtf8(s); }

// Builds a VT_R4 variant by hand. Single precision needs cases of its own because its text carries
// 7 significant digits where a double's carries 15.
ka::Variant Float(float f) {
  ka::Variant v;
  v.vt = VT_R4;
  v.fltVal = f;
  return v;
}

TEST(NumberText, AutomationRule) {
  struct Case {
    double d;
    const char* text;
  };
  // Values are rounded to 15 significant digits and trailing zeros are dropped, so 0.1 + 0.2 gives
  // 0.3. The choice of notation follows the rounding: 999999999999999.9 has 15 digits before the
  // point, rounds up to 10^15 and so appears as 1E+15. On the small side 0.00001 is still written
  // out and 0.000001 becomes 1E-06. The exponent has a sign and at least two digits, and negative
  // zero loses its sign.
  const Case cases[] = {
      {30, "30"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {2.5e-3, "0.0025"},
      {-12.25, "-12.25"},
      {1e20, "1E+20"},
      {1e-7, "1E-07"},
      {-1.5e-7, "-1.5E-07"},
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {100000, "100000"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {1234567890123456789.0, "1.23456789012346E+18"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {0.000001, "1E-06"},
      {1e300, "1E+300"},
      {1e-300, "1E-300"},
      {3.14159265358979, "3.14159265358979"},
      {0.1 + 0.2, "0.3"},
      {999999999999999.9, "1E+15"},
      {-2147483648.0, "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(ka::DoubleToText(c.d)), c.text) << c.d;
}

class Conversion : public ka::test::LeakChecked<> {
 protected:
  // Converts src to vt; the text of the result, or the failure.
  static HRESULT To(const VARIANT& src, VARTYPE vt, ka::Variant* out, std::uint16_t flags = 0) {
    // VariantChangeType takes the destination first, the reverse of this helper's order.
    return VariantChangeType(out, &src, flags, vt);
  }
};

TEST_F(Conversion, TextToNumber) {
  struct Case {
    const char16_t* text;
    HRESULT hr;
    double value;
  };
  // Blanks around the number are allowed, and digits may be missing on one side of the point but
  // not on both. Forms that strtod would accept, such as 0x10, inf and nan, are refused. A value
  // too small for a double becomes 0 with success, whereas one too large is an overflow, not a
  // type mismatch.
  const Case cases[] = {
      {u"30", S_OK, 30},
      {u"  -12.25\t", S_OK, -12.25},
      {u"+.5", S_OK, 0.5},
      {u"5.", S_OK, 5},
      {u"1e3", S_OK, 1000},
      {u"2.5E-3", S_OK, 0.0025},
      {u"1e-400", S_OK, 0},
      {u"", DISP_E_TYPEMISMATCH, 0},
      {u"   ", DISP_E_TYPEMISMATCH, 0},
      {u"12abc", DISP_E_TYPEMISMATCH, 0},
      {u"1 2", DISP_E_TYPEMISMATCH, 0},
      {u"1,5", DISP_E_TYPEMISMATCH, 0},
      {u".", DISP_E_TYPEMISMATCH, 0},
      {u"1e", DISP_E_TYPEMISMATCH, 0},
      {u"--1", DISP_E_TYPEMISMATCH, 0},
      {u"0x10", DISP_E_TYPEMISMATCH, 0},
      {u"inf", DISP_E_TYPEMISMATCH, 0},
      {u"nan", DISP_E_TYPEMISMATCH, 0},
      {u"1e400", DISP_E_OVERFLOW, 0},
      {u"-1e999", DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    // out is new for each case, so VT_EMPTY after a failure proves that the call did not write to
    // it.
    ka::Variant src = ka::Variant::Text(c.text), out;
    HRESULT hr = To(src, VT_R8, &out);
    EXPECT_EQ(hr, c.hr) << Utf8(c.text);
    if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.vt, VT_R8);
      EXPECT_DOUBLE_EQ(out.dblVal, c.value) << Utf8(c.text);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "failed conversion leaves the destination";
    }
  }
}

TEST_F(Conversion, IntegersRoundHalfToEvenAndCheckRange) {
  struct Case {
    double d;
    VARTYPE vt;
    HRESULT hr;
    std::int64_t value;
  };
  // Rounding comes before the range check. 255.4 becomes 255 and fits a VT_UI1, but 255.5 lies
  // halfway, goes to the even 256 and overflows; -0.4 becomes 0 and is valid even for an unsigned
  // type. NaN has no integer value and is reported as an overflow.
  const Case cases[] = {
      {2.5, VT_I4, S_OK, 2},
      {3.5, VT_I4, S_OK, 4},
      {-2.5, VT_I4, S_OK, -2},
      {-3.5, VT_I2, S_OK, -4},
      {2.4999, VT_I4, S_OK, 2},
      {2.5001, VT_I4, S_OK, 3},
      {255.4, VT_UI1, S_OK, 255},
      {255.5, VT_UI1, DISP_E_OVERFLOW, 0},
      {-0.4, VT_UI1, S_OK, 0},
      {-1, VT_UI2, DISP_E_OVERFLOW, 0},
      {32767, VT_I2, S_OK, 32767},
      {32768, VT_I2, DISP_E_OVERFLOW, 0},
      {-128, VT_I1, S_OK, -128},
      {-129, VT_I1, DISP_E_OVERFLOW, 0},
      {2147483647, VT_I4, S_OK, 2147483647},
      {2147483648.0, VT_I4, DISP_E_OVERFLOW, 0},
      {4294967295.0, VT_UI4, S_OK, 4294967295LL},
      {4294967296.0, VT_UINT, DISP_E_OVERFLOW, 0},
      {std::numeric_limits<double>::quiet_NaN(), VT_I4, DISP_E_OVERFLOW, 0},
      {1e300, VT_INT, DISP_E_OVERFLOW, 0},
  };
  for (const Case& c : cases) {
    ka::Variant src = ka::Variant::Double(c.d), out;
    HRESULT hr = To(src, c.vt, &out);
    ASSERT_EQ(hr, c.hr) << c.d << " to " << c.vt;
    if (FAILED(hr)) continue;
    ka::Variant back;
    // Converting back to a double lets one comparison serve each integer type without choosing the
    // union member. The doubles are exact here, as 32-bit integers fit a double without loss.
    ASSERT_EQ(To(out, VT_R8, &back), S_OK);
    EXPECT_EQ(back.dblVal, static_cast<double>(c.value)) << c.d << " to " << c.vt;
  }
  // Text headed for an integer follows the same rounding: 3.5 is halfway and goes to the even 4.
  ka::Variant text = ka::Variant::Text(u" 3.5 "), out;
  ASSERT_EQ(To(text, VT_I2, &out), S_OK);
  EXPECT_EQ(out.iVal, 4);
  // The range is also checked between integer types: 70000 is above 32767, and -1 does not wrap
  // round to a large unsigned number.
  ka::Variant big = ka::Variant::Long(70000);
  EXPECT_EQ(To(big, VT_I2, &out), DISP_E_OVERFLOW);
  EXPECT_EQ(To(ka::Variant::Long(-1), VT_UI4, &out), DISP_E_OVERFLOW);
  ASSERT_EQ(To(Float(1.5f), VT_I4, &out), S_OK);
  EXPECT_EQ(out.lVal, 2);
}

TEST_F(Conversion, ToText) {
  ka::Variant out;
  struct Case {
    ka::Variant v;
    std::uint16_t flags;
    const char* text;
  };
  ka::Variant i1;
  i1.vt = VT_I1;
  i1.cVal = -5;
  ka::Variant ui4;
  ui4.vt = VT_UI4;
  // Above INT32_MAX, so printing it as a signed number would show -294967296.
  ui4.ulVal = 4000000000u;
  // A float is rounded to 7 digits. 0.1f widened to a double would show its error within 15
  // digits, and 16777216 has 8 digits, so it becomes 1.677722E+07 while 1234567 is still written
  // out. True is -1 as text because VARIANT_TRUE is -1; the words appear only with
  // VARIANT_ALPHABOOL. An empty variant gives an empty text, not a failure.
  const Case cases[] = {
      {ka::Variant::Double(30), 0, "30"},
      {ka::Variant::Double(1e20), 0, "1E+20"},
      {ka::Variant::Long(-42), 0, "-42"},
      {ka::Variant::Short(7), 0, "7"},
      {i1, 0, "-5"},
      {ui4, 0, "4000000000"},
      {Float(0.1f), 0, "0.1"},
      {Float(1234567.0f), 0, "1234567"},
      {Float(16777216.0f), 0, "1.677722E+07"},
      {Float(1e8f), 0, "1E+08"},
      {Float(-2.5e-6f), 0, "-2.5E-06"},
      {ka::Variant::Bool(true), 0, "-1"},
      {ka::Variant::Bool(false), 0, "0"},
      {ka::Variant::Bool(true), VARIANT_ALPHABOOL, "True"},
      {ka::Variant::Bool(false), VARIANT_ALPHABOOL, "False"},
      {ka::Variant(), 0, ""},
  };
  for (const Case& c : cases) {
    // out is reused, so each conversion also has to release the text left by the case before.
    ASSERT_EQ(To(c.v, VT_BSTR, &out, c.flags), S_OK) << c.text;
    ASSERT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(ka::ToUtf8(out.bstrVal), c.text);
  }
}

TEST_F(Conversion, Booleans) {
  struct Case {
    ka::Variant v;
    HRESULT hr;
    VARIANT_BOOL b;
  };
  // Text is first a word, in either case and with blanks around it, and otherwise a number.
  // Numbers are compared with zero without rounding: 0.25 is true, though it would round to 0.
  const Case cases[] = {
      {ka::Variant::Text(u"True"), S_OK, VARIANT_TRUE},
      {ka::Variant::Text(u" false "), S_OK, VARIANT_FALSE},
      {ka::Variant::Text(u"TRUE"), S_OK, VARIANT_TRUE},
      {ka::Variant::Text(u"-1"), S_OK, VARIANT_TRUE},
      {ka::Variant::Text(u"0"), S_OK, VARIANT_FALSE},
      {ka::Variant::Text(u"2.5"), S_OK, VARIANT_TRUE},
      {ka::Variant::Text(u"yes"), DISP_E_TYPEMISMATCH, 0},
      {ka::Variant::Long(0), S_OK, VARIANT_FALSE},
      {ka::Variant::Long(5), S_OK, VARIANT_TRUE},
      {ka::Variant::Double(0.25), S_OK, VARIANT_TRUE},
      {ka::Variant(), S_OK, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    ka::Variant out;
    ASSERT_EQ(To(c.v, VT_BOOL, &out), c.hr);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(out.boolVal, c.b);
    }
  }
  ka::Variant out;
  ASSERT_EQ(To(ka::Variant::Bool(true), VT_I4, &out), S_OK);
  EXPECT_EQ(out.lVal, -1);
  // The words are understood only when the target is VT_BOOL; for a number the text must itself be
  // a number.
  EXPECT_EQ(To(ka::Variant::Text(u"True"), VT_I4, &out), DISP_E_TYPEMISMATCH);
}

struct Probe : IUnknown {
  KA_IID("0D3C2B1A-0000-4000-8000-00000000AA01");
};
class ProbeObject : public Probe {
 public:
  using Interfaces = ka::InterfaceList<Probe>;
};

TEST_F(Conversion, NullObjectsArraysAndBadTypes) {
  ka::Variant null;
  // VT_NULL converts to nothing but itself, unlike an empty variant, which becomes an empty text
  // or false.
  null.vt = VT_NULL;
  ka::Variant out;
  EXPECT_EQ(To(null, VT_I4, &out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(To(null, VT_BSTR, &out), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(To(null, VT_NULL, &out), S_OK);
  EXPECT_EQ(out.vt, VT_NULL);

  auto obj = ka::MakeObject<ProbeObject>();
  ka::Variant o = ka::Variant::Object(obj.Get());
  EXPECT_EQ(To(o, VT_BSTR, &out), DISP_E_TYPEMISMATCH);
  // Going from one object type to the other keeps the same pointer and changes only the tag.
  ASSERT_EQ(To(o, VT_DISPATCH, &out), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  EXPECT_EQ(out.punkVal, obj.Get());
  EXPECT_EQ(To(ka::Variant::Long(1), VT_UNKNOWN, &out), DISP_E_TYPEMISMATCH);

  ka::Variant arr = ka::Variant::Array(SafeArrayCreateVector(VT_I4, 0, 3), VT_I4);
  EXPECT_EQ(To(arr, VT_I4, &out), DISP_E_TYPEMISMATCH);
  // Arrays are not converted element by element: the element type must match, and then the result
  // is a separate copy.
  EXPECT_EQ(To(arr, VT_ARRAY | VT_R8, &out), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(To(arr, VT_ARRAY | VT_I4, &out), S_OK);
  EXPECT_NE(out.parray, arr.parray) << "arrays are copied, not shared";

  // A type code that does not exist gives a different error from a known type that is no possible
  // target, such as a by-reference one.
  EXPECT_EQ(To(ka::Variant::Long(1), 0x0FFE, &out), DISP_E_BADVARTYPE);
  EXPECT_EQ(To(ka::Variant::Long(1), VT_BYREF | VT_I4, &out), DISP_E_TYPEMISMATCH);
}

TEST_F(Conversion, InPlaceAndByReference) {
  ka::Variant v = ka::Variant::Text(u"12");
  // Source and destination are the same variant, so the text must be read before it is freed and
  // replaced by the number.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);

  double d = 2.5;
  // A plain VARIANT is used because it only borrows d; it has no destructor and must be
  // initialised by hand.
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &d;
  ka::Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(ka::ToUtf8(out.bstrVal), "2.5");

  ka::Variant inner = ka::Variant::Text(u"7");
  VARIANT refv;
  VariantInit(&refv);
  refv.vt = VT_BYREF | VT_VARIANT;
  refv.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &refv, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, 7);
  VARIANT twice;
  VariantInit(&twice);
  twice.vt = VT_BYREF | VT_VARIANT;
  // twice points to refv, which points to inner. Reaching the text would take two steps, while
  // refv above needs one.
  twice.pvarVal = &refv;
  EXPECT_EQ(VariantChangeType(&out, &twice, 0, VT_I2), DISP_E_TYPEMISMATCH) << "only one level is followed";
}

TEST_F(Conversion, CopyIsDeepAndClearFrees) {
  auto obj = ka::MakeObject<ProbeObject>();
  long objects = ka::LiveObjectCount();
  {
    ka::Variant text = ka::Variant::Text(u"abc");
    ka::Variant copy = text;
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(ka::View(copy.bstrVal), u"abc");

    ka::Variant o = ka::Variant::Object(obj.Get());
    ka::Variant o2;
    ASSERT_EQ(VariantCopy(&o2, &o), S_OK);
    EXPECT_EQ(o2.punkVal, obj.Get());

    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
    // Only element 1 is set, so the array copy below also meets an element that was never filled.
    std::int32_t i = 1;
    ASSERT_EQ(SafeArrayPutElement(a, &i, text.bstrVal), S_OK);
    // arr takes over the array, so a must not be destroyed separately.
    ka::Variant arr = ka::Variant::Array(a, VT_BSTR);
    ka::Variant arr2 = arr;
    EXPECT_NE(arr2.parray, arr.parray);
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(arr2.parray, &i, &got), S_OK);
    EXPECT_EQ(ka::View(got), u"abc");
    SysFreeString(got);

    // A by-reference variant owns nothing; CopyInd takes the value.
    BSTR target = SysAllocString(u"referenced");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &target;
    ka::Variant deref;
    ASSERT_EQ(VariantCopyInd(&deref, &ref), S_OK);
    EXPECT_EQ(deref.vt, VT_BSTR);
    // The copy has its own text, so deref and target are each freed once.
    EXPECT_NE(deref.bstrVal, target);
    EXPECT_EQ(ka::View(deref.bstrVal), u"referenced");
    ASSERT_EQ(VariantClear(&ref), S_OK);
    EXPECT_EQ(ref.vt, VT_EMPTY);
    EXPECT_EQ(ka::View(target), u"referenced") << "clearing a reference frees nothing";
    SysFreeString(target);
  }
  // Both variants have given back their references by now; obj still holds the one counted in the
  // baseline.
  EXPECT_EQ(ka::LiveObjectCount(), objects);
  // Only the tag is set, to a code that does not exist, and clearing it must report that instead
  // of guessing what to free.
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

}  // namespace
