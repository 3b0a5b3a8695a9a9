// The effect file reader (see effect_parse.h): a tokenizer over the whole text, then a walk over
// its outermost level. HLSL structures and functions are stepped over (and kept); globals become
// parameters; techniques are read into passes and state assignments. Nesting is followed with
// counters, never with recursion, so hostile input cannot exhaust the stack.
#include "effect_parse.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "d3d9/d3dx9.h"

namespace d3d::fx {
namespace {

// Strings are stored without quotes and with escapes resolved, while begin and end still span the
// quotes in the source. So for a string, text.size() is not end - begin, and code that cuts or
// blanks source must use the offsets.
struct Token {
  enum Kind { kEnd, kIdent, kNumber, kString, kPunct } kind = kEnd;
  std::string text;
  size_t begin = 0, end = 0;  // byte range in the source
  int line = 1, column = 1;
};

// The casts matter: the ctype functions are undefined for a negative char, which any byte above
// 127 can be where char is signed.
bool IsIdentStart(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool IsIdent(char c) { return isalnum((unsigned char)c) || c == '_'; }

std::string Lower(std::string s) {
  for (auto& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string Message(int line, int column, const std::string& text) {
  return "memory(" + std::to_string(line) + "," + std::to_string(column) + "): error X3000: " + text + "\n";
}

// Splits the text into tokens; comments and preprocessor lines are skipped (the preprocessor
// lines stay in the HLSL text for the shader compiler).
bool Tokenize(const char* s, size_t n, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  int line = 1;
  size_t lineStart = 0;
  // Tells whether a '#' can open a preprocessor line. Spaces and comments leave it false, so an
  // indented directive still counts, while a '#' after a real token becomes plain punctuation.
  bool lineHasToken = false;
  // Takes the offset of the newline itself and must run for every one passed, inside comments and
  // continued directives too. A column is the offset minus lineStart plus 1, so a missed call
  // would shift every later error position.
  auto newline = [&](size_t at) {
    ++line;
    lineStart = at + 1;
    lineHasToken = false;
  };
  while (i < n) {
    const char c = s[i];
    if (c == '\n') {
      newline(i);
      ++i;
      continue;
    }
    // A NUL byte separates tokens like a blank instead of ending the text; Run turns the same
    // bytes into spaces in the HLSL copy.
    if (isspace((unsigned char)c) || c == '\0') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      // The start is saved because an unterminated comment is only noticed at the end of the text,
      // and the error should point to where it was opened.
      const int startLine = line, startCol = (int)(i - lineStart) + 1;
      i += 2;
      while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
        if (s[i] == '\n') newline(i);
        ++i;
      }
      if (i >= n) {
        *error = Message(startLine, startCol, "unterminated comment");
        return false;
      }
      i += 2;
      continue;
    }
    if (c == '#' && !lineHasToken) {  // a preprocessor line, with its continuations
      while (i < n && s[i] != '\n') {
        // A backslash right before the newline carries the directive on to the next line. The
        // newline sits at i + 1, hence that argument, and both characters are passed together so
        // the outer loop does not stop there.
        if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
          newline(i + 1);
          i += 2;
          continue;
        }
        ++i;
      }
      // The closing newline is left unread, so the main loop counts it and clears lineHasToken.
      continue;
    }
    Token t;
    t.begin = i;
    t.line = line;
    t.column = (int)(i - lineStart) + 1;
    lineHasToken = true;
    if (IsIdentStart(c)) {
      t.kind = Token::kIdent;
      while (i < n && IsIdent(s[i])) ++i;
    } else if (isdigit((unsigned char)c) || (c == '.' && i + 1 < n && isdigit((unsigned char)s[i + 1]))) {
      // Signs are never part of a number: "-2" gives a '-' token and a "2" token, and the readers
      // above apply the sign. A suffix such as the f in "1.5f" stays in the text. The suffix loop
      // tests s[i] besides strchr, because strchr also finds the terminating NUL.
      t.kind = Token::kNumber;
      if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < n && isxdigit((unsigned char)s[i])) ++i;
      } else {
        while (i < n && (isdigit((unsigned char)s[i]) || s[i] == '.')) ++i;
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
          // The exponent is taken only if a digit follows the optional sign. In "1e-3", k moves
          // past the '-' to the 3 and the whole text is one number; in "2em" the number ends at 2
          // and "em" becomes an identifier.
          size_t k = i + 1;
          if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
          if (k < n && isdigit((unsigned char)s[k])) {
            i = k;
            while (i < n && isdigit((unsigned char)s[i])) ++i;
          }
        }
      }
      while (i < n && strchr("fFhHlLuU", s[i]) && s[i]) ++i;
    } else if (c == '"') {
      t.kind = Token::kString;
      ++i;
      std::string text;
      while (i < n && s[i] != '"' && s[i] != '\n') {
        // Drops the backslash and keeps the next character as it stands, so \" does not end the
        // string and \n yields a plain n. A backslash before a real newline is kept, and the loop
        // then stops at that newline.
        if (s[i] == '\\' && i + 1 < n && s[i + 1] != '\n') ++i;
        text.push_back(s[i]);
        ++i;
      }
      if (i >= n || s[i] != '"') {
        *error = Message(t.line, t.column, "unterminated string");
        return false;
      }
      ++i;
      // Finished here rather than in the shared code below, which would overwrite the unescaped
      // text with the raw source including its quotes.
      t.end = i;
      t.text = std::move(text);
      out->push_back(std::move(t));
      continue;
    } else {
      t.kind = Token::kPunct;
      ++i;
    }
    t.end = i;
    t.text.assign(s + t.begin, t.end - t.begin);
    out->push_back(std::move(t));
  }
  // An end token is always appended, even for empty text. Peek and Next rely on it: the list is
  // never empty, and running off the end keeps giving kEnd with a usable error position.
  Token end;
  end.begin = end.end = n;
  end.line = line;
  end.column = (int)(n - lineStart) + 1;
  out->push_back(end);
  return true;
}

