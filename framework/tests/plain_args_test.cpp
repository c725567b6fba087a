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
    auto quick = read_plain_string_object(text);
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
    EXPECT_FALSE(read_plain_string_object(text).has_value());
  }
}

}  // namespace
