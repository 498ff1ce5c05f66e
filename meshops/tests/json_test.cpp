#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "meshops/json.h"

using meshops::json::format_double;
using meshops::json::parse;
using meshops::json::to_text;

TEST(Json, RoundTripsCompactlyKeepingKeyOrder) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {" {\"z\":1, \"a\":[true,false,null],\"m\":{\"k\":\"v\"}} ", "{\"z\":1,\"a\":[true,false,null],\"m\":{\"k\":\"v\"}}"},
      {"[1.5, -0, 2e3, 0.1]", "[1.5,0,2000.0,0.1]"},
      {"\"tab\\t quote\\\" \\u00e9 \\ud83d\\ude00\"", "\"tab\\t quote\\\" \xc3\xa9 \xf0\x9f\x98\x80\""},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"{}", "{}"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.in);
    ASSERT_TRUE(r.ok) << c.in << ": " << r.error;
    EXPECT_EQ(to_text(r.value), c.out) << c.in;
  }
}

TEST(Json, RefusesAnythingButOneValue) {
  const char* bad[] = {"", "  ", "5 6", "[1,]", "{\"a\" 1}", "tru", "\"open", "[1] x", "01", "1.", "\"\\x\"",
                       "\"\\ud800\"", "\"\xff\"", "\"\xc0\xaf\"", "{1:2}", "nul"};
  for (const char* b : bad) {
    auto r = parse(b);
    EXPECT_FALSE(r.ok) << b;
    EXPECT_FALSE(r.error.empty()) << b;
    EXPECT_EQ(r.error.find('\n'), std::string::npos);
  }
}

TEST(Json, NestingIsBoundedSoDeepInputCannotExhaustTheStack) {
  std::string ok(meshops::json::kMaxDepth, '[');
  ok += std::string(meshops::json::kMaxDepth, ']');
  EXPECT_TRUE(parse(ok).ok);
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(parse(deep).ok);
}

TEST(Json, DoublesUseTheShortestRoundTripFormWithAPointOrExponent) {
  struct Case { double d; const char* text; };
  const Case cases[] = {
      {0.0, "0.0"}, {1.0, "1.0"}, {-2.0, "-2.0"}, {0.5, "0.5"}, {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"}, {1.0 / 6.0, "0.16666666666666666"},
      {2.3660254037844384, "2.3660254037844384"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"}, {123456789012345680000.0, "123456789012345680000.0"}, {1e21, "1e21"},
      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"}, {-0.0, "-0.0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_double(c.d), c.text);
    EXPECT_EQ(std::strtod(format_double(c.d).c_str(), nullptr), c.d);
  }
  EXPECT_EQ(to_text(meshops::json::Value::number(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(to_text(meshops::json::Value::number(-std::numeric_limits<double>::infinity())), "null");
}
