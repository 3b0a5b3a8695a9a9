// vkmtl FILE: parses a material script as the material manager does and prints every material
// with its passes and settings, then every line that was refused or ignored, with its number.
//
// Exit status: 0 every line was taken, 1 a line was refused or ignored (the rest still printed),
// 2 bad arguments or the file cannot be opened.
#include <exception>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "material/vkShaderMgr.h"
#include "run_guarded.h"

namespace {

// Holds its own copies of the text, so a note stays printable after the parse, whatever buffer the
// parser's pointers referred to.
struct Note {
  int line;
  std::string keyword, why;
};

// Matches the manager's notes callback; user is the vector that Run puts into notesUser. A null
// keyword is stored as an empty string, but why must not be null, because a std::string cannot be
// built from a null pointer.
void Collect(void* user, int line, const char* keyword, const char* why) {
  static_cast<std::vector<Note>*>(user)->push_back({line, keyword ? keyword : "", why});
}

// The engine's own messages (the opener's "File not Found", the parser's line errors) go to
// stderr; the tool prints its own report of the lines.
void ToStderr(const VKLOGRECORD* r) { fprintf(stderr, "%s\n", r->text); }

// Returns null both for a value outside the table and for a slot the table leaves empty, so
// callers have a single case to handle.
const char* Name(const char* const* names, int count, int value) {
  return value >= 0 && value < count && names[value] ? names[value] : nullptr;
}

// Writes its own leading space and no newline, so calls can be chained on one line. A value
// without a name is shown as its number: kCompare with 0 gives "func=0", with 2 "func=Less".
void PrintValue(const char* label, const char* const* names, int count, int value) {
  const char* n = Name(names, count, value);
  if (n)
    printf(" %s=%s", label, n);
  else
    printf(" %s=%d", label, value);
}

// The tables are indexed directly by the stored value, so their order must follow the engine's
// numbering. A nullptr in front marks a numbering that starts at 1.
const char* const kCompare[] = {nullptr, "Never", "Less", "Equal", "LEqual", "Greater", "NotEqual", "GEqual", "Always"};
// Source and destination factors share this table: 5 prints as SrcAlpha, 6 as InvSrcAlpha, and 16,
// one past the end, as a plain number.
const char* const kBlend[] = {nullptr,       "Zero",       "One",          "SrcColor",        "InvSrcColor",
                              "SrcAlpha",    "InvSrcAlpha", "DstAlpha",     "InvDstAlpha",     "DstColor",
                              "InvDstColor", "SrcAlphaSaturate", "BothSrcAlpha", "BothInvSrcAlpha", "BlendFactor",
                              "InvBlendFactor"};
// The numbering starts at 0 here, so there is no empty first slot; adding one would shift each
// name by one.
const char* const kTCGen[] = {"None", "Reflect", "Sphere", "Environment", "Eye"};
const char* const kTCMod[] = {"Scale", "Rotate", "Scroll", "Stretch", "Transform", "Turb", "Camera", "Grow"};
const char* const kRGBGen[] = {"Identity", "Wave", "Vertex", "Bump", "Toon", "RGB"};
const char* const kWave[] = {"Sin", "Triangle", "Square", "Saw", "InvSaw", "Noise", "Program"};
const char* const kFilter[] = {"None", "Point", "Linear", "Anisotropic", "PyramidalQuad", "Gauss"};
const char* const kAddress[] = {nullptr, "Wrap", "Mirror", "Clamp", "Border", "MirrorOnce"};
const char* const kFill[] = {nullptr, "Point", "Line", "Fill"};
// Works on real arrays only. Inside a function that receives a table as a pointer the size is
// lost, which is why Name and PrintValue take the count as an argument.
#define COUNT(a) (int)(sizeof(a) / sizeof((a)[0]))

void PrintColor(const char* label, const float* c) { printf("    %s %g %g %g %g\n", label, c[0], c[1], c[2], c[3]); }

// The coordinate set is printed only when it is not 0, so a line without tcID means set 0.
void PrintTex(const char* label, const defTex* t) {
  printf("    %s %s flags=0x%x", label, t->name.c_str(), t->flags);
  if (t->coordIndex) printf(" tcID=%d", t->coordIndex);
  printf("\n");
}

// Most settings are printed only when their flag bit is set, so a field that the flags don't claim
// stays out of the report. Fields without such a bit are compared with their unset value instead.
void PrintPass(int index, const vkShaderPass* p) {
  printf("  pass %d flags=0x%x\n", index, p->flags);
  const uint32_t f = p->flags;
  if (f & VKPASS_ALPHATEST) {
    printf("    Alpha");
    PrintValue("func", kCompare, COUNT(kCompare), p->alphaFunc);
    printf(" ref=%g (%d)\n", p->alphaRef, p->alphaRefByte);
  }
  if (f & VKPASS_BLEND) {
    printf("    Blend");
    PrintValue("src", kBlend, COUNT(kBlend), p->srcBlend);
    PrintValue("dst", kBlend, COUNT(kBlend), p->dstBlend);
    printf("\n");
  }
  if (f & VKPASS_DEPTHFUNC) {
    printf("    Depth");
    PrintValue("func", kCompare, COUNT(kCompare), p->depthFunc);
    printf("\n");
  }
  // The "no depth write" bit wins when both bits are set. Culling is a field of several bits, so
  // it is masked and compared as a whole; a value that is neither back nor front prints as none.
  printf("    depth writes %s, cull %s\n", (f & VKPASS_DEPTHWRITE) && !(f & VKPASS_NODEPTHWRITE) ? "on" : "off",
         (f & VKPASS_CULLMASK) == VKPASS_CULLBACK ? "back" : (f & VKPASS_CULLMASK) == VKPASS_CULLFRONT ? "front" : "none");
  if (f & VKPASS_DEPTHBIAS) printf("    DepthBias %g\n", p->depthBias);
  if (f & VKPASS_FILLMODE) {
    printf("    PolyMode");
    PrintValue("fill", kFill, COUNT(kFill), p->fillMode);
    printf("\n");
  }
  if (f & VKPASS_LINEWIDTH) printf("    LineWidth %g\n", p->lineWidth);
  if (f & VKPASS_POINTSIZE) printf("    PointSize %g\n", p->pointSize);
  if (p->coordIndex) printf("    tcID %d\n", p->coordIndex);
  if (f & VKPASS_TCGEN) {
    printf("    tcGen");
    PrintValue("mode", kTCGen, COUNT(kTCGen), p->coordGen);
    printf("\n");
  }
  // Modifiers are listed in stored order, each followed by however many parameters it holds.
  for (int i = 0; i < p->tcMods.count; ++i) {
    const defTCMod& m = p->tcMods.items[i];
    const char* n = Name(kTCMod, COUNT(kTCMod), m.kind);
    if (n)
      printf("    tcMod %s", n);
    else
      printf("    tcMod %d", m.kind);
    for (int k = 0; k < m.params.count; ++k) printf(" %g", m.params.items[k]);
    printf("\n");
  }
  // An identity generator is still reported when the pass sets a colour, since the colour would
  // otherwise not appear anywhere.
  if (p->colorGen != VKRGBGEN_IDENTITY || (f & VKPASS_COLOR)) {
    printf("    RGBGen");
    PrintValue("gen", kRGBGen, COUNT(kRGBGen), p->colorGen);
    if (p->colorGen == VKRGBGEN_WAVE) {
      PrintValue("wave", kWave, COUNT(kWave), p->waveKind);
      // The speed is divided by 2 pi to print cycles instead of radians: a stored 12.566371 prints
      // as frequency=2.
      printf(" base=%g amplitude=%g phase=%g frequency=%g", p->waveBase, p->waveAmplitude, p->wavePhase,
             p->waveSpeed / 6.2831855f);
    }
    printf(" colour=%u,%u,%u,%u\n", p->sourceColor[0], p->sourceColor[1], p->sourceColor[2], p->sourceColor[3]);
  }
  if (f & VKPASS_MATERIAL) {
    PrintColor("Ambient", p->ambient);
    PrintColor("Diffuse", p->diffuse);
    PrintColor("Specular", p->specular);
    PrintColor("Emission", p->emission);
    printf("    Shininess %g\n", p->shininess);
  }
  for (int i = 0; i < p->textures.count; ++i) {
    const defTex* t = p->textures.items[i];
    // The role is found by comparing pointers, not names: the map fields are matched against the
    // entries of the texture list. The first match wins, so a texture used as both base map and
    // light map prints as Map. The flag bits decide only for textures that no role field points
    // to.
    const char* label = t == p->baseMap      ? "Map"
                        : t == p->lightMap   ? "LightMap"
                        : t == p->bumpMap    ? "BumpMap"
                        : t == p->specularMap ? "SpecularMap"
                        : (t->flags & 0x10)  ? "CubeMap"
                        : (t->flags & 0x20)  ? "VolumeMap"
                                             : "Map";
    PrintTex(label, t);
  }
  if (f & VKPASS_ANIMAP) {
    printf("    Animap rate=%g frames=%d\n", p->frameRate, p->frames.count);
    for (int i = 0; i < p->frames.count; ++i) PrintTex("frame", p->frames.items[i]);
  }
  // Zero counts as unset and prints nothing, so the "None" entry of kFilter is not reached from
  // here.
  if (p->filter) {
    printf("   ");
    PrintValue(" filter", kFilter, COUNT(kFilter), p->filter);
    printf("\n");
  }
  if (p->address) {
    printf("   ");
    PrintValue(" address", kAddress, COUNT(kAddress), p->address);
    printf("\n");
  }
  if (p->texFlags & VKPASSTEX_BORDER) printf("    BorderColor 0x%08x\n", p->borderColor);
  // Unset is -1 here, so effect 0 is still printed.
  if (p->effectId != -1) printf("    FX %d\n", p->effectId);
  if (p->effectFile.length) printf("    FXFile %s\n", p->effectFile.c_str());
  if (p->descFile.length) printf("    VHL %s\n", p->descFile.c_str());
}

}  // namespace