// Numeric type names: bool, int, uint, dword, half, float, double, with N and NxM suffixes.
bool NumericType(const std::string& name, uint32_t* type, uint32_t* rows, uint32_t* columns, bool* matrix) {
  // Matching is case-sensitive: "float4" gives 1 row and 4 columns, "float4x3" gives 4 rows and 3
  // columns with matrix set, and plain "float" is 1 by 1. "float1x1" still counts as a matrix.
  // After a false return, type and matrix may already have been written by a base whose suffix did
  // not fit, so callers must not use them.
  static const struct {
    const char* base;
    uint32_t type;
  } kBases[] = {{"bool", D3DXPT_BOOL}, {"int", D3DXPT_INT},     {"uint", D3DXPT_INT},     {"dword", D3DXPT_INT},
                {"half", D3DXPT_FLOAT}, {"float", D3DXPT_FLOAT}, {"double", D3DXPT_FLOAT}, {"min16float", D3DXPT_FLOAT}};
  for (const auto& b : kBases) {
    const size_t len = strlen(b.base);
    if (name.compare(0, len, b.base) != 0) continue;
    const std::string rest = name.substr(len);
    *type = b.type;
    *matrix = false;
    if (rest.empty()) {
      *rows = *columns = 1;
      return true;
    }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
      *rows = 1, *columns = (uint32_t)(rest[0] - '0');
      return true;
    }
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
      *rows = (uint32_t)(rest[0] - '0'), *columns = (uint32_t)(rest[2] - '0');
      *matrix = true;
      return true;
    }
  }
  return false;
}

// Case is ignored here, unlike for numeric types, so "Texture2D" and "texture2D" both match. The
// type is written only on success.
bool ObjectType(const std::string& name, uint32_t* type) {
  static const struct {
    const char* name;
    uint32_t type;
  } kObjects[] = {{"texture", D3DXPT_TEXTURE},         {"texture1d", D3DXPT_TEXTURE1D},
                  {"texture2d", D3DXPT_TEXTURE2D},     {"texture3d", D3DXPT_TEXTURE3D},
                  {"texturecube", D3DXPT_TEXTURECUBE}, {"sampler", D3DXPT_SAMPLER},
                  {"sampler1d", D3DXPT_SAMPLER1D},     {"sampler2d", D3DXPT_SAMPLER2D},
                  {"sampler3d", D3DXPT_SAMPLER3D},     {"samplercube", D3DXPT_SAMPLERCUBE},
                  {"string", D3DXPT_STRING},           {"pixelshader", D3DXPT_PIXELSHADER},
                  {"vertexshader", D3DXPT_VERTEXSHADER}};
  const std::string l = Lower(name);
  for (const auto& o : kObjects)
    if (l == o.name) {
      *type = o.type;
      return true;
    }
  return false;
}

bool IsModifier(const std::string& t) {
  static const char* kMods[] = {"static", "uniform",  "extern",     "shared",          "const",   "volatile",
                                "inline", "precise",  "row_major",  "column_major",    "snorm",   "unorm",
                                "groupshared", "nointerpolation"};
  for (const char* m : kMods)
    if (t == m) return true;
  return false;
}

