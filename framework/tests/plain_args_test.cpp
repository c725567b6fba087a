#include "plain_args.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::fw::Json;
using kv::fw::read_plain_string_object;

// What the quick reading takes, it reads as the JSON parser does.
TEST(PlainArgs, ReadsFlatStringObjectsAsTheParserDoes) {
  const std::string chunk(300000, 'Q');
  for (const std::string& text : {std::string("{}"), std::string(R"({"data":""})"),
                                 std::string(R"({"filename":"Bench.exe","b":"x y/+=:,{}[]"})"),
                                 R"({"data":")" + chunk + R"("})"}) {
    SCOPED_TRACE(text.substr(0, 60));
    std::string taken = text;
    auto quick = read_plain_string_object(taken);
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(*quick, Json::parse(text));
    EXPECT_EQ(quick->dump(), Json::parse(text).dump());  // the same order of keys
  }
}

// Everything else is left to the parser, valid or not.
TEST(PlainArgs, LeavesEverythingElseToTheParser) {
  for (const char* text : {
           "",                             // empty
           "{",                            // cut short
           R"({"a":"b")",                  // no closing brace
           R"({"a":"b"} )",                // trailing space
           R"({"a":"b"}x)",                // trailing text
           R"( {"a":"b"})",                // leading space
           R"({"a": "b"})",                // space inside
           R"({"a":"b",})",                // trailing comma
           R"({"a":"b\n"})",               // an escape
           R"({"a":"\u0041"})",            // a unicode escape
           "{\"a\":\"caf\xc3\xa9\"}",      // non-ASCII
           "{\"a\":\"tab\there\"}",        // a control character
           R"({"a":1})",                   // a number
           R"({"a":null})",                // null
           R"({"a":{"b":"c"}})",           // nested
           R"({"a":"b","a":"c"})",         // a repeated key
           R"(["a"])",                     // not an object
           R"("a")",                       // a bare string
       }) {
    SCOPED_TRACE(text);
    std::string kept = text;
    EXPECT_FALSE(read_plain_string_object(kept).has_value());
    EXPECT_EQ(kept, text);  // as it came, for the parser to read
  }
}

// A chunk's text is not copied: the largest value keeps the buffer the
// arguments came in, and the other values are read as usual.
TEST(PlainArgs, TheLargestValueKeepsTheTextsBuffer) {
  const std::string chunk(300000, 'Q');
  std::string text = R"({"a":"x","data":")" + chunk + R"(","z":"yz"})";
  const char* buffer = text.data();
  auto quick = read_plain_string_object(text);
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(*quick, (Json{{"a", "x"}, {"data", chunk}, {"z", "yz"}}));
  EXPECT_EQ((*quick)["data"].get_ref<const std::string&>().data(), buffer);
}

// A long value that turns out not to be plain, at its very end or just past a
// whole block of plain characters, is still left to the parser.
TEST(PlainArgs, ALongValueWithOneOddCharacterGoesToTheParser) {
  for (std::size_t length : {63u, 64u, 65u, 128u, 1000u}) {
    for (const std::string odd : {"\n", "", "Ã©"}) {
      std::string text = R"({"data":")" + std::string(length, 'Q') + odd + R"("})";
      const std::string original = text;
      SCOPED_TRACE(length);
      EXPECT_FALSE(read_plain_string_object(text).has_value());
      EXPECT_EQ(text, original);
    }
  }
}

}  // namespace
