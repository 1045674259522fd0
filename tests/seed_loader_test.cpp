/*
 * Tests how seed filament records are loaded and parsed. load_seed_products picks a seed folder,
 * lists its .json files in bytewise name order, parses each one and fills in blank keys. The whole
 * load fails on the first bad folder or file, and the error text carries the path. parse_seed_file
 * is also tested on its own, for both record forms, for the text it stores for a colour list, and
 * for its error messages, each of which ends with a line and column. The record helper builds
 * object-form JSON from a fixed default field set, so each case spells out only the fields it
 * changes.
 */
#include "database/initial_filaments/seed_loader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/initial_filaments/seed_file.hpp"
#include "records/colors.hpp"
#include "support/temp_dir.hpp"

namespace velmora::database {
namespace {

using velmora::testing::TempDir;
using velmora::testing::write_file;

// One record in object form. `changes` replaces a field's raw JSON value, adds a field that is
// not there, or (with an empty value) leaves a field out.
std::string record(const std::string& colour,
                   const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  // The defaults make a record that parses. The vector's order is the order the keys are written,
  // so the defaults always come first.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"manufacturer", R"("Maker")"}, {"color_name_en", "\"" + colour + "\""},
      {"color_name_de", R"("Rot")"},  {"color_hex", R"("#FF0000")"},
      {"material", R"("PLA")"},       {"diameter", "1.75"},
      {"empty_weight", "250"},        {"initial_weight", "1000"}};
  // A key that is already present keeps its place and takes the new value. A new key is appended
  // after the defaults, so changes never reorder the existing fields.
  for (const auto& [key, value] : changes) {
    auto it =
        std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
    if (it == fields.end()) {
      fields.emplace_back(key, value);
    } else {
      it->second = value;
    }
  }
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    // An empty value drops the key entirely. For example, record("x", {{"color_hex", ""}}) yields
    // a record without color_hex, which is used below to provoke "missing field `color_hex`".
    if (value.empty()) continue;
    // out holds only "{" until the first field is written, so size() > 1 means a comma is needed.
    // With only manufacturer left, the result would be {"manufacturer":"Maker"}.
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + value;
  }
  return out + "}";
}

// Reduces records to their English colour names in order, so order checks compare plain string
// vectors.
std::vector<std::string> colours(const SeedRecords& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.color_name_en);
  return out;
}

// The records of one seed file's text on their own.
std::expected<SeedRecords, std::string> parse(std::string_view text) {
  SeedRecords records;
  // parse_seed_file appends into a vector the caller owns and returns only success or an error.
  // This folds both into one expected value, so tests can assert on either.
  if (auto parsed = parse_seed_file(text, records); !parsed) return std::unexpected(parsed.error());
  return records;
}

// Each test gets a fresh TempDir. resources/filaments and development are only paths until a test
// writes files into them, so a test starts with neither folder present.
class SeedLoader : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path resources = dir / "resources";
  std::filesystem::path seeds = resources / "filaments";
  std::filesystem::path development = dir / "development";
  AppHandle app = AppHandle::fixed(std::nullopt, std::nullopt, resources);

  // Uses the fixture's app, which resolves the resource folder. Tests that need another resource
  // folder call load_seed_products directly.
  auto load() { return load_seed_products(app, development); }
};

TEST_F(SeedLoader, PrefersTheResourceFolderAndFallsBackToTheDevelopmentFolder) {
  write_file(seeds / "a.json", "[" + record("Resource") + "]");
  write_file(development / "a.json", "[" + record("Development") + "]");
  // Both folders hold a.json, but only the resource copy is read. The single "Resource" result
  // shows the folders are chosen, not merged.
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(colours(*loaded), std::vector<std::string>{"Resource"});

  // A resource folder that cannot be resolved, or has no "filaments", is passed over silently.
  for (const auto& other : {AppHandle::fixed(std::nullopt, std::nullopt, std::nullopt),
                            AppHandle::fixed(std::nullopt, std::nullopt, dir / "elsewhere")}) {
    // Both an unresolvable resource folder (nullopt) and one without a filaments subfolder fall
    // back to development without an error.
    auto fallback = load_seed_products(other, development);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_EQ(colours(*fallback), std::vector<std::string>{"Development"});
  }
}