// Hexadecimal is tested first because its digits can include e: "0x1e" must give 30 and count as
// an integer, not look like an exponent. In the other branch strtof stops at a suffix, so "1.0f"
// gives 1. A number is an integer when it has no '.', 'e' or 'E'.
float NumberValue(const std::string& t, bool* integer) {
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    *integer = true;
    return (float)strtoull(t.c_str() + 2, nullptr, 16);
  }
  *integer = t.find_first_of(".eE") == std::string::npos;
  return strtof(t.c_str(), nullptr);
}

class Parser {
 public:
  Parser(const char* src, size_t n, Parsed* out, std::string* error) : src_(src), n_(n), out_(out), error_(error) {}

  bool Run() {
    if (!Tokenize(src_, n_, &toks_, error_)) return false;
    // The copy has the same length as the source, and later edits only overwrite bytes. Token
    // offsets therefore stay valid in both, and the compiler's line numbers still match the effect
    // file.
    out_->hlsl.assign(src_, n_);
    for (auto& c : out_->hlsl)
      if (c == '\0') c = ' ';
    // Each successful TopLevel call consumes at least one token, which is what makes this loop
    // end. The first error stops the walk, leaving what was read so far in the output.
    while (Peek().kind != Token::kEnd) {
      if (!TopLevel()) return false;
    }
    return true;
  }

 private:
  const char* src_;
  size_t n_;
  Parsed* out_;
  std::string* error_;
  // Filled once by Tokenize and not changed afterwards. References from Peek and Next, and the
  // c_str() handed to SkipGroup, stay valid only because of that.
  std::vector<Token> toks_;
  size_t pos_ = 0;

