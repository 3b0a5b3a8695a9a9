// Shader assembly: D3DXAssembleShader reads vs_1_1 / vs_2_0 / ps_2_0 assembly text with a parser
// of our own and translates every instruction into GLSL for the compatibility profile, packed in
// the same shader function the HLSL path hands out (shader_blob.h). The device therefore creates,
// links and feeds an assembled shader exactly like a compiled one:
//  - the float constant registers c# are one vec4 array in the stage's uniform block, described by
//    a single constant covering the registers the shader reads, so the device copies the values of
//    Set*ShaderConstantF into it before each draw; `def` registers become GLSL constants and win
//    over the device's values, as on the platform;
//  - vertex inputs v# get attribute location # and are bound by the usage of their dcl_ line;
//  - outputs and pixel inputs are the compatibility profile's varyings (oT#/t# gl_TexCoord[#],
//    oD0/v0 the primary colour, oD1/v1 the secondary one), so an assembled pixel shader runs over
//    compiled, fixed-function or pre-transformed vertex processing and the other way round.
// Errors are reported one line each as "memory(line): error X....: text"; the text is never read
// past the length given or its terminator.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "d3d9/d3d9.h"
#include "d3d9/d3dx9.h"
#include "shader_blob.h"

namespace d3d {
namespace {

// ---- registers ---------------------------------------------------------------------------------
enum class Reg {
  Temp,      // r#
  Const,     // c#
  Input,     // v#
  Texture,   // t# (pixel shader input)
  Sampler,   // s#
  Addr,      // a0
  Loop,      // aL
  ConstInt,  // i#
  ConstBool, // b#
  OPos,
  OColor,    // oD#
  OTex,      // oT#
  OFog,
  OPts,
  OPixel,    // oC#
  ODepth,
};

// Holds one parsed operand, source or destination. ParseRegister fills the register and the
// relative address, ParseSource the swizzle and modifiers, and ParseDest the write mask. The
// defaults describe a plain register, so "r1" reads xyzw and writes four components.
struct Operand {
  Reg type = Reg::Temp;
  // For a relative operand this is the constant part: c[a0.x + 2] and c2[a0.x] both store 2.
  int index = 0;
  // Relative addressing c[a0.x + n] / c[aL + n]: the register and the component of a0.
  bool relative = false;
  bool relLoop = false;
  int relComp = 0;
  // Source swizzle (always four components after expansion) and modifiers.
  int swz[4] = {0, 1, 2, 3};
  bool hasSwizzle = false;
  bool neg = false, abs = false;
  // Destination write mask (bit i: component i).
  unsigned mask = 0xF;
  std::string text;  // as written, for messages
};

// consts and inputs depend on the stage. Version fills them from the first line, which has to
// happen before a register is parsed.
struct Limits {
  int temps = 32, consts, inputs, textures = 8, samplers = 16;
};

// The position of a letter is its component number, and the same number is its bit in a write
// mask.
const char kComp[] = "xyzw";

std::string Lower(std::string s) {
  // The cast matters: tolower on a negative char, such as a byte above 127 where char is signed,
  // is undefined.
  for (auto& ch : s) ch = (char)tolower((unsigned char)ch);
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace((unsigned char)s[a])) ++a;
  while (b > a && isspace((unsigned char)s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool IsIdentStart(char c) { return isalpha((unsigned char)c) || c == '_'; }
bool IsIdent(char c) { return isalnum((unsigned char)c) || c == '_'; }

// Reads a non-negative decimal number of at most 6 digits at s[p]; false when there is none.
bool ReadIndex(const std::string& s, size_t* p, int* out) {
  size_t q = *p;
  int v = 0, digits = 0;
  while (q < s.size() && isdigit((unsigned char)s[q])) {
    // Seven digits fail instead of being cut short. The largest value, 999999, fits an int easily,
    // and the caller's position stays unchanged on failure.
    if (++digits > 6) return false;
    v = v * 10 + (s[q] - '0');
    ++q;
  }
  if (!digits) return false;
  *p = q;
  *out = v;
  return true;
}

// Both letter sets map to the same numbers. ParseDest relies on -1 being below the valid
// components.
int CompOf(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// ---- the translator -------------------------------------------------------------------------------
class Assembler {
 public:
  // One object serves one text: definitions, declarations and errors pile up in the members and
  // are not reset between runs.
  explicit Assembler(const std::string& text) : text_(text) {}

  bool Run(const D3DXMACRO* defines);
  const std::string& Errors() const { return errors_; }
  // The GLSL text in it is filled at the end of a successful Run, so it is of use just after true.
  ShaderInfo& Info() { return info_; }

 private:
  struct Line {
    int number;
    std::string text;
  };
  struct Def {
    float v[4];
  };
  struct Decl {
    uint32_t usage = 0, usageIndex = 0;
  };
  // The kinds of open block kept on the flow_ stack. An else turns the If entry on top into Else.
  enum class Flow { If, Else, Rep, Loop };

  // Records the message and returns, so a caller has to leave by itself. Later lines are still
  // translated, which lets one run report several errors; failed_ keeps the resulting body from
  // reaching Finish.
  void Error(int line, const char* code, const std::string& msg) {
    errors_ += "memory(" + std::to_string(line) + "): error " + code + ": " + msg + "\n";
    failed_ = true;
  }

  bool Split(const D3DXMACRO* defines, std::vector<Line>* lines);
  bool Version(const Line& l);
  bool ParseRegister(const std::string& s, size_t* p, Operand* o, int line);
  bool ParseSource(const std::string& s, Operand* o, int line);
  bool ParseDest(const std::string& s, Operand* o, int line);
  bool CheckSource(const Operand& o, int line, bool samplerOk = false);
  bool CheckDest(const Operand& o, int line);
  void Declare(const std::string& op, const std::vector<std::string>& args, int line);
  void Define(const std::string& op, const std::vector<std::string>& args, int line);
  void Instruction(const std::string& op, const std::vector<std::string>& args, int line);

  // Instance name of the stage's uniform block. RegName writes the same two names for c#, so they
  // have to change together.
  std::string Block() const { return pixel_ ? "brv_pc" : "brv_vc"; }
  std::string RegName(const Operand& o, int offset = 0);
  std::string Source(const Operand& o, int offset = 0);
  std::string Scalar(const Operand& o, int line);
  void Store(const Operand& d, bool sat, const std::string& value, unsigned allowed, int line);
  std::string Finish();

  std::string text_;
  std::string errors_;
  bool failed_ = false;
  bool pixel_ = false;
  int major_ = 0, minor_ = 0;
  Limits lim_{};
  ShaderInfo info_;

  std::map<int, Def> defs_;           // def c#
  // The component comes first: the y value of i3 is defsI_[1][3].
  std::map<int, int> defsI_[4];       // defi i#, by component
  std::map<int, bool> defsB_;         // defb b#
  std::map<int, Decl> inputs_;        // vertex: v# -> usage; pixel: v# declared
  std::map<int, bool> textures_;      // pixel: t# declared
  std::map<int, uint32_t> samplers_;  // s# -> D3DXPT_SAMPLER*
  // -1 means none used, which makes the array size and the declaration loop in Finish come out as
  // zero.
  int maxConst_ = -1, maxTemp_ = -1;
  bool relativeConst_ = false;
  bool usesInt_ = false, usesBool_ = false;  // i# / b# registers the device supplies
  bool usesAddr_ = false, usesLoop_ = false;
  // Bit n stands for register n of oD, oT or oC. Store sets the bits and Finish uses them to
  // decide which outputs leave the shader.
  unsigned writtenColor_ = 0, writtenTex_ = 0, writtenPixel_ = 0;
  bool writtenPos_ = false, writtenFog_ = false, writtenPts_ = false, writtenDepth_ = false;
  // flow_ and flowLine_ are parallel stacks, pushed and popped together; the second remembers the
  // opening line for the message about an unclosed block.
  std::vector<Flow> flow_;
  std::vector<int> flowLine_;
  std::string body_;
  // Starts at 1 because the body is placed inside main.
  int indent_ = 1;
  int loopDepth_ = 0;
};

// Comments (//, ; and /* */) become blanks, lines keep their numbers, and macros (the caller's and
// "#define NAME text" lines) are replaced as whole words.
bool Assembler::Split(const D3DXMACRO* defines, std::vector<Line>* lines) {
  std::map<std::string, std::string> macros;
  // Names are stored and looked up in lower case, so macros match regardless of case. The list
  // ends at a null name, and a null definition replaces the word with nothing.
  for (const D3DXMACRO* d = defines; d && d->Name; ++d) macros[Lower(d->Name)] = d->Definition ? d->Definition : "";
  std::string cur;
  int number = 1;
  bool block = false;
  int blockStart = 0;
  // Finishes one line: a #define is stored, and other text is expanded and kept. It runs before
  // number advances, so number is still the line's own.
  auto flush = [&] {
    std::string t = Trim(cur);
    cur.clear();
    if (t.empty()) return;
    if (t[0] == '#') {
      size_t p = 1;
      while (p < t.size() && isspace((unsigned char)t[p])) ++p;
      size_t e = p;
      while (e < t.size() && IsIdent(t[e])) ++e;
      const std::string directive = Lower(t.substr(p, e - p));
      if (directive != "define") {
        Error(number, "X2000", "preprocessor directive '#" + directive + "' is not supported");
        return;
      }
      while (e < t.size() && isspace((unsigned char)t[e])) ++e;
      size_t n = e;
      while (n < t.size() && IsIdent(t[n])) ++n;
      // A name directly followed by a parenthesis would be a macro with parameters, which is
      // refused. "#define SCALE c4" passes and stores c4 under scale.
      if (n == e || !IsIdentStart(t[e]) || (n < t.size() && t[n] == '(')) {
        Error(number, "X2000", "bad #define");
        return;
      }
      // The text is stored unexpanded and applies to the lines that follow. A later definition of
      // the same name replaces this one.
      macros[Lower(t.substr(e, n - e))] = Trim(t.substr(n));
      return;
    }
    if (!macros.empty()) {
      std::string out;
      // Makes a single pass and does not look at inserted text again: with A defined as B and B as
      // r0, A becomes B and not r0.
      for (size_t i = 0; i < t.size();) {
        // The look at the previous character keeps the letters of "1abc" from counting as a word.
        // A dot does end a word, so a macro named x also replaces the x in r0.x.
        if (IsIdentStart(t[i]) && (i == 0 || !IsIdent(t[i - 1]))) {
          size_t e = i;
          while (e < t.size() && IsIdent(t[e])) ++e;
          auto m = macros.find(Lower(t.substr(i, e - i)));
          out += m != macros.end() ? m->second : t.substr(i, e - i);
          i = e;
        } else {
          out.push_back(t[i++]);
        }
      }
      t = out;
    }
    lines->push_back({number, t});
  };
  for (size_t i = 0; i < text_.size(); ++i) {
    const char c = text_[i];
    // Text in a block comment is dropped, but its newlines still end lines. An instruction with a
    // comment running onto the next line is therefore split in two there.
    if (block) {
      if (c == '*' && i + 1 < text_.size() && text_[i + 1] == '/') {
        block = false;
        ++i;
      } else if (c == '\n') {
        flush();
        ++number;
      }
      continue;
    }
    if (c == '\n') {
      flush();
      ++number;
    } else if (c == ';' || (c == '/' && i + 1 < text_.size() && text_[i + 1] == '/')) {
      while (i + 1 < text_.size() && text_[i + 1] != '\n') ++i;
    } else if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '*') {
      block = true;
      blockStart = number;
      ++i;
      cur.push_back(' ');
    } else {
      cur.push_back(c);
    }
  }
  // The last line may end without a newline.
  flush();
  if (block) Error(blockStart, "X2000", "comment not closed");
  return !failed_;
}

// Takes the whole first line as the version and sets the stage, the model and the register limits
// that later checks use. The _2_x versions are held as 2.1, so tests on the major number treat
// them like 2.0.
bool Assembler::Version(const Line& l) {
  const std::string v = Lower(l.text);
  static const struct {
    const char* name;
    bool pixel;
    int major, minor;
  } kVersions[] = {{"vs_1_1", false, 1, 1}, {"vs_2_0", false, 2, 0}, {"vs_2_x", false, 2, 1}, {"ps_2_0", true, 2, 0},
                   {"ps_2_x", true, 2, 1}};
  for (const auto& k : kVersions)
    if (v == k.name) {
      pixel_ = k.pixel;
      major_ = k.major;
      minor_ = k.minor;
      info_.pixel = pixel_;
      info_.version = pixel_ ? D3DPS_VERSION(k.major, k.minor) : D3DVS_VERSION(k.major, k.minor);
      lim_.consts = pixel_ ? 224 : 256;
      lim_.inputs = pixel_ ? 2 : 16;
      return true;
    }
  // Tells an unsupported version from a missing one: "ps_3_0" gets X5001, while "mov r0, c0" falls
  // through to X5002.
  if (v.size() >= 2 && (v.compare(0, 2, "ps") == 0 || v.compare(0, 2, "vs") == 0) && v.find(' ') == std::string::npos &&
      v.find(',') == std::string::npos) {
    Error(l.number, "X5001", "shader version '" + l.text + "' is not supported (vs_1_1, vs_2_0, vs_2_x, ps_2_0, ps_2_x)");
    return false;
  }
  Error(l.number, "X5002", "the first instruction must be the shader version (vs_2_0, ps_2_0, ...)");
  return false;
}

// A register name with its index ("r3", "c[a0.x + 2]", "oT1", "aL") from s[*p].
bool Assembler::ParseRegister(const std::string& s, size_t* p, Operand* o, int line) {
  // Expects text already in lower case and reads letters, then digits: "ot1" gives the name ot and
  // index 1. The caller's position moves just on success, and the messages quote from it.
  size_t q = *p;
  size_t e = q;
  while (e < s.size() && isalpha((unsigned char)s[e])) ++e;
  const std::string name = s.substr(q, e - q);
  q = e;
  int index = 0;
  // A missing number is not an error yet: "c[a0.x]" is valid, while a bare "c" is refused once no
  // bracket is found.
  const bool hasIndex = ReadIndex(s, &q, &index);
  auto bad = [&] {
    Error(line, "X2001", "invalid register '" + s.substr(*p, std::max(q, e) - *p) + "'");
    return false;
  };
  // Names that carry no number.
  struct Named {
    const char* name;
    Reg type;
  };
  static const Named kNamed[] = {{"opos", Reg::OPos}, {"ofog", Reg::OFog}, {"opts", Reg::OPts},
                                 {"odepth", Reg::ODepth}, {"al", Reg::Loop}};
  for (const Named& n : kNamed)
    if (name == n.name) {
      if (hasIndex) return bad();
      o->type = n.type;
      o->index = 0;
      *p = q;
      return true;
    }
  static const Named kNumbered[] = {{"r", Reg::Temp},     {"c", Reg::Const},     {"v", Reg::Input},
                                    {"t", Reg::Texture},  {"s", Reg::Sampler},   {"a", Reg::Addr},
                                    {"i", Reg::ConstInt}, {"b", Reg::ConstBool}, {"od", Reg::OColor},
                                    {"ot", Reg::OTex},    {"oc", Reg::OPixel}};
  const Named* found = nullptr;
  for (const Named& n : kNumbered)
    if (name == n.name) found = &n;
  if (!found) return bad();
  o->type = found->type;
  o->index = index;
  // Relative addressing: c[a0.x + n], c[n + a0.x], cN[a0.x], c[aL + n].
  size_t r = q;
  while (r < s.size() && isspace((unsigned char)s[r])) ++r;
  if (r < s.size() && s[r] == '[') {
    const size_t close = s.find(']', r);
    if (close == std::string::npos) {
      Error(line, "X2000", "missing ']' in '" + s + "'");
      return false;
    }
    if (o->type != Reg::Const) {
      Error(line, "X5003", "relative addressing is only available for constant registers");
      return false;
    }
    std::string inner = s.substr(r + 1, close - r - 1);
    int offset = 0;
    bool addr = false;
    size_t start = 0;
    // Adds up the terms between plus signs, in either order, with at most one address register.
    // The <= lets an empty last term through, so "[a0.x + ]" and "[]" end in the error below.
    // c4[a0.x + 2] gets offset 2 and a final index of 6.
    while (start <= inner.size()) {
      size_t plus = inner.find('+', start);
      if (plus == std::string::npos) plus = inner.size();
      const std::string term = Trim(inner.substr(start, plus - start));
      size_t tp = 0;
      int v = 0;
      if (!term.empty() && isdigit((unsigned char)term[0]) && ReadIndex(term, &tp, &v) && tp == term.size()) {
        // ReadIndex accepts values up to 999999, so both parts are bounded before the addition to
        // keep a long chain of terms from overflowing.
        if (v > 100000 || offset > 100000) return bad();
        offset += v;
      } else if (!addr && term.size() == 4 && term.compare(0, 3, "a0.") == 0 && CompOf(term[3]) >= 0 &&
                 std::string("xyzw").find(term[3]) != std::string::npos) {
        addr = true;
        o->relComp = CompOf(term[3]);
      } else if (!addr && term == "a0") {
        addr = true;
        o->relComp = 0;
      } else if (!addr && term == "al") {
        addr = true;
        o->relLoop = true;
      } else {
        Error(line, "X2001", "invalid relative address '[" + inner + "]'");
        return false;
      }
      start = plus + 1;
    }
    if (addr && pixel_) {
      Error(line, "X5003", "relative addressing is not available in pixel shaders");
      return false;
    }
    // Stays false when the brackets hold numbers alone, so c[5] is the same operand as c5.
    o->relative = addr;
    if (o->relLoop && major_ < 2) {
      Error(line, "X5003", "aL needs vs_2_0");
      return false;
    }
    if (offset > 100000) return bad();
    o->index += offset;
    q = close + 1;
  } else if (!hasIndex) {
    return bad();
  }
  // For a relative operand the limit applies to the constant part, as the address is known just at
  // run time. There brv_crel yields zero for an index outside the block.
  int limit = 0;
  switch (o->type) {
    case Reg::Temp: limit = lim_.temps; break;
    case Reg::Const: limit = lim_.consts; break;
    case Reg::Input: limit = lim_.inputs; break;
    case Reg::Texture: limit = lim_.textures; break;
    case Reg::Sampler: limit = lim_.samplers; break;
    case Reg::Addr: limit = 1; break;
    case Reg::ConstInt: case Reg::ConstBool: limit = 16; break;
    case Reg::OColor: limit = 2; break;
    case Reg::OTex: limit = 8; break;
    case Reg::OPixel: limit = 4; break;
    default: limit = 1; break;
  }
  // The limits are counts, so the last float constant is c255 in a vertex shader and c223 in a
  // pixel shader.
  if (o->index >= limit) {
    Error(line, "X5004", "register index out of range '" + Trim(s.substr(*p, q - *p)) + "'");
    return false;
  }
  *p = q;
  return true;
}

bool Assembler::ParseSource(const std::string& text, Operand* o, int line) {
  // Matching uses the lower-case copy, while o->text keeps the spelling of the source for
  // messages.
  const std::string s = Lower(text);
  o->text = Trim(text);
  size_t p = 0;
  while (p < s.size() && isspace((unsigned char)s[p])) ++p;
  if (p < s.size() && s[p] == '-') {
    o->neg = true;
    ++p;
    while (p < s.size() && isspace((unsigned char)s[p])) ++p;
  }
  if (p >= s.size() || !isalpha((unsigned char)s[p])) {
    Error(line, "X2000", "syntax error: expected a register in '" + o->text + "'");
    return false;
  }
  if (!ParseRegister(s, &p, o, line)) return false;
  // _abs and a swizzle may come in either order, each at most once: "r0_abs.x" and "r0.x_abs" give
  // the same operand, and a second _abs is an error.
  while (p < s.size()) {
    if (s[p] == '_') {
      size_t e = p + 1;
      while (e < s.size() && IsIdent(s[e]) && s[e] != '_') ++e;
      const std::string mod = s.substr(p + 1, e - p - 1);
      if (mod == "abs" && !o->abs) {
        o->abs = true;
      } else {
        Error(line, "X5005", "source modifier '_" + mod + "' is not supported in '" + o->text + "'");
        return false;
      }
      p = e;
    } else if (s[p] == '.' && !o->hasSwizzle) {
      // Takes one to four letters. ".x" expands to xxxx and ".xy" to xyyy, and a fifth letter is
      // refused.
      size_t e = p + 1;
      int n = 0;
      while (e < s.size() && isalpha((unsigned char)s[e])) {
        const int c = CompOf(s[e]);
        if (c < 0 || n == 4) {
          Error(line, "X2002", "invalid swizzle in '" + o->text + "'");
          return false;
        }
        o->swz[n++] = c;
        ++e;
      }
      if (!n) {
        Error(line, "X2002", "invalid swizzle in '" + o->text + "'");
        return false;
      }
      for (int i = n; i < 4; ++i) o->swz[i] = o->swz[n - 1];  // the last component repeats
      // Set even for a written-out .xyzw. Loop, sampler and matrix operands refuse a swizzle by
      // this flag, whatever its components.
      o->hasSwizzle = true;
      p = e;
    } else if (isspace((unsigned char)s[p])) {
      ++p;
    } else {
      Error(line, "X2000", "syntax error: unexpected '" + s.substr(p) + "' in '" + o->text + "'");
      return false;
    }
  }
  return true;
}

bool Assembler::ParseDest(const std::string& text, Operand* o, int line) {
  const std::string s = Lower(Trim(text));
  o->text = s;
  size_t p = 0;
  if (s.empty() || !isalpha((unsigned char)s[0])) {
    Error(line, "X2000", "syntax error: expected a destination register in '" + Trim(text) + "'");
    return false;
  }
  if (!ParseRegister(s, &p, o, line)) return false;
  if (o->relative) {
    Error(line, "X5003", "a destination cannot be addressed relatively");
    return false;
  }
  if (p < s.size() && s[p] == '.') {
    unsigned mask = 0;
    // Starting at -1 lets one comparison reject unknown letters, for which CompOf gives -1, along
    // with repeated and misplaced ones. ".xz" gives mask 5, and ".zx" fails.
    int last = -1;
    size_t e = p + 1;
    for (; e < s.size() && isalpha((unsigned char)s[e]); ++e) {
      const int c = CompOf(s[e]);
      if (c <= last) {  // unknown, repeated or out of order
        Error(line, "X2003", "invalid write mask in '" + s + "'");
        return false;
      }
      last = c;
      mask |= 1u << c;
    }
    // Catches a dot without letters after it, as in "r0.".
    if (!mask) {
      Error(line, "X2003", "invalid write mask in '" + s + "'");
      return false;
    }
    o->mask = mask;
    p = e;
  }
  while (p < s.size() && isspace((unsigned char)s[p])) ++p;
  if (p != s.size()) {
    Error(line, "X2000", "syntax error: unexpected '" + s.substr(p) + "' in '" + s + "'");
    return false;
  }
  return true;
}

// Whether a register may be read by this kind of shader; records what the GLSL must declare.
bool Assembler::CheckSource(const Operand& o, int line, bool samplerOk) {
  auto no = [&](const char* why) {
    Error(line, "X5006", "'" + o.text + "': " + why);
    return false;
  };
  switch (o.type) {
    case Reg::Temp:
      // The highest temporary seen here or in CheckDest decides how many Finish declares.
      maxTemp_ = std::max(maxTemp_, o.index);
      return true;
    case Reg::Const:
      if (o.relative) {
        // The register read is not known until run time, so Finish has to declare the stage's full
        // range of constants instead of stopping at maxConst_.
        relativeConst_ = true;
        if (o.relLoop) usesLoop_ = true;
        else usesAddr_ = true;
      } else if (!defs_.count(o.index)) {
        // A register with a def is a constant in the shader text, so it does not enlarge the
        // uniform block.
        maxConst_ = std::max(maxConst_, o.index);
      }
      return true;
    case Reg::Input:
      if (!inputs_.count(o.index)) return no("input register used without a dcl");
      return true;
    case Reg::Texture:
      if (!pixel_) return no("texture coordinate registers are pixel shader inputs");
      if (!textures_.count(o.index)) return no("texture coordinate register used without a dcl");
      return true;
    case Reg::Sampler:
      if (!samplerOk) return no("a sampler can only be the sampler operand of a texture instruction");
      if (!samplers_.count(o.index)) return no("sampler used without a dcl_2d, dcl_cube or dcl_volume");
      return true;
    // if, rep and loop read i#, b# and aL without calling this function, so the refusal concerns
    // the other instructions.
    case Reg::ConstInt:
    case Reg::ConstBool:
    case Reg::Addr:
    case Reg::Loop:
      return no("not valid as a source of this instruction");
    default:
      return no("output registers cannot be read");
  }
}

// Checks that the stage has this register as an output. Which outputs are really written is noted
// later, in Store.
bool Assembler::CheckDest(const Operand& o, int line) {
  auto no = [&](const char* why) {
    Error(line, "X5007", "'" + o.text + "': " + why);
    return false;
  };
  switch (o.type) {
    case Reg::Temp:
      maxTemp_ = std::max(maxTemp_, o.index);
      return true;
    case Reg::OPos: case Reg::OColor: case Reg::OTex: case Reg::OFog: case Reg::OPts:
      if (pixel_) return no("vertex shader output in a pixel shader");
      return true;
    case Reg::OPixel: case Reg::ODepth:
      if (!pixel_) return no("pixel shader output in a vertex shader");
      return true;
    // The writes to a0 that are allowed, by mova and by mov in vs_1_1, are let through in
    // Instruction before this check.
    case Reg::Addr:
      return no("the address register is written by mova only");
    default:
      return no("register cannot be written");
  }
}

// dcl_<usage>[n] v#   (vertex)   |   dcl t#, dcl v#   (pixel)   |   dcl_2d / dcl_cube / dcl_volume s#
void Assembler::Declare(const std::string& op, const std::vector<std::string>& args, int line) {
  if (args.size() != 1) {
    Error(line, "X5008", "'" + op + "' takes one register");
    return;
  }
  std::string kind = op.size() > 3 ? op.substr(4) : "";  // after "dcl_"
  // Precision and centroid hints have no effect on the GLSL: "2d_pp" becomes "2d". For dcl_pp the
  // rest is "pp" without an underscore, which the next test clears.
  for (const char* drop : {"_pp", "_centroid"}) {
    const size_t at = kind.rfind(drop);
    if (at != std::string::npos && at + strlen(drop) == kind.size()) kind.resize(at);
  }
  if (kind == "pp" || kind == "centroid") kind.clear();
  Operand o;
  // A write mask, as in "dcl t0.xy", is accepted by the parser and has no influence on the
  // declaration.
  if (!ParseDest(args[0], &o, line)) return;
  if (kind == "2d" || kind == "cube" || kind == "volume") {
    if (o.type != Reg::Sampler || !pixel_) {
      Error(line, "X5008", "'" + op + "' declares a pixel shader sampler");
      return;
    }
    if (samplers_.count(o.index)) {
      Error(line, "X5008", "sampler s" + std::to_string(o.index) + " declared twice");
      return;
    }
    // The kind chosen here decides the GLSL sampler type in Finish and the number of coordinates a
    // texld passes.
    samplers_[o.index] = kind == "2d" ? D3DXPT_SAMPLER2D : kind == "cube" ? D3DXPT_SAMPLERCUBE : D3DXPT_SAMPLER3D;
    return;
  }
  if (pixel_) {
    if (!kind.empty()) {
      Error(line, "X5008", "'" + op + "': pixel shader inputs are declared with dcl alone");
      return;
    }
    if (o.type == Reg::Texture) textures_[o.index] = true;
    else if (o.type == Reg::Input) inputs_[o.index] = {};
    else Error(line, "X5008", "'" + o.text + "' cannot be declared in a pixel shader");
    return;
  }
  if (o.type != Reg::Input) {
    Error(line, "X5008", "vertex shaders declare input registers v#");
    return;
  }
  // The position in this table is stored as the usage number, so the order must follow
  // D3DDECLUSAGE: texcoord is 5 and color is 10.
  static const char* kUsage[] = {"position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
                                 "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};
  // Splits off the trailing digits: "texcoord3" gives texcoord and 3. Without digits the index is
  // 0, so "normal" and "normal0" are the same usage to the duplicate test below.
  size_t digits = kind.size();
  while (digits > 0 && isdigit((unsigned char)kind[digits - 1])) --digits;
  const std::string usage = kind.substr(0, digits);
  int usageIndex = 0;
  if (digits < kind.size()) {
    size_t p = digits;
    if (!ReadIndex(kind, &p, &usageIndex) || usageIndex > 15) {
      Error(line, "X5008", "bad usage index in '" + op + "'");
      return;
    }
  }
  int u = -1;
  for (int i = 0; i < 14; ++i)
    if (usage == kUsage[i]) u = i;
  if (u < 0) {
    Error(line, "X5008", "unknown declaration '" + op + "'");
    return;
  }
  if (inputs_.count(o.index)) {
    Error(line, "X5008", "input register v" + std::to_string(o.index) + " declared twice");
    return;
  }
  // Vertex data is matched to registers by usage, so two registers claiming the same one would
  // leave the match ambiguous.
  for (auto& [reg, d] : inputs_)
    if (d.usage == (uint32_t)u && d.usageIndex == (uint32_t)usageIndex) {
      Error(line, "X5008", "usage '" + kind + "' declared twice");
      return;
    }
  inputs_[o.index] = {(uint32_t)u, (uint32_t)usageIndex};
}

// The whole text has to be one number, optionally ending in f. The size is tested while still a
// double: 3.4e38 lies just under the largest float, so the conversion cannot produce infinity.
bool ParseFloat(const std::string& t, float* out) {
  const std::string s = Trim(t);
  if (s.empty() || s.size() > 64) return false;
  char* end = nullptr;
  const double v = strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  if (*end == 'f' || *end == 'F') ++end;
  if (*end) return false;
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
  *out = (float)v;
  return true;
}

// def c#, x, y, z, w  |  defi i#, ...  |  defb b#, true/false
void Assembler::Define(const std::string& op, const std::vector<std::string>& args, int line) {
  Operand o;
  if (args.empty() || !ParseDest(args[0], &o, line)) {
    if (args.empty()) Error(line, "X5009", "'" + op + "' without a register");
    return;
  }
  // ParseDest leaves 0xF when no mask is written, so a partial mask is what gets refused here.
  if (o.mask != 0xF) {
    Error(line, "X5009", "'" + op + "' takes a register without a write mask");
    return;
  }
  if (op == "defb") {
    if (o.type != Reg::ConstBool || args.size() != 2) {
      Error(line, "X5009", "defb takes b# and true or false");
      return;
    }
    const std::string v = Lower(Trim(args[1]));
    if (v != "true" && v != "false") {
      Error(line, "X5009", "defb takes true or false, not '" + Trim(args[1]) + "'");
      return;
    }
    // An if on this register that follows becomes a literal true or false instead of a read from
    // the uniform block.
    defsB_[o.index] = v == "true";
    return;
  }
  if (args.size() != 5) {
    Error(line, "X5009", "'" + op + "' takes a register and four values");
    return;
  }
  if (op == "defi") {
    if (o.type != Reg::ConstInt) {
      Error(line, "X5009", "defi defines an integer register i#");
      return;
    }
    for (int k = 0; k < 4; ++k) {
      const std::string v = Trim(args[1 + k]);
      char* end = nullptr;
      const long n = strtol(v.c_str(), &end, 10);
      // The parse has to reach the end of the text, so "3x" and "1.5" are refused.
      if (v.empty() || *end || n < -2147483647L || n > 2147483647L) {
        Error(line, "X5009", "bad integer '" + v + "'");
        return;
      }
      defsI_[k][o.index] = (int)n;
    }
    return;
  }
  if (o.type != Reg::Const) {
    Error(line, "X5009", "def defines a constant register c#");
    return;
  }
  Def d;
  for (int k = 0; k < 4; ++k)
    if (!ParseFloat(args[1 + k], &d.v[k])) {
      Error(line, "X5009", "bad number '" + Trim(args[1 + k]) + "'");
      return;
    }
  // Takes effect for the instructions after it: RegName looks the register up while translating,
  // and a line already translated keeps reading the uniform block. A second def of the same
  // register replaces the first.
  defs_[o.index] = d;
}

// ---- GLSL -----------------------------------------------------------------------------------------
std::string Float(float f) {
  char buf[48];
  // Nine significant digits are enough to recover a float exactly.
  snprintf(buf, sizeof buf, "%.9g", (double)f);
  std::string s = buf;
  // A whole number such as 2 prints as "2", which GLSL would read as an integer, so it becomes
  // "2.0". Texts such as "0.5" and "1e+20" stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Gives the GLSL name for a register. The offset selects the following registers for matrix rows:
// c[a0.x + 4] with offset 1 becomes brv_crel(brv_a0.x + 5).
std::string Assembler::RegName(const Operand& o, int offset) {
  const int i = o.index + offset;
  switch (o.type) {
    case Reg::Temp: return "brv_r" + std::to_string(i);
    case Reg::Const:
      if (o.relative) {
        const std::string a = o.relLoop ? "brv_aL" : std::string("brv_a0.") + kComp[o.relComp];
        return "brv_crel(" + a + " + " + std::to_string(i) + ")";
      }
      if (defs_.count(i)) return "brv_k" + std::to_string(i);
      return std::string(pixel_ ? "brv_pc" : "brv_vc") + ".c[" + std::to_string(i) + "]";
    case Reg::Input:
      // Version allows two inputs in a pixel shader, so an index other than 0 means v1.
      if (pixel_) return i == 0 ? "gl_Color" : "gl_SecondaryColor";
      return "brv_v" + std::to_string(i);
    case Reg::Texture: return "gl_TexCoord[" + std::to_string(i) + "]";
    case Reg::OPos: return "brv_oPos";
    case Reg::OColor: return "brv_oD" + std::to_string(i);
    case Reg::OTex: return "brv_oT" + std::to_string(i);
    case Reg::OFog: return "brv_oFog";
    case Reg::OPts: return "brv_oPts";
    case Reg::OPixel: return "brv_oC" + std::to_string(i);
    case Reg::ODepth: return "brv_oDepth";
    case Reg::Addr: return "brv_a0";
    default: return "brv_none";
  }
}

// A source as a vec4 expression: swizzle, then absolute value, then negation.
std::string Assembler::Source(const Operand& o, int offset) {
  std::string e = RegName(o, offset);
  // A swizzle that changes nothing is left out. "-r1_abs.x" becomes "(-abs(brv_r1.xxxx))", and the
  // outer parentheses keep the sign with its operand when the text is put into a larger
  // expression.
  if (o.hasSwizzle && !(o.swz[0] == 0 && o.swz[1] == 1 && o.swz[2] == 2 && o.swz[3] == 3)) {
    e += '.';
    for (int k = 0; k < 4; ++k) e += kComp[o.swz[k]];
  }
  if (o.abs) e = "abs(" + e + ")";
  if (o.neg) e = "(-" + e + ")";
  return e;
}

// A scalar source: one replicated component, the w component when no swizzle is written.
std::string Assembler::Scalar(const Operand& o, int line) {
  int c = 3;
  if (o.hasSwizzle) {
    c = o.swz[0];
    // The parser repeats the last letter, so ".y" arrives as yyyy and passes, while ".xy" arrives
    // as xyyy and fails.
    if (o.swz[1] != c || o.swz[2] != c || o.swz[3] != c) {
      Error(line, "X5010", "'" + o.text + "': this operand needs a single-component swizzle");
      return "0.0";
    }
  }
  std::string e = RegName(o) + "." + kComp[c];
  if (o.abs) e = "abs(" + e + ")";
  if (o.neg) e = "(-" + e + ")";
  return e;
}

// Writes the assignment for ordinary results. The value must be a vec4 expression, because the
// destination's mask is appended to it as a swizzle. The allowed mask names the components the
// instruction produces, and a destination reaching beyond them is an error.
void Assembler::Store(const Operand& d, bool sat, const std::string& value, unsigned allowed, int line) {
  if (d.mask & ~allowed) {
    Error(line, "X5011", "write mask of '" + d.text + "' reaches components this instruction does not produce");
    return;
  }
  // Notes which outputs are written so that Finish passes them on. A partial write counts too; the
  // remaining components keep the zero the variable starts with.
  switch (d.type) {
    case Reg::OPos: writtenPos_ = true; break;
    case Reg::OColor: writtenColor_ |= 1u << d.index; break;
    case Reg::OTex: writtenTex_ |= 1u << d.index; break;
    case Reg::OFog: writtenFog_ = true; break;
    case Reg::OPts: writtenPts_ = true; break;
    case Reg::OPixel: writtenPixel_ |= 1u << d.index; break;
    case Reg::ODepth: writtenDepth_ = true; break;
    default: break;
  }
  std::string v = sat ? "clamp(" + value + ", 0.0, 1.0)" : value;
  std::string target = RegName(d);
  // "add_sat r0.xz, r1, r2" becomes "brv_r0.xz = (clamp(brv_r1 + brv_r2, 0.0, 1.0)).xz;".
  if (d.mask != 0xF) {
    std::string m = ".";
    for (int k = 0; k < 4; ++k)
      if (d.mask & (1u << k)) m += kComp[k];
    target += m;
    v = "(" + v + ")" + m;
  }
  body_ += std::string(indent_ * 4, ' ') + target + " = " + v + ";\n";
}

// Bit flags for the stages that have an instruction; kBoth is the two bits together.
enum OpFlags : unsigned { kVS = 1, kPS = 2, kBoth = 3 };

struct OpInfo {
  const char* name;
  int operands;  // including the destination; -1: checked by the instruction itself
  unsigned where;
};

// Looked up by name in Instruction, which checks stage and operand count from here before parsing.
// sgn takes two further operands that are parsed and checked but do not appear in its GLSL. A name
// added here also needs its translation in Instruction.
const OpInfo kOps[] = {
    {"nop", 0, kBoth},    {"mov", 2, kBoth},     {"add", 3, kBoth},     {"sub", 3, kBoth},   {"mul", 3, kBoth},
    {"mad", 4, kBoth},    {"dp3", 3, kBoth},     {"dp4", 3, kBoth},     {"rcp", 2, kBoth},   {"rsq", 2, kBoth},
    {"exp", 2, kBoth},    {"log", 2, kBoth},     {"expp", 2, kVS},      {"logp", 2, kVS},    {"abs", 2, kBoth},
    {"min", 3, kBoth},    {"max", 3, kBoth},     {"slt", 3, kVS},       {"sge", 3, kVS},     {"frc", 2, kBoth},
    {"lit", 2, kVS},      {"dst", 3, kVS},       {"m4x4", 3, kBoth},    {"m4x3", 3, kBoth},  {"m3x4", 3, kBoth},
    {"m3x3", 3, kBoth},   {"m3x2", 3, kBoth},    {"lrp", 4, kBoth},     {"crs", 3, kBoth},   {"nrm", 2, kBoth},
    {"pow", 3, kBoth},    {"sincos", -1, kBoth}, {"mova", 2, kVS},      {"sgn", 4, kVS},     {"texld", 3, kPS},
    {"texldp", 3, kPS},   {"texldb", 3, kPS},    {"texkill", 1, kPS},   {"cmp", 4, kPS},     {"dp2add", 4, kPS},
    {"dsx", 2, kPS},      {"dsy", 2, kPS},       {"if", 1, kBoth},      {"else", 0, kBoth},  {"endif", 0, kBoth},
    {"rep", 1, kBoth},    {"endrep", 0, kBoth},  {"loop", 2, kVS},      {"endloop", 0, kVS}, {"break", 0, kBoth},
};

// Translates one instruction into lines of body_. Flow control, nop and texkill are finished
// early. The rest parse the destination and the sources, build a vec4 expression and hand it to
// Store, apart from writes to a0, which are emitted directly.
void Assembler::Instruction(const std::string& opText, const std::vector<std::string>& args, int line) {
  // Instruction modifiers follow the name: _sat, _pp (precision: ignored).
  std::string op = opText;
  bool sat = false;
  // Peels suffixes off the end, so "add_pp_sat" and "add_sat_pp" both reduce to add with sat set.
  // An unknown suffix stays in the name and ends as an unknown instruction.
  for (;;) {
    const size_t us = op.rfind('_');
    if (us == std::string::npos) break;
    const std::string mod = op.substr(us + 1);
    if (mod == "sat" && !sat) sat = true;
    else if (mod == "pp") {
    } else break;
    op.resize(us);
  }
  const OpInfo* info = nullptr;
  for (const OpInfo& k : kOps)
    if (op == k.name) info = &k;
  if (!info) {
    Error(line, "X2004", "unknown instruction '" + opText + "'");
    return;
  }
  if (!(info->where & (pixel_ ? kPS : kVS))) {
    Error(line, "X5012", "'" + op + "' is not available in " + (pixel_ ? "pixel" : "vertex") + " shaders");
    return;
  }
  if (info->operands >= 0 && (int)args.size() != info->operands) {
    Error(line, "X5013", "'" + op + "' takes " + std::to_string(info->operands) + " operands, not " +
                             std::to_string(args.size()));
    return;
  }
  // These produce no value that could be clamped.
  const bool flowOp = op == "if" || op == "else" || op == "endif" || op == "rep" || op == "endrep" || op == "loop" ||
                      op == "endloop" || op == "break" || op == "texkill" || op == "nop";
  if (sat && flowOp) {
    Error(line, "X5014", "'_sat' is not valid on '" + op + "'");
    return;
  }
  const std::string pad(indent_ * 4, ' ');

  // Flow control: if b# / else / endif, rep i# / endrep, loop aL, i# / endloop, break.
  if (op == "if" || op == "rep" || op == "loop") {
    Operand o;
    // loop names aL first and its i# second, while if and rep have the register as their one
    // operand.
    const std::string& a = args[op == "loop" ? 1 : 0];
    if (!ParseSource(a, &o, line)) return;
    if (op == "loop") {
      Operand l;
      if (!ParseSource(args[0], &l, line)) return;
      if (l.type != Reg::Loop || l.hasSwizzle || l.neg || l.abs) {
        Error(line, "X5015", "loop counts in aL");
        return;
      }
      // There is one brv_aL variable, so an inner loop would overwrite the counter of the outer
      // one. A loop inside a rep is fine, since rep leaves aL alone.
      if (loopDepth_ > 0) {
        Error(line, "X5015", "loops cannot be nested in this translation");
        return;
      }
    }
    const bool wantBool = op == "if";
    if ((wantBool && o.type != Reg::ConstBool) || (!wantBool && o.type != Reg::ConstInt) || o.neg || o.abs ||
        o.hasSwizzle) {
      Error(line, "X5015", "'" + op + "' takes " + (wantBool ? "a boolean register b#" : "an integer register i#"));
      return;
    }
    if (flow_.size() >= 24) {
      Error(line, "X5015", "flow control nested too deeply");
      return;
    }
    const std::string n = std::to_string(o.index);
    if (op == "if") {
      // A register with a defb becomes a literal. Otherwise the condition reads the block, and
      // usesBool_ makes Finish declare b there.
      const std::string cond = defsB_.count(o.index) ? (defsB_[o.index] ? "true" : "false") : Block() + ".b[" + n + "] != 0";
      usesBool_ |= !defsB_.count(o.index);
      body_ += pad + "if (" + cond + ") {\n";
      flow_.push_back(Flow::If);
    } else {
      // Gives one component of the i# register: the defi value as a literal, or a read from the
      // block, which makes Finish declare i.
      auto comp = [&](int k) {
        if (defsI_[k].count(o.index)) return std::to_string(defsI_[k][o.index]);
        usesInt_ = true;
        return Block() + ".i[" + n + "]." + std::string(1, kComp[k]);
      };
      // Counter names carry the nesting depth, so nested loops do not clash. A top-level rep on an
      // i# defined with x = 3 becomes "for (int brv_n0 = 0, brv_c0 = clamp(3, 0, 255); brv_n0 <
      // brv_c0; ++brv_n0) {".
      const std::string depth = std::to_string(flow_.size());
      // The platform runs at most 255 iterations.
      body_ += pad + "for (int brv_n" + depth + " = 0, brv_c" + depth + " = clamp(" + comp(0) + ", 0, 255); brv_n" +
               depth + " < brv_c" + depth + "; ++brv_n" + depth + ") {\n";
      if (op == "loop") {
        // x is the count, y the start and z the step: i# = (4, 10, 2) runs aL through 10, 12, 14
        // and 16. It is computed from the counter at the top of the body.
        body_ += pad + "    brv_aL = " + comp(1) + " + brv_n" + depth + " * " + comp(2) + ";\n";
        usesLoop_ = true;
        ++loopDepth_;
      }
      flow_.push_back(op == "rep" ? Flow::Rep : Flow::Loop);
    }
    flowLine_.push_back(line);
    ++indent_;
    return;
  }
  if (op == "else" || op == "endif" || op == "endrep" || op == "endloop" || op == "break") {
    if (op == "break") {
      bool inLoop = false;
      // Searches the whole stack, because a break usually sits in an if inside the loop.
      for (Flow f : flow_) inLoop |= f == Flow::Rep || f == Flow::Loop;
      if (!inLoop) {
        Error(line, "X5015", "'break' outside rep or loop");
        return;
      }
      body_ += pad + "break;\n";
      return;
    }
    // else and endif both want an If on top of the stack; the test below also lets an Else entry
    // pass, so that endif can close either branch.
    const Flow want = op == "endrep" ? Flow::Rep : op == "endloop" ? Flow::Loop : Flow::If;
    if (flow_.empty() || (flow_.back() != want && !(want == Flow::If && flow_.back() == Flow::Else))) {
      Error(line, "X5015", "'" + op + "' without its opening instruction");
      return;
    }
    if (op == "else") {
      if (flow_.back() == Flow::Else) {
        Error(line, "X5015", "a second 'else'");
        return;
      }
      // Written one step further out than the body, in line with the if it belongs to.
      body_ += std::string((indent_ - 1) * 4, ' ') + "} else {\n";
      // Replacing the entry is what lets a second else be noticed. The depth does not change, as
      // one block closes and another opens.
      flow_.back() = Flow::Else;
      return;
    }
    if (want == Flow::Loop) --loopDepth_;
    flow_.pop_back();
    flowLine_.pop_back();
    --indent_;
    body_ += std::string(indent_ * 4, ' ') + "}\n";
    return;
  }
  if (op == "nop") return;

  if (op == "texkill") {
    Operand d;
    // Parsed as a destination because it takes a write mask, which here selects the components
    // tested. "texkill t0.xy" discards when x or y of gl_TexCoord[0] is below zero.
    if (!ParseDest(args[0], &d, line)) return;
    if (d.type != Reg::Temp && d.type != Reg::Texture) {
      Error(line, "X5007", "texkill takes r# or t#");
      return;
    }
    Operand s = d;
    if (d.type == Reg::Texture && !CheckSource(s, line)) return;
    // A temporary does not pass through CheckSource here, so its index is recorded by hand;
    // otherwise Finish might not declare it.
    if (d.type == Reg::Temp) maxTemp_ = std::max(maxTemp_, d.index);
    std::string cond;
    for (int k = 0; k < 4; ++k)
      if (d.mask & (1u << k)) cond += std::string(cond.empty() ? "" : " || ") + RegName(d) + "." + kComp[k] + " < 0.0";
    body_ += pad + "if (" + cond + ") discard;\n";
    return;
  }

  // sincos takes its constants operands on 2.0 (ignored: the result is exact) and none on later models.
  if (op == "sincos" && args.size() != 2 && args.size() != 4) {
    Error(line, "X5013", "'sincos' takes 2 or 4 operands, not " + std::to_string(args.size()));
    return;
  }

  Operand d;
  if (!ParseDest(args[0], &d, line)) return;
  // The address register is settled here, since CheckDest refuses it.
  if (op == "mova") {
    if (d.type != Reg::Addr) {
      Error(line, "X5007", "mova writes the address register a0");
      return;
    }
  } else if (op == "mov" && d.type == Reg::Addr && major_ < 2) {
    // vs_1_1 loads the address register with mov
  } else if (!CheckDest(d, line)) {
    return;
  }
  const bool texOp = op == "texld" || op == "texldp" || op == "texldb";
  // Sources are counted from 0, so s[0] is the second operand as written.
  std::vector<Operand> s(args.size() - 1);
  for (size_t i = 1; i < args.size(); ++i) {
    if (!ParseSource(args[i], &s[i - 1], line)) return;
    // A sampler may stand just as the third operand of a texture instruction.
    if (!CheckSource(s[i - 1], line, texOp && i == 2)) return;
  }
  if (texOp) {
    if (s[1].type != Reg::Sampler || s[1].neg || s[1].abs || s[1].hasSwizzle) {
      Error(line, "X5016", "'" + op + "' takes a sampler s# as its third operand");
      return;
    }
    if (d.type != Reg::Temp) {
      Error(line, "X5016", "'" + op + "' writes a temporary register");
      return;
    }
  }
  // Matrix instructions: the second source names the first of consecutive rows, written plainly.
  int rows = 0;
  bool four = false;
  // The name gives the shape: m4x3 uses dot products of four components and three rows. No other
  // name in the table fits this pattern.
  if (op.size() == 4 && op[0] == 'm' && op[2] == 'x') {
    four = op[1] == '4';
    rows = op[3] - '0';
    const Operand& m = s[1];
    if (m.neg || m.abs || m.hasSwizzle) {
      Error(line, "X5017", "the matrix operand of '" + op + "' takes no swizzle or modifier");
      return;
    }
    // With the matrix in r1 to r4, a destination of r2 is refused.
    if (d.type == m.type && d.index >= m.index && d.index < m.index + rows && !m.relative) {
      Error(line, "X5017", "the destination of '" + op + "' overlaps its matrix");
      return;
    }
    const int limit = m.type == Reg::Temp ? lim_.temps : m.type == Reg::Const ? lim_.consts : m.type == Reg::Input ? lim_.inputs : 8;
    // In a vertex shader m4x4 may start at c252, which uses c252 to c255; from c253 the sum is
    // 257, over the limit of 256.
    if (m.index + rows > limit) {
      Error(line, "X5004", "the matrix rows of '" + m.text + "' run past the last register");
      return;
    }
    // The following rows do not appear in the text, so they are checked here. This also makes the
    // constant block and the temporaries large enough: a 4-row matrix at c0 raises maxConst_ to 3
    // unless c3 has a def.
    for (int k = 1; k < rows; ++k) {
      Operand row = m;
      row.index += k;
      if (!CheckSource(row, line)) return;
    }
  }

  std::string v;
  unsigned allowed = 0xF;
  auto a = [&](int i) { return Source(s[i]); };
  if (op == "mov" && d.type == Reg::Addr) {
    // The vs_1_1 form rounds down, while mova rounds to the nearest: 1.7 gives 1 here and 2 there.
    body_ += pad + "brv_a0.x = int(floor(" + Scalar(s[0], line) + "));\n";
    if (d.mask != 1) Error(line, "X5011", "the address register takes the mask .x");
    usesAddr_ = true;
    return;
  }
  if (op == "mova") {
    std::string m = ".";
    for (int k = 0; k < 4; ++k)
      if (d.mask & (1u << k)) m += kComp[k];
    // Adding 0.5 before floor rounds to the nearest integer, with halves going up: 2.5 gives 3 and
    // -1.5 gives -1. The mask on both sides leaves the other components of a0 unchanged.
    body_ += pad + "brv_a0" + m + " = ivec4(floor(" + a(0) + " + 0.5))" + m + ";\n";
    usesAddr_ = true;
    return;
  }
  // The branches below build a vec4 for Store, wrapping scalar results in vec4() to replicate
  // them. Instructions with a scalar source go through Scalar, which accepts a single component.
  // expp and logp follow exp and log from 2.0 on and have their own vector results in vs_1_1.
  if (op == "mov") v = a(0);
  else if (op == "add") v = a(0) + " + " + a(1);
  else if (op == "sub") v = a(0) + " - " + a(1);
  else if (op == "mul") v = a(0) + " * " + a(1);
  else if (op == "mad") v = a(0) + " * " + a(1) + " + " + a(2);
  else if (op == "dp3") v = "vec4(dot((" + a(0) + ").xyz, (" + a(1) + ").xyz))";
  else if (op == "dp4") v = "vec4(dot(" + a(0) + ", " + a(1) + "))";
  else if (op == "rcp") v = "vec4(brv_rcp(" + Scalar(s[0], line) + "))";
  else if (op == "rsq") v = "vec4(brv_rsq(" + Scalar(s[0], line) + "))";
  else if (op == "exp" || (op == "expp" && major_ >= 2)) v = "vec4(exp2(" + Scalar(s[0], line) + "))";
  else if (op == "log" || (op == "logp" && major_ >= 2)) v = "vec4(brv_log(" + Scalar(s[0], line) + "))";
  else if (op == "expp") v = "brv_expp(" + Scalar(s[0], line) + ")";
  else if (op == "logp") v = "brv_logp(" + Scalar(s[0], line) + ")";
  else if (op == "abs") v = "abs(" + a(0) + ")";
  else if (op == "min") v = "min(" + a(0) + ", " + a(1) + ")";
  else if (op == "max") v = "max(" + a(0) + ", " + a(1) + ")";
  else if (op == "slt") v = "vec4(lessThan(" + a(0) + ", " + a(1) + "))";
  else if (op == "sge") v = "vec4(greaterThanEqual(" + a(0) + ", " + a(1) + "))";
  else if (op == "frc") v = "fract(" + a(0) + ")";
  else if (op == "lit") v = "brv_lit(" + a(0) + ")";
  else if (op == "dst") v = "brv_dst(" + a(0) + ", " + a(1) + ")";
  else if (rows) {
    v = "vec4(";
    for (int k = 0; k < 4; ++k) {
      if (k) v += ", ";
      if (k >= rows) {
        v += "0.0";
        continue;
      }
      const std::string row = Source(s[1], k);
      v += four ? "dot(" + a(0) + ", " + row + ")" : "dot((" + a(0) + ").xyz, (" + row + ").xyz)";
    }
    v += ")";
    // m4x3 allows mask 7, so its destination has to be written with .xyz or less; a plain r0 would
    // be refused by Store. The zeros filled in above are therefore not stored.
    allowed = (1u << rows) - 1;
  } else if (op == "lrp") v = a(2) + " + " + a(0) + " * (" + a(1) + " - " + a(2) + ")";
  else if (op == "crs") {
    v = "vec4(cross((" + a(0) + ").xyz, (" + a(1) + ").xyz), 0.0)";
    // The fourth component is filler, so w may not be written.
    allowed = 7;
  } else if (op == "nrm") v = "brv_nrm(" + a(0) + ")";
  else if (op == "pow") v = "vec4(brv_pow(" + Scalar(s[0], line) + ", " + Scalar(s[1], line) + "))";
  else if (op == "sincos") {
    // The cosine goes to x and the sine to y, and the mask below allows just these two.
    const std::string x = Scalar(s[0], line);
    v = "vec4(cos(" + x + "), sin(" + x + "), 0.0, 0.0)";
    allowed = 3;
  } else if (op == "sgn") v = "sign(" + a(0) + ")";
  else if (texOp) {
    // CheckSource has made sure that the sampler is declared. A 2D sampler takes two coordinates
    // and the others three. texldb passes w as the bias, and textureProj divides by w for texldp;
    // a cube map is sampled without that division.
    const uint32_t type = samplers_[s[1].index];
    const std::string smp = "brv_ps_s" + std::to_string(s[1].index);
    const std::string c = "(" + a(0) + ")";
    const std::string coord = type == D3DXPT_SAMPLER2D ? c + ".xy" : c + ".xyz";
    if (op == "texld") v = "texture(" + smp + ", " + coord + ")";
    else if (op == "texldb") v = "texture(" + smp + ", " + coord + ", " + c + ".w)";
    else if (type == D3DXPT_SAMPLERCUBE) v = "texture(" + smp + ", " + coord + ")";
    else v = "textureProj(" + smp + ", " + c + ")";
  } else if (op == "cmp") v = "mix(" + a(2) + ", " + a(1) + ", greaterThanEqual(" + a(0) + ", vec4(0.0)))";
  else if (op == "dp2add")
    v = "vec4(dot((" + a(0) + ").xy, (" + a(1) + ").xy) + " + Scalar(s[2], line) + ")";
  else if (op == "dsx") v = "dFdx(" + a(0) + ")";
  else if (op == "dsy") v = "(-dFdy(" + a(0) + "))";  // GL's rows run the other way
  else {
    // Reached when a name is in kOps but has no branch above, so such an entry gives an error
    // instead of an empty expression.
    Error(line, "X2004", "unknown instruction '" + opText + "'");
    return;
  }
  Store(d, sat, v, allowed, line);
}

// The whole program around the translated body.
std::string Assembler::Finish() {
  // The compatibility profile is required for the built-in varyings used here, such as gl_TexCoord
  // and gl_FrontColor.
  std::string g = "#version 450 compatibility\n";
  // Without relative reads the array ends at the highest register used: c0 and c7 give 8 entries.
  // With them it covers the stage's whole range.
  const int blockRegs = relativeConst_ ? lim_.consts : maxConst_ + 1;
  if (blockRegs > 0 || usesInt_ || usesBool_) {
    // std140: every array element takes 16 bytes.
    g += std::string("layout(binding = ") + std::to_string(pixel_ ? kPixelBlockBinding : kVertexBlockBinding) +
         ", std140) uniform " + (pixel_ ? "BrvPixelConstants" : "BrvVertexConstants") + "\n{\n";
    if (blockRegs > 0) g += "    vec4 c[" + std::to_string(blockRegs) + "];\n";
    // Tracks the byte offset of the next member, so it must follow the order of the GLSL
    // declarations. With 8 float registers i starts at 128, b at 384, and the block is 640 bytes
    // long.
    uint32_t at = (uint32_t)std::max(blockRegs, 0) * 16;
    // Describes 16 integer or boolean registers to the device at the current offset, then moves
    // past their 256 bytes. It has to be called right along with the matching GLSL member.
    auto registers = [&](const char* name, uint32_t set, uint32_t comps, uint32_t kind) {
      ShaderConstant c;
      c.name = name;
      c.set = set;
      c.reg = 0, c.regCount = 16, c.elements = 16;
      c.cls = comps > 1 ? D3DXPC_VECTOR : D3DXPC_SCALAR;
      c.type = set == D3DXRS_INT4 ? D3DXPT_INT : D3DXPT_BOOL;
      c.rows = 1, c.columns = comps;
      c.offset = at, c.arrayStride = 16, c.regStride = 16, c.regsPerElem = 1, c.comps = comps, c.kind = kind;
      info_.constants.push_back(c);
      at += 16 * 16;
    };
    if (usesInt_) {
      g += "    ivec4 i[16];\n";
      registers("$i", D3DXRS_INT4, 4, kKindInt);
    }
    if (usesBool_) {
      g += "    int b[16];\n";
      registers("$b", D3DXRS_BOOL, 1, kKindBool);
    }
    g += "} " + Block() + ";\n";
    // Includes the c, i and b arrays that were declared.
    info_.blockSize = at;
  }
  if (blockRegs > 0) {
    ShaderConstant c;
    c.name = "$c";  // the registers themselves; assembled shaders have no named constants
    c.set = D3DXRS_FLOAT4;
    c.reg = 0;
    c.regCount = (uint32_t)blockRegs;
    c.cls = D3DXPC_VECTOR;
    c.type = D3DXPT_FLOAT;
    c.rows = 1, c.columns = 4, c.elements = (uint32_t)blockRegs;
    c.offset = 0, c.arrayStride = 16, c.regStride = 16, c.regsPerElem = 1, c.comps = 4, c.kind = kKindFloat;
    info_.constants.push_back(c);
  }
  // Placed at global scope ahead of brv_crel and main, since GLSL needs a name declared before it
  // is used.
  for (auto& [i, d] : defs_)
    g += "const vec4 brv_k" + std::to_string(i) + " = vec4(" + Float(d.v[0]) + ", " + Float(d.v[1]) + ", " +
         Float(d.v[2]) + ", " + Float(d.v[3]) + ");\n";
  if (pixel_) {
    for (auto& [i, type] : samplers_) {
      const char* t = type == D3DXPT_SAMPLER2D ? "sampler2D" : type == D3DXPT_SAMPLERCUBE ? "samplerCube" : "sampler3D";
      // The texture unit is the sampler's register number, and the constant added below reports
      // the same number to the device.
      g += "layout(binding = " + std::to_string(i) + ") uniform " + t + " brv_ps_s" + std::to_string(i) + ";\n";
      ShaderConstant c;
      c.name = "$s" + std::to_string(i);
      c.set = D3DXRS_SAMPLER;
      c.cls = D3DXPC_OBJECT;
      c.type = type;
      c.reg = (uint32_t)i;
      c.regCount = 1;
      c.regsPerElem = 1;
      info_.constants.push_back(c);
    }
    writtenPixel_ |= 1;  // colour 0 always leaves the shader (black when never written)
    for (int i = 0; i < 4; ++i)
      if (writtenPixel_ & (1u << i))
        g += "layout(location = " + std::to_string(i) + ") out vec4 brv_color" + std::to_string(i) + ";\n";
    // Tells the device which colour outputs exist, one bit per oC#.
    info_.outputs = writtenPixel_;
  } else {
    // Declared inputs are listed even when no instruction reads them; the usage recorded beside
    // the location is what vertex data is matched against.
    for (auto& [reg, d] : inputs_) {
      g += "layout(location = " + std::to_string(reg) + ") in vec4 brv_v" + std::to_string(reg) + ";\n";
      info_.inputs.push_back({d.usage, d.usageIndex, (uint32_t)reg});
    }
  }
  // Starting at zero gives a temporary a defined value when the shader reads it before writing it.
  for (int i = 0; i <= maxTemp_; ++i) g += "vec4 brv_r" + std::to_string(i) + " = vec4(0.0);\n";
  g += "ivec4 brv_a0 = ivec4(0);\nint brv_aL = 0;\n";
  if (pixel_) {
    // Follows the same mask as the output declarations, so the copies at the end of main have a
    // variable for each output.
    for (int i = 0; i < 4; ++i)
      if (writtenPixel_ & (1u << i)) g += "vec4 brv_oC" + std::to_string(i) + " = vec4(0.0);\n";
    g += "vec4 brv_oDepth = vec4(0.0);\n";
  } else {
    g += "vec4 brv_oPos = vec4(0.0);\nvec4 brv_oFog = vec4(0.0);\nvec4 brv_oPts = vec4(0.0);\n";
    // All vertex output variables exist, so the body can name them freely; just the written ones
    // are copied to varyings at the end of main.
    for (int i = 0; i < 2; ++i) g += "vec4 brv_oD" + std::to_string(i) + " = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i) g += "vec4 brv_oT" + std::to_string(i) + " = vec4(0.0);\n";
  }
  // The platform's arithmetic where GLSL leaves a case open: 1/0 and 1/sqrt(0) are infinite,
  // log2(0) is minus infinity, rsq and log take the absolute value, 0^y follows the sign of y.
  g += "const float brv_inf = uintBitsToFloat(0x7F800000u);\n"
       "float brv_rcp(float x) { return x == 0.0 ? brv_inf : 1.0 / x; }\n"
       "float brv_rsq(float x) { return x == 0.0 ? brv_inf : inversesqrt(abs(x)); }\n"
       "float brv_log(float x) { return x == 0.0 ? -brv_inf : log2(abs(x)); }\n"
       "float brv_pow(float x, float y) { x = abs(x); return x == 0.0 ? (y > 0.0 ? 0.0 : y == 0.0 ? 1.0 : brv_inf) : exp2(y * log2(x)); }\n"
       "vec4 brv_nrm(vec4 v) { return v * brv_rsq(dot(v.xyz, v.xyz)); }\n"
       "vec4 brv_expp(float x) { return vec4(exp2(floor(x)), fract(x), exp2(x), 1.0); }\n"
       "vec4 brv_logp(float x) { x = abs(x); if (x == 0.0) return vec4(-brv_inf, 1.0, -brv_inf, 1.0);\n"
       "  float e = floor(log2(x)); return vec4(e, x / exp2(e), log2(x), 1.0); }\n"
       "vec4 brv_lit(vec4 s) { vec4 d = vec4(1.0, 0.0, 0.0, 1.0); float p = clamp(s.w, -128.0, 128.0);\n"
       "  if (s.x > 0.0) { d.y = s.x; if (s.y > 0.0) d.z = brv_pow(s.y, p); } return d; }\n"
       "vec4 brv_dst(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }\n";
  if (relativeConst_) {
    // Relative reads: the shader's own definitions first, then the registers; outside them zero.
    g += "vec4 brv_crel(int i) {\n";
    // One comparison per def comes before the array read. With c5 defined, brv_crel(5) returns
    // brv_k5 and not the device's value.
    for (auto& [i, d] : defs_) g += "    if (i == " + std::to_string(i) + ") return brv_k" + std::to_string(i) + ";\n";
    g += std::string("    return i >= 0 && i < ") + std::to_string(blockRegs) + " ? " + (pixel_ ? "brv_pc" : "brv_vc") +
         ".c[i] : vec4(0.0);\n}\n";
  }
  // The two values are multiplied by w before they are applied to the position, so after the
  // perspective divide they act as a constant shift.
  if (!pixel_) g += "uniform vec2 brv_adjust;\n";
  g += "void main()\n{\n" + body_;
  if (pixel_) {
    for (int i = 0; i < 4; ++i)
      if (writtenPixel_ & (1u << i)) g += "    brv_color" + std::to_string(i) + " = brv_oC" + std::to_string(i) + ";\n";
    // Assigning gl_FragDepth replaces the interpolated depth, so the line is left out unless the
    // shader writes oDepth.
    if (writtenDepth_) g += "    gl_FragDepth = clamp(brv_oDepth.x, 0.0, 1.0);\n";
  } else {
    // Colours are clamped to the range 0 to 1 on the way out; registers the shader did not write
    // are not copied.
    for (int i = 0; i < 2; ++i)
      if (writtenColor_ & (1u << i))
        g += std::string("    ") + (i ? "gl_FrontSecondaryColor" : "gl_FrontColor") + " = clamp(brv_oD" +
             std::to_string(i) + ", 0.0, 1.0);\n";
    for (int i = 0; i < 8; ++i)
      if (writtenTex_ & (1u << i)) g += "    gl_TexCoord[" + std::to_string(i) + "] = brv_oT" + std::to_string(i) + ";\n";
    if (writtenFog_) g += "    gl_FogFragCoord = brv_oFog.x;\n";
    if (writtenPts_) g += "    gl_PointSize = brv_oPts.x;\n";
    // Direct3D's window is upside down to GL's, and its pixel centres lie half a pixel away.
    g += "    gl_Position = brv_oPos;\n"
         "    gl_Position.x += gl_Position.w * brv_adjust.x;\n"
         "    gl_Position.y = gl_Position.w * brv_adjust.y - gl_Position.y;\n";
  }
  g += "}\n";
  return g;
}

// Runs the stages in order: split into lines, read the version, translate line by line, then
// assemble the program. A failure in the first two stops at once, because the rest depends on
// them. After that a bad line is reported and skipped, so later errors are found as well.
bool Assembler::Run(const D3DXMACRO* defines) {
  std::vector<Line> lines;
  if (!Split(defines, &lines)) return false;
  if (lines.empty()) {
    Error(1, "X5002", "no shader version: the text is empty");
    return false;
  }
  if (!Version(lines[0])) return false;
  for (size_t li = 1; li < lines.size(); ++li) {
    const Line& l = lines[li];
    const std::string& t = l.text;
    size_t e = 0;
    while (e < t.size() && IsIdent(t[e])) ++e;
    if (!e) {
      Error(l.number, "X2000", "syntax error: unexpected '" + t + "'");
      continue;
    }
    const std::string op = Lower(t.substr(0, e));
    // The name has to be followed by white space or the end of the line, so "mov,r0" is refused
    // here.
    if (e < t.size() && !isspace((unsigned char)t[e])) {
      Error(l.number, "X2000", "syntax error: unexpected '" + t.substr(e) + "' after '" + t.substr(0, e) + "'");
      continue;
    }
    std::vector<std::string> args;
    const std::string rest = Trim(t.substr(e));
    if (!rest.empty()) {
      // Commas inside brackets do not separate operands; the depth counter keeps a bracketed
      // address in one piece for ParseRegister.
      int depth = 0;
      std::string cur;
      for (char c : rest) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if (c == ',' && depth == 0) {
          args.push_back(cur);
          cur.clear();
        } else {
          cur.push_back(c);
        }
      }
      // The piece after the last comma is added even when empty, so "mov r0," is reported as an
      // empty operand.
      args.push_back(cur);
      bool empty = false;
      for (auto& a : args) empty |= Trim(a).empty();
      if (empty) {
        Error(l.number, "X2000", "syntax error: empty operand in '" + t + "'");
        continue;
      }
    }
    if (op == "vs_1_1" || op == "vs_2_0" || op == "vs_2_x" || op == "ps_2_0" || op == "ps_2_x") {
      Error(l.number, "X5002", "a second shader version");
    } else if (op == "dcl" || op.compare(0, 4, "dcl_") == 0) {
      Declare(op, args, l.number);
    } else if (op == "def" || op == "defi" || op == "defb") {
      Define(op, args, l.number);
    } else {
      Instruction(op, args, l.number);
    }
  }
  // Reports the opening line of the innermost block still open.
  if (!flow_.empty()) Error(flowLine_.back(), "X5015", "flow control not closed");
  // Asked just when nothing else failed, since the line that should write oPos may be one of those
  // refused. A write to some components, or inside an if, is enough.
  if (!failed_ && !pixel_ && !writtenPos_) Error(lines.back().number, "X5018", "the vertex shader must write oPos");
  if (failed_) return false;
  // Finish also fills in the constants, inputs and outputs of info_, so it has to run before
  // Info() is handed on.
  info_.glsl = Finish();
  return true;
}

}  // namespace
}  // namespace d3d

// Assembles the text and packs the result for the device. The include handler and the flags are
// unnamed and have no effect; an #include line ends as an unsupported directive. Errors in the
// text give D3DXERR_INVALIDDATA along with the collected messages.
HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  // Both outputs are cleared first, so a caller that ignores the result finds null after a failure
  // and not an old pointer.
  if (ppShader) *ppShader = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!pSrcData) return D3DERR_INVALIDCALL;
  // The length counts the text's bytes; a terminator inside ends it.
  d3d::Assembler as(std::string(pSrcData, strnlen(pSrcData, SrcDataLen)));
  if (!as.Run(pDefines)) {
    // The messages are the lines gathered by Error, one per problem found; a caller that passes no
    // pointer gets just the result code.
    if (ppErrorMsgs) *ppErrorMsgs = d3d::MakeBuffer(as.Errors().data(), as.Errors().size(), true);
    return D3DXERR_INVALIDDATA;
  }
  const std::vector<uint8_t> bytes = d3d::WriteShaderFunction(as.Info());
  // Without a place for the shader the call still checks the text, and its result tells whether it
  // assembles.
  if (ppShader) *ppShader = d3d::MakeBuffer(bytes.data(), bytes.size(), false);
  return D3D_OK;
}