TEST_F(SeedLoader, NoFolderAndNoSeedFiles) {
  // With neither folder present, the load fails with the not-found message.
  auto missing = load();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Filament-Seed-Ordner nicht gefunden (resources/filaments/). Achte darauf, dass der "
            "Ordner existiert und beim Release-Build gebundlet wird.");

  // A "filaments" that is a file exists but cannot be listed.
  write_file(seeds, "[]");
  // seeds is now a regular file. It counts as found, so the failure comes from listing it, and the
  // message is prefixed with its path.
  auto unlisted = load();
  ASSERT_FALSE(unlisted);
  EXPECT_TRUE(unlisted.error().starts_with("Kann Filament-Ordner nicht lesen (" + seeds.string() +
                                           "): "))
      << unlisted.error();
  // The file is removed so that the next step can create a directory of the same name.
  std::filesystem::remove(seeds);

  // None of these three names is taken as a seed file. Extra.JSON shows that the extension match
  // is case-sensitive, and std::filesystem gives ".json" an empty extension. The folder therefore
  // counts as having no JSON files.
  write_file(seeds / "notes.txt", "[]");
  write_file(seeds / "Extra.JSON", "[]");
  write_file(seeds / ".json", "[]");
  auto none = load();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Keine JSON-Dateien gefunden in: " + seeds.string());
}

TEST_F(SeedLoader, ReadsFilesInBytewiseNameOrder) {
  write_file(seeds / "pla_2.json", "[" + record("pla_2") + "]");
  write_file(seeds / "pla.json", "[" + record("pla-1") + "," + record("pla-2") + "]");
  write_file(seeds / "a.json", "[" + record("a") + "]");
  write_file(seeds / "B.json", "[" + record("B") + "]");
  // Whitespace and CRLF around an empty array are accepted, and the file contributes nothing.
  write_file(seeds / "empty.json", " [ ]\r\n");
  write_file(seeds / "skipped.json.bak", "not json");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  // Bytewise order puts "B" before "a" (uppercase sorts below lowercase). It puts "pla.json"
  // before "pla_2.json" because '.' (0x2E) sorts below '_' (0x5F). Records inside a file keep
  // their array order, and skipped.json.bak is never read.
  EXPECT_EQ(colours(*loaded), (std::vector<std::string>{"B", "a", "pla-1", "pla-2", "pla_2"}));
}

// Records are kept in blocks as they are read: lists longer than a block, across files, keep
// their order, and every record gets its keys filled in.
TEST_F(SeedLoader, KeepsSeedOrderAcrossFilesAndLongLists) {
  // Builds an array holding records C<from> through C<to-1>, with commas only between elements.
  const auto file = [](int from, int to) {
    std::string text = "[";
    for (int i = from; i < to; ++i) text += (i > from ? "," : "") + record("C" + std::to_string(i));
    return text + "]";
  };
  // 600 records, an empty file, then 257 more give 857 in total, numbered without a gap across the
  // files.
  write_file(seeds / "a.json", file(0, 600));
  write_file(seeds / "b.json", "[]");
  write_file(seeds / "c.json", file(600, 857));
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 857u);
  std::size_t i = 0;
  for (const auto& r : *loaded) {
    ASSERT_EQ(r.color_name_en, "C" + std::to_string(i)) << i;
    // A blank variant_key is derived from the colour name ("C12" gives "c12"). A blank product_key
    // comes from material, so PLA gives "pla".
    ASSERT_EQ(r.variant_key, "c" + std::to_string(i)) << i;
    ASSERT_EQ(r.product_key, "pla") << i;
    ++i;
  }
}

// Empty arrays make a successful, empty load, unlike a folder with no JSON files, which is an
// error.
TEST_F(SeedLoader, EmptyArraysGiveNoRecords) {
  write_file(seeds / "a.json", "[]");
  write_file(seeds / "b.json", "\t[]\n");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_TRUE(loaded->empty());
}

TEST_F(SeedLoader, OneBadFileFailsTheWholeLoadNamingIt) {
  write_file(seeds / "a.json", "[" + record("a") + "]");
  write_file(seeds / "b.json", "[" + record("b") + "]");
  // The trailing comma in c.json fails the whole load even though a.json and b.json are valid. No
  // partial result is returned.
  write_file(seeds / "c.json", "[" + record("c") + ",]");
  auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("JSON ungültig (" + (seeds / "c.json").string() + "): "))
      << loaded.error();
}

TEST_F(SeedLoader, UnreadableEntriesFailWithTheirPath) {
  // A directory named x.json passes the name filter and fails when it is read. The error uses the
  // read-failure wording, not the invalid-JSON wording.
  std::filesystem::create_directories(seeds / "x.json");
  auto folder = load();
  ASSERT_FALSE(folder);
  EXPECT_TRUE(
      folder.error().starts_with("Kann JSON nicht lesen (" + (seeds / "x.json").string() + "): "))
      << folder.error();

  std::filesystem::remove(seeds / "x.json");
  // The byte \xFC is not valid UTF-8, so this file fails at reading, before any JSON parsing, and
  // is reported like an unreadable file.
  write_file(seeds / "latin1.json", "[\"Gr\xFCn\"]");
  auto bytes = load();
  ASSERT_FALSE(bytes);
  EXPECT_TRUE(bytes.error().starts_with("Kann JSON nicht lesen (" +
                                        (seeds / "latin1.json").string() + "): "))
      << bytes.error();
}

