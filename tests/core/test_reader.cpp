// The line tokenizer and the value parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkReader.h"

namespace {

// A reader over a private copy of text (the reader writes into its buffer).
struct TextReader {
  vkFile file;
  vkReader reader;
  explicit TextReader(const std::string& text) : reader(Attach(file, text)) {}
  static vkFile* Attach(vkFile& f, const std::string& text) {
    char* buf = static_cast<char*>(malloc(text.size() + 1));
    memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    f.Attach("test.txt", buf, (int)text.size() > 0 ? (int)text.size() : 1);
    if (text.empty()) f.size = 0;
    return &f;
  }
};

// The first tokens of every meaningful line, with their line numbers.
std::vector<std::pair<std::string, int>> FirstTokens(const std::string& text) {
  TextReader t(text);
  std::vector<std::pair<std::string, int>> out;
  while (char* tok = t.reader.NextLine()) out.emplace_back(tok, t.reader.line);
  return out;
}

TEST(Reader, LinesAndLineNumbers) {
  TextReader t("one\ntwo\r\n\nthree");
  EXPECT_STREQ(t.reader.ReadLine(), "one");
  EXPECT_STREQ(t.reader.ReadLine(), "two");
  EXPECT_STREQ(t.reader.ReadLine(), "");
  EXPECT_STREQ(t.reader.ReadLine(), "three");  // unterminated last line
  EXPECT_EQ(t.reader.line, 4);
  EXPECT_EQ(t.reader.ReadLine(), nullptr);
  EXPECT_EQ(t.reader.line, 4);
}

TEST(Reader, CrLfAndLfGiveTheSameTokens) {
  auto a = FirstTokens("Light a 1\nCamera b\n");
  auto b = FirstTokens("Light a 1\r\nCamera b\r\n");
  EXPECT_EQ(a, b);
  TextReader t("Light  red\t 2\r\n");
  EXPECT_STREQ(t.reader.NextLine(), "Light");
  EXPECT_STREQ(t.reader.Token(), "red");
  EXPECT_STREQ(t.reader.Token(), "2");
  EXPECT_EQ(t.reader.Token(), nullptr);
}

TEST(Reader, CommentRules) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, int>> want;
  } cases[] = {
      {"// note\nKey 1 // trailing\n", {{"Key", 2}}},
      {"\\\\ note\n  \t \nKey\n", {{"Key", 3}}},
      {"/*\nhidden\n*/\nKey\n", {{"Key", 4}}},
      // A block closed on its opening line is that line alone, wherever the closer stands on it.
      {"/* whole */\nshown\nKey\n", {{"shown", 2}, {"Key", 3}}},
      {"/*note*/\nA\n\t/* a */ B // c\nC\n", {{"A", 2}, {"C", 4}}},
      {"/*/\nhidden\n*/\nKey\n", {{"Key", 4}}},  // the closer may not overlap the opener
      {"/* open\nB */ still inside\n*/\nC\n", {{"C", 4}}},  // later lines close only with a first "*/"
      {"/* a */\n/* b\nhidden\n*/\nD\n", {{"D", 5}}},
      {"A\n/* open\nB\n*/ closes\nC", {{"A", 1}, {"C", 5}}},
      {"Key/*x*/ 1\n", {{"Key/*x*/", 1}}},  // markers count only at the start of the first token
      {"/* never closed\nA\nB\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstTokens(c.text), c.want) << c.text;
}

// A UTF-8 byte-order mark in front of a file is no part of its first line; anywhere else the
// bytes stay text.
TEST(Reader, AByteOrderMarkStartsNoToken) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(FirstTokens(bom + "Model a.v\r\nCamera b\r\n"), FirstTokens("Model a.v\r\nCamera b\r\n"));
  EXPECT_EQ(FirstTokens(bom + "// note\nKey\n"), (std::vector<std::pair<std::string, int>>{{"Key", 2}}));
  EXPECT_EQ(FirstTokens(bom + "Key"), (std::vector<std::pair<std::string, int>>{{"Key", 1}}))
      << "the mark before an unterminated only line";
  EXPECT_EQ(FirstTokens(bom), (std::vector<std::pair<std::string, int>>{}));
  EXPECT_EQ(FirstTokens("A\n" + bom + "B\n"), (std::vector<std::pair<std::string, int>>{{"A", 1}, {bom + "B", 2}}));
  EXPECT_EQ(FirstTokens("\xEF\xBB" "Key\n"), (std::vector<std::pair<std::string, int>>{{"\xEF\xBB" "Key", 1}}))
      << "two bytes of it are no mark";
}

