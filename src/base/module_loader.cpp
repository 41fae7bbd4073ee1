#include "base/module_loader.h"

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
  const std::string tree = std::string(KESTROVA_BUILD_TREE) + "/";
  if (program.string().compare(0, tree.size(), tree) == 0 && isFile(built)) return built;
  return std::string();
}

void* openModule(const std::string& fileName, const std::string& built) {
  const std::string path = modulePath(fileName, built);
  return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* moduleEntry(void* module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }

}  // namespace kestrova
