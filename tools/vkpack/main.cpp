// vkpack: builds, lists and extracts the engine's pack archives.
//
//   vkpack create OUT [--path NAME] FILE...   pack the files (names without their directories)
//   vkpack list PACK                          one line per file: name, block size, size, ok|damaged
//   vkpack extract PACK DIR                   write every file of the pack into DIR
//
// Listing and extracting read the pack through the engine's own pack code, so a pack that the
// tool accepts is one the engine accepts.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkPack.h"

namespace {

int gLoggedErrors = 0;

// The engine's messages go to stderr; red ones count as errors.
void PrintLog(const VKLOGRECORD* record) {
  if (record->color == VKLOG_ERROR) ++gLoggedErrors;
  fprintf(stderr, "%s\n", record->text);
}

int Usage() {
  fprintf(stderr,
          "usage: vkpack create OUT [--path NAME] FILE...\n"
          "       vkpack list PACK\n"
          "       vkpack extract PACK DIR\n");
  return 2;
}

void PutInt(std::string* out, int32_t v) {
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; ++i) out->push_back((char)((u >> (8 * i)) & 0xFF));
}

// The file name without its directories (either separator).
std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

struct Entry {
  std::string name;
  int32_t offset;
  int32_t size;
};

int Create(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string out = argv[0];
  std::string pathName = "Data";
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--path") == 0) {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage();
      pathName = argv[++i];
    } else {
      inputs.push_back(argv[i]);
    }
  }
  if (inputs.empty()) return Usage();

  vkPack pack;
  pack.name.Set(out.c_str());
  std::string tmp = out + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "vkpack: cannot write %s\n", tmp.c_str());
    return 1;
  }
  bool ok = fwrite(VKPACK_MAGIC, 1, VKPACK_HEADER, f) == VKPACK_HEADER;  // with its zero byte
  std::vector<Entry> entries;
  for (const std::string& input : inputs) {
    if (!ok) break;
    std::string name = BaseName(input);
    if (name.empty()) {
      fprintf(stderr, "vkpack: %s has no file name\n", input.c_str());
      ok = false;
      break;
    }
    for (const Entry& e : entries) {
      if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
        fprintf(stderr, "vkpack: %s is packed twice (names are compared ignoring case)\n", name.c_str());
        ok = false;
      }
    }
    if (!ok) break;
    std::string content;
    if (!ReadWhole(input, &content)) {
      fprintf(stderr, "vkpack: cannot read %s\n", input.c_str());
      ok = false;
      break;
    }
    if (content.size() > 0x7FFFFFF0u) {
      fprintf(stderr, "vkpack: %s is too large for a pack\n", input.c_str());
      ok = false;
      break;
    }
    int length = 0;
    char* block = pack.compress(content.data(), (int)content.size(), &length);
    long at = ftell(f);
    if (!block || at < 0 || (int64_t)at + length > 0x7FFFFFFF) {
      fprintf(stderr, "vkpack: %s does not fit into the pack\n", input.c_str());
      free(block);
      ok = false;
      break;
    }
    ok = fwrite(block, 1, (size_t)length, f) == (size_t)length;
    free(block);
    entries.push_back({name, (int32_t)at, (int32_t)length});
  }

  if (ok) {
    std::string dir;
    PutInt(&dir, 1);
    PutInt(&dir, 0);
    dir += pathName;
    dir.push_back('\0');
    PutInt(&dir, (int32_t)entries.size());
    for (const Entry& e : entries) {
      PutInt(&dir, 0);
      PutInt(&dir, e.offset);
      PutInt(&dir, e.size);
      dir += e.name;
      dir.push_back('\0');
    }
    PutInt(&dir, 0);  // filler after the last entry, as the program's own pack has
    ok = pack.WriteDirectory(dir.data(), (int)dir.size(), f);
  }
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "vkpack: %s was not written\n", out.c_str());
    remove(tmp.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) {
    fprintf(stderr, "vkpack: cannot move %s to %s: %s\n", tmp.c_str(), out.c_str(), ec.message().c_str());
    remove(tmp.c_str());
    return 1;
  }
  return 0;
}

