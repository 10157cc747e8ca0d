// The runtime's number writers give the C locale's printf text byte for
// byte, and the same bytes whatever locale the process has set; the reader
// takes a point everywhere and the locale's comma where it has one.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/number_rule.h"

namespace {

// The automation text as the C library's "%.*e" digits give it, edited as
// the rule says; meaningful only in the "C" locale.
std::string ReferenceAutomation(double d, int digits) {
  // These values leave early because printf writes NaN and infinity without the exponent that is
  // searched for below. Negative zero equals 0 as well and so loses its sign.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d == 0) return "0";
  char buf[64];
  // One digit stands before the point, so digits - 1 after it gives the wanted number of
  // significant digits, already rounded.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, d);
  std::string s(buf);
  const bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  const std::size_t e = s.find('e');
  // The exponent is read after rounding, which can raise it: 9999999.5 with 7 digits prints as
  // 1.000000e+07, so exp is 7 and the result is 1E+07, not 10000000.
  const int exp = std::atoi(s.c_str() + e + 1);
  std::string mant;
  // Keeps the bare digits without the point, then drops trailing zeros but leaves at least one
  // digit: 2.500e+00 becomes 25.
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') mant.push_back(s[i]);
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  std::string out = negative ? "-" : "";
  // Exponent form starts when the whole part needs more than the allowed digits, or below 1e-5.
  // With 15 digits, 1e15 has exp 15 and gives 1E+15; 1e-5 has exp -5 and stays 0.00001; 1e-6 gives
  // 1E-06.
  if (exp >= digits || exp < -5) {
    out += mant[0];
    if (mant.size() > 1) out += "." + mant.substr(1);
    char x[16];
    // The exponent has a sign and at least two digits, as in E-07 and E+100.
    std::snprintf(x, sizeof x, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += x;
  } else if (exp >= 0) {
    // Digits before the point. For 30 the digits are 3 and exp is 1, so whole is 2 and one zero is
    // added; for 2.5 whole is 1 and the point goes after the 2.
    const std::size_t whole = static_cast<std::size_t>(exp) + 1;
    if (mant.size() <= whole)
      out += mant + std::string(whole - mant.size(), '0');
    else
      out += mant.substr(0, whole) + "." + mant.substr(whole);
  } else {
    // An exp of -3 puts two zeros between the point and the first digit, so 0.00125 comes out as
    // 0.00125.
    out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + mant;
  }
  return out;
}

// The format must take a precision and then a double. The largest double has 309 whole digits, so
// "%.6f" still fits the buffer.
std::string Printf(const char* format, int precision, double d) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, precision, d);
  return buf;
}

// Doubles of every kind: whole numbers, short decimals, random bit
// patterns, powers of two around the notation limits, and the edges.
std::vector<double> Samples() {
  std::vector<double> v = {0.5,
                           30,
                           2.5,
                           1e15,
                           1e-5,
                           999999999999999.5,
                           9.99999999999999e14,
                           1e-6,
                           1.5e-300,
                           5e-324,
                           0.1,
                           -0.1,
                           1234567.125,
                           0.30000000000000004,
                           1e100,
                           -2.5e-7,
                           12.5,
                           1e7,
                           9999999.5,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()};
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937_64 g(1234);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = g();
    double d;
    // Takes 64 random bits as a double, which reaches the whole exponent range; NaN and infinity
    // are left out.
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) v.push_back(d);
    // Thousandths from -1000 to 999.999.
    v.push_back(static_cast<double>(static_cast<std::int64_t>(g() % 2000000) - 1000000) / 1000.0);
    // A whole number of up to 53 bits, which a double holds exactly, scaled by a power of two from
    // -80 to 39.
    v.push_back(std::ldexp(static_cast<double>(g() >> 11), static_cast<int>(g() % 120) - 80));
  }
  return v;
}

