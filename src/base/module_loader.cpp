/*
 * Finds shared modules relative to the running executable, opens them, and looks up their entry
 * points. openModule() resolves the path first and takes the lock only around dlopen;
 * loadedObjectPaths() holds the same lock while it walks the loaded objects. An absent module
 * gives an empty path, then a null handle, then a null entry, so a caller can test the last result
 * alone.
 */
#include "base/module_loader.h"

#include <link.h>

#include <mutex>
#include <set>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace kestrova {

namespace {

std::filesystem::path runningProgram() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

bool isFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::string modulePath(const std::string& fileName, const std::string& built) {
  const std::filesystem::path program = runningProgram();
  if (program.empty()) return std::string();
  const std::filesystem::path installed = program.parent_path() / KESTROVA_MODULE_FROM_BINDIR / fileName;
  if (isFile(installed)) return installed.string();
  // The trailing slash keeps a sibling folder from matching: /a/build/ is no prefix of
  // /a/build2/prog.
  const std::string tree = std::string(KESTROVA_BUILD_TREE) + "/";
  if (program.string().compare(0, tree.size(), tree) == 0 && isFile(built)) return built;
  return std::string();
}

namespace {

// Opening a module and listing what is loaded take turns: the dynamic
// loader's own lock is not one the thread checker sees.
std::mutex& loaderTurn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

void* openModule(const std::string& fileName, const std::string& built) {
  const std::string path = modulePath(fileName, built);
  if (path.empty()) return nullptr;
  std::lock_guard<std::mutex> turn(loaderTurn());
  // The module's static initialisers run under this lock, which is not recursive, so they must not
  // call openModule or loadedObjectPaths.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::set<std::string> loadedObjectPaths() {
  std::set<std::string> names;
  std::lock_guard<std::mutex> turn(loaderTurn());
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        // The main program's empty name is left out here, as is a name that is not an absolute
        // path.
        if (info->dlpi_name && info->dlpi_name[0] == '/')
          static_cast<std::set<std::string>*>(out)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

void* moduleEntry(void* module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }

}  // namespace kestrova