// Loads the pack's directory; false (with the reason printed) when it is missing or damaged.
bool Load(vkPack* pack, const char* path) {
  if (!pack->LoadFile(path)) {
    fprintf(stderr, "vkpack: %s is missing or not a readable pack\n", path);
    return false;
  }
  return true;
}

// The stored block of an entry and what it decompresses to.
struct Check {
  bool readable = false;
  int32_t stated = 0;
  int size = 0;
  bool ok = false;
};

Check CheckBlock(vkPack* pack, const defPackFile* file) {
  Check c;
  std::vector<char> block((size_t)file->size);
  FILE* f = fopen(pack->name.c_str(), "rb");
  if (!f) return c;
  c.readable = fseek(f, file->offset, SEEK_SET) == 0 && fread(block.data(), 1, block.size(), f) == block.size();
  fclose(f);
  if (!c.readable) return c;
  const unsigned char* b = (const unsigned char*)block.data();  // blocks are at least 4 bytes
  c.stated = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
  int status = VKPACK_BLOCK_DAMAGED;
  char* content = pack->decompress(block.data(), (int)block.size(), &c.size, &status);
  free(content);
  c.ok = content && status == VKPACK_BLOCK_OK && c.size == c.stated;
  return c;
}

int List(const char* path) {
  vkPack pack;
  if (!Load(&pack, path)) return 1;
  int damaged = 0;
  for (int i = 0; i < pack.files.count; ++i) {
    const defPackFile* file = pack.files.items[i];
    Check c = CheckBlock(&pack, file);
    if (!c.ok) ++damaged;
    printf("%s %d %d %s\n", file->name.c_str(), file->size, (int)c.stated, c.ok ? "ok" : "damaged");
  }
  if (damaged || gLoggedErrors) {
    fprintf(stderr, "vkpack: %s is damaged\n", path);
    return 1;
  }
  return 0;
}

// A name taken from a pack may only name a file directly inside the target directory.
bool SafeName(const char* name) {
  return *name && !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..") && strcmp(name, ".") != 0;
}

int Extract(const char* path, const char* dir) {
  vkPack pack;
  if (!Load(&pack, path)) return 1;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    fprintf(stderr, "vkpack: cannot create %s: %s\n", dir, ec.message().c_str());
    return 1;
  }
  int failed = gLoggedErrors;
  for (int i = 0; i < pack.files.count; ++i) {
    const defPackFile* entry = pack.files.items[i];
    const char* name = entry->name.c_str();
    if (!SafeName(name)) {
      fprintf(stderr, "vkpack: refusing the file name \"%s\"\n", name);
      ++failed;
      continue;
    }
    if (pack.Find(name) != entry) {
      fprintf(stderr, "vkpack: %s is in the pack twice; the first one is kept\n", name);
      ++failed;
      continue;
    }
    Check c = CheckBlock(&pack, entry);
    if (!c.ok) {
      fprintf(stderr, "vkpack: %s is damaged, not extracted\n", name);
      ++failed;
      continue;
    }
    vkFile file;
    const char* data = "";
    int size = 0;
    if (pack.OpenFile(name, &file)) {
      data = file.data;
      size = file.size;
    } else if (c.size != 0) {  // an empty file has no content to open
      fprintf(stderr, "vkpack: cannot read %s from the pack\n", name);
      ++failed;
      continue;
    }
    std::string target = std::string(dir) + "/" + name;
    FILE* out = fopen(target.c_str(), "wb");
    bool written = out && fwrite(data, 1, (size_t)size, out) == (size_t)size;
    if (out && fclose(out) != 0) written = false;
    if (!written) {
      fprintf(stderr, "vkpack: cannot write %s\n", target.c_str());
      ++failed;
    }
  }
  if (failed) {
    fprintf(stderr, "vkpack: %s was not extracted completely\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  vkLogSink = PrintLog;
  if (argc < 2) return Usage();
  const char* command = argv[1];
  if (strcmp(command, "create") == 0) return Create(argc - 2, argv + 2);
  if (strcmp(command, "list") == 0 && argc == 3) return List(argv[2]);
  if (strcmp(command, "extract") == 0 && argc == 4) return Extract(argv[2], argv[3]);
  return Usage();
}