  const Token& Peek(size_t ahead = 0) const {
    const size_t at = pos_ + ahead;
    return at < toks_.size() ? toks_[at] : toks_.back();
  }
  // The position never moves past the end token, so repeated calls at the end return it again.
  // Loops that wait for a closing token must check for kEnd or they would spin forever.
  const Token& Next() {
    const Token& t = Peek();
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  // String tokens are excluded so that quoted text such as "{" or "technique" is not taken for
  // syntax.
  bool Is(const char* text, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind != Token::kEnd && t.kind != Token::kString && t.text == text;
  }
  bool Fail(const Token& at, const std::string& text) {
    *error_ = Message(at.line, at.column, text);
    return false;
  }
  bool Unexpected(const Token& at) {
    if (at.kind == Token::kEnd) return Fail(at, "syntax error: unexpected end of file");
    return Fail(at, "syntax error: unexpected token '" + at.text + "'");
  }
  bool Expect(const char* text) {
    if (!Is(text)) return Unexpected(Peek());
    Next();
    return true;
  }
  // Newlines are kept so that line numbers do not change. The range is half-open and is clamped to
  // the length of the text.
  void Blank(size_t from, size_t to) {
    for (size_t k = from; k < to && k < out_->hlsl.size(); ++k)
      if (out_->hlsl[k] != '\n') out_->hlsl[k] = ' ';
  }
  // Steps over a bracketed group starting at the current opening token; false at the end.
  bool SkipGroup(const char* open, const char* close) {
    // The first pass consumes the opening token and raises depth to 1, so the caller must have
    // checked that it is there. Only the given pair is counted: with "{" and "}", parentheses
    // inside are ignored. For "{ a { b } }" depth runs 1, 2, 1, 0.
    int depth = 0;
    do {
      const Token& t = Next();
      if (t.kind == Token::kEnd) return Unexpected(t);
      if (t.kind == Token::kPunct && t.text == open) ++depth;
      else if (t.kind == Token::kPunct && t.text == close) --depth;
    } while (depth > 0);
    return true;
  }

  bool TopLevel() {
    const Token& first = Peek();
    // Stray semicolons are accepted, such as one after a function body or a technique.
    if (first.kind == Token::kPunct && first.text == ";") {
      Next();
      return true;
    }
    if (first.kind != Token::kIdent) return Unexpected(first);
    if (first.text == "technique" || first.text == "technique9") return ReadTechnique();
    if (first.text == "struct") {
      Next();
      // The name is optional, as in "struct { float4 p; } s;".
      if (Peek().kind == Token::kIdent) Next();
      if (!Is("{")) return Unexpected(Peek());
      if (!SkipGroup("{", "}")) return false;
      // "struct S { ... } s;" declares no parameter we can reach: step to the semicolon.
      while (!Is(";")) {
        if (Peek().kind == Token::kEnd) return Unexpected(Peek());
        Next();
      }
      Next();
      return true;
    }
    if (first.text == "typedef") {
      while (!Is(";")) {
        if (Peek().kind == Token::kEnd) return Unexpected(Peek());
        Next();
      }
      Next();
      return true;
    }
    return ReadDeclaration();
  }

  // ---- declarations and functions ----
  bool ReadDeclaration() {
    // Remembered before the modifiers are read, so that blanking an effect-only declaration
    // removes "shared" and the like along with it.
    const size_t declBegin = Peek().begin;
    bool isStatic = false, shared = false, rowMajor = false;
    while (Peek().kind == Token::kIdent && IsModifier(Peek().text)) {
      const std::string& m = Peek().text;
      if (m == "static") isStatic = true;
      if (m == "shared") shared = true;
      if (m == "row_major") rowMajor = true;
      Next();
    }
    // Functions and variables look alike up to the name, so the type and the name are read first
    // and a following "(" decides.
    const Token typeTok = Next();
    if (typeTok.kind != Token::kIdent) return Unexpected(typeTok);
    Decl base;
    base.typeName = typeTok.text;
    base.rowMajor = rowMajor;
    base.shared = shared;
    bool known = true, matrix = false;
    if (NumericType(typeTok.text, &base.type, &base.rows, &base.columns, &matrix)) {
      base.cls = matrix ? (rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS)
                        : base.columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
    } else if (typeTok.text == "matrix" || typeTok.text == "vector") {
      const bool isMatrix = typeTok.text == "matrix";
      // Without angle brackets these mean a 4x4 float matrix and a 4-component float vector.
      // "matrix<int, 3, 2>" gives 3 rows and 2 columns of int; "vector<float, 3>" gives 1 row and
      // 3 columns.
      base.type = D3DXPT_FLOAT;
      base.rows = isMatrix ? 4 : 1;
      base.columns = 4;
      if (Is("<")) {  // matrix<float, 3, 3>, vector<float, 3>
        Next();
        const Token et = Next();
        uint32_t t, r, c;
        bool m;
        // The element type must be a scalar; "float3" or "float2x2" is refused here.
        if (et.kind != Token::kIdent || !NumericType(et.text, &t, &r, &c, &m) || m || c != 1) return Unexpected(et);
        base.type = t;
        uint32_t dims[2] = {0, 0};
        for (int k = 0; k < (isMatrix ? 2 : 1); ++k) {
          if (!Expect(",")) return false;
          const Token d = Next();
          if (d.kind != Token::kNumber || d.text.size() != 1 || d.text[0] < '1' || d.text[0] > '4') return Unexpected(d);
          dims[k] = (uint32_t)(d.text[0] - '0');
        }
        if (!Expect(">")) return false;
        if (isMatrix) base.rows = dims[0], base.columns = dims[1];
        else base.columns = dims[0];
      }
      base.cls = isMatrix ? (rowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS) : D3DXPC_VECTOR;
    } else if (ObjectType(typeTok.text, &base.type)) {
      base.cls = D3DXPC_OBJECT;
    } else {
      known = false;  // a structure type or a function's return type
    }
    const Token nameTok = Next();
    if (nameTok.kind != Token::kIdent) return Unexpected(nameTok);
    // Comes before the test of known, since a function may return a structure or void, which are
    // not in the type tables.
    if (Is("(")) return ReadFunction(typeTok.text, nameTok.text);
    if (!known) {
      // A global of a structure type: the shaders may read it, but it is no parameter of ours.
      while (!Is(";")) {
        if (Peek().kind == Token::kEnd) return Unexpected(Peek());
        // Groups are skipped whole so that a semicolon inside braces or parentheses does not end
        // the declaration early. Both arguments are worked out before SkipGroup moves the
        // position.
        if (Is("{") || Is("(")) {
          if (!SkipGroup(Peek().text.c_str(), Is("{") ? "}" : ")")) return false;
          continue;
        }
        Next();
      }
      Next();
      return true;
    }

    // One or more declarators sharing the type.
    std::string name = nameTok.text;
    Token at = nameTok;
    const bool object = base.cls == D3DXPC_OBJECT;
    // True for textures, strings and shader objects, false for samplers, which must stay in the
    // HLSL because shaders sample through them. The range test relies on the D3DX enum placing
    // SAMPLER1D to SAMPLERCUBE side by side.
    const bool textual = object && base.type != D3DXPT_SAMPLER && (base.type < D3DXPT_SAMPLER1D || base.type > D3DXPT_SAMPLERCUBE);
    for (;;) {
      // Every declarator starts from a fresh copy of the shared type, so in "float a[2] = {1, 2},
      // b;" the size and values of a do not carry over to b.
      Decl d = base;
      d.name = name;
      d.line = at.line, d.column = at.column;
      if (Is("[")) {
        Next();
        const Token num = Next();
        bool integer;
        if (num.kind != Token::kNumber) return Fail(num, "array sizes must be literal numbers");
        const float v = NumberValue(num.text, &integer);
        // One dimension of 1 to 4096 is accepted, and it must be a literal. The range is tested on
        // the float, before the conversion to uint32_t, which would be undefined for a value too
        // large.
        if (!integer || v < 1 || v > 4096) return Fail(num, "array size out of range");
        d.elements = (uint32_t)v;
        if (!Expect("]")) return false;
      }
      // Several suffixes may follow one another, as in "float4x4 m : WORLD : register(c0)". The
      // semantic is recorded and blanked, while register and packoffset stay in the text for the
      // compiler. If two semantics are given, the last one is kept.
      while (Is(":")) {
        const size_t colon = Peek().begin;
        Next();
        const Token sem = Next();
        if (sem.kind != Token::kIdent) return Unexpected(sem);
        if (sem.text == "register" || sem.text == "packoffset") {
          if (!Is("(")) return Unexpected(Peek());
          if (!SkipGroup("(", ")")) return false;
        } else {
          d.semantic = sem.text;
          Blank(colon, sem.end);  // semantics of globals mean nothing to the shader compiler
        }
      }
      if (Is("<")) {
        const size_t from = Peek().begin;
        if (!ReadAnnotations(&d.annotations)) return false;
        // The token just consumed is the closing '>', so the blanked range covers the brackets as
        // well.
        Blank(from, toks_[pos_ - 1].end);
      }
      if (Is("=")) {
        const size_t eq = Peek().begin;
        Next();
        if (Is("sampler_state")) {
          // Only samplers get past this test. Their state block goes into samplerStates and is
          // blanked from the '=' on, leaving "sampler s;" for the compiler.
          if (object && !textual) {
            Next();
            if (!ReadStates("{", &d.samplerStates)) return false;
            Blank(eq, toks_[pos_ - 1].end);
          } else {
            return Unexpected(Peek());
          }
        } else if (Is("compile") || Is("asm")) {
          return Fail(Peek(), "shader variables are not supported; write the compile statement in the pass");
        } else {
          if (!ReadInit(&d)) return false;
        }
      }
      // Static globals go through the same parsing and blanking but are not listed, as nothing
      // outside the shader can set them.
      if (!isStatic) out_->params.push_back(std::move(d));
      if (Is(",")) {
        Next();
        at = Next();
        if (at.kind != Token::kIdent) return Unexpected(at);
        name = at.text;
        continue;
      }
      break;
    }
    if (!Is(";")) return Unexpected(Peek());
    const size_t declEnd = Next().end;
    // Textures, strings and shader objects are effect-only: the compiler never sees them.
    if (textual) Blank(declBegin, declEnd);
    return true;
  }

  // A numeric, boolean or string initializer, up to the ',' or ';' that ends it.
  bool ReadInit(Decl* d) {
    // The ending token is left for the caller, which decides whether ',' or ';' is valid there.
    // Values are flattened: "{ 1, -2, float2(3, 4) }" stores 1, -2, 3, 4, since type names add
    // nothing. Adjacent strings are joined.
    d->hasInit = true;
    int depth = 0;
    bool negate = false;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Token::kEnd) return Unexpected(t);
      // Only the outermost level can end the value; a comma inside braces or parentheses just
      // separates components.
      if (depth == 0 && t.kind == Token::kPunct && (t.text == ";" || t.text == "," || t.text == ">")) break;
      Next();
      if (t.kind == Token::kPunct) {
        if (t.text == "(" || t.text == "{") ++depth;
        else if (t.text == ")" || t.text == "}") {
          if (--depth < 0) return Unexpected(t);
        }
        // A minus affects only the token right after it; any other punctuation clears it.
        negate = t.text == "-";
        continue;
      }
      if (t.kind == Token::kNumber) {
        bool integer;
        const float v = NumberValue(t.text, &integer);
        // Past the limit, values are still read but no longer stored, so memory stays bounded and
        // the parser keeps its place.
        if (d->init.size() < 16384) d->init.push_back(negate ? -v : v);
      } else if (t.kind == Token::kIdent && (t.text == "true" || t.text == "false")) {
        if (d->init.size() < 16384) d->init.push_back(t.text == "true" ? 1.f : 0.f);
      } else if (t.kind == Token::kString) {
        d->str += t.text;
      }
      negate = false;
    }
    return true;
  }

  bool ReadFunction(const std::string& returnType, const std::string& name) {
    Function f;
    f.name = name;
    f.returnType = returnType;
    // The parameters, split at the commas of the outermost level.
    Next();  // (
    int depth = 1;
    // Parameters are cut from the untouched source, not from the HLSL copy. "(float2 a, float b)"
    // gives "float2 a" and " float b", the second keeping its leading space.
    size_t start = Peek().begin;
    bool any = false;
    while (depth > 0) {
      const Token& t = Next();
      if (t.kind == Token::kEnd) return Unexpected(t);
      if (t.kind != Token::kPunct) {
        any = true;
        continue;
      }
      if (t.text == "(") ++depth;
      else if (t.text == ")") --depth;
      // The comma in a default such as "float2(0, 0)" is at depth 2 and does not split. The any
      // flag makes "()" give no parameters instead of one empty string.
      if ((t.text == "," && depth == 1) || depth == 0) {
        if (any) f.params.emplace_back(src_ + start, t.begin - start);
        start = t.end;
        any = false;
      }
    }
    if (Is(":")) {
      Next();
      const Token sem = Next();
      if (sem.kind != Token::kIdent) return Unexpected(sem);
      f.semantic = sem.text;
    }
    // Prototypes are not recorded, so a function declared first and defined later is listed once,
    // from its body.
    if (Is(";")) {  // a prototype
      Next();
      return true;
    }
    if (!Is("{")) return Unexpected(Peek());
    if (!SkipGroup("{", "}")) return false;
    out_->functions.push_back(std::move(f));
    return true;
  }

  // < type name = value; ... >
  bool ReadAnnotations(std::vector<Decl>* out) {
    // The caller has checked for '<' and is the one to blank the block. Each entry needs a value
    // and a closing semicolon; "< >" is valid and adds nothing.
    Next();  // <
    while (!Is(">")) {
      const Token typeTok = Next();
      if (typeTok.kind != Token::kIdent) return Unexpected(typeTok);
      Decl a;
      a.typeName = typeTok.text;
      bool matrix = false;
      if (NumericType(typeTok.text, &a.type, &a.rows, &a.columns, &matrix))
        a.cls = matrix ? D3DXPC_MATRIX_ROWS : a.columns > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
      else if (ObjectType(typeTok.text, &a.type))
        a.cls = D3DXPC_OBJECT;
      else
        return Fail(typeTok, "unknown annotation type '" + typeTok.text + "'");
      const Token nameTok = Next();
      if (nameTok.kind != Token::kIdent) return Unexpected(nameTok);
      a.name = nameTok.text;
      a.line = nameTok.line, a.column = nameTok.column;
      if (Is("[")) {
        Next();
        const Token num = Next();
        bool integer;
        if (num.kind != Token::kNumber) return Unexpected(num);
        const float v = NumberValue(num.text, &integer);
        if (!integer || v < 1 || v > 4096) return Fail(num, "array size out of range");
        a.elements = (uint32_t)v;
        if (!Expect("]")) return false;
      }
      if (!Expect("=")) return false;
      if (!ReadInit(&a)) return false;
      if (!Expect(";")) return false;
      // Entries beyond the limit are parsed and checked but dropped.
      if (out->size() < 4096) out->push_back(std::move(a));
    }
    Next();  // >
    return true;
  }

  // { name[index] = value; ... } for passes and sampler_state blocks.
  bool ReadStates(const char* open, std::vector<StateAssign>* out) {
    // An empty block is valid. ReadValue stops in front of the semicolon, so the Expect below also
    // catches anything left over, for instance after a compile statement.
    if (!Expect(open)) return false;
    while (!Is("}")) {
      const Token nameTok = Next();
      if (nameTok.kind != Token::kIdent) return Unexpected(nameTok);
      StateAssign s;
      s.name = nameTok.text;
      s.line = nameTok.line, s.column = nameTok.column;
      if (Is("[")) {
        Next();
        const Token num = Next();
        bool integer;
        if (num.kind != Token::kNumber) return Unexpected(num);
        const float v = NumberValue(num.text, &integer);
        // State indices start at 0, unlike array sizes, so "Texture[0]" is accepted. The upper
        // bound is 255.
        if (!integer || v < 0 || v > 255) return Fail(num, "state index out of range");
        s.index = (int)v;
        if (!Expect("]")) return false;
      }
      if (!Expect("=")) return false;
      if (!ReadValue(&s.value)) return false;
      if (!Expect(";")) return false;
      if (out->size() < 4096) out->push_back(std::move(s));
    }
    Next();  // }
    return true;
  }

  // The value's form is chosen from its first tokens: compile, NULL, string, parameter reference,
  // and otherwise names or numbers. The special forms must be tried first, because the general
  // loop would take "compile" or "NULL" for an ordinary state name.
  bool ReadValue(Value* v) {
    const Token& first = Peek();
    v->line = first.line, v->column = first.column;
    if (first.kind == Token::kIdent && first.text == "asm") return Fail(first, "assembly blocks in effects are not supported");
    if (first.kind == Token::kIdent && first.text == "compile") {
      Next();
      const Token profile = Next();
      const Token entry = Next();
      if (profile.kind != Token::kIdent) return Unexpected(profile);
      if (entry.kind != Token::kIdent) return Unexpected(entry);
      v->kind = Value::kCompile;
      v->profile = profile.text;
      v->entry = entry.text;
      if (!Expect("(")) return false;
      // Gathers the components of one argument until a comma at depth 1 or the closing
      // parenthesis. "compile vs_2_0 Main(1, float2(2, 3), true)" gives the arguments {1}, {2, 3}
      // and {1}.
      std::vector<float> arg;
      bool any = false, negate = false;
      int depth = 1;
      while (depth > 0) {
        const Token& t = Next();
        if (t.kind == Token::kEnd) return Unexpected(t);
        if (t.kind == Token::kPunct) {
          if (t.text == "(") ++depth;
          else if (t.text == ")") --depth;
          if ((t.text == "," && depth == 1) || depth == 0) {
            // With empty parentheses nothing was gathered and the token is ")", so no argument is
            // added; a comma with nothing before it is an error.
            if (any || t.text == ",") {
              if (!any) return Unexpected(t);
              if (v->args.size() < 64) v->args.push_back(arg);
            }
            arg.clear();
            any = false;
          }
          negate = t.text == "-";
          continue;
        }
        if (t.kind == Token::kNumber) {
          bool integer;
          const float x = NumberValue(t.text, &integer);
          if (arg.size() < 64) arg.push_back(negate ? -x : x);
          any = true;
        } else if (t.kind == Token::kIdent && (t.text == "true" || t.text == "false")) {
          if (arg.size() < 64) arg.push_back(t.text == "true" ? 1.f : 0.f);
          any = true;
        } else if (t.kind == Token::kIdent && !NumericTypeName(t.text)) {
          return Fail(t, "arguments of a compile statement must be literal values");
        }
        negate = false;
      }
      return true;
    }
    if (first.kind == Token::kIdent && (first.text == "NULL" || first.text == "null")) {
      Next();
      v->kind = Value::kNull;
      return true;
    }
    if (first.kind == Token::kString) {
      v->kind = Value::kString;
      v->text = Next().text;
      return true;
    }
    // <name> and (name) refer to a parameter.
    if ((Is("<") || Is("(")) && Peek(1).kind == Token::kIdent && Is(Is("<") ? ">" : ")", 2) &&
        !NumericTypeName(Peek(1).text)) {
      // Reached only after three tokens were matched ahead without consuming any, so other
      // parenthesised values can still go to the loop below. Type names are ruled out so that
      // "(float)" is not read as a reference.
      Next();
      v->kind = Value::kRef;
      v->text = Next().text;
      Next();
      return true;
    }
    // Names joined by '|', or numbers (possibly in a constructor or braces).
    int depth = 0;
    // Numbers and names are gathered side by side and the kind is settled after the loop.
    // "float4(1, 0, 0, 1)" gives four numbers, and "RED | GREEN" gives the single text "RED|GREEN"
    // without spaces.
    bool negate = false;
    std::string names;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Token::kEnd) return Unexpected(t);
      if (depth == 0 && t.kind == Token::kPunct && t.text == ";") break;
      Next();
      if (t.kind == Token::kPunct) {
        if (t.text == "(" || t.text == "{") ++depth;
        else if (t.text == ")" || t.text == "}") {
          if (--depth < 0) return Unexpected(t);
        } else if (t.text == "|") {
          if (names.empty()) return Unexpected(t);
          names += "|";
        } else if (t.text != "-" && t.text != "," && t.text != "+") {
          return Unexpected(t);
        }
        negate = t.text == "-";
        continue;
      }
      if (t.kind == Token::kNumber) {
        bool integer;
        const float x = NumberValue(t.text, &integer);
        // One number with a fraction or exponent makes the whole value non-integer; true and false
        // leave the flag as it is.
        v->integer = v->integer && integer;
        if (v->numbers.size() < 64) v->numbers.push_back(negate ? -x : x);
      } else if (t.kind == Token::kIdent && (t.text == "true" || t.text == "false" || t.text == "TRUE" || t.text == "FALSE")) {
        if (v->numbers.size() < 64) v->numbers.push_back(Lower(t.text) == "true" ? 1.f : 0.f);
      } else if (t.kind == Token::kIdent && !NumericTypeName(t.text)) {
        // Two names need a '|' between them, so "RED GREEN" fails at GREEN.
        if (!names.empty() && names.back() != '|') return Unexpected(t);
        names += t.text;
      } else if (t.kind == Token::kString) {
        return Unexpected(t);
      }
      negate = false;
    }
    if (!names.empty() && !v->numbers.empty()) return Fail(first, "a state value is either a name or numbers");
    if (!names.empty()) {
      // A bar at the end means a name is missing, as in "RED | ;", and the error points to the
      // semicolon.
      if (names.back() == '|') return Unexpected(Peek());
      v->kind = Value::kName;
      v->text = names;
    } else if (!v->numbers.empty()) {
      v->kind = Value::kNumbers;
    } else {
      return Unexpected(Peek());
    }
    return true;
  }

  // Recognizes constructor and cast names inside values, where they are passed over because only
  // the components matter.
  static bool NumericTypeName(const std::string& t) {
    uint32_t a, b, c;
    bool m;
    return NumericType(t, &a, &b, &c, &m) || t == "matrix" || t == "vector";
  }

  // technique [name] [<annotations>] { pass [name] [<annotations>] { states } ... }
  bool ReadTechnique() {
    // Copied, as its start offset is needed again once the whole technique has been read.
    const Token kw = Next();
    Technique tech;
    tech.line = kw.line;
    // Names are optional for techniques and passes; the name stays empty when '{' or '<' comes
    // next.
    if (Peek().kind == Token::kIdent) tech.name = Next().text;
    if (Is("<") && !ReadAnnotations(&tech.annotations)) return false;
    if (!Expect("{")) return false;
    while (!Is("}")) {
      const Token p = Next();
      if (p.kind != Token::kIdent || p.text != "pass") return Unexpected(p);
      Pass pass;
      pass.line = p.line;
      if (Peek().kind == Token::kIdent) pass.name = Next().text;
      if (Is("<") && !ReadAnnotations(&pass.annotations)) return false;
      if (!ReadStates("{", &pass.states)) return false;
      if (tech.passes.size() < 256) tech.passes.push_back(std::move(pass));
    }
    const size_t end = Next().end;
    // Technique syntax is not HLSL, so everything from the keyword to the closing brace is blanked
    // in one go. That covers the annotations and passes too, which is why they are not blanked one
    // by one.
    Blank(kw.begin, end);
    out_->techniques.push_back(std::move(tech));
    return true;
  }
};

}  // namespace

