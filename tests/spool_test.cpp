/*
 * Tests reading and writing of spool records. spool_from_json reads a parsed nlohmann value and
 * gives errors without a position. spool_from_text and read_spool_list read raw text and add the
 * line and column. serialize_spool appends compact JSON. required() gives a minimal valid object,
 * and with/without change one key at a time. The last test checks serialize_spool's bytes against
 * a tree built with ordered_json and written by velmora::json::to_text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "records/spool.hpp"
#include "support/json_write.hpp"

using velmora::records::Spool;
using velmora::records::spool_from_json;
using velmora::records::spool_from_text;
using nlohmann::json;

namespace {

// The 13 keys a record cannot do without.
json required() {
  // The other six keys (id, name_de, color_code, colors, price, purchase_date) are optional,
  // making the 19 fields of a Spool.
  return json::parse(R"({"manufacturer":"Acme","name_en":"PLA #1","type":"PLA","color":"#fff",
    "color_name_en":"White","color_name_de":"Weiß","diameter":1.75,"weight_total":1000,
    "weight_empty":250,"weight_remaining":800,"location":"Regal","in_stock_spools":1,
    "in_stock_refills":0})");
}

// Replaces the key if present, otherwise adds it.
json with(std::string_view key, json value) {
  auto v = required();
  v[std::string(key)] = std::move(value);
  return v;
}

json without(std::initializer_list<const char*> keys) {
  auto v = required();
  for (auto k : keys) v.erase(k);
  return v;
}

// Unknown keys are skipped even when they hold nested objects. The integer 1000 is read into a
// double field.
TEST(SpoolRead, RequiredKeysAloneGiveDefaultsAndExtraKeysAreSkipped) {
  auto v = required();
  v["label"] = "x";
  v["is_refill"] = json::object({{"deep", {1, 2}}});
  auto spool = spool_from_json(v);
  ASSERT_TRUE(spool) << spool.error();
  EXPECT_FALSE(spool->id);
  EXPECT_FALSE(spool->name_de);
  EXPECT_FALSE(spool->color_code);
  EXPECT_FALSE(spool->price);
  EXPECT_FALSE(spool->purchase_date);
  EXPECT_TRUE(spool->colors.empty());
  EXPECT_EQ(spool->weight_total, 1000.0);
  EXPECT_EQ(spool->color_name_de, "Weiß");
}

// An explicit null leaves an optional empty, while id 0 is present, not absent. The largest u64 is
// read exactly.
TEST(SpoolRead, OptionalKeysAcceptNullAndZeroId) {
  auto v = required();
  v["id"] = 0;
  v["price"] = nullptr;
  v["name_de"] = nullptr;
  v["colors"] = {"#f00", "#0f0"};
  auto spool = spool_from_json(v);
  ASSERT_TRUE(spool) << spool.error();
  EXPECT_EQ(spool->id, 0u);
  EXPECT_FALSE(spool->price);
  EXPECT_EQ(spool->colors, (std::vector<std::string>{"#f00", "#0f0"}));
  EXPECT_EQ(spool_from_json(with("id", json::parse("18446744073709551615")))->id,
            18446744073709551615ull);
}

// Two keys are removed here but only manufacturer is reported, because reading stops at the first
// error. 18446744073709551616 exceeds u64, so nlohmann stores it as a double and it is reported as
// a floating point.
TEST(SpoolRead, ErrorFormsOfAParsedValue) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "missing field `manufacturer`"},
      {without({"type", "manufacturer"}), "missing field `manufacturer`"},
      {without({"in_stock_refills"}), "missing field `in_stock_refills`"},
      {with("manufacturer", nullptr), "invalid type: null, expected a string"},
      {with("colors", nullptr), "invalid type: null, expected a sequence"},
      {with("colors", {"#fff", 1}), "invalid type: integer `1`, expected a string"},
      {with("in_stock_spools", -1), "invalid value: integer `-1`, expected u32"},
      {with("in_stock_spools", 1.5), "invalid type: floating point `1.5`, expected u32"},
      {with("in_stock_spools", 4294967296ull), "invalid value: integer `4294967296`, expected u32"},
      {with("diameter", "2"), "invalid type: string \"2\", expected f64"},
      {with("diameter", nullptr), "invalid type: null, expected f64"},
      {with("id", -1), "invalid value: integer `-1`, expected u64"},
      {with("id", json::parse("18446744073709551616")),
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {with("id", "5"), "invalid type: string \"5\", expected u64"},
      {with("name_de", true), "invalid type: boolean `true`, expected a string"},
      {with("price", "9"), "invalid type: string \"9\", expected f64"},
      {with("location", json::object()), "invalid type: map, expected a string"},
      {nullptr, "invalid type: null, expected struct Spool"},
      {"spool", "invalid type: string \"spool\", expected struct Spool"},
      {42, "invalid type: integer `42`, expected struct Spool"},
  };
  for (const auto& [value, message] : cases) {
    auto spool = spool_from_json(value);
    ASSERT_FALSE(spool) << value.dump();
    EXPECT_EQ(spool.error(), message) << value.dump();
  }
}

// An nlohmann object keeps its keys sorted, so from a parsed value manufacturer fails before type.
// From text, the first key written is the first checked, and the column points just past its
// value.
TEST(SpoolRead, ParsedValueReportsKeysInByteOrderTextInTextOrder) {
  auto v = required();
  v["type"] = 1;
  v["manufacturer"] = 2;
  EXPECT_EQ(spool_from_json(v).error(), "invalid type: integer `2`, expected a string");
  auto text = std::string(R"({"type":1,"manufacturer":2})");
  EXPECT_EQ(spool_from_text(text).error(),
            "invalid type: integer `1`, expected a string at line 1 column 9");
}

// Each column points just past the offending token. The array form needs all 19 elements.
TEST(SpoolRead, TextErrorsNameLineAndColumn) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"manufacturer\":\"a\",\n \"manufacturer\":\"b\"}",
       "duplicate field `manufacturer` at line 2 column 15"},
      {"{\n}", "missing field `manufacturer` at line 2 column 1"},
      {"{\"colors\":\n  null}", "invalid type: null, expected a sequence at line 2 column 6"},
      {"{\"id\": -1 }", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {"[1]", "invalid length 1, expected struct Spool with 19 elements at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct Spool at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    auto spool = spool_from_text(text);
    ASSERT_FALSE(spool) << text;
    EXPECT_EQ(spool.error(), message);
  }
}

// The array form in field order. It equals required() plus id 7, with the same values as the
// object.
const char* kArray19 =
    R"([7,"Acme","PLA #1",null,"PLA","#fff","White","Weiß",null,[],1.75,1000,250,800,"Regal",1,0,null,null])";

TEST(SpoolRead, ArrayFormInFieldOrder) {
  auto from_array = spool_from_json(json::parse(kArray19));
  ASSERT_TRUE(from_array) << from_array.error();
  auto v = required();
  v["id"] = 7;
  EXPECT_EQ(*from_array, *spool_from_json(v));

  // Removing index 18 leaves 18 elements, which is reported as a length error. One extra element
  // is rejected too.
  auto short_array = json::parse(kArray19);
  short_array.erase(18);
  EXPECT_EQ(spool_from_json(short_array).error(),
            "invalid length 18, expected struct Spool with 19 elements");
  auto long_array = json::parse(kArray19);
  long_array.push_back(1);
  EXPECT_FALSE(spool_from_json(long_array));
}

// The legacy list, record by record: what it answers, or its first error as a reading of the
// whole text finds it (syntax anywhere first, then the top level, then the records in order).
std::string list_answer(const std::string& text) {
  std::size_t count = 0;
  auto read = velmora::records::read_spool_list(text, [&count](Spool&) {
    ++count;
    return true;
  });
  return read ? "ok " + std::to_string(count) : read.error();
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  return text.replace(text.find(what), what.size(), with);
}

TEST(SpoolRead, ListFromText) {
  const std::string rec =
      R"({"manufacturer":"Acme","name_en":"PLA #1","type":"PLA","color":"#fff","color_name_en":"White",)"
      R"("color_name_de":"W","diameter":1.75,"weight_total":1000,"weight_empty":250,)"
      R"("weight_remaining":800,"location":"Regal","in_stock_spools":1,"in_stock_refills":0})";
  const std::string open = rec.substr(0, rec.size() - 1);  // the record without its "}"
  const std::string array19 =
      R"([7,"Acme","PLA #1",null,"PLA","#fff","White","W",null,[],1.75,1000,250,800,"Regal",1,0,null,null])";
  // 130 nested arrays, deeper than the reader allows, so the text fails on recursion before any
  // type check.
  const std::string deep = std::string(130, '[') + std::string(130, ']');
  const std::pair<std::string, std::string> cases[] = {
      {"[" + rec + "," + array19 + "]", "ok 2"},
      {" [ ] \n", "ok 0"},
      {"[0,0,0]", "invalid type: integer `0`, expected struct Spool at line 1 column 2"},
      {"[0,0,0", "EOF while parsing a value at line 1 column 6"},
      {"[" + rec + ",0,{]", "EOF while parsing a value at line 1 column 258"},
      {"{\"a\":[1,2]}", "invalid type: map, expected a sequence at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[" + array19.substr(0, array19.size() - 1) + ",1,2,3]]",
       "invalid length 22, expected fewer elements in array at line 1 column 99"},
      {"[" + open + R"(,"x":[[[1]]],"manufacturer":"B"}])",
       "duplicate field `manufacturer` at line 1 column 279"},
      {"[" + open + R"(,"colors":["a",1,"b"]}])",
       "invalid type: integer `1`, expected a string at line 1 column 268"},
      {"[" + open + R"(,"colors":["a",["b"]]}])",
       "invalid type: sequence, expected a string at line 1 column 268"},
      {"[" + replaced(rec, "\"Acme\"", R"({"a":1})") + "]",
       "invalid type: map, expected a string at line 1 column 18"},
      {"[" + replaced(rec, "\"Acme\"", "[1,2]") + "]",
       "invalid type: sequence, expected a string at line 1 column 18"},
      {"[" + open + ",\"x\":" + deep + "}]", "recursion limit exceeded at line 1 column 384"},
      {"[" + rec + "," + replaced(rec, "\"in_stock_refills\":0", "\"in_stock_refills\":-1") + "]",
       "invalid value: integer `-1`, expected u32 at line 1 column 506"},
      {"[{\"id\":1},{]", "EOF while parsing a value at line 1 column 12"},
      {"[" + open + R"(,"colors":{"a":1}}])",
       "invalid type: map, expected a sequence at line 1 column 263"},
  };
  for (const auto& [text, answer] : cases) EXPECT_EQ(list_answer(text), answer) << text;
}

TEST(SpoolRead, ListHandsOverEachRecordAndStopsWhenAsked) {
  auto first = required();
  first["colors"] = json::array({"#f00", "#00f"});
  const std::string text = "[" + first.dump() + "," + kArray19 + "," + kArray19 + "]";
  std::vector<Spool> taken;
  // Returning false from the callback stops the handing over. Here the second record is the last
  // one taken, and the third is never passed.
  auto read = velmora::records::read_spool_list(text, [&taken](Spool& s) {
    taken.push_back(s);
    return taken.size() < 2;
  });
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(taken.size(), 2u);
  // Checked, not kept: the colours of a listed record are left out.
  first.erase("colors");
  EXPECT_EQ(taken[0], *spool_from_json(first));
  EXPECT_EQ(taken[1], *spool_from_json(json::parse(kArray19)));
  // Stopped or not, the rest of the text is still read for its errors.
  EXPECT_TRUE(velmora::records::read_spool_list(text + "x", [](Spool&) { return false; })
                  .error()
                  .starts_with("trailing characters at line 1 column "));
}

TEST(SpoolWrite, NineteenKeysInOrderCompact) {
  // Absent optionals are written as null. The doubles always carry a fraction (1000.0), the counts
  // are plain integers, and there are no spaces.
  Spool s = *spool_from_json(required());
  std::string out;
  serialize_spool(s, out);
  EXPECT_EQ(out,
            R"({"id":null,"manufacturer":"Acme","name_en":"PLA #1","name_de":null,"type":"PLA",)"
            R"("color":"#fff","color_name_en":"White","color_name_de":"Weiß","color_code":null,)"
            R"("colors":[],"diameter":1.75,"weight_total":1000.0,"weight_empty":250.0,)"
            R"("weight_remaining":800.0,"location":"Regal","in_stock_spools":1,"in_stock_refills":0,)"
            R"("price":null,"purchase_date":null})");
}

TEST(SpoolWrite, RoundTripsExceptNonFiniteNumbers) {
  Spool s = *spool_from_json(required());
  s.id = 18446744073709551615ull;
  s.name_de = "Ä \"q\"\n";
  s.colors = {"#fff", "#000"};
  // 0.1 + 0.2 must round-trip to the same double, and a whole diameter of 2 is written as 2.0.
  s.price = 0.1 + 0.2;
  s.diameter = 2;
  s.purchase_date = "2024-01-02";
  s.in_stock_refills = 4294967295u;
  std::string out;
  serialize_spool(s, out);
  EXPECT_EQ(*spool_from_text(out), s);
  EXPECT_EQ(*spool_from_json(json::parse(out)), s);
  EXPECT_NE(out.find("\"diameter\":2.0,"), std::string::npos);

  // NaN and infinity are written as null, so reading the output back fails on the first such
  // required field.
  s.price = std::numeric_limits<double>::quiet_NaN();
  s.weight_total = std::numeric_limits<double>::infinity();
  out.clear();
  serialize_spool(s, out);
  EXPECT_NE(out.find("\"weight_total\":null"), std::string::npos);
  EXPECT_NE(out.find("\"price\":null"), std::string::npos);
  EXPECT_EQ(spool_from_text(out).error().substr(0, 37), "invalid type: null, expected f64 at l");
}

// How records were written before they were written straight to text: a JSON tree in key order,
// then the program's writer. Every answer must keep these bytes.
std::string tree_written(const Spool& s) {
  using ordered = nlohmann::ordered_json;
  const auto opt = [](const auto& v) { return v ? ordered(*v) : ordered(nullptr); };
  ordered o = ordered::object();
  o["id"] = opt(s.id);
  o["manufacturer"] = s.manufacturer;
  o["name_en"] = s.name_en;
  o["name_de"] = opt(s.name_de);
  o["type"] = s.type;
  o["color"] = s.color;
  o["color_name_en"] = s.color_name_en;
  o["color_name_de"] = s.color_name_de;
  o["color_code"] = opt(s.color_code);
  o["colors"] = ordered::array();
  for (const auto& c : s.colors) o["colors"].push_back(c);
  o["diameter"] = s.diameter;
  o["weight_total"] = s.weight_total;
  o["weight_empty"] = s.weight_empty;
  o["weight_remaining"] = s.weight_remaining;
  o["location"] = s.location;
  o["in_stock_spools"] = s.in_stock_spools;
  o["in_stock_refills"] = s.in_stock_refills;
  o["price"] = opt(s.price);
  o["purchase_date"] = opt(s.purchase_date);
  return velmora::json::to_text(o);
}

TEST(SpoolWrite, StraightToTextKeepsTheBytesOfTheTreeWriter) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Texts: escapes, characters that stay as they are, and bytes that are not UTF-8 (a stored row
  // may hold them): a lone continuation byte, a cut sequence, an overlong form, a surrogate, a
  // code point above U+10FFFF, and a sequence cut by the end of the text.
  const std::vector<std::string> texts = {
      "", "plain", "q\"b\\s/", "\b\f\n\r\t\x01\x1f\x7f", "Grün €  😀",
      "\xFF", "a\xE2\x82z", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "end\xF0\x9F\x98",
  };
  const std::vector<double> numbers = {
      0.0,  -0.0,  2.0,    1000.0, 100000.0, 0.1 + 0.2, 123456.789, 1e15,   9007199254740993.0,
      1e16, 1.5e16, 1e300, 1.7976931348623157e308, 1e-4, 1.5e-5, 1e-6, -2.5e-7, 5e-324, inf, -inf, nan,
  };
  Spool base = *spool_from_json(required());
  std::vector<Spool> cases;
  // Each text is put into every string field, each optional string and two of the colours, so
  // every string path of the writer sees it.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Spool s = base;
    const std::string& t = texts[i];
    s.manufacturer = s.name_en = s.type = s.color = s.color_name_en = s.color_name_de = s.location = t;
    s.name_de = s.color_code = s.purchase_date = t;
    s.colors = {t, "#fff", t};
    cases.push_back(s);
  }
  // Each number goes into all four double fields and into price, including the signed zero,
  // subnormal, infinite and NaN values.
  for (double v : numbers) {
    Spool s = base;
    s.diameter = s.weight_total = s.weight_empty = s.weight_remaining = v;
    s.price = v;
    cases.push_back(s);
  }
  Spool extremes = base;  // every optional field absent, counts and id at their limits
  extremes.in_stock_spools = extremes.in_stock_refills = 4294967295u;
  cases.push_back(extremes);
  extremes.id = 18446744073709551615ull;
  cases.push_back(extremes);
  extremes.id = 0;
  cases.push_back(extremes);

  for (const Spool& s : cases) {
    // out starts with "[" to check that serialize_spool appends instead of overwriting. substr(1)
    // drops that prefix before the comparison.
    std::string out = "[";  // appends to what is there
    serialize_spool(s, out);
    EXPECT_EQ(out.substr(1), tree_written(s));
  }
}

}  // namespace
