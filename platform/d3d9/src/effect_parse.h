// Reading effect files: the parts of an effect source that are not plain HLSL (parameters with
// their semantics and annotations, `texture` and `sampler_state` blocks, `technique` and `pass`
// blocks with their state assignments and `compile` statements) are taken out here, and what
// stays is the HLSL text the shader compiler gets, with the taken-out ranges blanked so that
// every line and column of the compiler's messages is the line and column of the effect file.
//
// The reader never throws and never reads past the text it is given; every failure is one
// message of the form "memory(line,col): error X3000: text".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace d3d::fx {

// The right-hand side of a state assignment or an annotation.
struct Value {
  enum Kind { kNone, kNumbers, kString, kName, kRef, kCompile, kNull } kind = kNone;
  std::vector<float> numbers;  // kNumbers: the values in order (true 1, false 0)
  bool integer = true;         // every number was written without a point or exponent
  std::string text;            // kString: the text; kName: the identifier; kRef: the parameter
  std::string profile;         // kCompile: "ps_2_0"
  std::string entry;           // kCompile: the function
  std::vector<std::vector<float>> args;  // kCompile: the literal arguments, one list per argument
  int line = 0, column = 0;
};

struct StateAssign {
  std::string name;  // as written
  int index = -1;    // "Sampler[1]": 1; -1 without an index
  Value value;
  int line = 0, column = 0;
};

struct Decl;
// An annotation is a small declaration: type, name, value.
struct Decl {
  std::string name, semantic, typeName;
  // Platform parameter class and type values (D3DXPARAMETER_CLASS / D3DXPARAMETER_TYPE).
  uint32_t cls = 0, type = 0;
  uint32_t rows = 1, columns = 1, elements = 0;  // elements 0: not an array
  bool rowMajor = false;
  bool shared = false;
  std::vector<float> init;  // numeric initial value (components in declaration order)
  bool hasInit = false;
  std::string str;          // string initial value
  std::vector<Decl> annotations;
  std::vector<StateAssign> samplerStates;  // sampler = sampler_state { ... }
  int line = 0, column = 0;
};

struct Pass {
  std::string name;
  std::vector<Decl> annotations;
  std::vector<StateAssign> states;
  int line = 0;
};

struct Technique {
  std::string name;
  std::vector<Decl> annotations;
  std::vector<Pass> passes;
  int line = 0;
};

// A function of the source, for `compile` statements that pass arguments to uniform parameters.
struct Function {
  std::string name;
  std::string returnType;              // "float4", "void", or a structure name
  std::string semantic;                // ": COLOR0" part without the colon, may be empty
  std::vector<std::string> params;     // each parameter's text as written
};

struct Parsed {
  std::vector<Decl> params;
  std::vector<Technique> techniques;
  std::vector<Function> functions;
  std::string hlsl;  // the source with effect-only constructs blanked
};

// Reads an effect source of n bytes (need not be terminated). False with *error set on failure.
bool ParseEffect(const char* src, size_t n, Parsed* out, std::string* error);

// The name of a function parameter written as "in float2 uv : TEXCOORD0" ("uv") and whether it
// carries the `uniform` keyword.
std::string ParamName(const std::string& text, bool* uniform);

}  // namespace d3d::fx