TEST(Reader, RestOfLineKeepsBlanks) {
  TextReader t("Name My Light 2\nNext\n");
  EXPECT_STREQ(t.reader.NextLine(), "Name");
  EXPECT_STREQ(t.reader.Token(""), "My Light 2");
  EXPECT_EQ(t.reader.Token(""), nullptr);
  EXPECT_STREQ(t.reader.NextLine(), "Next");
}

TEST(Reader, ReadUntilOverOpenEndedText) {
  char text[] = "RGB(1, 2,3)";
  vkReader r(text, '(');
  EXPECT_EQ(r.size, -1);
  EXPECT_STREQ(r.ReadUntil(","), "1");
  EXPECT_STREQ(r.ReadUntil(","), " 2");
  EXPECT_EQ(r.ReadUntil(","), nullptr);
  EXPECT_STREQ(r.cursor, "3)");
  EXPECT_EQ(r.ReadLine(), nullptr);  // no unterminated line from an open-ended text
  char none[] = "no parenthesis";
  vkReader n(none, '(');
  EXPECT_EQ(n.ReadUntil(","), nullptr);
}

TEST(Reader, EmptyFile) {
  TextReader t("");
  EXPECT_EQ(t.reader.NextLine(), nullptr);
  EXPECT_EQ(t.reader.line, 0);
}

TEST(Parsers, EvalIntLeftToRight) {
  struct {
    const char* text;
    int want;
  } cases[] = {{"2+3*4", 20}, {"-5", -5}, {"7/0", 7}, {"10/3", 3}, {"2*3-1", 5}, {"42", 42},
               {"", 0},       {"12abc", 12}, {"-10/-3", 0},  // the second minus is also an operator: -10 / -3 - 3
               {"2147483647+1", (int)0x80000000}};
  for (const auto& c : cases) {
    vkParseError = 0;
    EXPECT_EQ(EvalInt(c.text), c.want) << c.text;
    EXPECT_EQ(vkParseError, 0) << c.text;
  }
}

TEST(Parsers, EvalFloat) {
  struct {
    const char* text;
    float want;
  } cases[] = {{"2*-3", -9.0f}, {"0.5+0.25", 0.75f}, {"1/4", 0.25f}, {"3/0", 3.0f},
               {"1e-3", 0.001f - 3.0f} /* the operand 1e-3, then the minus again with 3 */, {"-1.5", -1.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(EvalFloat(c.text), c.want) << c.text;
  // A written -0.0000 reads back with its sign, so that it is written the same way again.
  EXPECT_TRUE(std::signbit(EvalFloat("-0.0000")));
  EXPECT_FALSE(std::signbit(EvalFloat("0.0000")));
}

TEST(Parsers, ParseColor) {
  struct {
    const char* text;
    uint32_t want;
  } cases[] = {{"RGB(255,128,0)", 0xFF0080FFu},
               {"rgba(1,2,3,4)", 0x04030201u},
               {"RGB(10, 20, 30)", 0xFF1E140Au},
               {"16711680", 0x00FF0000u},
               {"RGB(300,0,0)", 0xFF00002Cu}};
  for (const auto& c : cases) {
    vkParseError = 0;
    EXPECT_EQ(ParseColor(c.text), c.want) << c.text;
    EXPECT_EQ(vkParseError, 0) << c.text;
  }
  vkParseError = 0;
  ParseColor("RGB(1,2)");  // a component missing
  EXPECT_EQ(vkParseError, 1);
  const char* literal = "RGB(5,6,7)";
  ParseColor(literal);  // the caller's text is not written to
  EXPECT_STREQ(literal, "RGB(5,6,7)");
  vkParseError = 0;
}

std::vector<std::string> gLines;
void Sink(const VKLOGRECORD* r) { gLines.emplace_back(r->text); }

TEST(Parsers, MissingTokenGivesOneErrorLine) {
  gLines.clear();
  vkParseError = 0;
  vkLogSink = Sink;
  TextReader t("Range 1 2\nRange 3\nRange 4 5\n");
  std::vector<int> sums;
  while (t.reader.NextLine()) {
    int a = EvalInt(t.reader.Token());
    int b = EvalInt(t.reader.Token());
    sums.push_back(a + b);
    t.reader.CheckError();
  }
  vkLogSink = nullptr;
  EXPECT_EQ(sums, (std::vector<int>{3, 3, 9}));
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "test.txt Line 2 Error!");
  EXPECT_EQ(vkParseError, 0);
  EXPECT_EQ(EvalInt(nullptr), 0);
  EXPECT_EQ(vkParseError, 1);
  vkParseError = 0;
}

}  // namespace
