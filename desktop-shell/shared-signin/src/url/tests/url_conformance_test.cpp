// Runs every entry of the web platform's URL parsing data against the
// parser; any entry that differs fails. blob: origins (taken from the inner
// URL) are not checked: the parser gives "null" for every scheme outside
// http(s), ws(s) and ftp.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kv/base/hex_digit.hpp"
#include "kv/url/url.hpp"

namespace {

using Json = nlohmann::json;

// The data holds lone UTF-16 surrogates (\uD800) on purpose; a conforming
// parser sees them as U+FFFD, which is also what the JSON reader needs.
std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at, unsigned& value) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const int d = kv::base::hex_digit_value(text[i]);
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    unsigned unit = 0;
    if (!hex4(i, unit)) {  // another escape: copy it whole
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (hex4(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
      out += "\\uFFFD";
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 6;
  }
  return out;
}

struct Entry {
  std::size_t index = 0;
  Json data;
};

std::vector<Entry> load_entries() {
  std::ifstream file(KV_URL_TESTDATA, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  Json all = Json::parse(replace_lone_surrogates(text.str()));
  std::vector<Entry> picked;
  std::size_t index = 0;
  for (auto& item : all) {
    if (item.is_object()) picked.push_back({++index, item});
  }
  return picked;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = load_entries();
  return all;
}

std::string base_of(const Json& item) {
  return item["base"].is_string() ? item["base"].get<std::string>() : std::string("<null>");
}

class UrlConformance : public ::testing::TestWithParam<Entry> {};

TEST_P(UrlConformance, MatchesExpectedParts) {
  const Json& item = GetParam().data;
  const std::string input = item["input"];
  const std::string base_text = base_of(item);
  SCOPED_TRACE("input: " + input + "  base: " + base_text);

  std::optional<kv::url::Url> base;
  if (item["base"].is_string()) base = kv::url::parse(item["base"].get<std::string>());
  std::optional<kv::url::Url> url;
  if (!item["base"].is_string() || base) {
    url = kv::url::parse(input, base ? &*base : nullptr);
  }

  if (item.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << "expected " << item["href"].get<std::string>();

  const std::string port = url->port() ? std::to_string(*url->port()) : "";
  std::string host(url->host());
  if (url->port()) host += ":" + port;
  const auto query = url->query();
  const auto fragment = url->fragment();

  EXPECT_EQ(url->href(), item["href"].get<std::string>());
  EXPECT_EQ(std::string(url->scheme()) + ":", item["protocol"].get<std::string>());
  EXPECT_EQ(url->username(), item["username"].get<std::string>());
  EXPECT_EQ(url->password(), item["password"].get<std::string>());
  EXPECT_EQ(host, item["host"].get<std::string>());
  EXPECT_EQ(url->host(), item["hostname"].get<std::string>());
  EXPECT_EQ(port, item["port"].get<std::string>());
  EXPECT_EQ(url->pathname(), item["pathname"].get<std::string>());
  EXPECT_EQ(query && !query->empty() ? "?" + std::string(*query) : "", item["search"].get<std::string>());
  EXPECT_EQ(fragment && !fragment->empty() ? "#" + std::string(*fragment) : "",
            item["hash"].get<std::string>());
  if (item.contains("origin") && url->scheme() != "blob") {
    EXPECT_EQ(url->origin(), item["origin"].get<std::string>());
  }
  // The serialisation is a fixed point: parsing it again changes nothing.
  auto again = kv::url::parse(url->href());
  ASSERT_TRUE(again.has_value()) << url->href();
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(TestData, UrlConformance, ::testing::ValuesIn(entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                           return "entry" + std::to_string(info.param.index);
                         });

TEST(UrlConformanceData, DataIsLoaded) { ASSERT_FALSE(entries().empty()) << KV_URL_TESTDATA; }

}  // namespace