TEST_F(SeedLoader, PathsInItsTextsAreWrittenLossily) {
  // A folder name that is not UTF-8: the start-up prints these texts as UTF-8 lines.
  const auto odd = dir / "r\xFF";
  // The truncated "[" gives an invalid-JSON error. In the message, the folder name's invalid byte
  // \xFF appears as U+FFFD.
  write_file(odd / "filaments" / "a.json", "[");
  auto loaded = load_seed_products(AppHandle::fixed(std::nullopt, std::nullopt, odd), development);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("JSON ungültig (" + (dir / "r\uFFFD").string() +
                                         "/filaments/a.json): "))
      << loaded.error();

  // With the file gone, the folder exists but has no JSON files. The folder path in that message
  // is converted the same way.
  std::filesystem::remove(odd / "filaments" / "a.json");
  loaded = load_seed_products(AppHandle::fixed(std::nullopt, std::nullopt, odd), development);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Keine JSON-Dateien gefunden in: " + (dir / "r\uFFFD").string() + "/filaments");
}

TEST_F(SeedLoader, FillsInBlankKeys) {
  // Record 0 has a whitespace-only product_key, which counts as blank. Record 1 has an empty
  // colour and a hex with no digits. Record 2 has a name with no letters and a usable hex. Record
  // 3 has keys set explicitly with surrounding spaces.
  write_file(seeds / "a.json",
             "[" + record("Silk Red", {{"product_key", R"("   ")"}}) + "," +
                 record("", {{"color_hex", R"("#")"}}) + "," +
                 record("...", {{"color_hex", R"("#00FF00")"}}) + "," +
                 record("Blue", {{"product_key", R"(" Own ")"}, {"variant_key", R"(" v ")"}}) +
                 "]");
  auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 4u);
  // The blank product_key comes from material PLA, and "Silk Red" becomes "silk_red": lower-cased,
  // with the space turned into '_'.
  EXPECT_EQ((*loaded)[0].product_key, "pla");
  EXPECT_EQ((*loaded)[0].variant_key, "silk_red");
  // Neither the name nor "#" yields anything, so the key falls back to "variant". For record 2,
  // "#00FF00" yields "00ff00".
  EXPECT_EQ((*loaded)[1].variant_key, "variant");
  EXPECT_EQ((*loaded)[2].variant_key, "00ff00");
  // Non-blank keys are kept exactly, spaces included; they are not trimmed.
  EXPECT_EQ((*loaded)[3].product_key, " Own ");
  EXPECT_EQ((*loaded)[3].variant_key, " v ");
}

TEST(SeedFile, ReadsBothRecordForms) {
  // The array form is 12 positional values in TemplateData field order. The colour list stays JSON
  // text, an integer diameter 3 is read as 3.0, and the weights are signed.
  const std::string array_form =
      R"(["Maker","pk","vk","Red","Rot","#F00","C1",["#F00","#0F0"],"PETG",3,-5,1000])";
  auto parsed = parse(
      "[" + array_form + "," +
      record("Plain", {{"note", R"({"a":[1,{"b":null}]})"}, {"x", R"("y")"}}) + "]");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  const TemplateData expected{"Maker",          "pk",   "vk", "Red", "Rot", "#F00", "C1",
                              R"(["#F00","#0F0"])", "PETG", 3.0,  -5,    1000};
  EXPECT_EQ((*parsed)[0], expected);
  // An object without color_code or colors gets empty strings for both. The default diameter of
  // 1.75 comes from the record helper.
  EXPECT_EQ((*parsed)[1].color_code, "");
  EXPECT_TRUE((*parsed)[1].colors.empty());
  EXPECT_EQ((*parsed)[1].diameter, 1.75);

  // The exact i64 limits are accepted; one step beyond either limit is rejected in the next test.
  auto extremes = parse("[" +
                        record("x", {{"empty_weight", R"(9223372036854775807)"},
                                     {"initial_weight", R"(-9223372036854775808)"}}) +
                        "]");
  ASSERT_TRUE(extremes) << extremes.error();
  EXPECT_EQ((*extremes)[0].empty_weight, INT64_MAX);
  EXPECT_EQ((*extremes)[0].initial_weight, INT64_MIN);
}

// The colour list is kept as the text the database stores for it, byte for byte what the
// program writes for the same list, in both record forms.
TEST(SeedFile, KeepsAColourListAsItsStoredText) {
  using List = std::vector<std::string>;
  const std::pair<std::string, List> cases[] = {
      {R"([])", {}},
      {R"([""])", {""}},
      {R"(["", "" ,""])", {"", "", ""}},
      {R"([ "#F00" , "#0F0" ])", {"#F00", "#0F0"}},
      {R"(["a\"b\\c\/d"])", {"a\"b\\c/d"}},
      {R"(["\u0001\n\t\b\f\r\u001F\u007F"])", {"\x01\n\t\b\f\r\x1F\x7F"}},
      {R"(["\u0000x"])", {std::string("\0x", 2)}},
      {R"(["Grün","\u00e9","\ud83d\ude00","€"])", {"Grün", "é", "😀", "€"}},
  };
  for (const auto& [raw, list] : cases) {
    const std::string array_form =
        R"(["Maker","pk","vk","Red","Rot","#F00","C1",)" + raw + R"(,"PLA",1.75,250,1000])";
    // The same raw list goes into both forms, object first, so both must store identical text.
    auto parsed = parse("[" + record("x", {{"colors", raw}}) + "," + array_form + "]");
    ASSERT_TRUE(parsed) << raw << ": " << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].colors, records::colors_to_text(list)) << raw;
    EXPECT_EQ((*parsed)[1].colors, records::colors_to_text(list)) << raw;
  }
}

TEST(SeedFile, RejectsWhatIsNotASeedFile) {
  struct Case {
    std::string text;
    std::string names;  // a piece of the reader's error text
  };
  // A valid array-form record missing its twelfth value. It is also cut and extended below to make
  // 14 values.
  const std::string eleven = R"(["Maker","pk","vk","Red","Rot","#F00","C1",[],"PETG",3,-5])";
  // A byte-order mark is rejected. \f is not JSON whitespace, so "[]\f" fails with trailing
  // characters; its empty fragment lets only the position check apply. 250.0 and 2.5e2 are
  // rejected for i64 even though both are whole numbers.
  const Case cases[] = {
      {"", "line 1 column 0"},
      {"  \n ", "line 2"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] x", "line 1 column 4"},
      {"[]\f", ""},
      {"{}", "invalid type: map, expected a sequence"},
      {"[5]", "expected struct TemplateData at"},
      {"[" + eleven + "]", "invalid length 11, expected struct TemplateData with 12 elements"},
      {"[" + eleven.substr(0, eleven.size() - 1) + ",1,2,3]]",
       "invalid length 14, expected struct TemplateData with 12 elements"},
      // A broken text is reported as such, even after a record that cannot be read.
      {"[5,{]", "EOF while parsing a value at line 1 column 5"},
      {"[" + record("x", {{"empty_weight", R"(250.0)"}}) + "]",
       "floating point `250.0`, expected i64"},
      {"[" + record("x", {{"empty_weight", R"(2.5e2)"}}) + "]", "expected i64"},
      {"[" + record("x", {{"initial_weight", R"(9223372036854775808)"}}) + "]", "expected i64"},
      {"[" + record("x", {{"initial_weight", R"(-9223372036854775809)"}}) + "]", "expected i64"},
      {"[" + record("x", {{"diameter", R"("1.75")"}}) + "]", "expected f64"},
      {"[" + record("x", {{"color_code", R"(null)"}}) + "]",
       "invalid type: null, expected a string"},
      {"[" + record("x", {{"colors", R"(null)"}}) + "]", "invalid type: null, expected a sequence"},
      {"[" + record("x", {{"colors", R"(["#F00",1])"}}) + "]", "integer `1`, expected a string"},
      {R"([{"material":"PLA",)" + record("x").substr(1) + "]", "duplicate field `material`"},
      {"[" + record("x", {{"color_hex", ""}}) + "]", "missing field `color_hex`"},
      {R"([{"color_name_en":"x"}])", "missing field `manufacturer`"},
      {"[\n" + record("ok") + ",\r\n  " + record("x", {{"diameter", R"(null)"}}) + "\n]",
       "at line 3 column"},
  };
  // Each case checks a fragment of the message, and every message must carry a position after " at
  // line ".
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_NE(parsed.error().find(c.names), std::string::npos)
        << c.text << " -> " << parsed.error();
    EXPECT_NE(parsed.error().find(" at line "), std::string::npos) << parsed.error();
  }
}

}  // namespace
}  // namespace velmora::database
