// vkpack: builds, lists and extracts the engine's pack archives.
//
//   vkpack create OUT [--path NAME] FILE...   pack the files (names without their directories)
//   vkpack list PACK                          one line per file: name, block size, size, ok|damaged
//   vkpack extract PACK DIR                   write every file of the pack into DIR
//
// Listing and extracting read the pack through the engine's own pack code, so a pack that the
// tool accepts is one the engine accepts. Creating takes regular files of at most
// VKPACK_MAX_CONTENT bytes each (what the engine reads back whole); every input is checked
// before the pack is begun, and the pack appears under OUT only once it is complete.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "core/vkPack.h"
#include "run_guarded.h"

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

// One file to pack, as checked before anything is written.
struct Input {
  std::string path;
  std::string name;  // the file name inside the pack
  int64_t size = 0;
};

// An input must be a regular file (a symbolic link is followed) whose content a pack can hold:
// the engine's reader believes no packed file larger than VKPACK_MAX_CONTENT.
bool CheckInput(const std::string& path, Input* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "vkpack: cannot read %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "vkpack: %s is a directory; name the files to pack one by one\n", path.c_str());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "vkpack: %s is not a regular file\n", path.c_str());
    return false;
  }
  if (!vkPackContentFits((int64_t)st.st_size)) {
    fprintf(stderr, "vkpack: %s is too large for a pack (%lld bytes; a packed file holds at most %d)\n",
            path.c_str(), (long long)st.st_size, VKPACK_MAX_CONTENT);
    return false;
  }
  out->path = path;
  out->name = BaseName(path);
  out->size = (int64_t)st.st_size;
  return true;
}

// Reads the whole file; refuses it when it has grown beyond what a pack holds since it was checked.
bool ReadInput(const Input& input, std::string* out) {
  FILE* in = fopen(input.path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "vkpack: cannot read %s: %s\n", input.path.c_str(), strerror(errno));
    return false;
  }
  out->clear();
  out->reserve((size_t)input.size);
  char chunk[1 << 16];
  bool ok = true;
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
    if (!vkPackContentFits((int64_t)(out->size() + n))) {
      fprintf(stderr, "vkpack: %s grew too large for a pack while it was read\n", input.path.c_str());
      ok = false;
      break;
    }
    out->append(chunk, n);
  }
  if (ok && ferror(in)) {
    fprintf(stderr, "vkpack: cannot read %s: %s\n", input.path.c_str(), strerror(errno));
    ok = false;
  }
  fclose(in);
  return ok;
}

struct Entry {
  std::string name;
  int32_t offset;
  int32_t size;
};

// The pack is written under OUT.tmp and renamed into place only when complete; whatever ends
// the writing early (a failure or an exception) removes the temporary file.
struct TempFile {
  std::string path;
  FILE* f = nullptr;
  bool kept = false;
  ~TempFile() {
    if (f) fclose(f);
    if (!kept) remove(path.c_str());
  }
};

int Create(int argc, char** argv) {
  if (argc < 1) return Usage();
  std::string out = argv[0];
  std::string pathName = "Data";
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--path") == 0) {
      if (i + 1 >= argc || !*argv[i + 1]) return Usage();
      pathName = argv[++i];
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) return Usage();

  // Every input is checked before the pack is started, so a bad one leaves nothing behind.
  std::vector<Input> inputs;
  for (const std::string& path : paths) {
    Input input;
    if (!CheckInput(path, &input)) return 1;
    if (input.name.empty()) {
      fprintf(stderr, "vkpack: %s has no file name\n", path.c_str());
      return 1;
    }
    for (const Input& e : inputs) {
      if (strcasecmp(e.name.c_str(), input.name.c_str()) == 0) {
        fprintf(stderr, "vkpack: %s is packed twice (names are compared ignoring case)\n", input.name.c_str());
        return 1;
      }
    }
    inputs.push_back(input);
  }

  vkPack pack;
  pack.name.Set(out.c_str());
  TempFile tmp;
  tmp.path = out + ".tmp";
  tmp.f = fopen(tmp.path.c_str(), "wb");
  if (!tmp.f) {
    fprintf(stderr, "vkpack: cannot write %s: %s\n", tmp.path.c_str(), strerror(errno));
    tmp.kept = true;  // not ours to remove
    return 1;
  }
  FILE* f = tmp.f;
  bool ok = fwrite(VKPACK_MAGIC, 1, VKPACK_HEADER, f) == VKPACK_HEADER;  // with its zero byte
  std::vector<Entry> entries;
  for (const Input& input : inputs) {
    if (!ok) break;
    std::string content;
    if (!ReadInput(input, &content)) {
      ok = false;
      break;
    }
    int length = 0;
    char* block = pack.compress(content.data(), (int)content.size(), &length);
    long at = ftell(f);
    if (!block || at < 0 || (int64_t)at + length > 0x7FFFFFFF) {
      fprintf(stderr, "vkpack: %s does not fit into the pack\n", input.path.c_str());
      free(block);
      ok = false;
      break;
    }
    ok = fwrite(block, 1, (size_t)length, f) == (size_t)length;
    free(block);
    entries.push_back({input.name, (int32_t)at, (int32_t)length});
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
  tmp.f = nullptr;
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "vkpack: %s was not written\n", out.c_str());
    return 1;
  }
  if (rename(tmp.path.c_str(), out.c_str()) != 0) {
    fprintf(stderr, "vkpack: cannot move %s to %s: %s\n", tmp.path.c_str(), out.c_str(), strerror(errno));
    return 1;
  }
  tmp.kept = true;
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

int Run(int argc, char** argv) {
  vkLogSink = PrintLog;
  if (argc < 2) return Usage();
  const char* command = argv[1];
  if (strcmp(command, "create") == 0) return Create(argc - 2, argv + 2);
  if (strcmp(command, "list") == 0 && argc == 3) return List(argv[2]);
  if (strcmp(command, "extract") == 0 && argc == 4) return Extract(argv[2], argv[3]);
  return Usage();
}

}  // namespace

// Nothing the standard library throws (memory, file system) leaves the tool as an abort.
int main(int argc, char** argv) {
  return vkRunGuarded("vkpack", 1, [&] { return Run(argc, argv); });
}