std::string Automation(double d, int digits) {
  std::string s;
  ka::AppendAutomationNumber(&s, d, digits);
  return s;
}
std::string Fixed(double d, int decimals) {
  std::string s;
  ka::AppendFixedNumber(&s, d, decimals);
  return s;
}
std::string General(double d, int precision) {
  std::string s;
  ka::AppendGeneralNumber(&s, d, precision);
  return s;
}

TEST(NumberWriters, GiveTheCLocalesPrintfTextByteForByte) {
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  std::size_t wrong = 0;
  for (double d : Samples()) {
    for (int digits : {1, 7, 12, 15, 16, 17}) {
      // The counter goes up only on a mismatch, since && stops before it otherwise. The first four
      // are reported in full and the rest just counted.
      if (Automation(d, digits) != ReferenceAutomation(d, digits) && ++wrong < 5)
        ADD_FAILURE() << d << " with " << digits << " digits: " << Automation(d, digits) << " for "
                      << ReferenceAutomation(d, digits);
    }
    if (Fixed(d, 6) != Printf("%.*f", 6, d) && ++wrong < 5) ADD_FAILURE() << "%.6f of " << d << ": " << Fixed(d, 6);
    if (General(d, 17) != Printf("%.*g", 17, d) && ++wrong < 5)
      ADD_FAILURE() << "%.17g of " << d << ": " << General(d, 17);
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(Automation(std::nan(""), 15), "NaN");
  EXPECT_EQ(Automation(-HUGE_VAL, 15), "-Infinity");
  EXPECT_EQ(Automation(1e20, 15), "1E+20");
  EXPECT_EQ(Automation(1.5e-7, 15), "1.5E-07");
  // 1234567.5 lies halfway between two 7-digit numbers and goes to the even one.
  EXPECT_EQ(Automation(1234567.5, 7), "1234568");
}

// A German locale made for the test from the C library's sources.
class GermanLocale {
 public:
  // Leaves set_ false when localedef fails or setlocale refuses the name, so the test must ask
  // Set() first. The process id in the folder name keeps parallel runs apart.
  GermanLocale() {
    dir_ = std::filesystem::temp_directory_path() / ("ka_number_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", dir_.c_str(), 1);
    set_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  // Runs even when the constructor gave up early, and puts the process back in the C locale for
  // the tests that follow.
  ~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }
  bool Set() const { return set_; }

 private:
  std::filesystem::path dir_;
  bool set_ = false;
};

TEST(NumberWriters, WriteAPointInALocaleThatWritesAComma) {
  std::vector<std::string> inC;
  // Made once, so that index i means the same number in both passes.
  const std::vector<double> samples = Samples();
  ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
  EXPECT_FALSE(ka::LocaleUsesDecimalComma());
  for (double d : samples) inC.push_back(Automation(d, 15) + " " + Fixed(d, 6) + " " + General(d, 17));
  GermanLocale german;
  ASSERT_TRUE(german.Set()) << "localedef could not make de_DE.UTF-8 (Debian package locales)";
  // If printf still wrote a point here, the comparison below would pass without proving anything.
  ASSERT_EQ(Printf("%.*f", 1, 2.5), "2,5") << "the locale really writes a comma";
  EXPECT_TRUE(ka::LocaleUsesDecimalComma());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double d = samples[i];
    ASSERT_EQ(Automation(d, 15) + " " + Fixed(d, 6) + " " + General(d, 17), inC[i]) << d;
  }
  // The reader skips a leading blank and takes either mark, so " -0,125e2" is -0.125 times 100, or
  // -12.5. Text left after the number gives S_FALSE with the value still set, as for "1,5 10".
  struct Read {
    const char* text;
    HRESULT status;
    double value;
  } reads[] = {{"2.5", S_OK, 2.5}, {"2,5", S_OK, 2.5}, {" -0,125e2", S_OK, -12.5}, {"1,5 10", S_FALSE, 1.5}};
  for (const Read& r : reads) {
    double v = 0;
    EXPECT_EQ(ka::ParseLeadingNumber(std::string_view(r.text), &v), r.status) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
  }
}

}  // namespace
