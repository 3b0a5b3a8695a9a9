// vkimport IN OUT: converts a model file of any kind Assimp reads into the engine's flat `.vmd`
// or chunked `.v` model file, chosen by OUT's extension.
#include <cstdio>
#include <exception>
#include <string>

#include "vkImport.h"
#include "run_guarded.h"

static int Run(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr,
            "usage: vkimport IN OUT\n"
            "  IN   a model file (OBJ, glTF, Collada, FBX, 3DS, PLY, ...)\n"
            "  OUT  the file to write: NAME.vmd (flat static meshes) or NAME.v (chunked model)\n");
    return 2;
  }
  std::string error;
  if (!vkimport::ConvertFile(argv[1], argv[2], &error)) {
    fprintf(stderr, "vkimport: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The importer and the standard library (memory, file system) may throw: never an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkimport", 1, [&] { return Run(argc, argv); });
}