// The source needs no terminating NUL, since n gives its length. Empty text succeeds with an empty
// result, but a null pointer fails even when n is 0. After a failure the output may hold a partial
// result, so only the return value tells whether it can be used.
bool ParseEffect(const char* src, size_t n, Parsed* out, std::string* error) {
  *out = Parsed();
  error->clear();
  if (!src) {
    *error = Message(1, 1, "no effect source");
    return false;
  }
  Parser p(src, n, out, error);
  return p.Run();
}

// "uniform float4 tint : COLOR0" splits into uniform, float4 and tint, so it returns "tint" and
// sets the flag. Text without any word returns an empty string. The flag is written in every case.
std::string ParamName(const std::string& text, bool* uniform) {
  // Words before any ':' (semantic), '=' (default) or '[' (array size); the last one is the name.
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if (c == ':' || c == '=' || c == '[') break;
    if (IsIdent(c)) {
      w.push_back(c);
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  // Stores the word still being built when the text ends or when a ':', '=' or '[' directly
  // follows it, as in "float2 uv[2]"; without this step the name itself would be lost there.
  if (!w.empty()) words.push_back(w);
  *uniform = false;
  for (const auto& x : words)
    if (x == "uniform") *uniform = true;
  return words.empty() ? std::string() : words.back();
}

}  // namespace d3d::fx