int Run(int argc, char** argv) {
  // The count is tested first, so argv[1] exists when its first character is read. Anything that
  // starts with a dash counts as an option and gets the usage text; a file with such a name has to
  // be given as "./-name".
  if (argc != 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: vkmtl FILE\n  prints the materials of a material script and every line it refused\n");
    return 2;
  }
  // Set before the load, so messages about opening the file already go to stderr and stdout
  // carries the report alone.
  vkLogSink = ToStderr;
  // Declared before the manager and so destroyed after it: the pointer in notesUser stays valid
  // for the manager's whole life.
  std::vector<Note> notes;
  vkShaderMgr mgr;
  mgr.notes = Collect;
  mgr.notesUser = &notes;
  // The callback must be in place by now, because lines are reported while the script is parsed. A
  // false result is treated as a file that cannot be opened; refused lines show up only in notes.
  if (!mgr.LoadScript(argv[1], nullptr)) {
    fprintf(stderr, "vkmtl: cannot open \"%s\"\n", argv[1]);
    return 2;
  }
  for (int i = 0; i < mgr.materials.count; ++i) {
    const vkShader* m = mgr.materials.items[i];
    printf("material %d \"%s\" flags=0x%x passes %d\n", i, m->name.c_str(), m->flags, m->passes.count);
    PrintColor("Ambient", m->ambient);
    PrintColor("Diffuse", m->diffuse);
    PrintColor("Specular", m->specular);
    PrintColor("Emission", m->emission);
    printf("    Shininess %g\n", m->shininess);
    for (int k = 0; k < m->passes.count; ++k) PrintPass(k, m->passes.items[k]);
  }
  // Notes follow the materials, in the order in which they were reported.
  for (const Note& n : notes) printf("line %d: %s: %s\n", n.line, n.keyword.c_str(), n.why.c_str());
  printf("%d materials, %zu lines refused\n", mgr.materials.count, notes.size());
  return notes.empty() ? 0 : 1;
}

// Nothing the standard library throws (memory) leaves the tool as an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkmtl", 2, [&] { return Run(argc, argv); });
}
