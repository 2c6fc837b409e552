/*
 * Checks strict JSON parsing, typed reading and writing, mostly through tables that pair a text
 * with its expected result. Text becomes a Value through parse, read and read_struct turn that
 * into C++ values, and float_text, to_compact and to_pretty lead back to text, with round trips
 * joining the two ends. Failures travel as error texts that are compared in full, so a changed
 * word or column number fails a test. The tests share no state, only small helpers that parse
 * first and then read.
 */
#include "support/json.hpp"

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik::support::json {
namespace {

// For texts that are meant to be valid. A parse failure is recorded without stopping the test, and
// a default Value takes the place of the result so that the caller can go on. Cases that expect a
// syntax error call parse themselves, since this helper would count the refusal as a failure. The
// error text is fetched only when the expectation fails, which is when there is one.
Value must_parse(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << v.error();
  return v.value_or(Value());
}

// "ok" for a successful read, else the refusal text.
template <typename T>
std::string outcome(std::string_view text) {
  // The text has to be valid JSON, so that what comes back is a refusal by the typed reader and
  // not by the parser.
  auto r = read<T>(must_parse(text));
  return r ? "ok" : r.error();
}

TEST(JsonDescribe, NamesTheValueFound) {
  struct Case {
    std::string text, description;
  };
  for (const Case& c : std::vector<Case>{
           {"null", "null"},
           {"true", "boolean `true`"},
           {"false", "boolean `false`"},
           {"5", "integer `5`"},
           {"-1", "integer `-1`"},
           {"18446744073709551615", "integer `18446744073709551615`"},
           {"-9223372036854775808", "integer `-9223372036854775808`"},
           {"85.0", "floating point `85.0`"},
           {"1e2", "floating point `100.0`"},
           {"10.5", "floating point `10.5`"},
           {"-0.0", "floating point `-0.0`"},
           {R"("x")", R"(string "x")"},
           {R"("")", R"(string "")"},
           {R"("say \"hi\"\\\n\t\u0001")", R"(string "say \"hi\"\\\n\t\u{1}")"},
           {R"("泽斯莫")", R"(string "泽斯莫")"},
           {"[1,2]", "sequence"},
           {"[]", "sequence"},
           {R"({"a":1})", "map"},
       }) {
    EXPECT_EQ(describe(must_parse(c.text)), c.description) << c.text;
  }
}

// The refusals a page sees for the settings it sends and for command arguments.
TEST(JsonRead, RefusesWrongKindsAndRangesWithTheReaderTexts) {
  struct Case {
    std::string what, got, want;
  };
  // Two refusals are kept apart: "invalid type" for a wrong kind and "invalid value" for an
  // integer outside the target's range. So 4294967296 is a bad value for u32, but 85.0 is a bad
  // type although it is a whole number. The other direction is open: an f64 takes the integer 2.
  // An integer beyond 64 bits has already become a float in the parser, so u64 refuses it by type.
  // Containers pass on the refusal of the element that failed, without naming its place.
  const std::vector<Case> cases = {
      // strings and booleans: null is a wrong kind, not a missing value
      {"accountName null", outcome<std::string>("null"), "invalid type: null, expected a string"},
      {"bubbleStyle null", outcome<std::string>("null"), "invalid type: null, expected a string"},
      {"empty string", outcome<std::string>(R"("")"), "ok"},
      {"autoStart \"true\"", outcome<bool>(R"("true")"), R"(invalid type: string "true", expected a boolean)"},
      {"autoStart 1", outcome<bool>("1"), "invalid type: integer `1`, expected a boolean"},
      {"active \"yes\"", outcome<bool>(R"("yes")"), R"(invalid type: string "yes", expected a boolean)"},
      // f64: any number
      {"scale null", outcome<double>("null"), "invalid type: null, expected f64"},
      {"petX \"12\"", outcome<double>(R"("12")"), R"(invalid type: string "12", expected f64)"},
      {"score \"42\"", outcome<double>(R"("42")"), R"(invalid type: string "42", expected f64)"},
      {"scale 2", outcome<double>("2"), "ok"},
      {"petX optional null", outcome<std::optional<double>>("null"), "ok"},
      {"petX optional \"1\"", outcome<std::optional<double>>(R"("1")"), R"(invalid type: string "1", expected f64)"},
      // u32
      {"opacityPct 5", outcome<std::uint32_t>("5"), "ok"},
      {"opacityPct 1000", outcome<std::uint32_t>("1000"), "ok"},
      {"opacityPct 4294967295", outcome<std::uint32_t>("4294967295"), "ok"},
      {"opacityPct -1", outcome<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {"opacityPct 4294967296", outcome<std::uint32_t>("4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"opacityPct 85.0", outcome<std::uint32_t>("85.0"), "invalid type: floating point `85.0`, expected u32"},
      {"opacityPct 1e2", outcome<std::uint32_t>("1e2"), "invalid type: floating point `100.0`, expected u32"},
      {"width -1", outcome<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {"u32 null", outcome<std::uint32_t>("null"), "invalid type: null, expected u32"},
      // u64
      {"idleThresholdMs -5", outcome<std::uint64_t>("-5"), "invalid value: integer `-5`, expected u64"},
      {"idleThresholdMs max", outcome<std::uint64_t>("18446744073709551615"), "ok"},
      {"u64 beyond 64 bits", outcome<std::uint64_t>("18446744073709551616"),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      // i32
      {"x -5", outcome<std::int32_t>("-5"), "ok"},
      {"x 10.5", outcome<std::int32_t>("10.5"), "invalid type: floating point `10.5`, expected i32"},
      {"x min", outcome<std::int32_t>("-2147483648"), "ok"},
      {"x max", outcome<std::int32_t>("2147483647"), "ok"},
      {"x below", outcome<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {"x above", outcome<std::int32_t>("2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {"x \"1\"", outcome<std::int32_t>(R"("1")"), R"(invalid type: string "1", expected i32)"},
      {"i64 max", outcome<std::int64_t>("9223372036854775807"), "ok"},
      {"i64 above", outcome<std::int64_t>("9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"u8 256", outcome<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
      // optional string
      {"entry null", outcome<std::optional<std::string>>("null"), "ok"},
      {"entry 5", outcome<std::optional<std::string>>("5"), "invalid type: integer `5`, expected a string"},
      // sequences and maps
      {"customLines []", outcome<std::vector<std::string>>("[]"), "ok"},
      {"customLines with a number", outcome<std::vector<std::string>>(R"(["a",3,"b"])"),
       "invalid type: integer `3`, expected a string"},
      {"customLines a string", outcome<std::vector<std::string>>(R"("a")"),
       R"(invalid type: string "a", expected a sequence)"},
      {"customLines null", outcome<std::vector<std::string>>("null"), "invalid type: null, expected a sequence"},
      {"petNames []", outcome<std::map<std::string, std::string>>("[]"), "invalid type: sequence, expected a map"},
      {"petNames member 1", outcome<std::map<std::string, std::string>>(R"({"a":1})"),
       "invalid type: integer `1`, expected a string"},
      {"clickActionPools member string", outcome<std::map<std::string, std::vector<std::string>>>(R"({"a":"x"})"),
       R"(invalid type: string "x", expected a sequence)"},
      {"clickActionPools member []", outcome<std::map<std::string, std::vector<std::string>>>(R"({"a":[]})"), "ok"},
      {"clickActionPools element", outcome<std::map<std::string, std::vector<std::string>>>(R"({"a":[true]})"),
       "invalid type: boolean `true`, expected a string"},
      {"any value", outcome<Value>(R"({"a":[true]})"), "ok"},
  };
  // The outcomes were computed while the table was built, so this loop only compares texts, and
  // the label tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A reader that accepts a value could still narrow or reorder it, so this looks at the results
// themselves, including the ends of the integer ranges.
TEST(JsonRead, KeepsTheValues) {
  EXPECT_EQ(read<double>(must_parse("2")).value(), 2.0);
  EXPECT_EQ(read<double>(must_parse("-3")).value(), -3.0);
  EXPECT_EQ(read<std::uint64_t>(must_parse("18446744073709551615")).value(), UINT64_MAX);
  EXPECT_EQ(read<std::int32_t>(must_parse("-2147483648")).value(), INT32_MIN);
  EXPECT_EQ(read<std::optional<double>>(must_parse("12")).value(), 12.0);
  // For an optional, null is a successful read that holds nothing, unlike the refusal a plain
  // double gives.
  EXPECT_EQ(read<std::optional<double>>(must_parse("null")).value(), std::nullopt);
  EXPECT_EQ(read<std::vector<std::string>>(must_parse(R"(["b","a","b"])")).value(),
            (std::vector<std::string>{"b", "a", "b"}));
  // Values built in code hold small integers as signed ones.
  EXPECT_EQ(read<std::uint32_t>(Value(7)).value(), 7u);
  // Signed storage is no ground for refusal by itself: 7 fits and passes, while -7 lies below the
  // range and gets the same text as a parsed -7.
  EXPECT_EQ(read<std::uint32_t>(Value(-7)).error(), "invalid value: integer `-7`, expected u32");
}

// A small record in the shape of the settings reader, which visits members in
// key order and ignores names it does not know.
struct Sample {
  // The initial values serve as the defaults: a member that is absent from the input keeps what
  // the caller put here.
  std::uint32_t bubbleFontSizePx = 14;
  bool autoStart = false;
  std::string petName = "default";
};

Status read_sample(const Value& v, Sample& s) {
  // The fields are bound to the members of s, so reading writes straight into the caller's record.
  // The order of this list fixes the positions in the array form, and it differs from the order in
  // the struct: petName is element 0 here but is declared last. Reordering the list would change
  // which arrays are accepted.
  return read_struct(v, {.name = "Sample", .positional = true},
                     {field("petName", s.petName), field("bubbleFontSizePx", s.bubbleFontSizePx),
                      field("autoStart", s.autoStart)});
}

TEST(JsonStruct, ReadsByKeyInByteOrderAndByPosition) {
  struct Case {
    std::string text, error;  // error empty: read succeeds
  };
  // No field is required, so an empty object and an empty array both succeed. Names match exactly:
  // OpacityPct and auto_start are unknown here, so their values are not checked. In the array form
  // the elements are read before a surplus is noticed, which is why a bad second element wins over
  // a length of 4.
  for (const Case& c : std::vector<Case>{
           {"{}", ""},
           {"[]", ""},
           // autoStart sorts before bubbleFontSizePx, whatever the declaration order
           {R"({"bubbleFontSizePx":"12","autoStart":1})", "invalid type: integer `1`, expected a boolean"},
           {R"({"OpacityPct":"x","auto_start":null,"extra":[]})", ""},
           {R"(["n",12,true])", ""},
           {R"(["n",12,true,4])", "invalid length 4, expected fewer elements in array"},
           // a bad element among the first is reported before the length
           {R"(["n","12",true,4])", R"(invalid type: string "12", expected u32)"},
           {"null", "invalid type: null, expected struct Sample"},
           {"7", "invalid type: integer `7`, expected struct Sample"},
           {R"("x")", R"(invalid type: string "x", expected struct Sample)"},
       }) {
    // A fresh record for each row keeps values from an earlier case from hiding a missed write.
    Sample s;
    auto status = read_sample(must_parse(c.text), s);
    EXPECT_EQ(status ? "" : status.error(), c.error) << c.text;
  }

  Sample s;
  // Reading succeeds past the unknown member, and the known one beside it is still stored.
  ASSERT_TRUE(read_sample(must_parse(R"({"petName":"Mochi","OpacityPct":3})"), s));
  EXPECT_EQ(s.petName, "Mochi");
  EXPECT_EQ(s.bubbleFontSizePx, 14u);  // untouched: the caller's default

  Sample p;
  // A positional record may stop early when the remaining fields are optional: two elements fill
  // petName and bubbleFontSizePx, and autoStart keeps its default.
  ASSERT_TRUE(read_sample(must_parse(R"(["Mochi",12])"), p));
  EXPECT_EQ(p.petName, "Mochi");
  EXPECT_EQ(p.bubbleFontSizePx, 12u);
  EXPECT_FALSE(p.autoStart);
}

struct HitBand {
  // These zeros do not survive a successful read, because read_band requires all four fields.
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The band is filled locally and handed out only after the whole read succeeded, so a half-read
// one does not reach the caller. Required fields also make the array form exact: it needs four
// elements, where the optional fields of Sample allow fewer.
Result<HitBand> read_band(const Value& v) {
  HitBand b;
  auto status = read_struct(v, {.name = "HitBand", .positional = true},
                            {required_field("x", b.x), required_field("y", b.y),
                             required_field("width", b.width), required_field("height", b.height)});
  if (!status) return fail(status.error());
  return b;
}

TEST(JsonStruct, RequiredFieldsAndExactPositionalLength) {
  struct Case {
    std::string text, error;
  };
  // Missing fields are reported in the order of the field list, not in key order: an empty object
  // names x, although height would sort first. Short and long arrays get different texts, 3
  // elements being measured against the struct and 5 against the end of the array.
  for (const Case& c : std::vector<Case>{
           {R"({"x":1,"y":-2,"width":3,"height":4})", ""},
           {"[1,-2,3,4]", ""},
           {R"({"x":1,"y":2,"width":3})", "missing field `height`"},
           {"{}", "missing field `x`"},
           {"[1,2,3]", "invalid length 3, expected struct HitBand with 4 elements"},
           {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
           {R"({"x":1.5,"y":2,"width":3,"height":4})", "invalid type: floating point `1.5`, expected i32"},
           {R"({"x":1,"y":2,"width":3,"height":2147483648})",
            "invalid value: integer `2147483648`, expected i32"},
           {"true", "invalid type: boolean `true`, expected struct HitBand"},
       }) {
    auto band = read_band(must_parse(c.text));
    EXPECT_EQ(band ? "" : band.error(), c.error) << c.text;
  }
  // Distinct numbers, one of them negative, show that the positions reach the right members.
  auto band = read_band(must_parse("[1,-2,3,4]")).value();
  EXPECT_EQ(band.y, -2);
  EXPECT_EQ(band.height, 4);
}

TEST(JsonStruct, OwnReadersForNestedRecordsAndLenientKeys) {
  // Starts out filled, so that the check below can tell an overwritten token from an untouched
  // one.
  std::string token = "stored";
  std::vector<std::string> tags;
  auto reader = [&](const Value& v) {
    // The positional form is not switched on here, so an array is refused even when it is empty.
    return read_struct(v, {.name = "Profile"},
                       {field("accountToken",
                              [&](const Value& t) -> Status {
                                // A field's own reader gets the raw value and decides what is
                                // acceptable. This one returns success for any kind and stores an
                                // empty text for what is not a string, so true replaces "stored"
                                // with "" instead of failing the whole record.
                                token = t.is_string() ? t.get<std::string>() : "";
                                return {};
                              }),
                        field("tags", tags)});
  };
  ASSERT_TRUE(reader(must_parse(R"({"accountToken":true,"tags":["a"]})")));
  EXPECT_EQ(token, "");
  EXPECT_EQ(tags, std::vector<std::string>{"a"});
  EXPECT_EQ(reader(must_parse("[]")).error(), "invalid type: sequence, expected struct Profile");
  // Leniency belongs to the one field: tags uses the standard reader, which does not take null for
  // a list.
  EXPECT_EQ(reader(must_parse(R"({"tags":null})")).error(), "invalid type: null, expected a sequence");
}

TEST(JsonParse, KeepsTheNumberKinds) {
  struct Case {
    std::string text;
    Value::value_t kind;
  };
  using K = Value::value_t;
  // The kind follows from spelling and range. Integers without a sign are unsigned and negative
  // ones signed, as long as 64 bits hold them; one step beyond either end, as with
  // 18446744073709551616, they turn into floats. A point or an exponent makes a float even of a
  // whole number. "-0" becomes a float as well, because an integer could not keep the sign.
  for (const Case& c : std::vector<Case>{
           {"0", K::number_unsigned},
           {"18446744073709551615", K::number_unsigned},
           {"-1", K::number_integer},
           {"-9223372036854775808", K::number_integer},
           {"-0", K::number_float},
           {"85.0", K::number_float},
           {"1e2", K::number_float},
           {"1E-2", K::number_float},
           {"18446744073709551616", K::number_float},
           {"-9223372036854775809", K::number_float},
           {"1e-400", K::number_float},
       }) {
    EXPECT_EQ(must_parse(c.text).type(), c.kind) << c.text;
  }
  // A number too small for a double is accepted and becomes zero, whereas one too large, such as
  // 1e400, is refused.
  EXPECT_EQ(must_parse("1e-400").get<double>(), 0.0);
  EXPECT_EQ(must_parse("0.1").get<double>(), 0.1);
  EXPECT_EQ(must_parse("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
}

TEST(JsonParse, IsStrict) {
  struct Case {
    std::string text, error;
  };
  for (const Case& c : std::vector<Case>{
           {"\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1 column 1"},
           {"{} x", "trailing characters at line 1 column 4"},
           {"{}{}", "trailing characters at line 1 column 3"},
           {"1 // note", "trailing characters at line 1 column 3"},
           {"/* note */ 1", "expected value at line 1 column 1"},
           {"", "EOF while parsing a value at line 1 column 0"},
           {"  \n ", "EOF while parsing a value at line 2 column 1"},
           {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
           {"[1,]", "trailing comma at line 1 column 4"},
           {R"({"a":1,})", "trailing comma at line 1 column 8"},
           {"[1 2]", "expected `,` or `]` at line 1 column 4"},
           {R"({"a" 1})", "expected `:` at line 1 column 6"},
           {"{a:1}", "key must be a string at line 1 column 2"},
           {"[1", "EOF while parsing a list at line 1 column 2"},
           {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
           {R"("abc)", "EOF while parsing a string at line 1 column 4"},
           {"01", "invalid number at line 1 column 2"},
           {"1.", "EOF while parsing a value at line 1 column 2"},
           {"1.e5", "invalid number at line 1 column 3"},
           {"-", "EOF while parsing a value at line 1 column 1"},
           {"+1", "expected value at line 1 column 1"},
           {"1e400", "number out of range at line 1 column 1"},
           {"NaN", "expected value at line 1 column 1"},
           {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
           {R"("\x")", "invalid escape at line 1 column 3"},
           {R"("\u12G4")", "invalid escape at line 1 column 6"},
           {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
           {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 8"},
           {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 2"},
           {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
           {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
           {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
           {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
       }) {
    auto v = parse(c.text);
    EXPECT_FALSE(v.has_value()) << c.text;
    // The expectation above does not stop the loop, so an input that was wrongly accepted must not
    // be asked for its error text.
    if (!v) {
      EXPECT_EQ(v.error(), c.error) << c.text;
    }
  }
  // The nesting limit is inclusive: 128 open brackets parse, and in the table above the 129th is
  // refused at column 129.
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).has_value());
  EXPECT_EQ(must_parse(" \t\r\n{\"a\" : [ 1 , 2 ] }\n\n").dump(), R"({"a":[1,2]})");
  // The two surrogate escapes join into the single code point U+1F600, which takes four bytes in
  // UTF-8; written separately they would be invalid. The escaped slash comes back as a plain one.
  EXPECT_EQ(must_parse(R"("\ud83d\ude00 \u00e9\/")").get<std::string>(), "\xF0\x9F\x98\x80 \xC3\xA9/");
  // The expected string needs its length of 3 spelled out, since a literal without it would end at
  // the zero byte and leave just "a".
  EXPECT_EQ(must_parse(R"("a\u0000b")").get<std::string>(), std::string("a\0b", 3));
}

TEST(JsonParse, RepeatedKeysKeepTheLastOrAreRefused) {
  const std::string text = R"({"items":[],"url":"a","url":"b"})";
  // Without options a repeated key is no error, and the later value replaces the earlier one.
  EXPECT_EQ(must_parse(text)["url"], "b");
  auto refused = parse(text, {.duplicate_keys = DuplicateKeys::refuse});
  ASSERT_FALSE(refused.has_value());
  // The position is the opening quote of the second "url", not that of the first, which stands at
  // column 13.
  EXPECT_EQ(refused.error(), "duplicate field `url` at line 1 column 23");
  // The refusal also reaches inner objects: "c" is repeated inside "b", inside an array element.
  auto nested = parse(R"([{"a":1},{"a":2,"b":{"c":1,"c":1}}])", {.duplicate_keys = DuplicateKeys::refuse});
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error(), "duplicate field `c` at line 1 column 28");
  // The same key in different objects is no repetition.
  EXPECT_TRUE(parse(R"([{"a":1},{"a":2}])", {.duplicate_keys = DuplicateKeys::refuse}).has_value());
}

TEST(JsonObjects, WalkAndWriteKeysInAscendingByteOrder) {
  const Value v = must_parse(R"({"z":1,"é":2,"A":3,"a":4,"ab":5,"":6,"中":7,"😀":8})");
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  // Sorting goes by UTF-8 bytes, not by language rules: "A" (0x41) comes before "a" (0x61), a
  // prefix before its longer form, and the non-ASCII keys last, with first bytes C3, E4 and F0.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "a", "ab", "z", "é", "中", "😀"}));
  EXPECT_EQ(to_compact(v), R"({"":6,"A":3,"a":4,"ab":5,"z":1,"é":2,"中":7,"😀":8})");

  // This type writes its members in the order they were added; sorted by key, delta would come
  // first.
  OrderedValue declared;
  declared["petId"] = "viza";
  // Stored as a double, so it is written as 12.0, while the integer 1 below gets no point.
  declared["score"] = 12.0;
  declared["stars"] = 1;
  declared["delta"] = -0.5;
  EXPECT_EQ(to_compact(declared), R"({"petId":"viza","score":12.0,"stars":1,"delta":-0.5})");
}

TEST(JsonWrite, FloatsAreShortestWithAPointOnWholeNumbers) {
  struct Case {
    double value;
    std::string text;
  };
  // Plain notation reaches up to 1e20 and exponents start at 1e21; on the small side 1.5e-7 is
  // still plain and 1e-8 is not. Only plain whole numbers get ".0", since an exponent already
  // marks a float. Large exponents carry a plus sign. Digits are as few as identify the double, so
  // 1.8446744073709552e19 ends in zeros instead of its exact value.
  for (const Case& c : std::vector<Case>{
           {1.0, "1.0"},
           {0.0, "0.0"},
           {-0.0, "-0.0"},
           {85.0, "85.0"},
           {0.1, "0.1"},
           {0.30000000000000004, "0.30000000000000004"},
           {1.5, "1.5"},
           {-2.25, "-2.25"},
           {100.0, "100.0"},
           {123456789.125, "123456789.125"},
           {1e20, "100000000000000000000.0"},
           {1e21, "1e+21"},
           {1.8446744073709552e19, "18446744073709552000.0"},
           {1.5e-7, "0.00000015"},
           {1e-8, "1e-8"},
           {5e-324, "5e-324"},
           {1.7976931348623157e308, "1.7976931348623157e+308"},
       }) {
    EXPECT_EQ(float_text(c.value), c.text);
  }
  // JSON has no spelling for NaN or infinity, so both are written as null and the output stays
  // valid, though the number is lost.
  EXPECT_EQ(to_compact(Value(std::nan(""))), "null");
  EXPECT_EQ(to_compact(Value(-HUGE_VAL)), "null");
}

TEST(JsonWrite, FloatTextReadsBackToTheSameDouble) {
  // The fixed seed yields the same doubles on each run, so a failure can be repeated.
  std::mt19937_64 bits(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, rather than random values, spread over the whole range of exponents, with both
    // signs and very small numbers included.
    const double d = std::bit_cast<double>(bits());
    // Some bit patterns are NaN or infinity, for which there is no number text to read back.
    if (!std::isfinite(d)) continue;
    const std::string text = float_text(d);
    auto back = parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    // The kind must survive too: without its point, 85.0 would come back as the integer 85.
    ASSERT_TRUE(back->is_number_float()) << text;
    // Bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()), std::bit_cast<std::uint64_t>(d)) << text;
  }
}

TEST(JsonWrite, CompactAndPrettyForms) {
  const Value v = must_parse(
      R"({"name":"泽斯莫 \"x\"\\/\n","frame":{"width":512,"height":512},"tags":[],"profile":{},)"
      R"("list":[1,-2,3.5,true,null,[]],"ctl":"\u0001\u001f\u007f"})");
  // Members come out sorted by key, not as they stood in the input. Control characters below 0x20
  // are escaped, but 0x7f is written as it is; it stands in an ordinary literal here because a raw
  // one does not interpret \x7f. Slashes and non-ASCII text stay unescaped.
  EXPECT_EQ(to_compact(v),
            R"({"ctl":"\u0001\u001f)" "\x7f" R"(","frame":{"height":512,"width":512},"list":[1,-2,3.5,true,null,[]],)"
            R"("name":"泽斯莫 \"x\"\\/\n","profile":{},"tags":[]})");
  // Nested levels are indented by two spaces, empty arrays and objects stay on one line, and no
  // newline follows the last brace.
  EXPECT_EQ(to_pretty(v),
            "{\n"
            "  \"ctl\": \"\\u0001\\u001f\x7f\",\n"
            "  \"frame\": {\n"
            "    \"height\": 512,\n"
            "    \"width\": 512\n"
            "  },\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    3.5,\n"
            "    true,\n"
            "    null,\n"
            "    []\n"
            "  ],\n"
            "  \"name\": \"泽斯莫 \\\"x\\\"\\\\/\\n\",\n"
            "  \"profile\": {},\n"
            "  \"tags\": []\n"
            "}");
  EXPECT_EQ(to_pretty(Value::object()), "{}");
  EXPECT_EQ(to_pretty(Value(5)), "5");
  // A text that is not UTF-8 (a file name, say) still gives valid JSON.
  EXPECT_EQ(to_compact(Value(std::string("a\xFF" "b\xC3"))), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  // These bytes encode a surrogate, which the parser refuses inside a string, so a successful
  // parse shows that the writer did not pass them through.
  EXPECT_TRUE(parse(to_compact(Value(std::string("\xED\xA0\x80")))).has_value());
}

TEST(JsonWrite, WhatIsWrittenReadsBackTheSame) {
  for (const std::string text : {
           R"({"a":[1,-2,3.5,1e+300,0.0],"b":{"":"\u0000"},"c":"😀","d":false,"e":null})",
           R"([18446744073709551615,-9223372036854775808,"\\\"\b\f\n\r\t"])",
       }) {
    const Value v = must_parse(text);
    // Values are compared instead of texts, because spacing and key order may differ from the
    // input.
    EXPECT_EQ(must_parse(to_compact(v)), v);
    EXPECT_EQ(must_parse(to_pretty(v)), v);
  }
}

}  // namespace
}  // namespace tovik::support::json
